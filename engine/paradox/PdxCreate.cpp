// TPdxHandle: making a new table. CreateNew makes the data file and an empty
// header, AddField adds the fields one by one, CreateTable lays out the
// record and writes the header; the file then holds the header alone and the
// first append adds block 1.

#include "engine/paradox/PdxHandle.h"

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

DsResult TPdxHandle::CreateTable() {
  if (FError != RES_OK) return FError;
  if (FHeader == nullptr) return RES_INVALIDHANDLE;
  FHeader->AssignFieldOffsets();
  FHeader->PrepareNewHeader();
  // The header's writes are one change, synced once.
  BeginChange();
  DsResult res = FHeader->WriteHeader();
  if (!EndChange() && res == RES_OK) res = RES_CANNOTWRITEFILE;
  return res;
}

}  // namespace ds
