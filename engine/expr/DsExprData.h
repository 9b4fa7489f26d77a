// Tokens, values, variables and function signatures of the filter-expression
// language.
//
// A DsExprData is both a token of a prepared expression and a value during
// evaluation; its ExprType says which. Text inside the language is 8-bit ANSI
// text of at most kMaxExprText characters: text that comes from elsewhere
// (the expression, field values, conversions) is cut to that length.

#pragma once

#include <cstdint>
#include <string>

#include "platform/ansi.h"

namespace ds {

class TDsCustomField;
class TDsDbParser;
struct DsVariableEntry;
struct DsFunctionEntry;

// The kind of a token and of a value.
enum DsExprType : uint8_t {
  edUnknown,       // token: the end marker, an unknown word, a malformed number;
                   // value: the invalid result
  edOpenBracket,   // "("
  edCloseBracket,  // ")"
  edDelimiter,     // "," between function arguments
  edVariable,      // a word naming a variable (token only)
  edFunction,      // a word naming a registered function (token only)
  edDataField,     // a word naming a field of the owner's table (token only)
  edString,        // a string literal; a text value
  edBool,          // TRUE or FALSE; a Boolean value
  edInteger,       // a number without decimal point; a 32-bit signed integer
  edFloat,         // a number with a decimal point; a 64-bit float
  edEqual,         // "="
  edNotEqual,      // "<>" or "!="
  edGrThen,        // ">"
  edLeThen,        // "<"
  edGrEqThen,      // ">="
  edLeEqThen,      // "<="
  edAND,
  edOR,
  edXOR,
  edNOT,
  edPLUS,   // "+"
  edMINUS,  // "-" when not a sign
  edMULTI,  // "*"
  edDIV,    // "/"
  edDate,      // value: a date (whole days since 1899-12-30)
  edTime,      // value: a time of day (fraction of a day)
  edDateTime,  // value: a date and time
  edNull,      // the word NULL; the null value (an empty field)
};

inline constexpr int kDsExprTypeCount = 29;

// The longest text the language holds.
inline constexpr size_t kMaxExprText = 255;

// The member's name ("edAND"), for messages and tests.
const char* ExprTypeName(DsExprType type);

struct DsExprData {
  DsExprType ExprType = edUnknown;
  uint16_t ExprPos = 0;  // a token's index in the token list; nothing reads it
  // The referenced entry of an edDataField, edVariable or edFunction token.
  TDsCustomField* _field = nullptr;
  DsVariableEntry* _var = nullptr;
  DsFunctionEntry* _func = nullptr;
  int32_t _integer = 0;  // edInteger
  double _float = 0;     // edFloat, edDate, edTime, edDateTime
  uint8_t _bool = 0;     // edBool; 0 for edNull
  platform::AnsiString _string;  // edString, at most kMaxExprText characters
};
using pDsExprData = DsExprData*;

// Value constructors.
DsExprData ExprInvalid();
DsExprData ExprNull();
DsExprData ExprBool(bool value);
DsExprData ExprInteger(int32_t value);
// kind is edFloat, edDate, edTime or edDateTime.
DsExprData ExprFloat(double value, DsExprType kind = edFloat);
// The text cut to kMaxExprText characters.
DsExprData ExprString(platform::AnsiStringView text);

// The value of a field in the owner's current record, by its FldType:
// text for ftString and ftWideString (cut), an integer for ftSmallint,
// ftInteger, ftWord and ftAutoInc, a Boolean for ftBoolean, a float for
// ftFloat, ftCurrency and ftBCD, a date, time or date-time for ftDate,
// ftTime and ftDateTime; the invalid result for every other type. No empty
// test is made.
DsExprData ReadFieldValue(TDsCustomField* field);

// The type of a variable.
enum DsValueType : uint8_t { vtInteger, vtDouble, vtBoolean, vtString };

// A variable's value.
struct DsValue {
  DsValueType ValType = vtInteger;
  uint16_t ValSize = 0;  // stored with the value, not interpreted
  int32_t _integer = 0;
  double _float = 0;
  uint8_t _bool = 0;
  platform::AnsiString _string;  // read as at most kMaxExprText characters
};
using pDsValue = DsValue*;

// A registered function: called with the parser that evaluates it and its
// evaluated arguments, exactly as many as it was registered with, in the
// order written. It returns its value, ExprInvalid() for the invalid result.
using DsParserFunction = DsExprData (*)(TDsDbParser* Sender, const DsExprData* pInput);

// The longest argument list of a function.
inline constexpr int kMaxFunctionParams = 256;

// A stored variable: its name (ANSI, at most 32 characters) and value.
struct DsVariableEntry {
  platform::AnsiString Name;
  DsValue Value;
};

// A registered function: its name (ANSI, at most 64 characters), argument
// count and code.
struct DsFunctionEntry {
  platform::AnsiString Name;
  uint16_t ParamCount = 0;
  DsParserFunction Func = nullptr;
};

}  // namespace ds
