/*
 * Converts alpha and memo fields between the code page bytes a table stores and the UTF-8 a caller
 * sees, using the codec of the table's handle. Alpha values pass through the record buffer in one
 * step, as zero-terminated text. Memo values are reached through the handle's blob object, and a
 * part of one is never converted alone: the whole stored value is read and turned into UTF-8, and
 * sizes, offsets and edits apply to that text. An edit then converts the whole result back before
 * anything is written, so a text the codec refuses leaves the stored memo as it was.
 */
#include "engine/paradox/PdxUnicodeText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/paradox/PdxField.h"

namespace ds {

namespace {

// Memo values are read in pieces of this size, so that a damaged length
// word never makes a read allocate more than the memo file holds.
constexpr int32_t kMemoPiece = 1 << 20;

bool IsMemoText(const TPdxField* Field) {
  return Field->FldType() == platform::ftMemo || Field->FldType() == platform::ftFmtMemo;
}

// Field indexes count from 0, the field numbers passed to the blob object from 1.
uint16_t FieldNo(const TPdxField* Field) { return static_cast<uint16_t>(Field->Index() + 1); }

// The value's bytes as the handle holds them (in the table's code page).
DsResult ReadStoredMemo(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, std::string& Native) {
  Native.clear();
  if (h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  int32_t size = 0;
  DsResult res = h->BlobHandle()->BlobSize(pRecBuf, FieldNo(Field), size);
  if (res != RES_OK) return res;
  // The buffer grows one piece ahead of each read, so a claimed size far beyond the real data
  // fails early. A value of 2.5 MiB takes three passes: 1 MiB, 1 MiB and 0.5 MiB.
  while (static_cast<int32_t>(Native.size()) < size) {
    const auto at = static_cast<int32_t>(Native.size());
    const int32_t want = std::min(kMemoPiece, size - at);
    Native.resize(static_cast<size_t>(at + want));
    int32_t read = 0;
    res = h->BlobHandle()->GetBlob(pRecBuf, FieldNo(Field), at, want, Native.data() + at, read);
    if (res != RES_OK) return res;
    // A short read would leave zero bytes from the resize inside the text, so it fails the whole
    // value.
    if (read != want) return RES_INVALIDBLOCK;
  }
  return RES_OK;
}

// Makes the value held for the buffer exactly Native.
DsResult WriteStoredMemo(TPdxHandle* h, void* pRecBuf, TPdxField* Field, const std::string& Native) {
  if (h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  // Written over the start, then cut: a refused write changes nothing.
  DsResult res = h->BlobHandle()->PutBlob(pRecBuf, FieldNo(Field), 0,
                                          static_cast<int32_t>(Native.size()), Native.data());
  if (res != RES_OK) return res;
  // Needed when the new value is shorter: 4 bytes put over an old value of 10 leave 6 old bytes
  // behind them.
  return h->BlobHandle()->TruncateBlob(pRecBuf, FieldNo(Field), static_cast<int32_t>(Native.size()));
}

// The length of the longest start of UTF-8 text, at most MaxLen bytes, that
// does not end inside a character.
size_t Utf8Boundary(const std::string& Utf8, size_t MaxLen) {
  if (MaxLen >= Utf8.size()) return Utf8.size();
  // Steps back while the first byte left out is a continuation byte (10xxxxxx). For the bytes 61
  // C3 A9 and MaxLen 2, A9 would be left out, so n drops to 1 and the two-byte character goes as a
  // whole.
  size_t n = MaxLen;
  while (n > 0 && (static_cast<uint8_t>(Utf8[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool PdxIsUnicodeField(const TPdxField* Field) {
  return Field != nullptr && (Field->FldType() == platform::ftString || IsMemoText(Field));
}

// Worst case: each stored byte grows to kUtf8PerByte bytes, plus the closing zero.
int32_t PdxTextValueSize(const TPdxField* Field) {
  return static_cast<int32_t>(TTextCodec::kUtf8PerByte) * Field->FldSize() + 1;
}

DsResult PdxGetTextUtf8(TPdxHandle* h, TPdxField* Field, const void* pRecBuf, void* pDest,
                        bool& IsBlank) {
  // The stored bytes (the handle converts nothing), then their UTF-8 form.
  std::vector<uint8_t> stored(static_cast<size_t>(Field->FldSize()) + 1, 0);
  Field->GetData(pRecBuf, stored.data(), &IsBlank);
  // Without a destination the call only answers whether the field is blank.
  if (pDest == nullptr) return RES_OK;
  const auto* text = reinterpret_cast<const char*>(stored.data());
  std::string utf8;
  // The buffer is one byte longer than the field, so a value filling the field still ends at a
  // zero.
  h->Unicode()->AppendUtf8(std::string_view(text, strnlen(text, stored.size())), &utf8);
  // Copies the closing zero too; pDest must have room for PdxTextValueSize bytes.
  std::memcpy(pDest, utf8.c_str(), utf8.size() + 1);
  return RES_OK;
}

DsResult PdxPutTextUtf8(TPdxHandle* h, TPdxField* Field, void* pRecBuf, const void* pSrc) {
  if (pSrc == nullptr) {
    Field->SetData(nullptr, pRecBuf);
    return RES_OK;
  }
  std::string native;
  char32_t missing = 0;
  // Converted before the record is touched, so a refused text leaves the field's old value in
  // place.
  if (!h->Unicode()->FromUtf8(static_cast<const char*>(pSrc), &native, &missing))
    return RES_CHARNOTINCODEPAGE;
  // Cut to the field between two characters; the value form ends at its
  // zero byte.
  native.resize(h->Unicode()->CharBoundary(native, static_cast<size_t>(Field->FldSize())));
  native.push_back('\0');
  Field->SetData(native.data(), pRecBuf);
  return RES_OK;
}

DsResult PdxGetMemoUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, std::string& Utf8) {
  Utf8.clear();
  std::string native;
  DsResult res = ReadStoredMemo(h, pRecBuf, Field, native);
  if (res != RES_OK) return res;
  h->Unicode()->AppendUtf8(native, &Utf8);
  return RES_OK;
}

// The stored size can't answer this, since one code page byte may become several in UTF-8; the
// whole memo is converted just to be measured.
DsResult PdxGetMemoSizeUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, int32_t& Size) {
  std::string utf8;
  DsResult res = PdxGetMemoUtf8(h, pRecBuf, Field, utf8);
  if (res != RES_OK) return res;
  Size = static_cast<int32_t>(std::min<size_t>(utf8.size(), INT32_MAX));
  return RES_OK;
}

DsResult PdxGetMemoPartUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, int32_t Offset,
                            int32_t Length, void* pDest, int32_t& Read) {
  Read = 0;
  if (Offset < 0) return RES_INVALIDBLOBOFFSET;
  std::string utf8;
  DsResult res = PdxGetMemoUtf8(h, pRecBuf, Field, utf8);
  if (res != RES_OK) return res;
  if (static_cast<size_t>(Offset) > utf8.size()) return RES_INVALIDBLOBOFFSET;
  // An offset at the very end is valid and reads 0 bytes, and a negative Length counts as 0. With
  // 10 bytes of text, Offset 8 and Length 5 give 2. The part may start or end inside a character.
  const size_t n = std::min(static_cast<size_t>(std::max(Length, 0)), utf8.size() - static_cast<size_t>(Offset));
  if (n > 0) std::memcpy(pDest, utf8.data() + Offset, n);
  Read = static_cast<int32_t>(n);
  return RES_OK;
}

DsResult PdxPutMemoUtf8(TPdxHandle* h, void* pRecBuf, TPdxField* Field, int32_t Offset,
                        int32_t Length, const void* pSrc) {
  if (pRecBuf == nullptr || (Length > 0 && pSrc == nullptr)) return RES_INVALIDPARAMETER;
  if (h->ReadOnly()) return RES_TABLEREADONLY;
  if (Offset < 0 || Length < 0) return RES_INVALIDBLOBOFFSET;
  std::string utf8;
  DsResult res = PdxGetMemoUtf8(h, pRecBuf, Field, utf8);
  if (res != RES_OK) return res;
  if (static_cast<size_t>(Offset) > utf8.size()) return RES_INVALIDBLOBOFFSET;
  const size_t end = static_cast<size_t>(Offset) + static_cast<size_t>(Length);
  // Grows the text but never shortens it: 10 bytes with Offset 8 and Length 5 become 13, while a
  // write ending earlier keeps the bytes after it.
  if (end > utf8.size()) utf8.resize(end);
  if (Length > 0) std::memcpy(utf8.data() + Offset, pSrc, static_cast<size_t>(Length));
  std::string native;
  char32_t missing = 0;
  // Also catches a write that cut through a character, as the result is then no longer valid
  // UTF-8.
  if (!h->Unicode()->FromUtf8(utf8, &native, &missing)) return RES_CHARNOTINCODEPAGE;
  return WriteStoredMemo(h, pRecBuf, Field, native);
}

DsResult PdxTruncateMemoUtf8(TPdxHandle* h, void* pRecBuf, TPdxField* Field, int32_t Length) {
  if (pRecBuf == nullptr) return RES_INVALIDPARAMETER;
  if (h->ReadOnly()) return RES_TABLEREADONLY;
  if (Length < 0) return RES_INVALIDBLOBOFFSET;
  if (Length == 0) return h->BlobHandle()->TruncateBlob(pRecBuf, FieldNo(Field), 0);
  std::string utf8;
  DsResult res = PdxGetMemoUtf8(h, pRecBuf, Field, utf8);
  if (res != RES_OK) return res;
  // Truncating can't lengthen a memo; a Length equal to its size is accepted.
  if (static_cast<size_t>(Length) > utf8.size()) return RES_INVALIDBLOBOFFSET;
  // Cut between two characters.
  utf8.resize(Utf8Boundary(utf8, static_cast<size_t>(Length)));
  std::string native;
  char32_t missing = 0;
  if (!h->Unicode()->FromUtf8(utf8, &native, &missing)) return RES_CHARNOTINCODEPAGE;
  return WriteStoredMemo(h, pRecBuf, Field, native);
}

}  // namespace ds
