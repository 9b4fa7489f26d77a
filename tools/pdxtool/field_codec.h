// One codec per field type: the text form of a field value as pdxtool dump
// writes it, and back to the value form the table access functions take
// (PdxGetField delivers it, PdxPutField stores it). dump and load both go
// through these codecs and nowhere else.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/DsCP.h"
#include "engine/core/DsCPUnicode.h"
#include "platform/db_types.h"
#include "platform/variant.h"

namespace pdxtool {


// A field as the tool sees it.
struct FieldDesc {
  std::string name;      // UTF-8
  // The code page of the table's text (alpha and memo values); null means
  // the program's ANSI code page, Windows-1251.
  const ds::TTextCodec* text = nullptr;
  uint8_t pdx_type = 0;  // Paradox type code
  platform::TFieldType type = platform::ftUnknown;
  int size = 0;  // bytes in the record
  int dec = 0;   // decimal places (BCD)
};

// One field value ready for an output format.
enum class CellKind : uint8_t {
  kNull,    // blank field
  kText,    // UTF-8 text: strings, memo text, dates, times, non-finite numbers
  kNumber,  // a numeric literal (integers, floats, currency, BCD)
  kBool,    // "true" or "false"
  kBytes,   // raw bytes, written as hex (base64 in JSON)
};

struct Cell {
  CellKind kind = CellKind::kNull;
  std::string text;  // the literal, the UTF-8 text or the raw bytes

  bool operator==(const Cell&) const = default;
};

// The code page text values are stored in (null: Windows-1251). Text is
// converted from UTF-8 to it directly; a character it lacks is refused.
struct TextPage {
  const ds::TTextCodec* codec = nullptr;
};

class FieldCodec {
 public:
  virtual ~FieldCodec() = default;

  // True for memo, BLOB, graphic and OLE fields, whose values are read with
  // PdxGetBlob rather than PdxGetField.
  virtual bool IsBlob() const { return false; }

  // The cell of a non-blank value. `value` holds the field's value form as
  // PdxGetField fills it (at least DecodedSize bytes), or for blob fields
  // the value's bytes as PdxGetBlob delivers them.
  Cell Format(std::string_view value, const FieldDesc& field) const {
    Cell cell;
    FormatTo(value, field, &cell);
    return cell;
  }
  // Format into an existing cell, whose text storage is used again: text,
  // logical and integer values allocate nothing once the cell has held a
  // text as long.
  virtual void FormatTo(std::string_view value, const FieldDesc& field, Cell* cell) const = 0;

  // The value form of a cell's text (for byte fields its hexadecimal form),
  // ready for PdxPutField. False, with the reason in *error, when the text is
  // not a value of this field.
  virtual bool Parse(std::string_view text, const FieldDesc& field, const TextPage& page,
                     std::string* value, std::string* error) const = 0;
};

// The codec of a field type; every type has one (unknown types pass raw
// bytes).
const FieldCodec& CodecFor(platform::TFieldType type);

// Bytes a buffer for the value form of the field must have.
size_t DecodedSize(const FieldDesc& field);

// The key value a record search takes for a value of the field given in its
// value form (as Parse delivers it): for alpha fields the text as the
// engine sees it through member's conversion to the ANSI code page (which
// is how it compares the field's values), an integer,
// a float (number, money, BCD), a Boolean, or a date-time for dates, times
// and timestamps. False for the types a search cannot compare (memo, BLOB,
// bytes and unknown types).
bool KeyValue(const FieldDesc& field, std::string_view value, ds::CP_TYPE member,
              platform::Variant* key);

}  // namespace pdxtool
