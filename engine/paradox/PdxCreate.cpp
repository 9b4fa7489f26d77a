// TPdxHandle: making a new table. CreateNew makes the data file and an empty
// header, AddField adds the fields one by one, CreateTable lays out the
// record and writes the header; the file then holds the header alone and the
// first append adds block 1.

#include "engine/paradox/PdxHandle.h"

#include <algorithm>
#include <cstring>

namespace ds {

namespace {
constexpr uint16_t kDefaultLevel = 5;
constexpr uint16_t kDefaultBlockSize = 2048;
}  // namespace

TPdxHandle::TPdxHandle(CreateTag, const std::string& FileName, const IOpenParams* pParams)
    : TDsCustomHandle(FileName, /*ReadOnly=*/false, /*OpenExcl=*/true, pParams) {
  if (FError != RES_OK) return;
  FHeader = std::make_unique<TPdxHeader>(this, FileHandle());
  if (pParams != nullptr) {
    SetLevel(pParams->TableLevel);
    SetBlockSize(pParams->BlockSize);
    SetCodePage(pParams->CodePage);
    SetUnicodeText(pParams->UnicodeText);
  } else {
    SetLevel(kDefaultLevel);
    SetBlockSize(kDefaultBlockSize);
    SetCodePage(ascii_ANSI);
  }
}

std::unique_ptr<TPdxHandle> TPdxHandle::CreateNew(const std::string& FileName,
                                                  const IOpenParams* pParams) {
  return std::unique_ptr<TPdxHandle>(new TPdxHandle(CreateTag{}, FileName, pParams));
}

void TPdxHandle::SetLevel(uint16_t Value) {
  if (FHeader != nullptr) {
    PdxFileHeader& h = PdxHeader()->TableHeader();
    PdxFileSubHeader& sub = PdxHeader()->TableSubHeader();
    uint16_t words = 0;
    switch (Value) {
      case 3:
        h.FileVersionID = 4;
        words = 0x0104;
        break;
      case 4:
        h.FileVersionID = 9;
        words = 0x0109;
        break;
      case 5:
        h.FileVersionID = 10;
        words = 0x010B;
        break;
      case 7:
        h.FileVersionID = 12;
        words = 0x010C;
        break;
      default:
        h.FileVersionID = 9;
        break;
    }
    if (words != 0) {
      sub.Unknown_01 = words;
      sub.Unknown_02 = words;
    }
  }
  TDsCustomHandle::SetLevel(Value);
}

void TPdxHandle::SetBlockSize(uint16_t Value) {
  if (FHeader == nullptr) return;
  PdxHeader()->TableHeader().BlockSize = Value >= 1024 ? static_cast<uint8_t>(Value / 1024) : 2;
}

void TPdxHandle::AddField(const std::string& FldName, platform::TFieldType FldType,
                          uint16_t FldSize, bool /*FldReq*/) {
  if (FError != RES_OK || FHeader == nullptr) return;
  if (UnicodeText()) {
    // A name the code page cannot hold makes no table.
    std::string stored;
    char32_t missing = 0;
    if (!Unicode()->FromUtf8(FldName, &stored, &missing)) {
      FError = RES_CHARNOTINCODEPAGE;
      return;
    }
  }
  FldHeader pair{};
  auto field = std::make_unique<TPdxField>(PdxHeader(), &pair);
  field->SetIndex(FHeader->FldCount());
  field->SetFldName(FldName);
  field->SetFldType(FldType);
  // A BCD field is given its decimal places (at most 32) as its size.
  if (field->FldType() == platform::ftBCD)
    field->SetFldDec(static_cast<uint8_t>(FldSize < 32 ? FldSize : 32));
  uint16_t size = field->DefaultFldSize();
  field->SetFldSize(size != 0 ? size : FldSize);
  FHeader->AddField(std::move(field));
}

void TPdxHandle::SetIdxCount(uint16_t Value) {
  if (FHeader != nullptr) PdxHeader()->SetIdxCount(Value);
}

DsResult TPdxHandle::CreateTable() {
  if (FError != RES_OK) return FError;
  if (FHeader == nullptr) return RES_INVALIDHANDLE;
  const int keys = PdxHeader()->TableHeader().PrimaryKeyFields;
  if (keys > FHeader->FldCount()) return RES_INVALIDPARAMETER;
  for (int i = 0; i < keys; ++i)
    if (PdxIsBlobType(PdxHeader()->PdxField(i)->FldType())) return RES_INVALIDPARAMETER;
  FHeader->AssignFieldOffsets();
  FHeader->PrepareNewHeader();
  // The header's writes are one change, synced once.
  BeginChange();
  DsResult res = FHeader->WriteHeader();
  if (!EndChange() && res == RES_OK) res = RES_CANNOTWRITEFILE;
  if (res != RES_OK) return res;
  bool values = false;
  for (int i = 0; i < FHeader->FldCount(); ++i)
    values = values || PdxIsBlobType(PdxHeader()->PdxField(i)->FldType());
  if (values) {
    // The memo file, with its header block alone, replacing one that exists;
    // the handle then writes values into it.
    const std::string path = PdxCompanionFile(FEnv, FFileName, ".mb");
    FBlobHandle.reset();
    res = TPdxBlobHandle::CreateMemoFile(FEnv, path);
    if (res != RES_OK) return res;
    FBlobHandle = std::make_unique<TPdxBlobHandle>(this);
  }
  if (keys == 0) return res;
  res = CreateKeyFile();
  if (res != RES_OK) return res;
  // The new table may be written at once.
  FKeyOrder.Setup(*PdxHeader());
  OpenKeyFile();
  DropIndex();
  return RES_OK;
}

DsResult TPdxHandle::CreateKeyFile() {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  const int keys = h.PrimaryKeyFields;
  int key_length = 0;
  for (int i = 0; i < keys; ++i) key_length += PdxHeader()->PdxField(i)->FldSize();
  // The fixed part, the key fields' pairs, a pointer and the file's name.
  const int name_length = PdxHeader()->VersionClass() == 5 ? 261 : 79;
  const int used = kPdxFileHeaderSize + 2 * keys + 4 + name_length;
  const int header_size = (used + 2047) / 2048 * 2048;
  std::vector<uint8_t> raw(static_cast<size_t>(header_size), 0);
  uint8_t* p = raw.data();
  PutLE16(p + 0x00, static_cast<uint16_t>(key_length + 6));
  PutLE16(p + 0x02, static_cast<uint16_t>(header_size));
  p[0x04] = 1;
  p[0x05] = h.BlockSize;
  PutLE16(p + 0x1E, 1);
  PutLE16(p + 0x21, static_cast<uint16_t>(keys));
  p[0x29] = h.SortOrder;
  p[0x2C] = h.ChangeCount1;
  p[0x39] = h.FileVersionID;
  PutLE16(p + 0x51, static_cast<uint16_t>(used));
  for (int i = 0; i < keys; ++i) {
    const TPdxField* f = PdxHeader()->PdxField(i);
    p[kPdxFileHeaderSize + 2 * i] = f->TypeCode();
    p[kPdxFileHeaderSize + 2 * i + 1] = f->PdxFldHeader().FldSize;
  }
  const std::string path = PdxCompanionFile(FEnv, FFileName, ".px");
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::memcpy(p + kPdxFileHeaderSize + 2 * keys + 4, name.data(),
              std::min(name.size(), static_cast<size_t>(name_length - 1)));
  std::unique_ptr<platform::File> file = FEnv->CreateFile(path);
  if (file == nullptr) return RES_CANNOTCREATEFILE;
  if (file->Write(raw.data(), header_size) != header_size || !file->Sync())
    return RES_CANNOTWRITEFILE;
  return RES_OK;
}

}  // namespace ds
