#include "engine/paradox/PdxChange.h"

#include <cstring>

#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {
constexpr int kMaxFixedPart = kPdxFileHeaderSize + kPdxSubHeaderSize;
}  // namespace

void TPdxChange::Begin() {
  FHandle->BeginChange();
  FWrote = false;
  FStartHeader = FHandle->PdxHeader()->TableHeader();
  FStartStored = FHandle->PdxHeader()->StoredHeader();
  FHandle->SaveCursor(&FStartCursor, false);
  // Inside a batch the change can be undone alone from a savepoint of the
  // journal; otherwise the journal's own roll-back undoes it.
  TDsJournaledFile* journal = FHandle->Journal();
  FSavepoint = journal != nullptr && journal->Depth() > 1;
  if (FSavepoint) journal->Savepoint();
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

bool TPdxChange::WriteTo(Target To, int64_t Offset, const void* Data, int32_t Size) {
  FWrote = true;
  if (To == Target::Data) {
    if (FHandle->FShortTail && !FHandle->FillShortTail(Offset + Size)) return false;
    return FHandle->WriteData(Offset, Data, Size);
  }
  if (To == Target::Memo)
    return FHandle->BlobHandle() != nullptr && FHandle->BlobHandle()->WriteAt(Offset, Data, Size);
  platform::File* file = FHandle->KeyFileHandle();
  return file != nullptr && Offset >= 0 && Offset <= 0x7FFFFFFF &&
         file->WriteAt(static_cast<int32_t>(Offset), Data, Size) == Size;
}

bool TPdxChange::WriteIndex(int64_t Offset, const void* Data, int32_t Size) {
  return WriteTo(Target::Index, Offset, Data, Size);
}

bool TPdxChange::WriteMemo(int64_t Offset, const void* Data, int32_t Size) {
  return WriteTo(Target::Memo, Offset, Data, Size);
}

bool TPdxChange::Write(int64_t Offset, const void* Data, int32_t Size) {
  return WriteTo(Target::Data, Offset, Data, Size);
}

bool TPdxChange::WriteWord(int32_t n, int Word, uint16_t Value) {
  if (n == 0) return true;
  const PdxFileHeader& h = FHandle->PdxHeader()->TableHeader();
  if (n < 0 || n > h.NumBlocksTotal) return false;
  uint8_t raw[2];
  PutLE16(raw, Value);
  return Write(FHandle->BlockOffset(n) + Word, raw, 2);
}

bool TPdxChange::WriteHeader(const PdxFileHeader& Image) {
  TPdxHeader* header = FHandle->PdxHeader();
  uint8_t raw[kMaxFixedPart];
  const int size = header->EncodeFixedPart(Image, raw);
  if (!WriteTo(Target::Data, 0, raw, size)) return false;
  header->SetStoredHeader(Image);
  return true;
}

bool TPdxChange::Done() {
  TDsJournaledFile* journal = FHandle->Journal();
  if (FSavepoint) journal->ReleaseSavepoint();
  FSavepoint = false;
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
  // An undone change cuts the file back: a last block stored short may be
  // short again.
  FHandle->NoteShortTail();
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
  if (FSavepoint) {
    // Inside a batch: the files go back to the savepoint, the batch keeps
    // the changes before this one. Should that fail, the journal rolled the
    // whole batch back (or left it for the next opener to play back): the
    // handle reads the table again.
    FSavepoint = false;
    if (!journal->RollBackToSavepoint()) {
      FHandle->EndChange();
      FHandle->ReloadAfterRollBack();
      return Res;
    }
  } else if (journal != nullptr) {
    // No batch around this change: the journal puts back everything it
    // wrote (or, failing that, leaves it for the next opener of the table).
    journal->RollBack();
  }
  FHandle->EndChange();
  RestoreStart();
  return Res;
}

}  // namespace ds
