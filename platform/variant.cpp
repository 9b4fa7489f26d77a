/*
 * Converts a variant's value to text, a Boolean, a date-time or a float. Each method switches on
 * the stored kind, reads the member that holds that kind, and returns whether the conversion
 * worked. Float and DateTime share float_, so they part only where text is made. Arrays convert to
 * nothing.
 */
#include "platform/variant.h"

#include "platform/ansi.h"
#include "platform/locale.h"

namespace platform {

bool Variant::ToText(std::string* out) const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: *out = std::string(); return true;
    case VarType::Boolean: *out = bool_ ? "True" : "False"; return true;
    case VarType::Integer: *out = std::to_string(int_); return true;
    case VarType::Float: *out = FloatToText(float_); return true;
    // An empty text from the formatter counts as failure, and by then *out has been overwritten.
    case VarType::DateTime: *out = DateTimeToText(float_); return !out->empty();
    case VarType::String: *out = string_; return true;
    case VarType::Array: return false;
  }
  return false;
}

bool Variant::ToBoolean(bool* out) const {
  switch (type_) {
    case VarType::Boolean: *out = bool_; return true;
    case VarType::Integer: *out = int_ != 0; return true;
    case VarType::Float:
    case VarType::DateTime: *out = float_ != 0; return true;
    case VarType::String: {
      if (Utf8SameText(string_, "True")) {
        *out = true;
        return true;
      }
      if (Utf8SameText(string_, "False")) {
        *out = false;
        return true;
      }
      // Neither word matched, so the text must be a number: "0" gives false, "2" true. Other text
      // leaves *out untouched.
      double v;
      if (!TextToFloat(string_, &v)) return false;
      *out = v != 0;
      return true;
    }
    // Empty, Null and Array end here.
    default: return false;
  }
}

bool Variant::ToDateTime(TDateTime* out) const {
  switch (type_) {
    case VarType::Integer: *out = static_cast<double>(int_); return true;
    case VarType::Float:
    case VarType::DateTime: *out = float_; return true;
    // Text is tried as a date-time first; only if that fails is it read as a time alone.
    case VarType::String: return TextToDateTime(string_, out) || TextToTime(string_, out);
    default: return false;
  }
}

bool Variant::ToFloat(double* out) const {
  switch (type_) {
    case VarType::Boolean: *out = bool_ ? 1 : 0; return true;
    case VarType::Integer: *out = static_cast<double>(int_); return true;
    case VarType::Float:
    case VarType::DateTime: *out = float_; return true;
    case VarType::String: return TextToFloat(string_, out);
    default: return false;
  }
}

}  // namespace platform
