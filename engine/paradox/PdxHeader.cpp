#include "engine/paradox/PdxHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/paradox/PdxCrypt.h"

namespace ds {

namespace {
constexpr int kReservedBase = 83;
constexpr int kReservedBaseClass5 = 265;
constexpr int kHeaderRounding = 2048;
constexpr int kMaxBlockSizeUnits = 63;  // 64 KiB would not fit the 16-bit block size
}  // namespace

TPdxHeader::TPdxHeader(TDsCustomHandle* Handle, platform::File* FileHandle)
    : TDsCustomHeader(Handle, FileHandle) {}

int TPdxHeader::FixedPartSize() const {
  int vc = VersionClass();
  return (vc == 1 || vc == 2) ? kPdxFileHeaderSize : kPdxFileHeaderSize + kPdxSubHeaderSize;
}

int TPdxHeader::ReservedStretch(int NumFields) const {
  return 4 * NumFields + (VersionClass() == 5 ? kReservedBaseClass5 : kReservedBase);
}

DsResult TPdxHeader::OpenHeader() {
  DsResult res = ReadFixedHeader();
  if (res != RES_OK) return res;
  if (VersionClass() == 0) return RES_INVALIDDATABASEFILE;
  res = CheckFixedHeader();
  if (res != RES_OK) return res;
  return ReadFieldDescs();
}

DsResult TPdxHeader::ReadFixedHeader() {
  DsResult res = SeekHeaderStart();
  if (res != RES_OK) return res;
  uint8_t buf[kPdxFileHeaderSize];
  if (FFileHandle->Read(buf, kPdxFileHeaderSize) != kPdxFileHeaderSize) return RES_CANNOTREADFILE;
  FTableHeader.Decode(buf);
  int vc = VersionClass();
  if (vc >= 3) {
    uint8_t sub[kPdxSubHeaderSize];
    if (FFileHandle->Read(sub, kPdxSubHeaderSize) != kPdxSubHeaderSize) return RES_CANNOTREADFILE;
    FTableSubHeader.Decode(sub);
  }
  FStoredHeader = FTableHeader;
  FStale = false;
  return RES_OK;
}

// Tables this engine creates carry 0xFF00FF00 in Encryption1 and 0 in
// Encryption2 from version class 3 on, 0 in Encryption1 before.
uint32_t TPdxHeader::CryptKey() const {
  return PdxCryptKey(FTableHeader, FTableSubHeader, VersionClass());
}

DsResult TPdxHeader::CheckFixedHeader() const {
  const PdxFileHeader& h = FTableHeader;
  if (h.RecordSize == 0) return RES_INVALIDDATABASEFILE;
  if (h.BlockSize == 0 || h.BlockSize > kMaxBlockSizeUnits) return RES_INVALIDDATABASEFILE;
  int64_t records_per_block = (h.BlockSize * 1024 - kPdxBlockHeaderSize) / h.RecordSize;
  if (records_per_block < 1) return RES_INVALIDDATABASEFILE;
  if (h.HeaderSize < FixedPartSize()) return RES_INVALIDDATABASEFILE;
  // The count must fit the blocks a table can have and leave room for the
  // position after the last record. It is not held to the blocks the
  // header counts: a header that counts a record more than its blocks hold
  // (the commonest damage) must still open, to be read and repaired.
  int64_t capacity = records_per_block * 0xFFFF;
  if (h.NumRecords < 0 || h.NumRecords > capacity ||
      h.NumRecords == std::numeric_limits<int32_t>::max())
    return RES_INVALIDDATABASEFILE;
  return RES_OK;
}

DsResult TPdxHeader::ReadFieldDescs() {
  DsResult res = SeekFieldDescs();
  if (res != RES_OK) return res;
  ClearLists();
  const int area = FTableHeader.HeaderSize - FixedPartSize();
  if (area < 0) return RES_INVALIDDATABASEFILE;
  std::vector<uint8_t> buf(static_cast<size_t>(area), 0);
  if (area > 0 && FFileHandle->Read(buf.data(), area) < 0) return RES_CANNOTREADFILE;

  const int n = FTableHeader.NumFields;
  int cursor = 2 * n + ReservedStretch(n);
  if (cursor > area) return RES_INVALIDDATABASEFILE;
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    FldHeader pair{buf[static_cast<size_t>(2 * i)], buf[static_cast<size_t>(2 * i + 1)]};
    auto field = std::make_unique<TPdxField>(this, &pair);
    field->SetIndex(static_cast<uint16_t>(i));
    if (offset + field->PhySize() > FTableHeader.RecordSize) return RES_INVALIDDATABASEFILE;
    // The codec moves a fixed number of bytes for these types, whatever the
    // size byte says: a field smaller than its type would be read and
    // written past its end.
    if (field->DefaultFldSize() != 0 && field->PhySize() != field->DefaultFldSize())
      return RES_INVALIDDATABASEFILE;
    field->SetOffset(static_cast<uint16_t>(offset));
    offset += field->PhySize();
    // The name runs to its zero byte, which must lie inside the area; a
    // longer name than the descriptor holds is cut.
    const auto* name = reinterpret_cast<const char*>(buf.data() + cursor);
    size_t len = strnlen(name, static_cast<size_t>(area - cursor));
    if (cursor + static_cast<int>(len) >= area) return RES_INVALIDDATABASEFILE;
    // Kept as stored; the field converts it when asked.
    field->SetStoredName(std::string_view(name, len));
    cursor += static_cast<int>(len) + 1;
    AddField(std::move(field));
  }
  return RES_OK;
}

DsResult TPdxHeader::WriteHeader() {
  DsResult res = WriteFixedHeader();
  if (res != RES_OK) return res;
  return WriteFieldDescs();
}

int TPdxHeader::EncodeFixedPart(const PdxFileHeader& h, uint8_t* out) const {
  h.Encode(out);
  if (FixedPartSize() > kPdxFileHeaderSize) FTableSubHeader.Encode(out + kPdxFileHeaderSize);
  return FixedPartSize();
}

DsResult TPdxHeader::WriteFixedHeader() {
  uint8_t buf[kPdxFileHeaderSize + kPdxSubHeaderSize];
  const int size = EncodeFixedPart(FTableHeader, buf);
  // Until the write is known to have gone through, the file's header may be
  // the old one, the new one or neither.
  FStale = true;
  if (FFileHandle == nullptr) return RES_CANNOTSEEKFILE;
  if (FFileHandle->WriteAt(0, buf, size) != size) return RES_CANNOTWRITEFILE;
  FStoredHeader = FTableHeader;
  FStale = false;
  return RES_OK;
}

DsResult TPdxHeader::SeekFieldDescs() {
  int f = FixedPartSize();
  if (FFileHandle == nullptr || FFileHandle->Seek(f, platform::SeekOrigin::Begin) != f)
    return RES_CANNOTSEEKFILE;
  return RES_OK;
}

DsResult TPdxHeader::WriteFieldDescs() {
  DsResult res = SeekFieldDescs();
  if (res != RES_OK) return res;
  const int area = FTableHeader.HeaderSize - FixedPartSize();
  const int n = FldCount();
  const char* driver = LanguageDriverName(FHandle->CodePage());
  const int driver_len = static_cast<int>(std::strlen(driver));
  int cursor = 2 * n + ReservedStretch(n);
  // The area must hold the pairs, the reserved stretch, the names, the field
  // numbers and the driver name; a header sized by CalcHeaderSize does.
  if (area < cursor + FieldNamesLength() + 2 * n + driver_len + 1) return RES_INVALIDDATABASEFILE;
  std::vector<uint8_t> buf(static_cast<size_t>(area), 0);
  for (int i = 0; i < n; ++i) {
    TPdxField* f = PdxField(i);
    const std::string_view name = f->StoredName();
    std::memcpy(buf.data() + cursor, name.data(), name.size());
    buf[static_cast<size_t>(2 * i)] = f->PdxFldHeader().FldType;
    buf[static_cast<size_t>(2 * i + 1)] = f->PdxFldHeader().FldSize;
    cursor += static_cast<int>(name.size()) + 1;
  }
  // The table's name, the file's own name as other engines store it, after
  // the pointers that precede it in the reserved stretch; cut to its room,
  // which keeps a zero byte.
  const std::string& path = FHandle->FileName();
  const size_t slash = path.find_last_of("/\\");
  const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string table_name;
  char32_t missing = 0;
  if (!FHandle->UnicodeText() || !FHandle->Unicode()->FromUtf8(file_name, &table_name, &missing)) {
    // Through ANSI, which replaces what the code page lacks.
    table_name = platform::AsBytes(platform::Utf8ToAnsi(file_name));
    ConvertBytes(AnsiToNativeTable(FHandle->CodePage()), table_name.data(),
                 static_cast<int32_t>(table_name.size()));
  }
  const int name_at = 2 * n + 4 + 4 * n;
  const size_t room = static_cast<size_t>(ReservedStretch(n) - 4 - 4 * n - 1);
  if (table_name.size() > room) table_name.resize(room);
  std::memcpy(buf.data() + name_at, table_name.data(), table_name.size());
  for (int i = 0; i < n; ++i) buf[static_cast<size_t>(cursor + 2 * i)] = static_cast<uint8_t>(i + 1);
  cursor += 2 * n;
  std::memcpy(buf.data() + cursor, driver, static_cast<size_t>(driver_len));
  if (FFileHandle->Write(buf.data(), area) != area) return RES_CANNOTWRITEFILE;
  return RES_OK;
}

uint16_t TPdxHeader::FieldNamesLength() const {
  uint16_t total = 0;
  for (int i = 0; i < FldCount(); ++i)
    total = static_cast<uint16_t>(total + PdxField(i)->StoredName().size() + 1);
  return total;
}

uint16_t TPdxHeader::CalcRecordSize() const {
  uint16_t total = 0;
  for (int i = 0; i < FldCount(); ++i) total = static_cast<uint16_t>(total + PdxField(i)->FldSize());
  return total;
}

uint16_t TPdxHeader::CalcHeaderSize(bool Rounded) const {
  const int n = FldCount();
  const char* driver = FHandle != nullptr ? LanguageDriverName(FHandle->CodePage()) : "";
  uint16_t l = static_cast<uint16_t>(FixedPartSize() + 8 * n +
                                     (VersionClass() == 5 ? kReservedBaseClass5 : kReservedBase) +
                                     FieldNamesLength() + std::strlen(driver) + 1);
  if (!Rounded || l % kHeaderRounding == 0) return l;
  return static_cast<uint16_t>((l / kHeaderRounding + 1) * kHeaderRounding);
}

void TPdxHeader::AssignFieldOffsets() {
  uint16_t offset = 0;
  for (int i = 0; i < FldCount(); ++i) {
    GetField(i)->SetOffset(offset);
    offset = static_cast<uint16_t>(offset + GetField(i)->FldSize());
  }
}

void TPdxHeader::PrepareNewHeader() {
  PdxFileHeader& h = FTableHeader;
  int vc = VersionClass();
  h.NumFields = static_cast<uint8_t>(FldCount());
  // The key fields as SetIdxCount gave them (none by default): a keyed
  // table is file type 0.
  h.HeaderSize = CalcHeaderSize(true);
  h.RecordSize = CalcRecordSize();
  h.FileType = h.PrimaryKeyFields > 0 ? 0 : 2;
  h.NumFields = static_cast<uint8_t>(FldCount());
  h.HdrSize = CalcHeaderSize(false);
  if (vc != 1 && vc != 2) h.Encryption1 = 0xFF00FF00u;
  if (vc >= 1 && vc <= 5 && FHandle != nullptr) h.SortOrder = SortOrderByte(FHandle->CodePage());
  h.Unknown_14 = 32;
  // The code page other engines read the text in; only the sub-header of
  // version classes 3 to 5 has room for it.
  if (vc >= 3 && FHandle != nullptr)
    FTableSubHeader.DosGlobalCodePage = static_cast<uint16_t>(TableCodePage(FHandle->CodePage()));
  FTableSubHeader.HiFieldID = static_cast<uint16_t>(FldCount() + 1);
  FTableSubHeader.HiFieldID1 = static_cast<uint16_t>(FldCount() + 1);
}

bool TPdxHeader::IsSupportedFldType(platform::TFieldType FldType) const {
  using namespace platform;
  switch (FldType) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftAutoInc:
    case ftWideString:
      return true;
    default:
      return false;
  }
}

}  // namespace ds
