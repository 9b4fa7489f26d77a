/*
 * Presents the records of a cursor through a window of buffers that slides over them, and runs the
 * editing states on top. FBuffers holds the window in places 0 to FRecordCount - 1 and a spare at
 * FRecordCount, into which a record is read before it joins the window. FActiveRecord is the
 * user's place in the window, FCurrentRecord the place the cursor handle stands on, with -1 for
 * unknown. Refresh and Delete, for instance, bring the handle to the active record with
 * UpdateCursorPos, call a hook, and let Resync rebuild the window around the handle.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

namespace platform {

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FFields(this), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  MarkDestroying();
  // Derived destructors have closed the dataset; what is left are the
  // fields. Default fields are owned by this component and go with it;
  // persistent ones stay with their owner, detached.
  for (TField* f : FFields.FList) {
    // Both links are cut here because owned fields are deleted only later, by ~TComponent, when
    // FFields no longer exists.
    f->FDataSet = nullptr;
    RemoveFreeNotification(f);
  }
  FFields.FList.clear();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool Value) {
  // While settings load, the value is only stored; Loaded applies it once the other settings are
  // in place.
  if ((ComponentState() & csLoading) != 0) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    Fire(FBeforeOpen);
    FInternalOpenComplete = false;
    SetState(dsOpening);
    try {
      OpenCursor(false);
    } catch (...) {
      // A failed open ends as a closed dataset: the caller gets the exception and AfterOpen is not
      // fired.
      SetState(dsInactive);
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    Fire(FAfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // During destruction the closing work is still done, but no handler is called with a
    // half-destroyed dataset.
    if (!Destroying()) Fire(FBeforeClose);
    DoClose();
    if (!Destroying()) Fire(FAfterClose);
  }
}

void TDataSet::DoClose() {
  SetState(dsInactive);
  CloseCursor();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  InternalOpen();
  FInternalOpenComplete = true;
  SetBufListSize(FBufferCount);
  ClearBuffers();
  GetNextRecords();
  // ActivateBuffers cleared this flag when the first record arrived, yet the dataset opens on its
  // first record. With no records at all, both edge flags are still true from ClearBuffers.
  FBOF = true;
}

// Also the clean-up after a failed open and after the field query of InitFieldDefs, so
// InternalClose can be called although InternalOpen did not complete or never ran.
void TDataSet::CloseCursor() {
  ClearBuffers();
  FreeBuffers();
  FInternalOpenComplete = false;
  InternalClose();
}

void TDataSet::InitFieldDefs() {
  // A cursor that is already open is used as it is and stays open; otherwise one is opened for the
  // query alone and closed again, on failure too.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::InternalHandleException() {}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!Active()) return;
  // A dataset being designed or updated as a whole is closed quietly; in ordinary use an open
  // dataset is an error for the caller.
  if ((ComponentState() & (csUpdating | csDesigning)) != 0)
    Close();
  else
    DatabaseError(SDataSetOpen, this);
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove) {
    if (auto* f = dynamic_cast<TField*>(AComponent)) FFields.Remove(f);
  }
}

// ---------------------------------------------------------------------------
// Buffers

void TDataSet::SetBufListSize(int Value) {
  // One buffer more than the window holds: a window of 10 needs 11, so that a spare remains when
  // the window is full.
  const auto want = static_cast<size_t>(Value + 1);
  while (FBuffers.size() > want) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : FBuffers) FreeRecordBuffer(b);
  FBuffers.clear();
  // It may point into one of the buffers just freed.
  FCalcBuffer = nullptr;
}

// Rotates buffer pointers without copying record contents. With a, b, c, d, moving 0 to 3 gives b,
// c, d, a, and moving 3 to 0 gives d, a, b, c. The buffers between the two places keep their
// order.
void TDataSet::MoveBuffer(int From, int To) {
  if (From == To) return;
  const auto f = static_cast<size_t>(From), t = static_cast<size_t>(To);
  TRecordBuffer b = FBuffers[f];
  if (From < To)
    std::move(FBuffers.begin() + static_cast<std::ptrdiff_t>(f + 1),
              FBuffers.begin() + static_cast<std::ptrdiff_t>(t + 1),
              FBuffers.begin() + static_cast<std::ptrdiff_t>(f));
  else
    std::move_backward(FBuffers.begin() + static_cast<std::ptrdiff_t>(t),
                       FBuffers.begin() + static_cast<std::ptrdiff_t>(f),
                       FBuffers.begin() + static_cast<std::ptrdiff_t>(f + 1));
  FBuffers[t] = b;
}

// Empties the window but keeps the buffers allocated. An empty window counts as being at both
// ends, and the spare is then buffer 0.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  // Without live buffers the number is just stored; DoInternalOpen allocates by it at the next
  // open.
  if (!Active() || FBuffers.empty()) {
    FBufferCount = Value;
    return;
  }
  CheckBrowseMode();
  const bool had_records = FRecordCount > 0;
  // The row the active record is to have in the new window. With row 7 of 10 active and a new size
  // of 5 this is min(7, 4) = 4, and Resync then reads up to four records in front of it.
  const int keep = std::min(FActiveRecord, Value - 1);
  const bool bof = FBOF, eof = FEOF;
  // Must come before the buffers are cut down: afterwards the active record is found again only
  // through the handle.
  if (had_records) UpdateCursorPos();
  FBufferCount = Value;
  // The window is rebuilt around the record the handle now stands on.
  FRecordCount = std::min(FRecordCount, Value);
  SetBufListSize(Value);
  FRecordCount = 0;
  FActiveRecord = keep;
  FCurrentRecord = -1;
  if (!had_records) {
    ClearBuffers();
    return;
  }
  Resync(0);
  FActiveRecord = std::min(FActiveRecord, std::max(FRecordCount - 1, 0));
  // Resync clears both edge flags through ActivateBuffers, but a change of window size does not
  // move the user.
  FBOF = bof;
  FEOF = eof;
}

void TDataSet::SetBlockReadSize(int Value) { FBlockReadSize = Value < 0 ? 0 : Value; }

// ---------------------------------------------------------------------------
// The window

void TDataSet::SetCurrentRecord(int Index) {
  // The handle moves only when it is not already there. The bookmark flag decides how: a record
  // with a place in the cursor is sought by its bookmark, while one inserted into an empty dataset
  // or appended has none and stands for the first or last position.
  if (FCurrentRecord == Index) return;
  TRecordBuffer b = FBuffers[static_cast<size_t>(Index)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(b);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Set only after the hook succeeded, so an exception does not record a place the handle never
  // reached.
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::ReadIntoSpare(TGetMode Mode) {
  // Reading continues from the edge of the window: the last record for gmNext, otherwise the
  // first. With an empty window the handle is used where InternalFirst, InternalLast or the
  // opening left it.
  if (FRecordCount > 0) SetCurrentRecord(Mode == gmNext ? FRecordCount - 1 : 0);
  TGetResult r;
  try {
    r = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], Mode, true);
  } catch (...) {
    // After a failed read or the end of the data the handle may stand anywhere, so its place is
    // forgotten. The window is unchanged; only the spare was written to.
    CursorPosChanged();
    throw;
  }
  if (r == grOK) return true;
  CursorPosChanged();
  return false;
}

bool TDataSet::GetNextRecord() {
  if (!ReadIntoSpare(gmNext)) return false;
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // The window slides: its first record goes to the spare.
    MoveBuffer(0, FRecordCount);
    // Keeps the index on the same record after the shift. At index 0 that record has left the
    // window, and the index now means its successor.
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (!ReadIntoSpare(gmPrior)) return false;
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The record goes in front; when the window is full its last record
    // goes to the spare.
    MoveBuffer(FRecordCount, 0);
    // The window must grow before the next test. With one record and index 0 the count becomes 2,
    // so the index moves to 1 and still means the old record; tested first, it would stay on the
    // new one.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  }
  FCurrentRecord = 0;
  return true;
}

// Fills free places only: the loop stops at a full window, so it never pushes a record out. The
// result is the number of records added.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(uint8_t Mode) {
  // The number of records wanted in front of the one the handle is on. rmCenter puts it in the
  // middle, at row 4 of a window of 10; otherwise it keeps its present row.
  const int keep = (Mode & rmCenter) != 0 ? (FBufferCount - 1) / 2 : FActiveRecord;
  TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if ((Mode & rmExact) != 0) {
    CursorPosChanged();
    // An exact resync accepts no substitute. When this raises, the old window is still in place,
    // since only the spare was used.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    // Reached when neither the current, the next nor the prior record can be read. That order of
    // attempts makes the next record take the place of a deleted one, or the prior one when the
    // last was deleted.
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  for (int count = keep; count > 0 && GetPriorRecord();) --count;
  GetNextRecords();
  // Near the end of the data too few records follow, so the rest of the window is filled from in
  // front. In a window of 10 with 4 records before and 2 after, up to 3 more are read and the
  // active row goes from 4 to 7.
  GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(FBeforeRefresh);
  // InternalRefresh and Resync both start from the handle, which may have been left at another row
  // by earlier reading.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(FAfterRefresh);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() { MoveToEnd(true); }

void TDataSet::Last() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool AtFirst) {
  CheckBrowseMode();
  DoBeforeScroll();
  // With an empty window the reads below start from the position InternalFirst or InternalLast
  // sets, not from an old edge record.
  ClearBuffers();
  bool& edge = AtFirst ? FBOF : FEOF;
  try {
    if (AtFirst) {
      InternalFirst();
      GetNextRecords();
    } else {
      InternalLast();
      // Each prior record goes in front and pushes the active row on, so the last record is active
      // when the window is full.
      GetPriorRecords();
    }
  } catch (...) {
    edge = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after the reading, because the first record read clears both edge flags. A failed read
  // sets it as well, and reports whatever part of the window was filled.
  edge = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records actually passed: asked for 5 with 3 left, it returns 3 and
// sets FEOF. Landing exactly on the last record leaves FEOF false; only the attempt to go beyond
// it sets the flag.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else if (GetNextRecord()) {
          // When the window was full it slid by one and the active index moved down; this puts it
          // on the record just read.
          FActiveRecord = FRecordCount - 1;
        } else {
          FEOF = true;
          break;
        }
        --Distance;
        ++moved;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else if (GetPriorRecord()) {
          FActiveRecord = 0;
        } else {
          FBOF = true;
          break;
        }
        ++Distance;
        --moved;
      }
    } catch (...) {
      // The window and the active row may have moved before the failure, so listeners are told of
      // it all the same.
      DataEvent(deDataSetScroll, 0);
      throw;
    }
    DataEvent(deDataSetScroll, 0);
    DoAfterScroll();
  }
  return moved;
}

int TDataSet::RecNo() { return GetRecNo(); }

int TDataSet::RecordCount() { return GetRecordCount(); }

// ---------------------------------------------------------------------------
// Bookmarks and searching

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  // The result is empty when there is no record to return to, which includes a record being
  // inserted that is not yet posted.
  if ((FState == dsBrowse || FState == dsEdit || FState == dsInsert) && FRecordCount > 0 &&
      FBookmarkSize > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    b.resize(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), b.data());
  }
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  // The hook gets a bare pointer without a length, so the size has to be checked here.
  if (Bookmark.size() != static_cast<size_t>(FBookmarkSize)) DatabaseError("Invalid bookmark", this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// An empty bookmark sorts before all others. Others are ordered by their contents, which follows
// record order only if the dataset builds its bookmarks that way.
int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1 == Bookmark2) return 0;
  if (Bookmark1.empty()) return -1;
  if (Bookmark2.empty()) return 1;
  return Bookmark1 < Bookmark2 ? -1 : 1;
}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  // CalculateFields treats this null as nothing found and does not write the lookup field.
  return Variant::Null();
}

// ---------------------------------------------------------------------------
// States and editing

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // A new state starts unmodified. SetTempState leaves this flag alone and sends no event, so a
  // passing calculation goes unnoticed; its caller must restore the state on exceptions too.
  FModified = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) { FState = Value; }

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Has to precede the test of FModified: listeners may write pending input into fields now.
      // An edit or insert with no change is cancelled rather than posted, and an exception from
      // Post stops the caller, so navigation does not lose the record.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      SetState(dsBrowse);
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// Runs the operation until it succeeds or the error handler gives up. Without a handler the error
// is passed on unchanged; daAbort replaces it with EAbort, and any other action but daFail tries
// again. Exceptions other than EDatabaseError are not offered to the handler.
void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      (this->*Operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // There is no record to edit, so editing an empty dataset starts a new one.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(FBeforeEdit);
  CheckOperation(&TDataSet::InternalEdit, FOnEditError);
  GetCalcFields(ActiveBuffer());
  // Comes after InternalEdit, so a refused edit leaves the dataset browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(FAfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(FBeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // Set before OnNewRecord, whose handler can then fill in fields as in any insert.
  SetState(dsInsert);
  try {
    Fire(FOnNewRecord);
  } catch (...) {
    UpdateCursorPos();
    // A handler that fails takes the insert back: Resync rebuilds the window from the cursor,
    // without the new record.
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults set by OnNewRecord do not count as changes, so CheckBrowseMode still cancels a new
  // record nobody has touched.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  Fire(FAfterInsert);
  DoAfterScroll();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark old;
  if (FRecordCount > 0) {
    // The new record carries the bookmark of the record it is put in front of. SetCurrentRecord
    // can thus place the handle there, both for posting and for returning after Cancel.
    old.resize(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), old.data());
  }
  // The spare opens at the active position; the records from there on move
  // one place back (the last one out, when the window is full).
  MoveBuffer(FRecordCount, FActiveRecord);
  // The handle's record moved back one row with the others: with row 1 active, row 2 becomes 3. In
  // a window of 3 that row has just left for the spare, so the place becomes unknown.
  if (FCurrentRecord >= FActiveRecord) {
    ++FCurrentRecord;
    if (FCurrentRecord >= FBufferCount) FCurrentRecord = -1;
  }
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  if (FRecordCount == 0)
    SetBookmarkFlag(b, bfBOF);
  else
    SetBookmarkData(b, old.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  FBOF = FEOF = false;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  InitRecord(b);
  SetBookmarkFlag(b, bfEOF);
  // Counting the new record first makes GetPriorRecords start from it. Its bfEOF flag sends the
  // handle to InternalLast, and the existing last records are then read in front of it. FEOF stays
  // true from ClearBuffers.
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::CheckRequiredFields() {
  // Stops at the first field without a value. Read-only and calculated fields are passed over,
  // since the user cannot fill them.
  for (TField* f : FFields.FList)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
}

void TDataSet::Post() {
  if (FState != dsEdit && FState != dsInsert) return;
  UpdateRecord();
  DataEvent(deCheckBrowseMode, 0);
  // Tested before BeforePost runs, so a value supplied by that handler comes too late for this
  // test.
  CheckRequiredFields();
  Fire(FBeforePost);
  // A record being appended goes to the end wherever the handle stands:
  // the post hook leaves the handle on it. Any other record is posted at
  // the handle's position.
  if (GetBookmarkFlag(ActiveBuffer()) == bfEOF)
    CursorPosChanged();
  else
    UpdateCursorPos();
  CheckOperation(&TDataSet::InternalPost, FOnPostError);
  // Reached only when the post succeeded; after a failure the dataset stays in its edit or insert
  // state and the input can be corrected.
  SetState(dsBrowse);
  Resync(0);
  Fire(FAfterPost);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(FBeforeCancel);
  // Noted now because the state is dsBrowse by the time AfterScroll is due. Only a cancelled
  // insert changes the active record.
  const bool scroll = FState == dsInsert;
  if (scroll) DoBeforeScroll();
  // The handle is put back on the record from its bookmark: a failed post
  // may have left it anywhere.
  CursorPosChanged();
  try {
    UpdateCursorPos();
  } catch (const EDatabaseError&) {
    // The bookmarked record may be gone. Cancelling goes on regardless, and Resync settles on a
    // record it can read.
    CursorPosChanged();
  }
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(FAfterCancel);
  if (scroll) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record not yet posted is not in the cursor, so deleting it means cancelling it.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  Fire(FBeforeDelete);
  DoBeforeScroll();
  // InternalDelete works at the handle, which must therefore stand on the active record.
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, FOnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  Fire(FAfterDelete);
  DoAfterScroll();
}

void TDataSet::AddRecord(const std::vector<Variant>& Values, bool Append) {
  BeginInsertAppend();
  if (Append) {
    // The handle goes to the end: the new record is read back there.
    ClearBuffers();
    InternalLast();
  } else {
    UpdateCursorPos();
  }
  // The spare is used in place, without counting it in FRecordCount. The same move backwards
  // restores the window after a failure.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  const TDataSetState saved = FState;
  // Assigned directly, so listeners see no change of state; field writes still find an insert
  // under way.
  FState = dsInsert;
  try {
    // Values go to the fields in list order: 3 values for 5 fields fill the first 3, and surplus
    // values are ignored. An empty Variant leaves the field as InitRecord set it.
    const size_t n = std::min(Values.size(), FFields.FList.size());
    for (size_t i = 0; i < n; ++i)
      if (!Values[i].IsEmpty()) FFields.FList[i]->SetAsVariant(Values[i]);
    Fire(FBeforePost);
    InternalAddRecord(b, Append);
  } catch (...) {
    FState = saved;
    FModified = false;
    MoveBuffer(FActiveRecord, FRecordCount);
    CursorPosChanged();
    // Only appending emptied the window; after a failed insert the moved buffer was all there was
    // to put back.
    if (Append) Resync(0);
    throw;
  }
  FState = saved;
  FModified = false;
  CursorPosChanged();
  Resync(0);
  Fire(FAfterPost);
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  // Calls the hook rather than InitRecord, which would also mark an existing record as inserted.
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  FModified = true;
  DataEvent(deRecordChange, 0);
}

// ---------------------------------------------------------------------------
// Fields

bool TDataSet::GetFieldData(TField*, void*) { return false; }
bool TDataSet::GetFieldData(int, void*) { return false; }
bool TDataSet::GetFieldAnsiText(TField*, AnsiStringView&) { return false; }

void TDataSet::AppendTextAsUtf8(const TField*, const char* Text, size_t Len, std::string& Out) const {
  AppendAnsiAsUtf8(Out, Text, Len);
}

bool TDataSet::TextFromUtf8(const TField*, const std::string& Utf8, size_t MaxLen, std::string& Out,
                            bool* InvalidUtf8) const {
  if (!Utf8ToAnsiStrict(Utf8, Out, InvalidUtf8)) return false;
  // The limit applies to the converted text, not to the UTF-8 input, and longer text is cut
  // without an error.
  if (Out.size() > MaxLen) Out.resize(MaxLen);
  return true;
}
void TDataSet::SetFieldData(TField*, const void*) {}

// GetBlobFieldData reads a null stream as a blob of size 0.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int32_t TDataSet::GetBlobFieldData(int FieldNo, std::vector<uint8_t>& Buffer) {
  TField* f = FFields.FieldByNumber(FieldNo);
  if (f == nullptr) return 0;
  std::unique_ptr<TStream> s = CreateBlobStream(f, bmRead);
  if (!s) return 0;
  const int32_t size = s->Size();
  if (size <= 0) return 0;
  // A buffer that is too small grows with a quarter to spare, so 1000 bytes give 1250, and it is
  // not shrunk for smaller blobs. The length of the data is therefore the return value, not
  // Buffer.size().
  if (Buffer.size() < static_cast<size_t>(size)) Buffer.resize(static_cast<size_t>(size) + static_cast<size_t>(size) / 4);
  s->SetPosition(0);
  s->ReadBuffer(Buffer.data(), size);
  return size;
}

bool TDataSet::GetCurrentRecord(void*) { return false; }

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TFieldDef* d = FFieldDefs[i];
    if ((d->Attributes() & faHiddenCol) != 0 && !FFieldDefs.HiddenFields()) continue;
    d->CreateField(this, this);
  }
  // Marks the fields as made here, which is what allows DestroyFields to delete them; persistent
  // fields are left alone.
  FDefaultFields = true;
}

void TDataSet::DestroyFields() {
  if (!FDefaultFields) return;
  while (!FFields.FList.empty()) {
    TField* f = FFields.FList.back();
    FFields.FList.pop_back();
    // The field is off the list and unlinked before it is deleted, so its destruction has nothing
    // left to undo in this dataset.
    f->FDataSet = nullptr;
    RemoveFreeNotification(f);
    delete f;
  }
  FDefaultFields = false;
}

namespace {
bool SizeMatters(TFieldType t) {
  return t == ftString || t == ftWideString || t == ftBytes || t == ftVarBytes || t == ftBCD;
}
}  // namespace

// Ties the fields to the columns of the open cursor, or unties them when Binding is false. Data
// fields take the column number of the definition with their name and must agree with it in type;
// size is compared only where SizeMatters says so. Other fields get a place in the calculated area
// instead.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FBlobFieldCount = 0;
  FHasCalcFields = false;
  for (TField* f : FFields.FList) {
    f->FOffset = 0;
    if (!Binding) {
      f->FFieldNo = 0;
      continue;
    }
    if (f->FieldKind() != fkData) {
      f->FFieldNo = -1;
      f->FOffset = FCalcFieldsSize;
      // One byte in front of each value tells whether it is set. Fields of 4 and 8 bytes get
      // offsets 0 and 5, and the area is 14 bytes long.
      FCalcFieldsSize += f->DataSize() + 1;
      FHasCalcFields = true;
      continue;
    }
    const int i = FFieldDefs.IndexOf(f->FieldName());
    auto mismatch = [&](const char* format, EFieldMismatch::TMismatch kind, std::string expected,
                        std::string actual) {
      throw EFieldMismatch(
          ComponentMessage(FormatMessage(format, {f->DisplayName(), expected, actual}), this),
          kind, f->FieldName(), expected, actual);
    };
    if (i < 0) mismatch(SFieldNotFound, EFieldMismatch::fmMissing, {}, {});
    const TFieldDef* d = FFieldDefs[i];
    if (f->DataType() != d->DataType())
      mismatch(SFieldTypeMismatch, EFieldMismatch::fmType, FieldTypeDisplayName(f->DataType()),
               FieldTypeDisplayName(d->DataType()));
    if (SizeMatters(f->DataType()) && f->Size() != d->Size())
      mismatch(SFieldSizeMismatch, EFieldMismatch::fmSize, std::to_string(f->Size()),
               std::to_string(d->Size()));
    f->FFieldNo = d->FieldNo();
    // For a blob the offset is its ordinal among the bound blob fields, not a byte position.
    if (f->IsBlob()) f->FOffset = FBlobFieldCount++;
  }
  if (!Binding)
    for (TField* f : FFields.FList) f->FFieldNo = 0;
}

bool TDataSet::ReadCalcField(const uint8_t* Area, TField* Field, void* Buffer) const {
  const uint8_t* p = Area + Field->Offset();
  if (p[0] == 0) return false;
  // A null Buffer just asks whether there is a value.
  if (Buffer != nullptr) std::memcpy(Buffer, p + 1, static_cast<size_t>(Field->DataSize()));
  return true;
}

void TDataSet::WriteCalcField(uint8_t* Area, TField* Field, const void* Buffer) const {
  uint8_t* p = Area + Field->Offset();
  // Writing from null marks the value as absent; the old bytes stay behind the flag and
  // ReadCalcField does not return them.
  p[0] = Buffer != nullptr ? 1 : 0;
  if (Buffer != nullptr) std::memcpy(p + 1, Buffer, static_cast<size_t>(Field->DataSize()));
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (!FHasCalcFields || Buffer == nullptr) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  // Saved with the state, so a calculation started inside another gives the outer one its buffer
  // back, even after an exception.
  TRecordBuffer saved_buffer = FCalcBuffer;
  try {
    CalculateFields(Buffer);
  } catch (...) {
    FCalcBuffer = saved_buffer;
    RestoreState(saved);
    throw;
  }
  FCalcBuffer = saved_buffer;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  // In dsInternalCalc the clearing and the lookups are skipped and only the handler runs.
  if (FState != dsInternalCalc) {
    ClearCalcFields(Buffer);
    for (TField* f : FFields.FList) {
      if (f->FieldKind() != fkLookup || f->LookupDataSet() == nullptr ||
          !f->LookupDataSet()->Active())
        continue;
      // The key values of this record; a null key finds nothing.
      std::vector<Variant> keys;
      bool null_key = false;
      std::string names = f->KeyFields();
      size_t start = 0;
      // Splits the names at semicolons: "A;B" gives A and B. Empty names are skipped, so a
      // trailing semicolon does no harm.
      while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        if (!name.empty()) {
          TField* k = FFields.FieldByName(name);
          if (k->IsNull()) null_key = true;
          keys.push_back(k->AsVariant());
        }
        start = end + 1;
      }
      if (null_key || keys.empty()) continue;
      // A single key is passed as a plain value, several as one array Variant.
      Variant key = keys.size() == 1 ? keys[0] : Variant(keys);
      Variant v = f->LookupDataSet()->Lookup(f->LookupKeyFields(), key, f->LookupResultField());
      if (!v.IsNull() && !v.IsEmpty()) f->SetAsVariant(v);
    }
  }
  // Runs after the lookups, so the handler can use their results.
  Fire(FOnCalcFields);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  // The base acts on field changes alone; for these, Info carries the TField pointer.
  if (Event != deFieldChange) return;
  auto* f = reinterpret_cast<TField*>(Info);
  if (f == nullptr) return;
  if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) FModified = true;
  // While calculating, the state is dsCalcFields, so a write from the handler cannot start another
  // calculation here. Change follows the recalculation, so what it triggers sees current
  // calculated values.
  if (f->FieldKind() == fkData && FHasCalcFields && FAutoCalcFields &&
      (FState == dsEdit || FState == dsInsert))
    GetCalcFields(ActiveBuffer());
  f->Change();
}

}  // namespace platform
