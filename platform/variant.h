// A variant value: one value of a few kinds, or an array of such values. It
// carries the key values of a record search from the dataset layer to the
// table engine, which turns each into text, a Boolean or a date-time.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db_types.h"

namespace platform {

enum class VarType : uint8_t { Empty, Null, Boolean, Integer, Float, DateTime, String, Array };

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool v) : type_(VarType::Boolean), bool_(v) {}                       // NOLINT
  Variant(int v) : type_(VarType::Integer), int_(v) {}                         // NOLINT
  Variant(int64_t v) : type_(VarType::Integer), int_(v) {}                     // NOLINT
  Variant(double v) : type_(VarType::Float), float_(v) {}                      // NOLINT
  Variant(const char* v) : type_(VarType::String), string_(v) {}               // NOLINT
  Variant(std::string v) : type_(VarType::String), string_(std::move(v)) {}    // NOLINT
  Variant(std::vector<Variant> items)                                          // NOLINT
      : type_(VarType::Array), items_(std::move(items)) {}

  static Variant Null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
  }
  static Variant FromDateTime(TDateTime v) {
    Variant r(v);
    r.type_ = VarType::DateTime;
    return r;
  }

  VarType Type() const { return type_; }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsEmpty() const { return type_ == VarType::Empty; }

  // The elements of an array, indexed from 0; HighBound is the last index
  // (-1 for an empty array or a single value).
  int HighBound() const { return static_cast<int>(items_.size()) - 1; }
  const Variant& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }

  // The value as UTF-8 text: Empty and Null give the empty text, a Boolean
  // "True" or "False", an integer its decimal form, a float its general form
  // with the format settings' decimal separator, a date-time its date (and
  // time) by the format settings. False for an array.
  bool ToText(std::string* out) const;

  // The value as a Boolean: a number is true when nonzero, a text "True" or
  // "False" (any case) or a number. False when it does not convert.
  bool ToBoolean(bool* out) const;

  // The value as a date-time: a number is a day count, a text is read by the
  // format settings. False when it does not convert.
  bool ToDateTime(TDateTime* out) const;

  // The value as a float: a Boolean is 0 or 1, a
  // text is read with the format settings' decimal separator. False when it
  // does not convert.
  bool ToFloat(double* out) const;

  // The stored values, by kind.
  bool AsBool() const { return bool_; }
  int64_t AsInteger() const { return int_; }
  double AsDouble() const { return float_; }
  const std::string& AsString() const { return string_; }

 private:
  VarType type_ = VarType::Empty;
  bool bool_ = false;
  int64_t int_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Variant> items_;
};

// Options of a record search: case-insensitive text comparison, and partial
// keys (key texts are wildcard patterns).
enum TLocateOption : uint8_t {
  loCaseInsensitive = 1 << 0,
  loPartialKey = 1 << 1,
};

// A set of TLocateOption bits.
class TLocateOptions {
 public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(TLocateOption o) : bits_(o) {}  // NOLINT: a one-member set
  constexpr bool Contains(TLocateOption o) const { return (bits_ & o) != 0; }
  constexpr TLocateOptions& operator+=(TLocateOption o) {
    bits_ = static_cast<uint8_t>(bits_ | o);
    return *this;
  }
  constexpr TLocateOptions& operator-=(TLocateOption o) {
    bits_ = static_cast<uint8_t>(bits_ & ~o);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TLocateOptions&) const = default;

 private:
  uint8_t bits_ = 0;
};

constexpr TLocateOptions operator|(TLocateOption a, TLocateOption b) {
  TLocateOptions s(a);
  s += b;
  return s;
}

}  // namespace platform
