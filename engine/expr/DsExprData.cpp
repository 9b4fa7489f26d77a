#include "engine/expr/DsExprData.h"

#include "engine/core/DsDbApi.h"

namespace ds {

const char* ExprTypeName(DsExprType type) {
  static const char* const kNames[kDsExprTypeCount] = {
      "edUnknown",   "edOpenBracket", "edCloseBracket", "edDelimiter", "edVariable",
      "edFunction",  "edDataField",   "edString",       "edBool",      "edInteger",
      "edFloat",     "edEqual",       "edNotEqual",     "edGrThen",    "edLeThen",
      "edGrEqThen",  "edLeEqThen",    "edAND",          "edOR",        "edXOR",
      "edNOT",       "edPLUS",        "edMINUS",        "edMULTI",     "edDIV",
      "edDate",      "edTime",        "edDateTime",     "edNull",
  };
  return type < kDsExprTypeCount ? kNames[type] : "?";
}

DsExprData ExprInvalid() { return DsExprData(); }

DsExprData ExprNull() {
  DsExprData v;
  v.ExprType = edNull;
  return v;
}

DsExprData ExprBool(bool value) {
  DsExprData v;
  v.ExprType = edBool;
  v._bool = value ? 1 : 0;
  return v;
}

DsExprData ExprInteger(int32_t value) {
  DsExprData v;
  v.ExprType = edInteger;
  v._integer = value;
  return v;
}

DsExprData ExprFloat(double value, DsExprType kind) {
  DsExprData v;
  v.ExprType = kind;
  v._float = value;
  return v;
}

DsExprData ExprString(platform::AnsiStringView text) {
  DsExprData v;
  v.ExprType = edString;
  v._string.assign(text.substr(0, kMaxExprText));
  return v;
}

DsExprData ReadFieldValue(TDsCustomField* field) {
  switch (field->FldType()) {
    case platform::ftString:
    case platform::ftWideString:
      return ExprString(field->AsString());
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftAutoInc:
      return ExprInteger(field->AsInteger());
    case platform::ftBoolean:
      return ExprBool(field->AsBoolean());
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
      return ExprFloat(field->AsFloat());
    case platform::ftDate:
      return ExprFloat(field->AsDateTime(), edDate);
    case platform::ftTime:
      return ExprFloat(field->AsDateTime(), edTime);
    case platform::ftDateTime:
      return ExprFloat(field->AsDateTime(), edDateTime);
    default:
      return ExprInvalid();
  }
}

}  // namespace ds
