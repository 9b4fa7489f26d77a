// The text formats in which pdxtool writes and reads records: TSV (with
// escapes), CSV (RFC 4180) and JSON (write only). A record is a row of cells
// in field order, preceded by a line of field names.

#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pdxtool/field_codec.h"

namespace pdxtool {

enum class TextFormat : uint8_t { kTsv, kCsv, kJson };

// "tsv", "csv" or "json".
bool ParseTextFormat(std::string_view name, TextFormat* format);

// TSV text escapes: tab, newline, carriage return and backslash as \t, \n,
// \r, \\; any other byte below 0x20 as \xHH.
std::string EscapeTsv(std::string_view text);
void AppendEscapedTsv(std::string* out, std::string_view text);
// The reverse; false for an unknown or cut-off escape.
bool UnescapeTsv(std::string_view text, std::string* out);

// Writes records to a stream. Begin once, Row per record, End once.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual void Begin(const std::vector<std::string>& names) = 0;
  virtual void Row(const std::vector<Cell>& cells) = 0;
  virtual void End() = 0;
};

std::unique_ptr<RecordWriter> NewRecordWriter(TextFormat format, std::ostream* out);

// Reads records from a stream: the first one read is the line of field
// names (a UTF-8 byte-order mark before it is skipped). A value is nullopt for a blank field (TSV "\N", CSV an unquoted
// empty field); otherwise it is the cell's text (unescaped). JSON cannot be
// read.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  // False at the end of the input (error empty) or when the input does not
  // parse (error says why).
  virtual bool Next(std::vector<std::optional<std::string>>* values, std::string* error) = 0;
  // Line of the input on which the record read last begins, from 1.
  virtual int64_t LineNumber() const = 0;
};

std::unique_ptr<RecordReader> NewRecordReader(TextFormat format, std::istream* in);

}  // namespace pdxtool
