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
  edMINUS,  // "-": subtraction, or the negative of the operand after it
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

// In-place forms of the value constructors below, for values that are
// computed again and again (the evaluator's intermediate results): *Out
// becomes the value, and the storage of its text stays for the next text
// it takes, so that no text of up to kMaxExprText characters allocates
// twice.
inline void AssignScalars(DsExprData* Out, DsExprType kind) {
  Out->ExprType = kind;
  Out->ExprPos = 0;
  Out->_field = nullptr;
  Out->_var = nullptr;
  Out->_func = nullptr;
  Out->_integer = 0;
  Out->_float = 0;
  Out->_bool = 0;
}
// A value of the kind with nothing in it (edUnknown: the invalid result,
// edNull: the null value).
inline void AssignKind(DsExprData* Out, DsExprType kind) {
  AssignScalars(Out, kind);
  Out->_string.clear();
}
inline void AssignBool(DsExprData* Out, bool value) {
  AssignKind(Out, edBool);
  Out->_bool = value ? 1 : 0;
}
inline void AssignInteger(DsExprData* Out, int32_t value) {
  AssignKind(Out, edInteger);
  Out->_integer = value;
}
// kind is edFloat, edDate, edTime or edDateTime.
inline void AssignFloat(DsExprData* Out, double value, DsExprType kind = edFloat) {
  AssignKind(Out, kind);
  Out->_float = value;
}
// The text cut to kMaxExprText characters; it may lie in Out's own text.
inline void AssignString(DsExprData* Out, platform::AnsiStringView text) {
  text = text.substr(0, kMaxExprText);
  Out->_string.assign(text.data(), text.size());
  AssignScalars(Out, edString);
}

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
// test is made: a blank field gives what the field's typed readers give
// (zero, the empty text). Read with one GetData into a buffer of its own,
// so that reading a field allocates nothing (texts of up to 255 bytes).
DsExprData ReadFieldValue(TDsCustomField* field);

// ReadFieldValue into *Out (in place, as the Assign functions); returns
// whether the field is blank. Record is the owner's active record, passed
// on to the field's GetData (null: the field finds it).
bool ReadFieldInto(TDsCustomField* field, const void* Record, DsExprData* Out);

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
