/*
 * Connects the generic dataset class to the Paradox engine. OpenCursor opens the table file into
 * FHandle, InternalOpen lays out the record buffer, and GetRecord fills such buffers as the handle
 * moves through the table. Field reads and writes then work on one buffer through the offsets set
 * at open, so buffers must be allocated after that and freed before the offsets change.
 * InternalPost hands the edited buffer back to the engine. Cached blob values hang off the buffer
 * as owned pointers and have to be cleared whenever it takes another record.
 */
#include "dataset/DsPdxTable.h"

#include <cstring>
#include <vector>

#include "engine/core/DsConsts.h"
#include "engine/core/DsDbUtils.h"

namespace ds {

using namespace platform;

namespace {

constexpr int kBookmarkSize = 12;
// The last of these bytes, at offset 5, is the bookmark flag.
constexpr int kRecInfoSize = 6;
using BlobSlot = std::vector<uint8_t>*;

// The record number sits in bytes 8 to 11 of the bookmark. The length is not checked here, so
// callers must make sure of 12 bytes first.
int32_t BookmarkRecNo(const TBookmark& b) {
  int32_t v;
  std::memcpy(&v, b.data() + 8, sizeof v);
  return v;
}

}  // namespace

TDsPdxTable::TDsPdxTable(TComponent* AOwner) : TDataSet(AOwner) {}

TDsPdxTable::~TDsPdxTable() {
  MarkDestroying();
  if (FDatabase != nullptr) {
    FDatabase->UnRegisterClient(this);
    RemoveFreeNotification(FDatabase);
    FDatabase = nullptr;
  }
  // Close has to run in this destructor: once the base destructor is reached, virtual calls no
  // longer arrive at this class's CloseCursor, which releases the handle.
  Close();
}

// ---------------------------------------------------------------------------
// Settings

void TDsPdxTable::SetDatabase(TDsDatabase* Value) {
  CheckInactive();
  if (Value == FDatabase) return;
  if (FDatabase != nullptr) {
    FDatabase->UnRegisterClient(this);
    RemoveFreeNotification(FDatabase);
  }
  if (Value != nullptr) {
    FDbHandle = Value->Handle();
    Value->RegisterClient(this);
    Value->FreeNotification(this);
  } else {
    FDbHandle = nullptr;
  }
  FDatabase = Value;
}

void TDsPdxTable::SetTableName(const std::string& Value) {
  CheckInactive();
  FTableName = Value;
  DataEvent(dePropertyChange, 0);
}

void TDsPdxTable::SetExclusive(bool Value) {
  CheckInactive();
  // The database's setting wins at the moment of the call: under an exclusive database, false is
  // stored as true.
  FExclusive = (FDatabase != nullptr && FDatabase->Exclusive()) ? true : Value;
}

void TDsPdxTable::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = (FDatabase != nullptr && FDatabase->ReadOnly()) ? true : Value;
}

void TDsPdxTable::SetDurability(DsDurability Value) {
  FDurability = Value;
  if (FHandle) FHandle->SetDurability(Value);
}

void TDsPdxTable::SetCodePage(CP_TYPE Value) {
  if (Value == FCodePage) return;
  FCodePage = Value;
  if (FHandle) FHandle->SetCodePage(Value);
  // An open table is read again, so that its records are fetched under the new code page.
  if (Active()) Refresh();
}

void TDsPdxTable::SetUnicodeText(bool Value) {
  CheckInactive();
  SetNativeText(Value);
}

void TDsPdxTable::SetTableLevel(uint16_t Value) {
  if (Value == FTableLevel) return;
  // Levels other than 3, 4, 5 and 7 become 4, so asking for 6 gives 4.
  FTableLevel = (Value == 3 || Value == 4 || Value == 5 || Value == 7) ? Value : 4;
}

std::string TDsPdxTable::FileName() const {
  std::string folder = CompleteFolderPath(FDatabase != nullptr ? FDatabase->DatabaseName() : "");
  std::string name = FTableName;
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // Only a dot after the last slash starts an extension: "sub.dir/items.dbf" loses ".dbf" and ends
  // as "sub.dir/items.db", while "sub.dir/items" keeps its folder whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return folder + name + ".db";
}

std::string TDsPdxTable::ResolvedFileName() const {
  return PdxCompanionFile(FEnv != nullptr ? FEnv : platform::Env::Default(), FileName(), ".db");
}

void TDsPdxTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  // The database is being removed, so the pointer is dropped before it can dangle; the destructor
  // then skips unregistering.
  if (Operation == opRemove && AComponent == FDatabase) FDatabase = nullptr;
}

void TDsPdxTable::BeginDataUpdate() {
  // DsCheck raises on this code, so the line below never sees a null handle.
  if (!FHandle) DsCheck(RES_INVALIDHANDLE);
  DsCheck(PdxBeginUpdate(FHandle.get()));
}

void TDsPdxTable::EndDataUpdate() {
  if (!FHandle) DsCheck(RES_INVALIDHANDLE);
  DsCheck(PdxEndUpdate(FHandle.get()));
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDsPdxTable::CheckDatabaseAndTableName() const {
  if (FDatabase == nullptr) DatabaseError(SMissingDatabase, this);
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
}

IOpenParams TDsPdxTable::OpenParams() const {
  IOpenParams params{};
  params.CodePage = FCodePage;
  params.Env = FEnv;
  params.Durability = FDurability;
  params.UnicodeText = UnicodeText();
  return params;
}

void TDsPdxTable::OpenCursor(bool InfoQuery) {
  // A handle that is already there is taken as the open table, whatever mode it was opened in.
  // InitFieldDefs must therefore not leave its own behind.
  if (!FHandle) {
    CheckDatabaseAndTableName();
    FDatabase->Open();
    const IOpenParams params = OpenParams();
    DsCheck(PdxOpenTable(ResolvedFileName(), FReadOnly, FExclusive, &params, FHandle));
    if (!FHandle) throw ENoResultSet(SErrCreatingCursor);
  }
  TDataSet::OpenCursor(InfoQuery);
}

void TDsPdxTable::CloseCursor() {
  // The base class closes first, while the handle still exists, because FreeRecordBuffer needs it
  // to drop unposted blob values. The field pointers come from the handle's header and are cleared
  // before the handle goes.
  TDataSet::CloseCursor();
  FPdxFields.clear();
  if (FHandle) PdxCloseTable(FHandle);
}

void TDsPdxTable::InternalOpen() {
  TPdxHeader* header = FHandle->PdxHeader();
  FPdxFields.clear();
  // The list is 0-based and field numbers start at 1, so field n is found at n - 1 throughout.
  for (int i = 0; i < header->FldCount(); ++i) FPdxFields.push_back(header->PdxField(i));
  const int32_t record_size = PdxGetRecordSize(FHandle.get());
  FRecordSize = static_cast<uint16_t>(record_size);
  SetBookmarkSize(FHandle->BookmarkSize());
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  // The buffer holds the record, the calculated fields, the blob slots, the record info and the
  // bookmark, in that order. A 424-byte record without calculated fields but with two blobs and
  // 8-byte pointers puts the slots at 424, the info at 440 and a 12-byte bookmark at 446, 458
  // bytes in all.
  const int32_t blob_ofs = record_size + CalcFieldsSize();
  const int32_t info_ofs = blob_ofs + static_cast<int32_t>(sizeof(BlobSlot)) * BlobFieldCount();
  const int32_t bookmark_ofs = info_ofs + kRecInfoSize;
  const int32_t size = bookmark_ofs + BookmarkSize();
  // The offsets are stored in 16 bits. The total is the largest of these values, so one check
  // before the casts covers them all.
  if (size > 0xFFFF) DatabaseError("Record buffer too large", this);
  FBlobCacheOfs = static_cast<uint16_t>(blob_ofs);
  FRecInfoOfs = static_cast<uint16_t>(info_ofs);
  FBookmarkOfs = static_cast<uint16_t>(bookmark_ofs);
  FRecBufSize = static_cast<uint16_t>(size);
  // The filter in force from the first read on; a rejected one ends the
  // open.
  ApplyFilter(Filter(), FilterOptions(), Filtered());
}

void TDsPdxTable::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TDsPdxTable::InternalInitFieldDefs() {
  FieldDefs().Clear();
  TPdxHeader* header = FHandle->PdxHeader();
  for (int i = 0; i < header->FldCount(); ++i) {
    TDsCustomField* f = header->GetField(i);
    const std::string base = f->FldName();
    std::string name = base;
    // Field names must be unique among the definitions. A second "Note" becomes "Note_1" and a
    // third "Note_2"; a number already taken is passed over.
    for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n)
      name = FormatMessage("%s_%d", {base, std::to_string(n)});
    TFieldDef* d = FieldDefs().AddFieldDef();
    d->SetName(name);
    d->SetFieldNo(i + 1);
    const TFieldType type = f->FldType();
    d->SetDataType(type);
    switch (type) {
      case ftString:
      case ftBytes:
      case ftVarBytes:
      case ftBlob:
      case ftMemo:
      case ftGraphic:
      case ftFmtMemo:
      case ftParadoxOle:
        d->SetSize(f->FldSize());
        break;
      case ftBCD:
        // For BCD the size carries the number of decimals, not a byte length.
        d->SetSize(f->FldDec());
        d->SetPrecision(32);
        break;
      case ftUnknown:
        // Raw record bytes: the size of their value form.
        d->SetSize(f->FldSize());
        break;
      default:
        break;
    }
    // The engine fills these fields itself when a record is added, so they are marked as not to be
    // edited.
    if (type == ftAutoInc) d->SetAttributes(faReadonly);
  }
  FieldDefs().SetUpdated(true);
}

void TDsPdxTable::InitFieldDefs() {
  if (FHandle) {
    InternalInitFieldDefs();
    return;
  }
  CheckDatabaseAndTableName();
  // The table read for its definitions only: read-only, shared, in the
  // default code page (in UTF-8: the table's, for the names). A table that
  // cannot be opened leaves them as they were.
  IOpenParams params{};
  params.CodePage = UnicodeText() ? FCodePage : ascii_ANSI;
  params.UnicodeText = UnicodeText();
  params.Env = FEnv;
  // The table goes into FHandle itself because InternalInitFieldDefs reads the header from there.
  if (PdxOpenTable(ResolvedFileName(), true, false, &params, FHandle) != RES_OK) return;
  try {
    InternalInitFieldDefs();
  } catch (...) {
    // The handle must be closed on this path too: left in FHandle, the next OpenCursor would take
    // this shared read-only handle for the opened table.
    PdxCloseTable(FHandle);
    throw;
  }
  PdxCloseTable(FHandle);
}

// ---------------------------------------------------------------------------
// Buffers

TRecordBuffer TDsPdxTable::AllocRecordBuffer() { return new uint8_t[FRecBufSize](); }

void TDsPdxTable::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (Buffer == nullptr) return;
  // Values written into the buffer and never posted go with it.
  if (FHandle) PdxDropBlobs(FHandle.get(), Buffer);
  // The slots own their vectors, so these are deleted before the bytes that hold the pointers. A
  // slot never filled is null from the zeroed allocation, and deleting null does nothing.
  for (int i = 0; i < BlobFieldCount(); ++i) {
    BlobSlot slot;
    std::memcpy(&slot, Buffer + FBlobCacheOfs + i * static_cast<int>(sizeof slot), sizeof slot);
    delete slot;
  }
  delete[] Buffer;
  Buffer = nullptr;
}

void TDsPdxTable::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + FBookmarkOfs, kBookmarkSize);
}

void TDsPdxTable::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkOfs, Data, kBookmarkSize);
}

TBookmarkFlag TDsPdxTable::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FRecInfoOfs + 5]);
}

void TDsPdxTable::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FRecInfoOfs + 5] = Value;
}

// ---------------------------------------------------------------------------
// Reading and positioning

TGetResult TDsPdxTable::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  IRecProps props;
  DsResult res;
  switch (GetMode) {
    case gmNext: res = PdxGetNextRecord(FHandle.get(), Buffer, &props); break;
    case gmPrior: res = PdxGetPriorRecord(FHandle.get(), Buffer, &props); break;
    // Any other mode reads the record the handle stands on, without moving it.
    default: res = PdxGetRecord(FHandle.get(), Buffer, &props); break;
  }
  switch (res) {
    case RES_OK: {
      // The buffer holds another record now: values cached for the one it
      // held before are not this record's.
      ClearBlobCache(Buffer);
      SetInfo(Buffer, props.RecNum, props.RecStatus, bfCurrent);
      // Runs after the cache is cleared and the info is set, since a calculation may read this
      // buffer's blob fields or its record number.
      GetCalcFields(Buffer);
      // Taken while the handle still stands on the record just read; InternalSetToRecord later
      // uses it to return there.
      DsCheck(PdxGetBookmark(FHandle.get(), Buffer + FBookmarkOfs));
      return grOK;
    }
    case RES_BOF: return grBOF;
    case RES_EOF: return grEOF;
    default:
      if (DoCheck) DsCheck(res);
      return grError;
  }
}

void TDsPdxTable::InternalFirst() { DsCheck(PdxSetToBegin(FHandle.get())); }

void TDsPdxTable::InternalLast() { DsCheck(PdxSetToEnd(FHandle.get())); }

void TDsPdxTable::InternalGotoBookmark(const void* Bookmark) {
  DsCheck(PdxSetToBookmark(FHandle.get(), Bookmark));
}

void TDsPdxTable::InternalSetToRecord(TRecordBuffer Buffer) {
  InternalGotoBookmark(Buffer + FBookmarkOfs);
}

int TDsPdxTable::GetRecordCount() {
  CheckActive();
  int32_t count = 0;
  // A count the engine cannot give is reported as -1 and not raised.
  if (PdxGetRecordCount(FHandle.get(), count) != RES_OK) return -1;
  return count;
}

int TDsPdxTable::GetRecNo() {
  CheckActive();
  // While fields are being calculated, the record in question is the one in CalcBuffer, which need
  // not be the active one.
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr || BufferRecordCount() == 0) return -1;
  return InfoRecNo(b);
}

void TDsPdxTable::SetRecNoValue(int Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  // A number the engine refuses ends the move here, with the buffers left as they were.
  if (PdxSetToRecNo(FHandle.get(), Value) != RES_OK) return;
  Resync(rmCenter);
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Field values

bool TDsPdxTable::GetFieldData(int FieldNo, void* Buffer) {
  TRecordBuffer b = CurrentBuffer();
  if (b == nullptr) return false;
  // Read by the engine's field itself, from the list taken at open.
  if (FieldNo < 1 || static_cast<size_t>(FieldNo) > FPdxFields.size()) DsRaise(RES_FIELDNOTFOUND);
  TPdxField* field = FPdxFields[static_cast<size_t>(FieldNo - 1)];
  // A memo or BLOB value written but not yet posted: its length decides.
  if (PdxIsBlobType(field->FldType()) && FHandle->BlobHandle() != nullptr &&
      FHandle->BlobHandle()->HasPending(b)) {
    int32_t size = 0;
    // An unposted value of length 0 means null. If the size cannot be had, the field's own read
    // below decides.
    if (PdxGetBlobSize(FHandle.get(), b, FieldNo, size) == RES_OK) return size > 0;
  }
  bool blank = true;
  field->GetData(b, Buffer, &blank);
  return !blank;
}

bool TDsPdxTable::GetFieldAnsiText(TField* Field, platform::AnsiStringView& Text) {
  const int no = Field->FieldNo();
  // Calculated fields have no engine field behind them, so they give false here, as does a number
  // past the list.
  if (no < 1 || static_cast<size_t>(no) > FPdxFields.size()) return false;
  TRecordBuffer b = CurrentBuffer();
  // Under UnicodeText the stored bytes are not ANSI text.
  return !UnicodeText() && b != nullptr &&
         FPdxFields[static_cast<size_t>(no - 1)]->TextInPlace(b, &Text);
}

void TDsPdxTable::AppendTextAsUtf8(const TField* Field, const char* Text, size_t Len,
                                   std::string& Out) const {
  if (!UnicodeText()) {
    TDataSet::AppendTextAsUtf8(Field, Text, Len, Out);
    return;
  }
  if (Field->DataType() != ftString) {
    // Memo text is already UTF-8 in this mode and is copied as it stands, up to the first zero or
    // Len, whichever comes first.
    Out.append(Text, strnlen(Text, Len));
    return;
  }
  // String fields keep the table's own bytes even in this mode, so they are converted from
  // FCodePage here.
  TTextCodec::ForMember(FCodePage).AppendUtf8(std::string_view(Text, strnlen(Text, Len)), &Out);
}

bool TDsPdxTable::TextFromUtf8(const TField* Field, const std::string& Utf8, size_t MaxLen,
                               std::string& Out, bool* InvalidUtf8) const {
  if (!UnicodeText()) return TDataSet::TextFromUtf8(Field, Utf8, MaxLen, Out, InvalidUtf8);
  *InvalidUtf8 = false;
  if (Field->DataType() != ftString) {
    // Memo text: the handle takes UTF-8.
    Out = Utf8;
    return true;
  }
  const TTextCodec& codec = TTextCodec::ForMember(FCodePage);
  char32_t missing = 0;
  if (!codec.FromUtf8(Utf8, &Out, &missing)) {
    *InvalidUtf8 = missing == 0xFFFD;
    return false;
  }
  // The text is cut to the length CharBoundary gives for MaxLen, not blindly to MaxLen, as some
  // code pages use more than one byte for a character.
  Out.resize(codec.CharBoundary(Out, MaxLen));
  return true;
}

bool TDsPdxTable::GetFieldData(TField* Field, void* Buffer) {
  // A table field: this table's own read, without a second virtual call.
  if (Field->FieldNo() >= 1) return TDsPdxTable::GetFieldData(Field->FieldNo(), Buffer);
  TRecordBuffer b = CurrentBuffer();
  if (b == nullptr) return false;
  switch (State()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead:
      // Calculated values lie directly behind the record: with a 424-byte record they start at
      // byte 424 of the buffer.
      return ReadCalcField(b + FRecordSize, Field, Buffer);
    default:
      return false;
  }
}

void TDsPdxTable::SetFieldData(TField* Field, const void* Buffer) {
  TRecordBuffer b = CurrentBuffer();
  if (b == nullptr) return;
  if (Field->IsBlob()) {
    // A memo or BLOB value is written through a blob stream; a field set
    // to null is cut to nothing, stored when the record is posted.
    if (Buffer != nullptr) DsCheck(RES_READONLYFLD);
    if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
    // Cutting at 0 leaves a pending value of length 0, which GetFieldData reports as null before
    // the record is posted.
    DsCheck(PdxTruncateBlob(FHandle.get(), b, Field->FieldNo(), 0));
    // Without this a read stream would find the old value in the slot and serve it for a field
    // that is now null.
    SetBlobCache(b, Field, {});
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
    return;
  }
  if (Field->FieldNo() >= 1) {
    // Validation comes before the write, so a value it rejects with an exception never reaches the
    // buffer.
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc) {
      if (UnicodeText() && Field->DataType() == ftString) {
        // The value form holds the table's own bytes, as the record does
        // (the handle's access functions would take UTF-8).
        if (static_cast<size_t>(Field->FieldNo()) > FPdxFields.size()) DsRaise(RES_FIELDNOTFOUND);
        FPdxFields[static_cast<size_t>(Field->FieldNo() - 1)]->SetData(Buffer, b);
      } else {
        DsCheck(PdxPutField(FHandle.get(), Field->FieldNo(), b, Buffer));
      }
    }
  } else {
    WriteCalcField(b + FRecordSize, Field, Buffer);
  }
  // Values set while calculating, filtering or in the new-value state send no field-change event.
  const TDataSetState st = State();
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

bool TDsPdxTable::GetCurrentRecord(void* Buffer) {
  // An inserted record that is not yet posted is not flagged bfCurrent: the table holds nothing to
  // read for it, and the result is false.
  if (!FHandle || ActiveRecord() >= BufferRecordCount() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
    return false;
  // The handle may have been moved elsewhere, as BookmarkValid does, so it is put back on the
  // active record before the read.
  UpdateCursorPos();
  return PdxGetRecord(FHandle.get(), Buffer, nullptr) == RES_OK;
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TDsPdxTable::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.size() != static_cast<size_t>(kBookmarkSize)) return false;
  const bool valid = PdxSetToBookmark(FHandle.get(), Bookmark.data()) == RES_OK;
  // The handle left the active record: the next operation puts it back.
  CursorPosChanged();
  return valid;
}

int TDsPdxTable::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  const bool ok1 = Bookmark1.size() >= static_cast<size_t>(kBookmarkSize);
  const bool ok2 = Bookmark2.size() >= static_cast<size_t>(kBookmarkSize);
  // Bookmarks that are too short sort before usable ones, and two short ones count as equal.
  if (!ok1 || !ok2) return ok1 == ok2 ? 0 : (ok1 ? 1 : -1);
  // The order is that of the record numbers alone: 5 against 9 gives -1.
  const int32_t r1 = BookmarkRecNo(Bookmark1), r2 = BookmarkRecNo(Bookmark2);
  return r1 > r2 ? 1 : r1 < r2 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Editing

void TDsPdxTable::InternalInitRecord(TRecordBuffer Buffer) {
  DsCheck(PdxInitRecord(FHandle.get(), Buffer));
}

void TDsPdxTable::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  ClearBlobCache(Buffer);
  // The record has no number until it is posted, hence -1.
  SetInfo(Buffer, -1, rsInserted, bfInserted);
}

void TDsPdxTable::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TDsPdxTable::InternalPost() {
  TRecordBuffer b = ActiveBuffer();
  if (State() == dsEdit) {
    // A changed record is written through the handle and needs no repositioning; the code below is
    // for new records only.
    DsCheck(PdxModifyRecord(FHandle.get(), b));
    return;
  }
  DsCheck(PdxAppendRecord(FHandle.get(), b));
  // An appended record becomes the handle's record (its block is the one
  // the append left cached), so that the dataset reads it back; an
  // inserted one leaves the handle where it was inserted.
  if (GetBookmarkFlag(b) == bfEOF && !FHandle->IsKeyed()) {
    int32_t count = 0;
    // The appended record is the last one, so its number equals the new count: adding to 500
    // records moves the handle to 501. Keyed tables are left out because their records are ordered
    // by key, and the new one may lie anywhere.
    if (PdxGetRecordCount(FHandle.get(), count) == RES_OK) PdxSetToRecNo(FHandle.get(), count);
  }
}

void TDsPdxTable::InternalCancel() {
  // Memo and BLOB values written in the edit are not stored.
  TRecordBuffer b = ActiveBuffer();
  if (FHandle && b != nullptr) {
    // Both stores have to go. The engine holds the unposted values, and a read stream may have
    // cached one of them in a slot, where it would outlive the cancelled edit.
    PdxDropBlobs(FHandle.get(), b);
    ClearBlobCache(b);
  }
}

void TDsPdxTable::InternalDelete() { DsCheck(PdxDeleteRecord(FHandle.get())); }

void TDsPdxTable::InternalAddRecord(const void* Buffer, bool Append) {
  // The engine fills the auto-increment fields of the image it is given.
  void* image = const_cast<void*>(Buffer);
  // The caller's buffer may come back changed despite the const in the signature, and a failure is
  // raised through DsCheck.
  DsCheck(Append ? PdxAppendRecord(FHandle.get(), image) : PdxInsertRecord(FHandle.get(), image));
}

}  // namespace ds
