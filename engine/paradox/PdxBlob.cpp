#include "engine/paradox/PdxBlob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/paradox/PdxCrypt.h"
#include "engine/paradox/PdxHandle.h"

namespace ds {

// Handle is kept as a raw pointer and used at once, so its open mode, file name and environment
// must be set by now, and its table header too when a memo file exists, since reading needs the
// key.
TPdxBlobHandle::TPdxBlobHandle(TPdxHandle* Handle) : FHandle(Handle) { OpenBlob(); }

TPdxBlobHandle::~TPdxBlobHandle() { CloseBlob(); }

void TPdxBlobHandle::OpenBlob() {
  const DsOpenMode& mode = FHandle->OpenMode();
  std::string path = PdxCompanionFile(FHandle->Env(), FHandle->FileName(), ".mb");
  FileHandle = FHandle->Env()->OpenFile(path, mode.Access, mode.Share);
  // Written through the data file's journal: a change keeps or undoes both
  // files together.
  if (FileHandle != nullptr && FHandle->Journal() != nullptr)
    FileHandle = FHandle->Journal()->AddCompanion(path, std::move(FileHandle));
  if (FileHandle != nullptr) {
    int32_t end = FileHandle->Seek(0, platform::SeekOrigin::End);
    // A failed seek counts as size 0, so GetBlob then refuses every address with RES_INVALIDBLOCK.
    FFileSize = end < 0 ? 0 : end;
  }
  // The result is dropped: without a readable memo file the handle still serves inline and held
  // values.
  ReadHeader();
}

void TPdxBlobHandle::CloseBlob() { FileHandle.reset(); }

bool TPdxBlobHandle::ReadHeader() {
  if (FileHandle == nullptr) return false;
  uint8_t buf[BlobHeader::kSize];
  if (!ReadAt(0, buf, BlobHeader::kSize)) return false;
  FHeader.Decode(buf);
  return true;
}

bool TPdxBlobHandle::ReadAt(int64_t pos, void* dest, int32_t n) {
  // Seek takes 32-bit positions, so a range ending beyond them is refused before the casts below.
  if (pos < 0 || n < 0 || pos + n > std::numeric_limits<int32_t>::max()) return false;
  const uint32_t key = FHandle->PdxHeader()->CryptKey();
  if (key == 0) {
    if (FileHandle->Seek(static_cast<int32_t>(pos), platform::SeekOrigin::Begin) != pos)
      return false;
    return FileHandle->Read(dest, n) == n;
  }
  // The memo file of an encrypted table is scrambled in pieces from its
  // start: the pieces that hold the bytes are read whole and unscrambled.
  const int64_t first = pos / kPdxCryptPiece * kPdxCryptPiece;
  // Rounds the end up to a piece boundary. If a piece were 100 bytes, reading 100 bytes at 250
  // would fetch 200 to 400 and copy from offset 50.
  const int64_t end = (pos + n + kPdxCryptPiece - 1) / kPdxCryptPiece * kPdxCryptPiece;
  std::vector<uint8_t> pieces(static_cast<size_t>(end - first));
  const auto size = static_cast<int32_t>(pieces.size());
  if (FileHandle->Seek(static_cast<int32_t>(first), platform::SeekOrigin::Begin) != first)
    return false;
  const int32_t got = FileHandle->Read(pieces.data(), size);
  // The last piece may be cut short by the end of the file; only the bytes asked for must have
  // arrived.
  if (got < pos + n - first) return false;
  PdxDecryptMemo(key, pieces.data(), got);
  std::memcpy(dest, pieces.data() + (pos - first), static_cast<size_t>(n));
  return true;
}

DsResult TPdxBlobHandle::BlobSize(const void* pRecBuf, uint16_t iField, int32_t& iSize) {
  if (pRecBuf == nullptr) return RES_INVALIDPARAMETER;
  TPdxField* field = FHandle->PdxHeader()->PdxField(iField - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  if (field->FldSize() < kMemoLeaderSize) return RES_NOTABLOBFIELD;
  // The buffer's leader still describes the old value while a new one is held, so the held value
  // must be asked first.
  if (const Pending* held = FindPending(pRecBuf, iField); held != nullptr) {
    iSize = static_cast<int32_t>(held->Value.size());
    return RES_OK;
  }
  const uint8_t* leader =
      static_cast<const uint8_t*>(pRecBuf) + field->Offset() + field->FldSize() - kMemoLeaderSize;
  iSize = static_cast<int32_t>(GetLE32(leader + 4));
  return RES_OK;
}

DsResult TPdxBlobHandle::GetBlob(const void* pRecBuf, uint16_t iField, int32_t iOffSet,
                                 int32_t iLen, void* pDest, int32_t& iRead) {
  iRead = 0;
  if (pRecBuf == nullptr) return RES_INVALIDPARAMETER;
  TPdxField* field = FHandle->PdxHeader()->PdxField(iField - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  const int size = field->FldSize();
  if (size < kMemoLeaderSize) return RES_NOTABLOBFIELD;
  if (iOffSet < 0) return RES_INVALIDBLOBOFFSET;
  platform::TFieldType type = field->FldType();
  const bool text = type == platform::ftMemo || type == platform::ftFmtMemo;
  if (const Pending* held = FindPending(pRecBuf, iField); held != nullptr) {
    const auto length = static_cast<int32_t>(held->Value.size());
    if (iOffSet > length) return RES_INVALIDBLOBOFFSET;
    const int32_t n = std::min(iLen, length - iOffSet);
    if (n <= 0) return RES_OK;
    std::memcpy(pDest, held->Value.data() + iOffSet, static_cast<size_t>(n));
    // Converts the caller's copy; the held value stays in the table's code page.
    if (text) FHandle->NativeToAnsi(pDest, n);
    iRead = n;
    return RES_OK;
  }
  const uint8_t* leader =
      static_cast<const uint8_t*>(pRecBuf) + field->Offset() + size - kMemoLeaderSize;
  const uint32_t address = GetLE32(leader);
  const int32_t length = static_cast<int32_t>(GetLE32(leader + 4));
  const int inline_size = size - kMemoLeaderSize;

  // With a 20-byte field the inline part is 10 bytes: a length of 10 is read here, 12 goes to the
  // memo file. A negative length also lands here and delivers nothing.
  if (inline_size >= length) {
    std::vector<uint8_t> value(static_cast<size_t>(size));
    field->GetData(pRecBuf, value.data(), nullptr);
    // Bytes past the value's length are not the value.
    int32_t n = (length < 0 ? 0 : length) - iOffSet;
    if (n > iLen) n = iLen;
    if (n > 0) {
      std::memcpy(pDest, value.data() + iOffSet, static_cast<size_t>(n));
      if (text) FHandle->NativeToAnsi(pDest, n);
      iRead = n;
    }
    return RES_OK;
  }

  // Comes before the file checks, so an empty read succeeds even without a memo file.
  if (iLen <= 0) return RES_OK;
  if (FileHandle == nullptr) return RES_CANNOTSEEKFILE;
  if (iOffSet > length) return RES_INVALIDBLOBOFFSET;
  const uint8_t index = static_cast<uint8_t>(address & 0xFF);
  const int64_t block = address & ~static_cast<uint32_t>(0xFF);
  // The first block of the memo file is its header, never a value's block.
  if (block == 0) return RES_INVALIDBLOCK;
  int64_t data;
  if (index == kMemoOwnIndex) {
    data = block + kMemoOwnHeader;
  } else {
    // Address 0x2003 means slot 3 of the block at 0x2000, with its entry at 0x201B; a first byte
    // of 21 puts the data at 0x2150.
    int64_t entry_pos = block + kMemoSlotTable + kMemoSlotSize * index;
    if (entry_pos + kMemoSlotSize > FFileSize) return RES_INVALIDBLOCK;
    uint8_t entry[kMemoSlotSize];
    if (!ReadAt(entry_pos, entry, kMemoSlotSize)) return RES_CANNOTREADFILE;
    data = block + 16 * static_cast<int64_t>(entry[0]);
  }
  // Tests the whole value, not just the part requested, so a damaged length is refused whatever
  // the offset.
  if (data + length > FFileSize) return RES_INVALIDBLOCK;
  int32_t n = length - iOffSet;
  if (n > iLen) n = iLen;
  if (n == 0) return RES_OK;
  // The value lies inside the file (checked above): all n bytes are read.
  if (!ReadAt(data + iOffSet, pDest, n)) return RES_CANNOTREADFILE;
  if (text) FHandle->NativeToAnsi(pDest, n);
  iRead = n;
  return RES_OK;
}

bool TPdxBlobHandle::ReadWhole(std::string* Bytes, int64_t Limit) {
  Bytes->clear();
  if (FileHandle == nullptr) return false;
  const int32_t size = FileHandle->Seek(0, platform::SeekOrigin::End);
  if (size < 0 || size > Limit) return false;
  Bytes->resize(static_cast<size_t>(size));
  return size == 0 || FileHandle->ReadAt(0, Bytes->data(), size) == size;
}

}  // namespace ds
