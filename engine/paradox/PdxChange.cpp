#include "engine/paradox/PdxChange.h"

#include <cstring>

#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {
constexpr int kMaxFixedPart = kPdxFileHeaderSize + kPdxSubHeaderSize;
}  // namespace

void TPdxChange::Begin() {
  FHandle->BeginChange();
  FUsed = 0;
  FWrote = false;
  FStartHeader = FHandle->PdxHeader()->TableHeader();
  FStartStored = FHandle->PdxHeader()->StoredHeader();
  FFileHeader = FStartStored;
  FHandle->SaveCursor(&FStartCursor, false);
}

void TPdxChange::KeepCache() {
  if (FStartCursor.HasRecords) return;
  FStartCursor.HasRecords = true;
  FStartCursor.Records = FHandle->FBuffer;
}

void TPdxChange::KeepCacheBeforeLoad() {
  if (FStartCursor.HasRecords) return;
  FStartCursor.HasRecords = true;
  // The buffer given in exchange is the one kept by the change before, of
  // the same size once the first change has run.
  FStartCursor.Records.swap(FHandle->FBuffer);
  FHandle->FBuffer.resize(FStartCursor.Records.size());
}

TPdxChange::Entry& TPdxChange::Add(int64_t Offset, const void* Old, int32_t OldSize, Target To) {
  if (FUsed == FEntries.size()) FEntries.emplace_back();
  Entry& e = FEntries[FUsed++];
  FWrote = true;
  e.Offset = Offset;
  e.To = To;
  const auto* old = static_cast<const uint8_t*>(Old);
  e.Old.assign(old, old + (OldSize > 0 ? OldSize : 0));
  e.State = FHandle->PdxHeader()->TableHeader();
  e.IsHeader = false;
  e.Failed = false;
  return e;
}

bool TPdxChange::Put(int64_t Offset, const void* Data, int32_t Size, Target To) {
  if (To == Target::Data) return FHandle->WriteData(Offset, Data, Size);
  if (To == Target::Memo)
    return FHandle->BlobHandle() != nullptr && FHandle->BlobHandle()->WriteAt(Offset, Data, Size);
  platform::File* file = FHandle->KeyFileHandle();
  return file != nullptr && Offset >= 0 && Offset <= 0x7FFFFFFF &&
         file->WriteAt(static_cast<int32_t>(Offset), Data, Size) == Size;
}

bool TPdxChange::WriteTo(Target To, int64_t Offset, const void* Data, int32_t Size,
                         const void* Old, int32_t OldSize) {
  Entry& e = Add(Offset, Old, OldSize, To);
  e.Failed = !Put(Offset, Data, Size, To);
  return !e.Failed;
}

bool TPdxChange::WriteIndex(int64_t Offset, const void* Data, int32_t Size, const void* Old,
                            int32_t OldSize) {
  return WriteTo(Target::Index, Offset, Data, Size, Old, OldSize);
}

bool TPdxChange::WriteMemo(int64_t Offset, const void* Data, int32_t Size, const void* Old,
                           int32_t OldSize) {
  return WriteTo(Target::Memo, Offset, Data, Size, Old, OldSize);
}

bool TPdxChange::Write(int64_t Offset, const void* Data, int32_t Size, const void* Old,
                       int32_t OldSize) {
  return WriteTo(Target::Data, Offset, Data, Size, Old, OldSize);
}

bool TPdxChange::WriteWord(int32_t n, int Word, uint16_t Value, const uint16_t* Old) {
  if (n == 0) return true;
  const PdxFileHeader& h = FHandle->PdxHeader()->TableHeader();
  if (n < 0 || n > h.NumBlocksTotal) return false;
  const int64_t at = FHandle->BlockOffset(n) + Word;
  uint8_t old[2];
  if (Old != nullptr) {
    PutLE16(old, *Old);
  } else if (!FHandle->SeekData(at) || FHandle->FileHandle()->Read(old, 2) != 2) {
    return false;
  }
  uint8_t raw[2];
  PutLE16(raw, Value);
  return Write(at, raw, 2, old, 2);
}

bool TPdxChange::WriteHeader(const PdxFileHeader& Image) {
  const TPdxHeader* header = FHandle->PdxHeader();
  uint8_t old[kMaxFixedPart];
  uint8_t raw[kMaxFixedPart];
  const int size = header->EncodeFixedPart(FFileHeader, old);
  header->EncodeFixedPart(Image, raw);
  Entry& e = Add(0, old, size);
  e.IsHeader = true;
  e.Image = Image;
  e.Failed = !Put(0, raw, size);
  if (!e.Failed) {
    FFileHeader = Image;
    FHandle->PdxHeader()->SetStoredHeader(Image);
  }
  return !e.Failed;
}

bool TPdxChange::Done() {
  FUsed = 0;
  if (FHandle->EndChange()) return true;
  RestoreStart();
  return false;
}

void TPdxChange::RestoreStart() {
  // The primary index is read again from the file, which holds it as it was;
  // so is the memo file's layout.
  if (FWrote) {
    FHandle->UndoIndex();
    if (FHandle->BlobHandle() != nullptr) FHandle->BlobHandle()->DropLayout();
  }
  TPdxHeader* header = FHandle->PdxHeader();
  header->SetStoredHeader(FStartStored);
  header->TableHeader() = FStartHeader;
  FHandle->RestoreCursor(FStartCursor);
  // The change may have touched the cached records: without a copy of
  // them, they are read again from the file, which holds them as they were.
  if (FHandle->Journal() != nullptr && FHandle->Journal()->Broken())
    FHandle->DropCache();
  else if (!FStartCursor.HasRecords && FHandle->FBufCount > 0)
    FHandle->RestoreCache();
}

DsResult TPdxChange::Undo(DsResult Res) {
  TDsJournaledFile* journal = FHandle->Journal();
  if (journal != nullptr && journal->Depth() == 1) {
    // No batch around this change: the journal holds the original bytes of
    // everything it wrote and puts them back (or, failing that, leaves them
    // for the next opener of the table).
    journal->RollBack();
    FHandle->EndChange();
    FUsed = 0;
    RestoreStart();
    return Res;
  }
  if (FWrote) {
    FHandle->UndoIndex();
    if (FHandle->BlobHandle() != nullptr) FHandle->BlobHandle()->DropLayout();
  }
  // Entries [0, kept) stay in the file.
  size_t kept = FUsed;
  bool header_unknown = false;
  while (kept > 0) {
    Entry& e = FEntries[kept - 1];
    // A write that failed is written back too, in case it got part way;
    // failing that it is taken as not made (a header so left is written
    // again before the next change).
    if (!e.Old.empty() &&
        !Put(e.Offset, e.Old.data(), static_cast<int32_t>(e.Old.size()), e.To)) {
      if (!e.Failed) break;
      header_unknown = header_unknown || e.IsHeader;
    }
    --kept;
  }
  TPdxHeader* header = FHandle->PdxHeader();
  // The header in the file: the last header write kept, or the one the
  // change found.
  PdxFileHeader stored = FStartStored;
  for (size_t i = 0; i < kept; ++i)
    if (FEntries[i].IsHeader && !FEntries[i].Failed) stored = FEntries[i].Image;
  header->SetStoredHeader(stored);
  if (header_unknown) header->SetStale(true);
  if (kept == 0) {
    header->TableHeader() = FStartHeader;
    FHandle->RestoreCursor(FStartCursor);
  } else {
    // The file holds the writes before entry `kept`: the table they leave.
    header->TableHeader() = FEntries[kept - 1].State;
    uint8_t a[kMaxFixedPart], b[kMaxFixedPart];
    const int size = header->EncodeFixedPart(stored, a);
    header->EncodeFixedPart(header->TableHeader(), b);
    if (std::memcmp(a, b, static_cast<size_t>(size)) != 0) header->SetStale(true);
    FHandle->DropCache();
  }
  FUsed = 0;
  FHandle->EndChange();
  return Res;
}

}  // namespace ds
