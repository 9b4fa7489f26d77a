// TBlobStream, and the BLOB side of TDsPdxTable: CreateBlobStream,
// GetBlobFieldData, the blob-release hook and the per-buffer blob cache.

#include "dataset/DsBlobStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dataset/DsPdxTable.h"

namespace ds {

using namespace platform;

namespace {
using BlobSlot = std::vector<uint8_t>*;

// A position moved by an offset, held within the 32-bit range.
int32_t Moved(int32_t From, int32_t Offset) {
  // The sum is taken in 64 bits because two 32-bit values can add up past the range: 2147483000
  // moved by 1000 is 2147484000, which is held at 2147483647 instead of overflowing.
  const int64_t p = static_cast<int64_t>(From) + Offset;
  return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}
}  // namespace

// ---------------------------------------------------------------------------
// The blob cache of a record buffer

std::vector<uint8_t>* TDsPdxTable::BlobCache(TRecordBuffer Buffer, const TField* Field) const {
  if (Buffer == nullptr || Field->BlobIndex() < 0 || Field->BlobIndex() >= BlobFieldCount())
    return nullptr;
  BlobSlot slot;
  // A slot is a vector pointer kept as raw bytes in the record buffer. Its offset follows from the
  // record size, so it may be unaligned and is copied with memcpy rather than read through a cast
  // pointer. With FBlobCacheOfs 500, index 2 and 8-byte pointers it lies at 516.
  std::memcpy(&slot, Buffer + FBlobCacheOfs + Field->BlobIndex() * static_cast<int>(sizeof slot),
              sizeof slot);
  return slot;
}

void TDsPdxTable::SetBlobCache(TRecordBuffer Buffer, const TField* Field,
                               std::vector<uint8_t>&& Value) {
  // Only the active buffer may gain or lose a cached value here; a call for another buffer is
  // dropped silently.
  if (Buffer == nullptr || Buffer != ActiveBuffer() || Field->BlobIndex() < 0 ||
      Field->BlobIndex() >= BlobFieldCount())
    return;
  uint8_t* at = Buffer + FBlobCacheOfs + Field->BlobIndex() * static_cast<int>(sizeof(BlobSlot));
  BlobSlot slot;
  std::memcpy(&slot, at, sizeof slot);
  // An empty value is kept as a null slot, never as an empty vector, so a slot that is not null
  // holds at least one byte.
  if (Value.empty()) {
    delete slot;
    slot = nullptr;
  } else if (slot == nullptr) {
    slot = new std::vector<uint8_t>(std::move(Value));
  } else {
    *slot = std::move(Value);
  }
  // The pointer may be new or null by now, so it goes back into the buffer, which owns the vector
  // until ClearBlobCache or FreeRecordBuffer deletes it.
  std::memcpy(at, &slot, sizeof slot);
}

void TDsPdxTable::ClearBlobCache(TRecordBuffer Buffer) {
  for (int i = 0; i < BlobFieldCount(); ++i) {
    uint8_t* at = Buffer + FBlobCacheOfs + i * static_cast<int>(sizeof(BlobSlot));
    BlobSlot slot;
    std::memcpy(&slot, at, sizeof slot);
    if (slot == nullptr) continue;
    delete slot;
    slot = nullptr;
    // The null has to reach the buffer itself, or the next clear or free would delete the same
    // vector twice.
    std::memcpy(at, &slot, sizeof slot);
  }
}

// ---------------------------------------------------------------------------
// TDsPdxTable's BLOB hooks

std::unique_ptr<TStream> TDsPdxTable::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TBlobStream>(Field, Mode);
}

// Returns the length of the value, while Buffer may be longer and is never shrunk: callers must go
// by the result and not by Buffer.size().
int32_t TDsPdxTable::GetBlobFieldData(int FieldNo, std::vector<uint8_t>& Buffer) {
  TRecordBuffer b = CurrentBuffer();
  if (b == nullptr || !FHandle) return 0;
  TPdxHandle* h = FHandle.get();
  if (PdxOpenBlob(h, b, FieldNo, bmRead) != RES_OK) return 0;
  DsResult failure = RES_OK;
  int32_t size = 0;
  DsResult res = PdxGetBlobSize(h, b, FieldNo, size);
  if (res != RES_OK) {
    failure = res;
    size = 0;
  } else if (size > 0) {
    // One byte first: the length in the leader is checked against the memo
    // file before a buffer of that length is made, so a damaged leader is
    // an error, not a huge allocation.
    uint8_t probe = 0;
    int32_t got = 0;
    res = PdxGetBlob(h, b, FieldNo, 0, 1, &probe, got);
    if (res != RES_OK && res != RES_ENDOFBLOB) {
      failure = res;
      size = 0;
    }
  }
  if (failure == RES_OK && size > 0) {
    // Growth adds a quarter, so that a run of slowly growing values does not reallocate each time:
    // a value of 1000 bytes makes a buffer of 1250.
    if (Buffer.size() <= static_cast<size_t>(size))
      Buffer.resize(static_cast<size_t>(size) + static_cast<size_t>(size) / 4);
    int32_t read = 0;
    res = PdxGetBlob(h, b, FieldNo, 0, size, Buffer.data(), read);
    if (res != RES_OK && res != RES_ENDOFBLOB) {
      failure = res;
      size = 0;
    } else if (read < size) {
      size = read;  // never more than was delivered
    }
  }
  PdxFreeBlob(h, b, FieldNo);
  // Raised only after the blob is released, so an exception leaves nothing open. During a block
  // read the failure is not raised and the value counts as empty.
  if (failure != RES_OK && BlockReadSize() == 0) DsCheck(failure);
  return size < 0 ? 0 : size;
}

void TDsPdxTable::CloseBlob(TField* Field) {
  if (FHandle && BufferRecordCount() > 0) PdxFreeBlob(FHandle.get(), ActiveBuffer(), Field->FieldNo());
}

// ---------------------------------------------------------------------------
// TBlobStream

TBlobStream::TBlobStream(TField* Field, TBlobStreamMode Mode)
    : FField(Field),
      FDataSet(dynamic_cast<TDsPdxTable*>(Field->DataSet())),
      FMode(Mode),
      FFieldNo(Field->FieldNo()) {
  // The cast gives null for a dataset of another class, so this check must come before FDataSet is
  // used.
  if (FDataSet == nullptr || !Field->IsBlob())
    DatabaseErrorFmt("Field '%s' is not a BLOB field of a Paradox table", {Field->DisplayName()});
  FBuffer = FDataSet->CurrentBuffer();
  if (FBuffer == nullptr || !FDataSet->FHandle) return;
  TPdxHandle* h = FDataSet->FHandle.get();
  if (ModeWrites()) {
    // The slot is emptied before the checks below, so even a refused write makes the next read
    // fetch the value afresh.
    FDataSet->SetBlobCache(FBuffer, FField, {});
    if (FField->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {FField->DisplayName()}, FDataSet);
    const TDataSetState st = FDataSet->State();
    if (st != dsEdit && st != dsInsert) DatabaseError(SNotEditing, FDataSet);
  } else {
    const std::vector<uint8_t>* slot = FDataSet->BlobCache(FBuffer, FField);
    // A null field counts as cached although its slot is null. BlobSize then gives 0 and Read
    // returns before it touches the slot.
    FCached = FDataSet->CacheBlobs() && FBuffer == FDataSet->ActiveBuffer() &&
              ((slot != nullptr && !slot->empty()) || FField->IsNull());
  }
  if (!FCached) {
    // The record as the table has it now, for a value read while browsing.
    if (FDataSet->State() == dsBrowse) FDataSet->GetCurrentRecord(FBuffer);
    DsCheck(PdxOpenBlob(h, FBuffer, FFieldNo, FMode));
  }
  FOpened = true;
  // The position is still 0, so this cuts the whole value. It needs FOpened set, as Truncate does
  // nothing without it.
  if (FMode == bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
  // A modified value must stay with the engine until Post or Cancel, and a cached one is not held
  // open by this stream, so neither is freed here.
  if (FOpened && !FModified && !FCached && FDataSet->FHandle)
    PdxFreeBlob(FDataSet->FHandle.get(), FBuffer, FFieldNo);
  if (FModified) {
    try {
      // The change is announced once, when the stream ends, however many writes it took.
      FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (...) {
      // Reported by the application, never thrown out of a destructor.
    }
  }
}

int32_t TBlobStream::BlobSize() {
  if (!FOpened) return 0;
  if (FCached) {
    const std::vector<uint8_t>* slot = FDataSet->BlobCache(FBuffer, FField);
    return slot == nullptr ? 0 : static_cast<int32_t>(slot->size());
  }
  int32_t size = 0;
  DsCheck(PdxGetBlobSize(FDataSet->FHandle.get(), FBuffer, FFieldNo, size));
  return size;
}

int32_t TBlobStream::Read(void* Buffer, int32_t Count) {
  if (!FOpened || Count <= 0) return 0;
  const int32_t size = BlobSize();
  // Nothing lies beyond the value's end (nor before its start).
  const int32_t n = FPosition < 0 ? 0 : std::min(Count, size - FPosition);
  // With 100 bytes and the position at 90, a request for 50 is cut to 10; at 100 or beyond nothing
  // is left and the result is 0.
  if (n <= 0) return 0;
  if (FCached) {
    const std::vector<uint8_t>* slot = FDataSet->BlobCache(FBuffer, FField);
    std::memcpy(Buffer, slot->data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int32_t read = 0;
  const DsResult res =
      PdxGetBlob(FDataSet->FHandle.get(), FBuffer, FFieldNo, FPosition, n, Buffer, read);
  if (res == RES_INVALIDBLOBOFFSET) return 0;
  if (res != RES_OK && res != RES_ENDOFBLOB) DsCheck(res);
  if (read < 0) read = 0;
  // Collecting goes on only while each read starts where the collected bytes end. After 0 to 99, a
  // read at 300 is not collected, but a later one at 100 takes it up again.
  if (FDataSet->CacheBlobs() && FBuffer == FDataSet->ActiveBuffer() && FMode == bmRead &&
      FPosition == FCacheSize && read > 0) {
    // Read in order from the start: collected for the blob cache.
    FBlobData.resize(static_cast<size_t>(FCacheSize) + static_cast<size_t>(read));
    std::memcpy(FBlobData.data() + FCacheSize, Buffer, static_cast<size_t>(read));
    FCacheSize += read;
    // The value is complete: it moves to the slot, and the engine's blob is released at once
    // because FCached keeps the destructor from doing so.
    if (FCacheSize == size) {
      FDataSet->SetBlobCache(FBuffer, FField, std::move(FBlobData));
      FBlobData.clear();
      FCached = true;
      PdxFreeBlob(FDataSet->FHandle.get(), FBuffer, FFieldNo);
    }
  }
  FPosition += read;
  return read;
}

int32_t TBlobStream::Write(const void* Buffer, int32_t Count) {
  if (!FOpened) return 0;
  DsCheck(PdxPutBlob(FDataSet->FHandle.get(), FBuffer, FFieldNo, FPosition, Count, Buffer));
  FPosition = Moved(FPosition, Count);
  FModified = true;
  // The slot would otherwise go on serving the value from before the write.
  FDataSet->SetBlobCache(FBuffer, FField, {});
  return Count;
}

void TBlobStream::Truncate() {
  if (!FOpened) return;
  DsCheck(PdxTruncateBlob(FDataSet->FHandle.get(), FBuffer, FFieldNo, FPosition));
  FModified = true;
  FDataSet->SetBlobCache(FBuffer, FField, {});
}

// An unknown Origin leaves the position as it is. From the end of a 100-byte value, an offset of
// -10 gives 90.
int32_t TBlobStream::Seek(int32_t Offset, int Origin) {
  switch (Origin) {
    case soFromBeginning: FPosition = Offset; break;
    case soFromCurrent: FPosition = Moved(FPosition, Offset); break;
    case soFromEnd: FPosition = Moved(BlobSize(), Offset); break;
    default: break;
  }
  return FPosition;
}

}  // namespace ds
