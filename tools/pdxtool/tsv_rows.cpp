#include "tools/pdxtool/tsv_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ostream>

#include "engine/core/DsCPUnicode.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table.h"
#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

// The buffer is handed to the stream once a row ends past this much; a
// row longer than the buffer (a long memo value) makes it grow.
constexpr size_t kWriteAt = 256 * 1024;
constexpr size_t kBufferSize = 2 * kWriteAt;
// The buffer starts small and grows to its usual size as rows come: a
// command that prints one record does not fill half a megabyte with zeros.
constexpr size_t kFirstBuffer = 16 * 1024;
// Room kept past the end of what a form writes: each form is copied as
// four bytes whatever its length.
constexpr size_t kSlack = 4;

constexpr uint64_t kEach = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// The bytes of x (eight, first in memory lowest) that are not printable
// ASCII (0x20 to 0x7F) or are a backslash, each marked by its high bit: a
// high bit of its own, a byte below 0x20 (the subtraction borrows into the
// high bit there) or a byte equal to '\\'. A borrow can mark a byte above
// a marked one wrongly, never one below it, so the lowest mark is right.
uint64_t NotPlain(uint64_t x) {
  const uint64_t below_space = (x - 0x20 * kEach) & ~x & kHigh;
  const uint64_t y = x ^ ('\\' * kEach);
  const uint64_t backslash = (y - kEach) & ~y & kHigh;
  return (x & kHigh) | below_space | backslash;
}

}  // namespace

TsvRows::TsvRows(Table* table, std::ostream* out)
    : table_(table), out_(out), codec_(&table->text()), buffer_(kFirstBuffer) {
  // Each byte's form through the same escape as any other TSV text, so
  // that the two cannot differ.
  std::string escaped;
  for (int b = 0; b < 256; ++b) {
    const ds::TTextCodec::Utf8Form& utf8 = codec_->Form(static_cast<uint8_t>(b));
    Form& f = forms_[b];
    std::memset(f.bytes, 0, sizeof f.bytes);
    f.len = 0;
    if (utf8.len == 0) {
      single_byte_ = false;  // a lead byte: the character needs the next byte
      continue;
    }
    escaped.clear();
    AppendEscapedTsv(&escaped, std::string_view(utf8.bytes, utf8.len));
    std::memcpy(f.bytes, escaped.data(), std::min(escaped.size(), sizeof f.bytes));
    f.len = static_cast<uint8_t>(escaped.size());
  }
  for (int b = 0x20; b < 0x80; ++b)
    if (b != '\\' && (forms_[b].len != 1 || forms_[b].bytes[0] != static_cast<char>(b)))
      ascii_plain_ = false;
  // The eight-byte copy reads the bytes in memory order.
  if constexpr (std::endian::native != std::endian::little) ascii_plain_ = false;
  // A field of one byte (a logical field) reads as one of at most 256
  // texts, each made once.
  by_byte_.resize(table->fields().size());
  for (size_t i = 0; i < by_byte_.size(); ++i)
    if (table->place(i).size == 1 && !table->place(i).text)
      by_byte_[i] = std::make_unique<ByteTexts>();
}

char* TsvRows::Room(size_t n) {
  if (used_ + n + kSlack > buffer_.size()) buffer_.resize(std::max(2 * buffer_.size(), used_ + n + kSlack));
  return buffer_.data() + used_;
}

void TsvRows::Put(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  used_ += text.size();
}

void TsvRows::PutStored(const char* field, size_t size) {
  if (!single_byte_) {
    converted_.clear();
    codec_->AppendUtf8(std::string_view(field, strnlen(field, size)), &converted_);
    scratch_.clear();
    AppendEscapedTsv(&scratch_, converted_);
    Put(scratch_);
    return;
  }
  // The text ends at the first zero byte or with the field. No byte's form
  // is longer than four bytes.
  char* w = Room(4 * size);
  char* const start = w;
  const char* p = field;
  const char* const end = field + size;
  for (;;) {
    // Eight bytes at a time, copied whole as far as they are their own
    // forms (printable ASCII but the backslash), which most text is.
    if (ascii_plain_ && end - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      const uint64_t marks = NotPlain(x);
      std::memcpy(w, p, 8);
      if (marks == 0) {
        w += 8;
        p += 8;
        continue;
      }
      const int plain = std::countr_zero(marks) / 8;
      w += plain;
      p += plain;
    }
    if (p == end || *p == 0) break;
    // The byte that stopped the copy, then any run of bytes above ASCII
    // (letters of other alphabets), byte by byte.
    do {
      const Form& f = forms_[static_cast<uint8_t>(*p++)];
      std::memcpy(w, f.bytes, 4);
      w += f.len;
    } while (p != end && static_cast<uint8_t>(*p) >= 0x80);
  }
  used_ += static_cast<size_t>(w - start);
}

void TsvRows::CellText(const Cell& cell, std::string* text) {
  text->clear();
  switch (cell.kind) {
    case CellKind::kNull:
      *text = "\\N";
      return;
    case CellKind::kText:
      AppendEscapedTsv(text, cell.text);
      return;
    case CellKind::kBytes:
      AppendHex(text, cell.text);
      return;
    case CellKind::kNumber:
    case CellKind::kBool:
      *text = cell.text;
      return;
  }
}

void TsvRows::Begin(const std::vector<std::string>& names) {
  scratch_.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) scratch_.push_back('\t');
    AppendEscapedTsv(&scratch_, names[i]);
  }
  scratch_.push_back('\n');
  Put(scratch_);
}

bool TsvRows::Row(const uint8_t* record, size_t* failed, std::string* error) {
  const size_t row = used_;
  const size_t fields = table_->fields().size();
  auto fail = [&](size_t i) {
    used_ = row;
    *failed = i;
    Write();
    return false;
  };
  for (size_t i = 0; i < fields; ++i) {
    if (i > 0) {
      *Room(1) = '\t';
      ++used_;
    }
    const Table::FieldPlace& place = table_->place(i);
    const char* stored = reinterpret_cast<const char*>(record) + place.offset;
    if (place.text) {
      // Blank when the first byte is zero, whatever bytes follow it.
      if (stored[0] != 0)
        PutStored(stored, place.size);
      else
        Put("\\N");
      continue;
    }
    if (ByteTexts* texts = by_byte_[i].get()) {
      const auto b = static_cast<uint8_t>(stored[0]);
      if (!texts->known[b]) {
        if (!table_->ReadCell(record, i, &cell_, error)) return fail(i);
        CellText(cell_, &texts->text[b]);
        texts->known[b] = true;
      }
      Put(texts->text[b]);
      continue;
    }
    if (!table_->ReadCell(record, i, &cell_, error)) return fail(i);
    CellText(cell_, &scratch_);
    Put(scratch_);
  }
  *Room(1) = '\n';
  ++used_;
  if (used_ >= kWriteAt) Write();
  return true;
}

void TsvRows::Write() {
  if (used_ > 0) out_->write(buffer_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
  // A memo value may have made the buffer grow: back to its usual size.
  if (buffer_.size() > kBufferSize) {
    buffer_.resize(kBufferSize);
    buffer_.shrink_to_fit();
  }
}

void TsvRows::End() {
  Write();
  out_->flush();
}

}  // namespace pdxtool
