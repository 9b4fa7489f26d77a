// The binary operations of the expression language and their type rules.

#pragma once

#include "engine/expr/DsExprData.h"
#include "platform/db_types.h"

namespace ds {

// The result of Left Op Right, or the invalid result when no rule applies.
//
// Where one side is a text and the other a number or a date kind, the text is
// read as that kind first ("." is the only decimal separator for numbers;
// dates and times follow the format settings) and the operation is applied
// to the converted value; a text that does not read gives the invalid result.
//
//  text op text       "=": Right is a "?"/"*" pattern matched by Left
//                     (ignoring case with foCaseInsensitive), or, with
//                     foNoPartialCompare, the locale's equality;
//                     "<>" "<" ">" "<=" ">=": the locale's collation
//                     (ignoring case with foCaseInsensitive; "<>" never uses
//                     patterns); "+": the texts joined, cut to 255.
//  text op NULL       "=": Left is empty; "<>": Left is not empty.
//  bool op bool       comparisons (false < true), AND, OR, XOR.
//  int op int         comparisons; "+", "-", "*" wrap around in 32 bits;
//                     "/" gives the float quotient.
//  int/float op int/float   comparisons, "+", "-", "*", "/" as floats.
//  date op date       comparisons; "+", "-" give a date.
//  date op date-time, date-time op date or date-time
//                     comparisons; "+", "-" give a date-time.
//  time op time       comparisons; "+", "-" give a time.
//  value op NULL      "<>": true; "=": false.
//  NULL op anything   "=": Right is NULL; "<>": Right is not NULL.
// Every other combination is invalid: the invalid result on the left, text
// with Boolean, Boolean with a number, a number with a date kind, date with
// time, AND/OR/XOR on anything but Booleans, "*" and "/" on texts, Booleans
// and dates, "+" and "-" on Booleans, "-" on texts, and every use of NOT.
// A division by zero and a result too large for a float are invalid too.
DsExprData ApplyOperator(const DsExprData& Left, const DsExprData& Right, DsExprType Op,
                         platform::TFilterOptions Options);

// ApplyOperator with the result written into *Out, which may be Left or
// Right itself; Out keeps the storage of its text (see AssignString).
void ApplyOperatorTo(const DsExprData& Left, const DsExprData& Right, DsExprType Op,
                     platform::TFilterOptions Options, DsExprData* Out);

// Whether a text met by a date, time or date-time that does not read by the
// format settings is also read in the fixed forms YYYY-MM-DD, HH:MM,
// HH:MM:SS or HH:MM:SS.mmm, and a date and a time joined by one blank. Off
// unless a program turns it on (pdxtool, which prints values in these
// forms). Process-wide; set it while no expression is being evaluated.
void SetIsoDateTexts(bool On);
bool IsoDateTexts();

// ApplyOperatorTo for two texts of at most kMaxExprText characters, given
// as views (which may lie in Out's own text).
void ApplyTextOperator(platform::AnsiStringView Left, platform::AnsiStringView Right,
                       DsExprType Op, platform::TFilterOptions Options, DsExprData* Out);

}  // namespace ds
