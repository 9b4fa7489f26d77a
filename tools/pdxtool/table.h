// An open Paradox table as pdxtool uses it, reached only through the table
// access functions of engine/paradox/DsPdxApi.h: the table's facts and
// fields, and each field of a record image as a cell through the field's
// codec.
//
// Text is read and written in the table's own code page (code_pages.h): the
// handle that reads and writes records is opened in a member whose
// conversion leaves the bytes as stored, and the tool converts them to and
// from UTF-8 itself. Filters and searches compare text the engine's way,
// converted to the program's ANSI code page; they run on a second handle
// opened in the table's member (search_handle), whose records the first
// handle decodes.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/DsCP.h"
#include "engine/paradox/DsPdxApi.h"
#include "tools/pdxtool/code_pages.h"
#include "tools/pdxtool/field_codec.h"

namespace pdxtool {

// What a table header says about its code page, read from the file's first
// bytes; false with the reason (a file message) when they cannot be read.
bool ReadHeaderCodePage(platform::Env* env, const std::string& path, HeaderCodePage* header,
                        std::string* error);

// Stores new bytes for the names of fields (by index from 0), each as long
// as the name it replaces, in the header of a table that no one holds. The
// engine converts names from the ANSI code page when it creates a table;
// a name it cannot carry is created under a stand-in and then written
// here in the table's own code page. False with the reason.
bool RewriteFieldNames(platform::Env* env, const std::string& path,
                       const std::vector<std::pair<size_t, std::string>>& names,
                       std::string* error);

// Why a table could not be opened, as "PATH: cause": no such file, a
// folder, in use by another process, not a Paradox table, encrypted, or the
// engine's message.
std::string DescribeOpenFailure(platform::Env* env, const std::string& path, bool writable,
                                ds::DsResult res);

// The Paradox type letter of a type code ('A' alpha, 'N' number, ...), or
// '?' for codes without one.
char PdxTypeLetter(uint8_t type_code);

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens a table, read-only and shared for reading, exclusive and writable
  // for writing, in the code page ChooseCodePage picks. env (null: the
  // default) is the file layer of the table's files. On failure *error
  // holds the message ("PATH: cause") and *out is left empty.
  static bool Open(const std::string& path, bool writable, const std::optional<ds::CP_TYPE>& named,
                   std::unique_ptr<Table>* out, std::string* error,
                   platform::Env* env = nullptr);

  // The handle that reads and writes records; its text is as stored.
  ds::TPdxHandle* handle() const { return handle_.get(); }
  // The handle filters and searches run on (the table's member), opened on
  // first use; its record images are decoded with ReadCell like those of
  // handle(). Null, with *error set, when it cannot be opened.
  ds::TPdxHandle* search_handle(std::string* error);

  const std::string& path() const { return path_; }
  const ds::PdxTableInfo& info() const { return info_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  ds::CP_TYPE code_page() const { return code_page_; }
  // How the code page was chosen ("named", "language driver intl850", ...).
  const std::string& code_page_source() const { return code_page_source_; }
  const ds::TTextCodec& text() const { return *text_; }
  const HeaderCodePage& header_code_page() const { return header_; }
  int32_t record_size() const { return info_.RecordSize; }

  // Money values as the stored double rather than as the currency value
  // (at most four decimals) that a dataset shows.
  void set_exact_money(bool exact) { exact_money_ = exact; }

  // The stored bytes of alpha field i (from 0) where they lie in the
  // record image, up to the first zero, in the table's code page; *blank
  // when the first byte is zero (the bytes after it are leftovers, as the
  // engine's field reads them). False when the field is not alpha text
  // read in place (ReadCell reads it).
  bool StoredText(const uint8_t* record, size_t i, std::string_view* bytes, bool* blank) const;

  // Where field i (from 0) lies in a record image, and whether it is alpha
  // text that StoredText reads there.
  struct FieldPlace {
    size_t offset = 0;
    size_t size = 0;
    bool text = false;
  };
  const FieldPlace& place(size_t i) const { return places_[i]; }

  // The cell of field i (from 0) of a record image. False with the engine's
  // message when a memo value cannot be read.
  bool ReadCell(const uint8_t* record, size_t i, Cell* cell, std::string* error);

  // Walks the whole table without a filter: the records its block chain
  // yields, which is fewer than the header's count when the chain ends
  // early (a file cut short, a broken link). Moves handle()'s position.
  int64_t CountReadableRecords();

 private:
  Table() = default;
  bool ReadBlob(const uint8_t* record, int field_no, std::string* value, std::string* error);

  std::string path_;
  platform::Env* env_ = nullptr;
  std::unique_ptr<ds::TPdxHandle> handle_;
  std::unique_ptr<ds::TPdxHandle> search_;
  ds::PdxTableInfo info_;
  std::vector<FieldDesc> fields_;
  ds::CP_TYPE code_page_ = ds::ascii_ANSI;
  std::string code_page_source_;
  HeaderCodePage header_;
  const ds::TTextCodec* text_ = nullptr;
  bool exact_money_ = false;
  std::vector<uint8_t> scratch_;  // a field's value form
  std::vector<size_t> decoded_;   // DecodedSize of each field
  std::vector<FieldPlace> places_;
  std::string blob_;              // a memo value
};

}  // namespace pdxtool
