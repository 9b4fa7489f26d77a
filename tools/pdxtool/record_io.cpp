/*
 * Turns rows of cells into TSV, CSV or JSON text, and reads TSV and CSV back as optional strings
 * in which nullopt is a blank value. A writer takes Begin with the column names, then Row for each
 * record, then End, which flushes the stream. A reader delivers one record per Next; false with an
 * empty error means the end of input, false with a text means a malformed record. Each format
 * keeps a blank value apart from an empty text, and the two factory functions at the end pick the
 * class for a format.
 */
#include "tools/pdxtool/record_io.h"

#include <istream>
#include <ostream>

#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes digits of either case, so 'b' and 'B' both give 11; -1 marks a character that is no
// hexadecimal digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendEscapedTsv(std::string* out, std::string_view text) {
  // Runs that need no escape (most text is one) are appended whole.
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
    // be negative and be taken for control characters.
    while (run < text.size() && static_cast<uint8_t>(text[run]) >= 0x20 && text[run] != '\\')
      ++run;
    out->append(text.data() + i, run - i);
    if (run == text.size()) return;
    i = run + 1;
    const char ch = text[run];
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\t':
        *out += "\\t";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\\':
        *out += "\\\\";
        break;
      default:  // the other control characters
        *out += "\\x";
        // The high half comes first, so byte 0x1B is written as \x1b, which UnescapeTsv reads
        // back.
        out->push_back(kHexDigits[c >> 4]);
        out->push_back(kHexDigits[c & 0x0F]);
    }
  }
}

namespace {

// ---- TSV ------------------------------------------------------------------

// The writers build each line in storage of their own that stays from row
// to row, so that writing rows allocates nothing once the longest line has
// been seen.
class TsvWriter : public RecordWriter {
 public:
  explicit TsvWriter(std::ostream* out) : out_(out) {}

  void Begin(const std::vector<std::string>& names) override {
    line_.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line_.push_back('\t');
      AppendEscapedTsv(&line_, names[i]);
    }
    line_.push_back('\n');
    *out_ << line_;
  }

  void Row(const std::vector<Cell>& cells) override {
    line_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line_.push_back('\t');
      const Cell& c = cells[i];
      switch (c.kind) {
        // A text that consists of these same two characters has its backslash doubled by
        // AppendEscapedTsv, so it cannot be mistaken for a null.
        case CellKind::kNull:
          line_ += "\\N";
          break;
        case CellKind::kText:
          AppendEscapedTsv(&line_, c.text);
          break;
        case CellKind::kBytes:
          AppendHex(&line_, c.text);
          break;
        // Written without escaping, so the text of a number or bool must hold no tab or line
        // break.
        case CellKind::kNumber:
        case CellKind::kBool:
          line_ += c.text;
          break;
      }
    }
    line_.push_back('\n');
    *out_ << line_;
  }

  void End() override { out_->flush(); }

 private:
  std::ostream* out_;
  std::string line_;
};

// One line is one record, since line breaks inside values are escaped; that is why the line count
// alone serves as LineNumber.
class TsvReader : public RecordReader {
 public:
  explicit TsvReader(std::istream* in) : in_(in) {}

  bool Next(std::vector<std::optional<std::string>>* values, std::string* error) override {
    error->clear();
    values->clear();
    std::string line;
    if (!std::getline(*in_, line)) return false;
    ++line_;
    // A byte-order mark before the first line is no part of it.
    if (line_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // Accepts lines ending in "\r\n". A carriage return that belongs to a value is written as an
    // escape, so a raw one here is part of the line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      // The loop takes one cell per pass and ends after the one with no tab behind it. An empty
      // line therefore gives one value, an empty text and not a null.
      std::string_view cell = std::string_view(line).substr(
          start, tab == std::string::npos ? std::string::npos : tab - start);
      // Compared before unescaping, while a null and an escaped backslash followed by N still
      // differ.
      if (cell == "\\N") {
        values->emplace_back(std::nullopt);
      } else {
        std::string text;
        if (!UnescapeTsv(cell, &text)) {
          *error = "bad escape in value " + std::to_string(values->size() + 1);
          return false;
        }
        values->emplace_back(std::move(text));
      }
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    return true;
  }

  int64_t LineNumber() const override { return line_; }

 private:
  std::istream* in_;
  int64_t line_ = 0;
};

// ---- CSV ------------------------------------------------------------------

void AppendCsvField(std::string* out, std::string_view text, bool quote_empty) {
  // Quotes are used only where a reader needs them. The text 5" x, y becomes "5"" x, y", with the
  // inner quote doubled.
  bool quote =
      (quote_empty && text.empty()) || text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

// Lines end in "\r\n", and values may hold line breaks inside quotes, so one record can span
// several lines.
class CsvWriter : public RecordWriter {
 public:
  explicit CsvWriter(std::ostream* out) : out_(out) {}

  void Begin(const std::vector<std::string>& names) override {
    line_.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line_.push_back(',');
      AppendCsvField(&line_, names[i], true);
    }
    line_ += "\r\n";
    *out_ << line_;
  }

  // A blank field is an empty field; any other value that would be empty
  // (an empty text) is written quoted, "", so that the two stay apart.
  void Row(const std::vector<Cell>& cells) override {
    line_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line_.push_back(',');
      const Cell& c = cells[i];
      switch (c.kind) {
        // Nothing is written between the commas, which CsvReader takes as a null.
        case CellKind::kNull:
          break;
        case CellKind::kBytes:
          // Hexadecimal digits need no quotes, unless there are none.
          if (c.text.empty())
            line_ += "\"\"";
          else
            AppendHex(&line_, c.text);
          break;
        default:
          AppendCsvField(&line_, c.text, true);
          break;
      }
    }
    line_ += "\r\n";
    *out_ << line_;
  }

  void End() override { out_->flush(); }

 private:
  std::ostream* out_;
  std::string line_;
};

// Reads character by character, because a quoted value may contain line breaks. In Next, c is the
// character already taken from the stream but not yet dealt with.
class CsvReader : public RecordReader {
 public:
  explicit CsvReader(std::istream* in) : in_(in) {}

  bool Next(std::vector<std::optional<std::string>>* values, std::string* error) override {
    error->clear();
    values->clear();
    int c = in_->get();
    // A byte-order mark before the first line is no part of it.
    if (line_ == 0 && c == 0xEF && in_->peek() == 0xBB) {
      in_->get();
      if (in_->peek() == 0xBF) {
        in_->get();
        c = in_->get();
      } else {
        // Only two bytes of the mark could match. 0xBB goes back and c still holds 0xEF, so both
        // are read as data.
        in_->unget();
      }
    }
    if (c == std::char_traits<char>::eof()) return false;
    ++line_;
    record_line_ = line_;
    while (true) {
      // One field starts at c.
      if (c == '"') {
        std::string text;
        while (true) {
          c = in_->get();
          if (c == std::char_traits<char>::eof()) {
            *error = "quoted value not closed";
            return false;
          }
          if (c == '"') {
            // The character after a quote decides: a second quote stands for one quote in the
            // value, and anything else means the value has ended and is handled below. So "a""b"
            // gives a"b.
            c = in_->get();
            if (c != '"') break;
          } else if (c == '\n') {
            ++line_;
          }
          text.push_back(static_cast<char>(c));
        }
        if (c == '\r' && in_->peek() == '\n') c = in_->get();
        if (c != ',' && c != '\n' && c != std::char_traits<char>::eof()) {
          *error = "text after the closing quote of value " + std::to_string(values->size() + 1);
          return false;
        }
        // Quoted values are stored as text even when empty, unlike the unquoted case below.
        values->emplace_back(std::move(text));
      } else {
        std::string text;
        while (c != ',' && c != '\n' && c != std::char_traits<char>::eof()) {
          if (c == '"') {
            *error = "quote inside unquoted value " + std::to_string(values->size() + 1);
            return false;
          }
          text.push_back(static_cast<char>(c));
          c = in_->get();
        }
        // Before a line break or the end of input the carriage return belongs to the line end;
        // before a comma it stays in the value.
        if (c != ',' && !text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty())
          values->emplace_back(std::nullopt);
        else
          values->emplace_back(std::move(text));
      }
      if (c != ',') return true;  // end of line or of input ends the record
      // After a comma another field always follows, even at the end of input: "a," gives a and a
      // null.
      c = in_->get();
    }
  }

  int64_t LineNumber() const override { return record_line_; }

 private:
  std::istream* in_;
  int64_t line_ = 0;
  int64_t record_line_ = 0;
};

// ---- JSON -----------------------------------------------------------------

void AppendJsonString(std::string* out, std::string_view text) {
  // Escapes what JSON does not allow inside a string and passes other bytes on unchanged, so the
  // text should already be UTF-8.
  out->push_back('"');
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      default:
        if (c < 0x20) {
          *out += "\\u00";
          out->push_back(kHexDigits[c >> 4]);
          out->push_back(kHexDigits[c & 0x0F]);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

// Writes a single array with one object per row. rows_ decides the separators and is not reset by
// Begin, so each array needs a writer of its own.
class JsonWriter : public RecordWriter {
 public:
  explicit JsonWriter(std::ostream* out) : out_(out) {}

  // The names are escaped once and stored with their colon, ready for each row to append.
  void Begin(const std::vector<std::string>& names) override {
    keys_.clear();
    for (const std::string& n : names) {
      std::string key;
      AppendJsonString(&key, n);
      keys_.push_back(key + ": ");
    }
    *out_ << "[";
  }

  void Row(const std::vector<Cell>& cells) override {
    // The comma comes before each row except the first, so no row needs to know whether it is the
    // last.
    line_ = rows_ == 0 ? "\n  {" : ",\n  {";
    for (size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
      if (i > 0) line_ += ", ";
      line_ += keys_[i];
      const Cell& c = cells[i];
      switch (c.kind) {
        case CellKind::kNull:
          line_ += "null";
          break;
        case CellKind::kText:
          AppendJsonString(&line_, c.text);
          break;
        case CellKind::kBytes:
          // Base64 needs no escapes.
          line_.push_back('"');
          AppendBase64(&line_, c.text);
          line_.push_back('"');
          break;
        // Written bare, so the text must already be a valid JSON number, true or false.
        case CellKind::kNumber:
        case CellKind::kBool:
          line_ += c.text;
          break;
      }
    }
    line_.push_back('}');
    *out_ << line_;
    ++rows_;
  }

  // Without rows the output is "[]" on one line; otherwise the closing bracket gets its own.
  void End() override {
    *out_ << (rows_ == 0 ? "]\n" : "\n]\n");
    out_->flush();
  }

 private:
  std::ostream* out_;
  std::vector<std::string> keys_;
  std::string line_;
  int64_t rows_ = 0;
};

}  // namespace

// Only the exact lower-case names match; for any other name *format keeps its value.
bool ParseTextFormat(std::string_view name, TextFormat* format) {
  if (name == "tsv")
    *format = TextFormat::kTsv;
  else if (name == "csv")
    *format = TextFormat::kCsv;
  else if (name == "json")
    *format = TextFormat::kJson;
  else
    return false;
  return true;
}

std::string EscapeTsv(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedTsv(&out, text);
  return out;
}

// Reverses AppendEscapedTsv. On false, *out holds what was decoded before the bad escape, so the
// caller should not use it. A \N inside a longer cell is refused here, as it means null only when
// it is the whole cell.
bool UnescapeTsv(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case 't':
        out->push_back('\t');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case 'x': {
        // Both digits must be present, so a text ending in \x4 is refused. Afterwards i skips them
        // and the loop steps past the second.
        if (i + 2 >= text.size()) return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

std::unique_ptr<RecordWriter> NewRecordWriter(TextFormat format, std::ostream* out) {
  switch (format) {
    case TextFormat::kCsv:
      return std::make_unique<CsvWriter>(out);
    case TextFormat::kJson:
      return std::make_unique<JsonWriter>(out);
    case TextFormat::kTsv:
      break;
  }
  return std::make_unique<TsvWriter>(out);
}

std::unique_ptr<RecordReader> NewRecordReader(TextFormat format, std::istream* in) {
  if (format == TextFormat::kCsv) return std::make_unique<CsvReader>(in);
  // There is no reader for JSON, so callers must be ready for a null pointer.
  if (format == TextFormat::kJson) return nullptr;
  return std::make_unique<TsvReader>(in);
}

}  // namespace pdxtool
