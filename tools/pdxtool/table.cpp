#include "tools/pdxtool/table.h"

#include <algorithm>

#include "platform/ansi.h"

namespace pdxtool {
namespace {

// Memo values are read in pieces of this size, so that a damaged length
// word never makes the tool allocate more than the memo file holds.
constexpr int32_t kBlobPiece = 1 << 20;

bool IsIdentity(ds::CP_TYPE cp) { return ds::NativeCodePage(cp) == 0; }

bool OpenHandle(const std::string& path, bool writable, ds::CP_TYPE cp,
                std::unique_ptr<ds::TPdxHandle>* handle, std::string* error) {
  ds::IOpenParams params;
  params.CodePage = cp;
  ds::DsResult res =
      ds::PdxOpenTable(path, /*ReadOnly=*/!writable, /*OpenExcl=*/writable, &params, *handle);
  if (res != ds::RES_OK) {
    *error = ds::DsResultMessage(res);
    return false;
  }
  return true;
}

}  // namespace

ds::CP_TYPE ChooseCodePage(const std::optional<ds::CP_TYPE>& named, uint16_t dos_code_page) {
  if (named.has_value()) return *named;
  if (dos_code_page != 0) {
    for (int i = 0; i < ds::kCpTypeCount; ++i) {
      auto cp = static_cast<ds::CP_TYPE>(i);
      if (ds::NativeCodePage(cp) == dos_code_page) return cp;
    }
  }
  return ds::ascii_ANSI;
}

char PdxTypeLetter(uint8_t type_code) {
  switch (type_code) {
    case 1:
      return 'A';
    case 2:
      return 'D';
    case 3:
      return 'S';
    case 4:
      return 'I';
    case 5:
      return '$';
    case 6:
      return 'N';
    case 9:
      return 'L';
    case 12:
      return 'M';
    case 13:
      return 'B';
    case 14:
      return 'F';
    case 15:
      return 'O';
    case 16:
      return 'G';
    case 20:
      return 'T';
    case 21:
      return '@';
    case 22:
      return '+';
    case 23:
      return '#';
    case 24:
      return 'Y';
    default:
      return '?';
  }
}

Table::~Table() {
  ds::PdxCloseTable(raw_handle_);
  ds::PdxCloseTable(handle_);
}

bool Table::Open(const std::string& path, bool writable, const std::optional<ds::CP_TYPE>& named,
                 std::unique_ptr<Table>* out, std::string* error) {
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  // The code page is chosen from the header unless named, and the field
  // names are converted when the table is opened: without a name, open in
  // ascii_ANSI first to read the header's code-page word.
  ds::CP_TYPE cp = named.value_or(ds::ascii_ANSI);
  if (!OpenHandle(path, writable, cp, &t->handle_, error)) return false;
  ds::DsResult res = ds::PdxGetTableInfo(t->handle_.get(), t->info_);
  if (res == ds::RES_OK && !named.has_value()) {
    ds::CP_TYPE chosen = ChooseCodePage(named, t->info_.DosCodePage);
    if (chosen != cp) {
      ds::PdxCloseTable(t->handle_);
      cp = chosen;
      if (!OpenHandle(path, writable, cp, &t->handle_, error)) return false;
      res = ds::PdxGetTableInfo(t->handle_.get(), t->info_);
    }
  }
  if (res != ds::RES_OK) {
    *error = ds::DsResultMessage(res);
    return false;
  }
  t->code_page_ = cp;

  bool binary_memo = false;
  size_t scratch = 0;
  for (const ds::PdxFieldInfo& f : t->info_.Fields) {
    FieldDesc d;
    d.name = platform::AnsiToUtf8(f.Name);
    d.pdx_type = f.TypeCode;
    d.type = f.Type;
    d.size = f.Size;
    d.dec = f.Decimals;
    binary_memo = binary_memo || d.type == platform::ftFmtMemo;
    scratch = std::max(scratch, DecodedSize(d));
    t->fields_.push_back(std::move(d));
  }
  t->scratch_.resize(scratch);
  // Formatted memo values are text to the engine, converted from the
  // table's code page; the tool shows them as stored, so it reads them
  // through a second handle whose code page converts nothing. (A table
  // opened for writing is held exclusively and its memo values are not
  // read.)
  if (binary_memo && !writable && !IsIdentity(cp) &&
      !OpenHandle(path, /*writable=*/false, ds::ascii_ANSI, &t->raw_handle_, error))
    return false;
  *out = std::move(t);
  return true;
}

bool Table::ReadBlob(ds::TPdxHandle* h, const uint8_t* record, int field_no, std::string* value,
                     std::string* error) {
  value->clear();
  int32_t size = 0;
  ds::DsResult res = ds::PdxGetBlobSize(h, record, field_no, size);
  if (res != ds::RES_OK) {
    *error = ds::DsResultMessage(res);
    return false;
  }
  while (static_cast<int32_t>(value->size()) < size) {
    auto offset = static_cast<int32_t>(value->size());
    int32_t want = std::min(kBlobPiece, size - offset);
    value->resize(static_cast<size_t>(offset) + static_cast<size_t>(want));
    int32_t got = 0;
    res = ds::PdxGetBlob(h, record, field_no, offset, want, value->data() + offset, got);
    if (res != ds::RES_OK) {
      *error = ds::DsResultMessage(res);
      return false;
    }
    got = std::clamp(got, 0, want);
    value->resize(static_cast<size_t>(offset) + static_cast<size_t>(got));
    if (got < want) break;  // the memo file ends before the value does
  }
  return true;
}

bool Table::ReadCell(const uint8_t* record, size_t i, Cell* cell, std::string* error) {
  const FieldDesc& field = fields_[i];
  const FieldCodec& codec = CodecFor(field.type);
  int field_no = static_cast<int>(i) + 1;
  bool blank = true;
  std::fill(scratch_.begin(), scratch_.end(), 0);
  ds::DsResult res = ds::PdxGetField(handle_.get(), field_no, record,
                                     codec.IsBlob() ? nullptr : scratch_.data(), blank);
  if (res != ds::RES_OK) {
    *error = ds::DsResultMessage(res);
    return false;
  }
  if (blank) {
    cell->kind = CellKind::kNull;
    cell->text.clear();
    return true;
  }
  if (!codec.IsBlob()) {
    codec.FormatTo(
        std::string_view(reinterpret_cast<const char*>(scratch_.data()), scratch_.size()), field,
        cell);
    return true;
  }
  ds::TPdxHandle* h =
      field.type == platform::ftFmtMemo && raw_handle_ ? raw_handle_.get() : handle_.get();
  if (!ReadBlob(h, record, field_no, &blob_, error)) return false;
  codec.FormatTo(blob_, field, cell);
  return true;
}

}  // namespace pdxtool
