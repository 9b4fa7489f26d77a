// An open Paradox table as pdxtool uses it, reached only through the table
// access functions of engine/paradox/DsPdxApi.h: the table's facts and
// fields, and each field of a record image as a cell through the field's
// codec.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/DsCP.h"
#include "engine/paradox/DsPdxApi.h"
#include "tools/pdxtool/field_codec.h"

namespace pdxtool {

// The code page a table is read in: the one named on the command line, or
// else the member whose native code page is the header's DOS code-page word
// (the first such member in enumeration order), or else ascii_ANSI.
ds::CP_TYPE ChooseCodePage(const std::optional<ds::CP_TYPE>& named, uint16_t dos_code_page);

// The Paradox type letter of a type code ('A' alpha, 'N' number, ...), or
// '?' for codes without one.
char PdxTypeLetter(uint8_t type_code);

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens a table, read-only and shared for reading, exclusive and writable
  // for writing, in the code page ChooseCodePage picks. On failure *error
  // holds the engine's message and *out is left empty.
  static bool Open(const std::string& path, bool writable, const std::optional<ds::CP_TYPE>& named,
                   std::unique_ptr<Table>* out, std::string* error);

  ds::TPdxHandle* handle() const { return handle_.get(); }
  const ds::PdxTableInfo& info() const { return info_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  ds::CP_TYPE code_page() const { return code_page_; }
  int32_t record_size() const { return info_.RecordSize; }

  // The cell of field i (from 0) of a record image. False with the engine's
  // message when a memo value cannot be read.
  bool ReadCell(const uint8_t* record, size_t i, Cell* cell, std::string* error);

 private:
  Table() = default;
  bool ReadBlob(ds::TPdxHandle* h, const uint8_t* record, int field_no, std::string* value,
                std::string* error);

  std::string path_;
  std::unique_ptr<ds::TPdxHandle> handle_;
  // A second, read-only handle in ascii_ANSI for memo values that are shown
  // as stored (formatted memo): the main handle converts them as text.
  std::unique_ptr<ds::TPdxHandle> raw_handle_;
  ds::PdxTableInfo info_;
  std::vector<FieldDesc> fields_;
  ds::CP_TYPE code_page_ = ds::ascii_ANSI;
  std::vector<uint8_t> scratch_;  // a field's value form
  std::string blob_;              // a memo value
};

}  // namespace pdxtool
