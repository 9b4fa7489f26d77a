#include "tools/pdxtool/table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/DsConsts.h"
#include "engine/paradox/PdxFormat.h"
#include "platform/env.h"

namespace pdxtool {
namespace {

// Memo values are read in pieces of this size, so that a damaged length
// word never makes the tool allocate more than the memo file holds.
constexpr int32_t kBlobPiece = 1 << 20;

// A member whose conversion leaves every byte as stored.
constexpr ds::CP_TYPE kAsStored = ds::ascii_ANSI;

bool ConvertsNothing(ds::CP_TYPE cp) { return ds::NativeCodePage(cp) == 0; }

ds::DsResult OpenHandle(const std::string& path, bool writable, ds::CP_TYPE cp, platform::Env* env,
                        std::unique_ptr<ds::TPdxHandle>* handle) {
  ds::IOpenParams params;
  params.CodePage = cp;
  params.Env = env;
  // Opening for writing also asks for exclusive use; a read-only open does not.
  return ds::PdxOpenTable(path, /*ReadOnly=*/!writable, /*OpenExcl=*/writable, &params, *handle);
}

bool KnownDriver(std::string_view name) {
  for (int i = 0; i < ds::kCpTypeCount; ++i) {
    std::string_view d = ds::LanguageDriverName(static_cast<ds::CP_TYPE>(i));
    if (d.size() != name.size()) continue;
    bool same = true;
    // Setting bit 0x20 folds ASCII capitals to small letters, so the case of a driver name does
    // not matter.
    for (size_t k = 0; k < d.size() && same; ++k)
      same = (d[k] | 0x20) == (name[k] | 0x20);
    if (same) return true;
  }
  return false;
}

// The offset of the first field name: after the fixed header, the
// sub-header (version classes 3 to 5), the field pairs and a reserved
// stretch.
size_t NamesOffset(int version_class, size_t fields) {
  // The sum grows by 6 bytes a field. Ten fields in class 5 put the names 20 + 40 + 265 = 325
  // bytes after the two headers; in a class below 3 they start 20 + 40 + 83 = 143 bytes after the
  // fixed header alone.
  size_t pos = ds::kPdxFileHeaderSize + (version_class >= 3 ? ds::kPdxSubHeaderSize : 0);
  return pos + 2 * fields + 4 * fields + (version_class == 5 ? 265 : 83);
}

}  // namespace

// Overwrites names inside the header without moving anything, so a new name has to end where a
// zero already stands. The index in each pair counts from 0, the field number in the message from
// 1.
bool RewriteFieldNames(platform::Env* env, const std::string& path,
                       const std::vector<std::pair<size_t, std::string>>& names,
                       std::string* error) {
  std::unique_ptr<platform::File> file =
      env->OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
  if (!file) {
    *error = DescribeOpenFailure(env, path, true, ds::RES_CANNOTOPENFILE);
    return false;
  }
  std::vector<uint8_t> bytes(65536);
  const int32_t got = file->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (got < ds::kPdxFileHeaderSize) {
    *error = path + ": the header cannot be read";
    return false;
  }
  ds::PdxFileHeader fixed;
  fixed.Decode(bytes.data());
  // Bounded by both the bytes read and the size the header claims, so neither a short file nor a
  // damaged size sends the search past the buffer's data.
  const size_t end = std::min<size_t>(static_cast<size_t>(got), fixed.HeaderSize);
  size_t pos = NamesOffset(ds::PdxVersionClass(fixed.FileVersionID), fixed.NumFields);
  std::vector<size_t> starts;
  for (size_t i = 0; i < fixed.NumFields && pos < end; ++i) {
    starts.push_back(pos);
    const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes.data() + pos, 0, end - pos));
    // A name without its closing zero ends the walk. Its start is already listed, but the check
    // below refuses it, since no zero follows before end.
    if (zero == nullptr) break;
    pos = static_cast<size_t>(zero - bytes.data()) + 1;
  }
  for (const auto& [index, name] : names) {
    // Putting "ITEM" over "CODE" finds the zero after four bytes and passes; "ID" over "CODE"
    // finds the D there and is refused.
    if (index >= starts.size() || starts[index] + name.size() >= end ||
        bytes[starts[index] + name.size()] != 0) {
      *error = path + ": the name of field " + std::to_string(index + 1) + " is not where expected";
      return false;
    }
    // Changes the copy in memory only. Nothing reaches the file until every name has passed, so a
    // refused name leaves the table as it was.
    std::memcpy(bytes.data() + starts[index], name.data(), name.size());
  }
  const auto size = static_cast<int32_t>(end);
  // Reading moved the file position, so it goes back to the start first. Just the bytes up to end
  // are written, and a partial write counts as a failure.
  if (file->Seek(0, platform::SeekOrigin::Begin) != 0 || file->Write(bytes.data(), size) != size) {
    *error = path + ": cannot write the field names";
    return false;
  }
  return true;
}

bool ReadHeaderCodePage(platform::Env* env, const std::string& path, HeaderCodePage* header,
                        std::string* error) {
  *header = HeaderCodePage();
  std::unique_ptr<platform::File> file =
      env->OpenFile(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
  if (!file) {
    *error = DescribeOpenFailure(env, path, false, ds::RES_CANNOTOPENFILE);
    return false;
  }
  // The fixed part first, then the header as long as it says it is: the
  // blocks after it are not read.
  std::vector<uint8_t> bytes(ds::kPdxFileHeaderSize);
  int32_t got = file->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (got < ds::kPdxFileHeaderSize) return true;  // the engine says what is wrong
  ds::PdxFileHeader fixed;
  fixed.Decode(bytes.data());
  if (fixed.HeaderSize > ds::kPdxFileHeaderSize) {
    bytes.resize(fixed.HeaderSize);
    const int32_t rest = file->Read(bytes.data() + ds::kPdxFileHeaderSize,
                                    fixed.HeaderSize - ds::kPdxFileHeaderSize);
    bytes.resize(ds::kPdxFileHeaderSize + static_cast<size_t>(std::max(rest, 0)));
  }
  const int vc = ds::PdxVersionClass(fixed.FileVersionID);
  if (vc == 0) return true;
  header->sort_order = fixed.SortOrder;
  const size_t end = std::min<size_t>(bytes.size(), fixed.HeaderSize);
  if (vc >= 3) {
    if (end < ds::kPdxFileHeaderSize + ds::kPdxSubHeaderSize) return true;
    ds::PdxFileSubHeader sub;
    sub.Decode(bytes.data() + ds::kPdxFileHeaderSize);
    header->dos_code_page = sub.DosGlobalCodePage;
  }
  // The field-info area: the field pairs, a reserved stretch, the names,
  // the field numbers and the language-driver name (absent from the oldest
  // files: only a known name is taken).
  const size_t n = fixed.NumFields;
  size_t pos = NamesOffset(vc, n);
  for (size_t i = 0; i < n && pos < end; ++i) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes.data() + pos, 0, end - pos));
    if (zero == nullptr) return true;
    pos = static_cast<size_t>(zero - bytes.data()) + 1;
  }
  pos += 2 * n;
  std::string driver;
  while (pos < end && bytes[pos] >= 0x21 && bytes[pos] < 0x7F && driver.size() <= 8)
    driver.push_back(static_cast<char>(bytes[pos++]));
  if (pos < end && bytes[pos] == 0 && KnownDriver(driver)) header->driver = driver;
  return true;
}

// Goes from the certain causes to the guessed ones: what the engine's result says outright, then a
// missing file, a folder, a file too short, and last a lock or missing rights. It opens the file
// again itself, so the caller's own handle has to be closed first.
std::string DescribeOpenFailure(platform::Env* env, const std::string& path, bool writable,
                                ds::DsResult res) {
  const std::string where = path + ": ";
  if (res == ds::RES_TABLECRYPTED) return where + "the table is encrypted (" + ds::DsResultMessage(res) + ")";
  if (res == ds::RES_INVALIDDATABASEFILE)
    return where + "not a Paradox table, or its header is damaged (" + ds::DsResultMessage(res) +
           ")";
  if (!env->FileExists(path)) return where + "no such file";
  std::vector<platform::DirEntry> entries;
  if (env->ListDirectory(path, "*", &entries)) return where + "is a folder, not a table";
  if (res == ds::RES_CANNOTREADFILE) {
    // Shorter than the fixed header of every version: no table at all.
    auto file = env->OpenFile(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    uint8_t head[ds::kPdxFileHeaderSize];
    // When the file cannot be opened, -1 matches neither test below and the engine's message is
    // used.
    const int32_t got = file ? file->Read(head, ds::kPdxFileHeaderSize) : -1;
    if (got == 0) return where + "not a Paradox table: the file is empty";
    if (got > 0 && got < ds::kPdxFileHeaderSize)
      return where + "not a Paradox table: " + std::to_string(got) +
             (got == 1 ? " byte" : " bytes") + ", fewer than a table's header has";
  }
  // From here on the result is known to be RES_CANNOTOPENFILE; any other keeps the engine's
  // message.
  if (res != ds::RES_CANNOTOPENFILE) return where + ds::DsResultMessage(res);
  // The file is there but the engine could not open it: held by another
  // opener, or not readable (writable) by this user. A plain open, which
  // takes no lock, tells the two apart where the system allows it.
  auto shared = env->OpenFile(path, writable ? platform::FileAccess::ReadWrite
                                             : platform::FileAccess::ReadOnly,
                              platform::FileShare::Shared);
  if (shared) return where + "in use by another process";
#ifdef _WIN32
  return where + "in use by another process, or access denied";
#else
  // Cleared so that an error left by an earlier call is not reported as this one's.
  errno = 0;
  // "r+b" asks for write access but neither creates nor empties the file, as "wb" would.
  std::FILE* f = std::fopen(path.c_str(), writable ? "r+b" : "rb");
  if (f != nullptr) {
    std::fclose(f);
    return where + "in use by another process";
  }
  return where + (errno != 0 ? std::strerror(errno) : ds::DsResultMessage(res));
#endif
}

// Codes without a letter, such as 7, 8 or 17, give '?'.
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
  ds::PdxCloseTable(search_);
  ds::PdxCloseTable(handle_);
}

// *out is set only on success. On failure the half-built Table is destroyed here and *error says
// why. A null env means the default one.
bool Table::Open(const std::string& path, bool writable, const std::optional<ds::CP_TYPE>& named,
                 std::unique_ptr<Table>* out, std::string* error, platform::Env* env) {
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  t->env_ = env != nullptr ? env : platform::Env::Default();
  // Has to come before the engine's open, because the code page chosen from it decides how the
  // handle is opened.
  if (!ReadHeaderCodePage(t->env_, path, &t->header_, error)) return false;
  t->code_page_ = ChooseCodePage(named, t->header_, &t->code_page_source_);
  t->text_ = &ds::TTextCodec::ForMember(t->code_page_);
  // A member whose conversion changes nothing serves for everything; any
  // other is left to the search handle.
  ds::CP_TYPE cp = ConvertsNothing(t->code_page_) ? t->code_page_ : kAsStored;
  ds::DsResult res = OpenHandle(path, writable, cp, t->env_, &t->handle_);
  if (res == ds::RES_OK) res = ds::PdxGetTableInfo(t->handle_.get(), t->info_);
  if (res != ds::RES_OK) {
    // Closed before the failure is described: DescribeOpenFailure tries the file again, and an
    // exclusive handle still held here could make it look in use by another process.
    ds::PdxCloseTable(t->handle_);
    *error = DescribeOpenFailure(t->env_, path, writable, res);
    return false;
  }

  size_t scratch = 0;
  for (const ds::PdxFieldInfo& f : t->info_.Fields) {
    FieldDesc d;
    // Names are stored in the table's code page, and the main handle may leave bytes as stored, so
    // they are converted here.
    d.name = t->text_->ToUtf8(std::string_view(f.Name.data(), f.Name.size()));
    d.text = t->text_;
    d.pdx_type = f.TypeCode;
    d.type = f.Type;
    d.size = f.Size;
    d.dec = f.Decimals;
    // One buffer serves every field and so takes the largest size: decoded sizes of 4, 8 and 256
    // give 256 bytes.
    scratch = std::max(scratch, DecodedSize(d));
    t->decoded_.push_back(DecodedSize(d));
    t->fields_.push_back(std::move(d));
  }
  t->scratch_.resize(scratch);
  // Where each field lies in a record image, and which alpha fields are
  // read there.
  std::vector<uint8_t> image(static_cast<size_t>(std::max(t->info_.RecordSize, 1)));
  t->places_.resize(t->fields_.size());
  for (size_t i = 0; i < t->fields_.size(); ++i) {
    const ds::TPdxField* pdx = t->handle_->PdxHeader()->PdxField(static_cast<int>(i));
    // The vector was sized beforehand, so a field skipped here keeps its default place and later
    // indexes still match fields_.
    if (pdx == nullptr) continue;
    FieldPlace& place = t->places_[i];
    place.offset = pdx->Offset();
    place.size = pdx->FldSize();
    platform::AnsiStringView raw;
    // Tried on an all-zero image, just to learn whether the field's text can be reached in place.
    // Memos are left out by the type test, as their value has to be fetched through ReadBlob.
    place.text = t->fields_[i].type == platform::ftString &&
                 pdx->TextInPlace(image.data(), &raw) && !raw.empty();
  }
  *out = std::move(t);
  return true;
}

// The main handle serves when the code page converts nothing. Otherwise a second, read-only handle
// is opened on first use with the real code page and kept until the Table is destroyed. The Table
// owns the handle returned; null means *error is set.
ds::TPdxHandle* Table::search_handle(std::string* error) {
  if (ConvertsNothing(code_page_)) return handle_.get();
  if (!search_) {
    ds::DsResult res = OpenHandle(path_, /*writable=*/false, code_page_, env_, &search_);
    if (res != ds::RES_OK) {
      *error = DescribeOpenFailure(env_, path_, false, res);
      return nullptr;
    }
  }
  return search_.get();
}

// Counts from the first record up to the first that cannot be read, so damage ends the count just
// as the end of the table does. It moves the main handle's position, so a scan in progress on that
// handle loses its place.
int64_t Table::CountReadableRecords() {
  ds::TPdxHandle* h = handle_.get();
  if (ds::PdxSetToBegin(h) != ds::RES_OK) return 0;
  int64_t n = 0;
  while (ds::PdxGetNextRecord(h, nullptr, nullptr) == ds::RES_OK) ++n;
  return n;
}

// Fetches a value from the memo file piece by piece. True does not promise the full length the
// record states, as a memo file that ends early gives what it holds.
bool Table::ReadBlob(const uint8_t* record, int field_no, std::string* value,
                     std::string* error) {
  ds::TPdxHandle* h = handle_.get();
  value->clear();
  int32_t size = 0;
  ds::DsResult res = ds::PdxGetBlobSize(h, record, field_no, size);
  if (res != ds::RES_OK) {
    *error = ds::DsResultMessage(res);
    return false;
  }
  // A value of 2,621,440 bytes takes two pieces of 1,048,576 and one of 524,288. A size of zero
  // skips the loop and gives an empty value.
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
    // Keeps the count within the piece asked for, so the resize can neither go below offset nor
    // add bytes that were not read.
    got = std::clamp(got, 0, want);
    value->resize(static_cast<size_t>(offset) + static_cast<size_t>(got));
    if (got < want) break;  // the memo file ends before the value does
  }
  return true;
}

bool Table::StoredText(const uint8_t* record, size_t i, std::string_view* bytes,
                       bool* blank) const {
  const FieldPlace& f = places_[i];
  if (!f.text) return false;
  const char* raw = reinterpret_cast<const char*>(record) + f.offset;
  const size_t size = f.size;
  const size_t n = strnlen(raw, size);
  *blank = n == 0;
  *bytes = std::string_view(raw, n);
  return true;
}

// Takes one of three routes: text straight from the record image, short values decoded by the
// engine into scratch_, and memo or BLOB values through ReadBlob. The cell may be reused between
// calls, as its kind and text are set anew.
bool Table::ReadCell(const uint8_t* record, size_t i, Cell* cell, std::string* error) {
  const FieldDesc& field = fields_[i];
  // Text is read where it lies in the record image: its bytes up to the
  // first zero, blank when there are none.
  std::string_view stored;
  bool blank = true;
  if (StoredText(record, i, &stored, &blank)) {
    cell->kind = blank ? CellKind::kNull : CellKind::kText;
    cell->text.clear();
    if (!blank) text_->AppendUtf8(stored, &cell->text);
    return true;
  }
  // With exact_money_ set, a money field is formatted by the number codec instead of the currency
  // one.
  const FieldCodec& codec =
      CodecFor(exact_money_ && field.type == platform::ftCurrency ? platform::ftFloat : field.type);
  // The engine counts fields from 1, the vectors here from 0.
  int field_no = static_cast<int>(i) + 1;
  blank = true;
  // Only the bytes of this field's value form: a record of short fields
  // beside a long one does not clear the long one's room for each.
  const size_t decoded = decoded_[i];
  // Clears what the field before left, so a value shorter than its form is not followed by old
  // bytes.
  std::fill(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(decoded), 0);
  // For a memo or BLOB field no buffer is passed; the call then serves to learn whether the field
  // is blank, before ReadBlob fetches the value.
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
        std::string_view(reinterpret_cast<const char*>(scratch_.data()), decoded), field,
        cell);
    return true;
  }
  // blob_ is a member, so its memory can be reused from one value to the next.
  if (!ReadBlob(record, field_no, &blob_, error)) return false;
  codec.FormatTo(blob_, field, cell);
  return true;
}

}  // namespace pdxtool
