#include "engine/expr/DsExprData.h"

#include <cmath>
#include <cstring>

#include "engine/core/DsDbApi.h"
#include "platform/locale.h"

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
  AssignBool(&v, value);
  return v;
}

DsExprData ExprInteger(int32_t value) {
  DsExprData v;
  AssignInteger(&v, value);
  return v;
}

DsExprData ExprFloat(double value, DsExprType kind) {
  DsExprData v;
  AssignFloat(&v, value, kind);
  return v;
}

DsExprData ExprString(platform::AnsiStringView text) {
  DsExprData v;
  AssignString(&v, text);
  return v;
}

namespace {

// Room for the value form of every field the language reads: a text of up to
// 255 bytes with its terminating zero, a BCD record, an 8-byte number.
constexpr size_t kValueRoom = 256 + sizeof(platform::TBcd);

template <typename T>
T ValueAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The field is decoded with one GetData into a buffer on the stack, and read
// from its value form as the field's typed readers read it (a blank field
// reads as zero, false or the empty text). A text too long for the buffer
// is read by the field itself.
bool ReadFieldInto(TDsCustomField* field, const void* Record, DsExprData* Out) {
  alignas(8) uint8_t buf[kValueRoom];
  bool blank = true;
  const platform::TFieldType type = field->FldType();
  switch (type) {
    case platform::ftString:
    case platform::ftWideString: {
      const size_t size = static_cast<size_t>(field->FldSize()) + 1;
      if (size > sizeof buf) {
        field->GetData(Record, nullptr, &blank);
        AssignString(Out, field->AsString());
        return blank;
      }
      std::memset(buf, 0, size);
      field->GetData(Record, buf, &blank);
      const char* text = reinterpret_cast<const char*>(buf);
      AssignString(Out, platform::AnsiStringView(text, strnlen(text, size)));
      return blank;
    }
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftAutoInc:
    case platform::ftBoolean:
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
    case platform::ftDate:
    case platform::ftTime:
    case platform::ftDateTime:
      break;
    default:
      field->GetData(Record, nullptr, &blank);
      AssignKind(Out, edUnknown);
      return blank;
  }
  std::memset(buf, 0, sizeof(platform::TBcd));
  field->GetData(Record, buf, &blank);
  switch (type) {
    case platform::ftBoolean:
      AssignBool(Out, buf[0] != 0);
      break;
    case platform::ftSmallint:
      AssignInteger(Out, blank ? 0 : ValueAt<int16_t>(buf));
      break;
    case platform::ftWord:
      AssignInteger(Out, blank ? 0 : ValueAt<uint16_t>(buf));
      break;
    case platform::ftInteger:
    case platform::ftAutoInc:
      AssignInteger(Out, blank ? 0 : ValueAt<int32_t>(buf));
      break;
    case platform::ftFloat:
    case platform::ftCurrency:
      AssignFloat(Out, blank ? 0.0 : ValueAt<double>(buf));
      break;
    case platform::ftBCD:
      AssignFloat(Out, blank ? 0.0 : BcdToDouble(ValueAt<platform::TBcd>(buf)));
      break;
    case platform::ftDate:
      AssignFloat(Out, blank ? 0.0 : static_cast<double>(ValueAt<int32_t>(buf)) - kDateDelta,
                  edDate);
      break;
    case platform::ftTime:
      AssignFloat(Out, blank ? 0.0 : static_cast<double>(ValueAt<int32_t>(buf)) / kMSecsPerDay,
                  edTime);
      break;
    default: {
      // ftDateTime: milliseconds on the day count, to the nearest (ties to
      // even).
      double ms = std::nearbyint(ValueAt<double>(buf));
      double value = 0.0;
      if (!blank && std::isfinite(ms)) {
        double days = std::floor(ms / kMSecsPerDay);
        double msec = ms - days * kMSecsPerDay;
        value = platform::ComposeDateTime(days - kDateDelta, msec / kMSecsPerDay);
      }
      AssignFloat(Out, value, edDateTime);
      break;
    }
  }
  return blank;
}

DsExprData ReadFieldValue(TDsCustomField* field) {
  DsExprData v;
  ReadFieldInto(field, nullptr, &v);
  return v;
}

}  // namespace ds
