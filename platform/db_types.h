// Value types of the dataset framework that the engine shares with it:
// field types, filter options, the BCD record and date-time values.

#pragma once

#include <cstdint>

namespace platform {

// The type vocabulary of field descriptors.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftWideString,
};

// Name of a field type as the framework spells it ("ftString").
const char* FieldTypeName(TFieldType type);

// String comparison options of a filter or a search.
enum TFilterOption : uint8_t {
  foCaseInsensitive = 1 << 0,
  foNoPartialCompare = 1 << 1,
};

// A set of TFilterOption bits.
class TFilterOptions {
 public:
  constexpr TFilterOptions() = default;
  constexpr TFilterOptions(TFilterOption o) : bits_(o) {}  // NOLINT: a one-member set
  constexpr bool Contains(TFilterOption o) const { return (bits_ & o) != 0; }
  constexpr TFilterOptions& operator+=(TFilterOption o) {
    bits_ = static_cast<uint8_t>(bits_ | o);
    return *this;
  }
  constexpr TFilterOptions& operator-=(TFilterOption o) {
    bits_ = static_cast<uint8_t>(bits_ & ~o);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TFilterOptions&) const = default;

 private:
  uint8_t bits_ = 0;
};

constexpr TFilterOptions operator|(TFilterOption a, TFilterOption b) {
  TFilterOptions s(a);
  s += b;
  return s;
}

// The framework's binary-coded decimal: precision, sign-and-places (bit 7
// set for a negative value, low 6 bits the number of decimal places) and 32
// bytes of packed decimal digits, two per byte, most significant first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};

// A date-time value: days since 30 December 1899, the time of day as the
// fraction.
using TDateTime = double;

}  // namespace platform
