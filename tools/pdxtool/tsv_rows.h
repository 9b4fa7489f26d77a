// TSV rows of a table's records written straight from the record images:
// each field converted and escaped into one output buffer in a single pass
// (alpha text from the table's code page to UTF-8 through a table of each
// byte's escaped form), the buffer handed to the stream in large pieces.
// The text is byte for byte what the TSV RecordWriter writes for the same
// record's cells; dump writes through it because the cells cost a copy of
// every value.

#pragma once

#include <bitset>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pdxtool/field_codec.h"

namespace pdxtool {

class Table;

class TsvRows {
 public:
  TsvRows(Table* table, std::ostream* out);
  TsvRows(const TsvRows&) = delete;
  TsvRows& operator=(const TsvRows&) = delete;

  // The line of field names.
  void Begin(const std::vector<std::string>& names);
  // Adds the record's row. False when a field cannot be read: *failed is
  // the field (from 0), *error the reason, and nothing of the row is kept;
  // the rows before it are written to the stream.
  bool Row(const uint8_t* record, size_t* failed, std::string* error);
  // Writes what is buffered to the stream and flushes it.
  void End();

 private:
  // The escaped UTF-8 form of one byte of the table's code page: the first
  // len bytes of bytes.
  struct Form {
    char bytes[4];
    uint32_t len;
  };

  // The texts of a one-byte field, by its byte.
  struct ByteTexts {
    std::bitset<256> known;
    std::string text[256];
  };

  char* Room(size_t n);
  void Put(std::string_view text);
  // Alpha text as stored (the field's bytes, up to the first zero).
  void PutStored(const char* field, size_t size);
  static void CellText(const Cell& cell, std::string* text);
  void Write();

  Table* table_;
  std::ostream* out_;
  const ds::TTextCodec* codec_;
  bool single_byte_ = true;
  bool ascii_plain_ = true;  // printable ASCII but '\\' stands for itself
  Form forms_[256];
  std::vector<char> buffer_;
  size_t used_ = 0;
  std::vector<std::unique_ptr<ByteTexts>> by_byte_;  // null: not a one-byte field
  Cell cell_;
  std::string scratch_, converted_;
};

}  // namespace pdxtool
