// TDataSet: the abstract dataset. A cursor over the records of some table,
// with a window of record buffers around the active record, states for
// browsing and editing, field components, bookmarks and events. A concrete
// dataset fills the hooks (the protected virtuals below); the framework does
// the rest.
//
// --- The cursor and its buffers -------------------------------------------
//
// While open the dataset keeps BufferCount() + 1 record buffers, allocated
// once through AllocRecordBuffer:
//   FBuffers[0 .. FRecordCount-1]  the window: records read from the table
//                                  in table order (FRecordCount <= BufferCount)
//   FBuffers[FRecordCount]         the spare: the next fetch lands here first
//   FCalcBuffer                    the buffer calculated fields are read from
//                                  in dsCalcFields
// FActiveRecord is the index of the active record in the window (0 when
// the window is empty). FCurrentRecord is the index of the buffer the
// table's cursor (the "handle") stands on, or -1 when unknown: before the
// next hook that works at the handle's position, UpdateCursorPos puts the
// handle back on the active buffer (InternalSetToRecord for a current or
// inserted buffer, InternalFirst / InternalLast for a BOF / EOF buffer).
//
// Invariants while open (outside a running operation):
//   0 <= FRecordCount <= FBufferCount;
//   FRecordCount == 0  implies  FActiveRecord == 0;
//   FRecordCount > 0   implies  0 <= FActiveRecord < FRecordCount;
//   FCurrentRecord is -1 or a window index whose record the handle is on.
//
// Bof and Eof are flags, not positions. After First, Bof is true and the
// first record is active; Next on the last record leaves it active and sets
// Eof, so "First; while (!Eof) { ...; Next; }" visits each record once. Last
// sets Eof; Prior on the first record sets Bof. A move that reaches a record
// clears both. An empty dataset has both set and IsEmpty true.
//
// Each move (First, Last, Next, Prior, MoveBy, GotoBookmark) first settles a
// pending edit (CheckBrowseMode), then runs BeforeScroll, moves, and runs
// AfterScroll. A fetch that fails with an error (grError with the error
// raised) leaves the window as it was before that fetch. Resync rebuilds the
// window around the handle's position: rmExact requires the handle's record
// to be readable ("Record not found" otherwise); without it the nearest
// record is taken, and an empty result empties the window; rmCenter puts the
// record in the middle of the window, otherwise at the active index it had.
//
// --- States and editing ---------------------------------------------------
//
// dsInactive (closed) -> Open -> dsBrowse. Edit -> dsEdit; Insert / Append
// -> dsInsert; Post writes (InternalPost, with the handle on the active
// record; for an appended record, flagged bfEOF, wherever it stands, and
// InternalPost leaves it on the new record) and returns to dsBrowse; Cancel
// returns to dsBrowse writing nothing. Both Post and Cancel re-read the
// window (Resync) afterwards. A hook that fails inside Post, Edit or Delete
// goes to the error event (OnPostError, ...): daFail (default) lets the
// error propagate and leaves the state unchanged; daAbort ends the
// operation with EAbort; daRetry runs the hook again.
//
// The edited record lives in the active buffer. Insert opens a new buffer
// before the active one, carrying the active record's bookmark; Append
// empties the window, positions at the end and opens a new buffer after the
// last record (its flag bfEOF).
//
// Fields: without persistent fields, opening creates one field component per
// definition (owned by the dataset) and closing destroys them; persistent
// fields (SetDataSet before opening) are bound to the definitions by name,
// type and size, or the open fails with "Field '%s' not found", "Type
// mismatch for field '%s', expecting: %s actual: %s" or "Size mismatch for
// field '%s', expecting: %d actual: %d", naming the dataset. Calculated and
// lookup fields live in the calculated-fields area of each buffer (one flag
// byte and DataSize bytes each, at Offset); they are computed after every
// fetch (GetCalcFields) and when a data field changes.
//
// Events are std::function properties: notify events take the dataset;
// error events take the dataset, the error and the action to choose.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_common.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/stream.h"
#include "platform/db_types.h"
#include "platform/variant.h"

namespace platform {

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
using TDataSetErrorEvent = std::function<void(TDataSet*, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet*, bool&)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  // Closes the dataset, frees its default fields and detaches persistent
  // ones. Derived destructors close first (their hooks are gone by here).
  ~TDataSet() override;

  // --- opening and closing
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  // While the component is loading, the value is kept and applied by
  // Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  // "Cannot perform this operation on a closed dataset" unless active.
  void CheckActive() const;
  // Closes an open dataset that is being designed or updated; otherwise
  // raises "Cannot perform this operation on an open dataset" when open.
  void CheckInactive();

  // --- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by Distance records; the number of records actually moved.
  int MoveBy(int Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FRecordCount == 0; }
  // Re-reads the window around the handle's position (TResyncMode bits).
  void Resync(uint8_t Mode);
  // Re-reads the records from the table, keeping the active one.
  void Refresh();
  int RecNo();
  void SetRecNo(int Value) { SetRecNoValue(Value); }
  int RecordCount();
  int BufferCount() const { return FBufferCount; }
  // Asks for a window of Value buffers (at least 1); the window is refilled
  // around the active record when open.
  void SetBufferCount(int Value);
  // Read-ahead size in records, a hint to the dataset (0 is off); a dataset
  // may swallow errors of whole-value reads while it is not 0.
  int BlockReadSize() const { return FBlockReadSize; }
  void SetBlockReadSize(int Value);

  // --- bookmarks
  // The active record's bookmark; empty when there is none (no record, or a
  // record not read from the table).
  TBookmark GetBookmark();
  // An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& Bookmark);
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // -1, 0 or 1. The base compares the bytes; empty bookmarks compare equal
  // to each other and before any other.
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // --- searching
  bool FindFirst() { return FFound = FindRecord(true, true); }
  bool FindLast() { return FFound = FindRecord(true, false); }
  bool FindNext() { return FFound = FindRecord(false, true); }
  bool FindPrior() { return FFound = FindRecord(false, false); }
  bool Found() const { return FFound; }
  // The base finds nothing (False / Null).
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                      TLocateOptions Options);
  virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields);

  // --- filter settings (stored here; a dataset that filters overrides the
  // setters and calls the base to store)
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilter(const std::string& Value) { FFilterText = Value; }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }

  // --- editing
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Adds a complete record; each value in field order (Empty skips the
  // field, Null clears it), through InternalAddRecord.
  void AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }
  void InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }
  // Makes every field of the edited record blank.
  void ClearFields();
  // Settles a pending edit: posts a modified record, cancels an unmodified
  // one; leaves dsSetKey.
  void CheckBrowseMode();
  bool CanModify() { return GetCanModify(); }
  bool Modified() const { return FModified; }
  // Sends deUpdateRecord (the fields' pending values are in the buffer).
  void UpdateRecord();

  // --- fields
  TFields& Fields() { return FFields; }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TField* FieldByName(const std::string& FieldName) { return FFields.FieldByName(FieldName); }
  TField* FindField(const std::string& FieldName) { return FFields.FindField(FieldName); }
  // Whether the open dataset's fields were created from the definitions.
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  // The value form of a field in the buffer the state selects; false when
  // null or when there is no such buffer. The base gives false.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  virtual bool GetFieldData(int FieldNo, void* Buffer);
  // A text field's ANSI text in the buffer the state selects, shown in
  // place without a copy: the field's stored bytes, the text ending at the
  // first zero byte among them; empty for no such buffer. False when the
  // dataset cannot show it so (the base; a field that is not text; text
  // stored in another code page): the field then reads through
  // GetFieldData. Text stays valid until the buffer changes.
  virtual bool GetFieldAnsiText(TField* Field, AnsiStringView& Text);
  // Text in a code page of the dataset's own. While NativeText() is true
  // the value forms of text fields (string, memo, formatted memo) are not
  // ANSI text: the fields convert them to and from UTF-8 through the two
  // hooks below rather than themselves, and GetFieldAnsiText is not asked.
  // Off by default; a dataset turns it on while it is closed.
  bool NativeText() const { return FNativeText; }
  // Appends the UTF-8 form of a text field's value-form bytes (Len bytes,
  // ending at the first zero byte among them). The base converts ANSI.
  virtual void AppendTextAsUtf8(const TField* Field, const char* Text, size_t Len,
                                std::string& Out) const;
  // The value-form bytes of UTF-8 text, at most MaxLen of them (a longer
  // text is cut, between two characters). False when the text is not UTF-8
  // (*InvalidUtf8 set) or holds a character the code page lacks. The base
  // converts to ANSI.
  virtual bool TextFromUtf8(const TField* Field, const std::string& Utf8, size_t MaxLen,
                            std::string& Out, bool* InvalidUtf8) const;
  // Stores a field value into the buffer the state selects (a null Buffer
  // makes it null). TField::SetData has checked state and read-only.
  virtual void SetFieldData(TField* Field, const void* Buffer);
  // A stream over a BLOB field's value; the caller owns it. The base has
  // none (null).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The whole value of a BLOB field into Buffer; its size. The base reads
  // through CreateBlobStream.
  virtual int32_t GetBlobFieldData(int FieldNo, std::vector<uint8_t>& Buffer);
  // The record image of the active record, when it is one read from the
  // table. The base: false.
  virtual bool GetCurrentRecord(void* Buffer);
  virtual bool IsSequenced() { return true; }
  // Distributes a data event (the base keeps Modified, recomputes
  // calculated fields and runs field OnChange).
  virtual void DataEvent(TDataEvent Event, intptr_t Info);

  // --- events
  void SetBeforeOpen(TDataSetNotifyEvent E) { FBeforeOpen = std::move(E); }
  void SetAfterOpen(TDataSetNotifyEvent E) { FAfterOpen = std::move(E); }
  void SetBeforeClose(TDataSetNotifyEvent E) { FBeforeClose = std::move(E); }
  void SetAfterClose(TDataSetNotifyEvent E) { FAfterClose = std::move(E); }
  void SetBeforeInsert(TDataSetNotifyEvent E) { FBeforeInsert = std::move(E); }
  void SetAfterInsert(TDataSetNotifyEvent E) { FAfterInsert = std::move(E); }
  void SetBeforeEdit(TDataSetNotifyEvent E) { FBeforeEdit = std::move(E); }
  void SetAfterEdit(TDataSetNotifyEvent E) { FAfterEdit = std::move(E); }
  void SetBeforePost(TDataSetNotifyEvent E) { FBeforePost = std::move(E); }
  void SetAfterPost(TDataSetNotifyEvent E) { FAfterPost = std::move(E); }
  void SetBeforeCancel(TDataSetNotifyEvent E) { FBeforeCancel = std::move(E); }
  void SetAfterCancel(TDataSetNotifyEvent E) { FAfterCancel = std::move(E); }
  void SetBeforeDelete(TDataSetNotifyEvent E) { FBeforeDelete = std::move(E); }
  void SetAfterDelete(TDataSetNotifyEvent E) { FAfterDelete = std::move(E); }
  void SetBeforeScroll(TDataSetNotifyEvent E) { FBeforeScroll = std::move(E); }
  void SetAfterScroll(TDataSetNotifyEvent E) { FAfterScroll = std::move(E); }
  void SetBeforeRefresh(TDataSetNotifyEvent E) { FBeforeRefresh = std::move(E); }
  void SetAfterRefresh(TDataSetNotifyEvent E) { FAfterRefresh = std::move(E); }
  void SetOnCalcFields(TDataSetNotifyEvent E) { FOnCalcFields = std::move(E); }
  void SetOnNewRecord(TDataSetNotifyEvent E) { FOnNewRecord = std::move(E); }
  void SetOnPostError(TDataSetErrorEvent E) { FOnPostError = std::move(E); }
  void SetOnEditError(TDataSetErrorEvent E) { FOnEditError = std::move(E); }
  void SetOnDeleteError(TDataSetErrorEvent E) { FOnDeleteError = std::move(E); }
  void SetOnFilterRecord(TFilterRecordEvent E) { FOnFilterRecord = std::move(E); }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }

 protected:
  // Sets NativeText (while closed).
  void SetNativeText(bool Value) { FNativeText = Value; }

  // ===== Hooks a concrete dataset fills =====
  // Buffers.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual int GetRecordSize() = 0;
  // Reads the record GetMode names into Buffer. grBOF / grEOF at the ends;
  // grError for a failure, raised as well when DoCheck is true.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // Positioning of the handle.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  // Opening and closing: OpenCursor obtains the handle and then calls the
  // base, which runs InternalOpen; CloseCursor calls the base (which runs
  // InternalClose and frees the buffers) and then releases the handle.
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // The definitions refreshed (FieldDefs().Update()); the base opens the
  // cursor for information when closed.
  virtual void InitFieldDefs();
  virtual void InternalHandleException();
  // Editing.
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;  // blank record
  // Prepares a buffer for a new record: InternalInitRecord, ClearCalcFields,
  // flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer Buffer);
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(const void* Buffer, bool Append) = 0;
  virtual void InternalRefresh() {}
  // Releases a BLOB value of the active record (base: nothing).
  virtual void CloseBlob(TField* Field) { (void)Field; }
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int Value) { (void)Value; }
  // The find hook (base: not found).
  virtual bool FindRecord(bool Restart, bool GoForward);

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  // ===== Services for the hooks =====
  TRecordBuffer ActiveBuffer() const {
    return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)];
  }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer Buffer(int Index) const { return FBuffers[static_cast<size_t>(Index)]; }
  int ActiveRecord() const { return FActiveRecord; }
  // Number of window buffers holding records.
  int BufferRecordCount() const { return FRecordCount; }
  int CurrentRecord() const { return FCurrentRecord; }
  // The handle no longer stands on any buffer.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Puts the handle on the active record when it is not there.
  void UpdateCursorPos();
  int BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  int BlobFieldCount() const { return FBlobFieldCount; }
  // Computes the calculated and lookup fields of Buffer (in dsCalcFields).
  void GetCalcFields(TRecordBuffer Buffer);
  // Creates the default fields from the definitions.
  void CreateFields();
  // Binds (or unbinds) the field components to the definitions and lays
  // out the calculated-fields area.
  void BindFields(bool Binding);
  void DestroyFields();
  void SetState(TDataSetState Value);
  // Switches to a state for a moment (calculations); RestoreState goes back
  // without a state event.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  // Empties the window (Bof and Eof set).
  void ClearBuffers();
  void DoBeforeScroll() { Fire(FBeforeScroll); }
  void DoAfterScroll() { Fire(FAfterScroll); }
  // The entry of a calculated field in a calculated-fields area (flag byte
  // then value): read (false when the flag is 0) and written.
  bool ReadCalcField(const uint8_t* Area, TField* Field, void* Buffer) const;
  void WriteCalcField(uint8_t* Area, TField* Field, const void* Buffer) const;
  // The common part of an open: the dataset's InternalOpen (or the base's
  // DoInternalOpen).
  void DoInternalOpen();

 private:
  friend class TField;
  friend class TFieldDefs;

  void Fire(const TDataSetNotifyEvent& Event) {
    if (Event) Event(this);
  }
  void OpenCursorComplete();
  void SetBufListSize(int Value);
  void FreeBuffers();
  // Moves the buffer at From to To, shifting those between.
  void MoveBuffer(int From, int To);
  void SetCurrentRecord(int Index);
  void ActivateBuffers();
  // Reads the record after (gmNext) or before (gmPrior) the window into the
  // spare buffer, the cursor first set on the window's record at that end;
  // false when there is none, the cursor's place then unknown.
  bool ReadIntoSpare(TGetMode Mode);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  // First (AtFirst) or Last: the window refilled from that end, Bof or Eof
  // set, even when reading fails.
  void MoveToEnd(bool AtFirst);
  void CheckRequiredFields();
  void CheckCanModify();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  void CalculateFields(TRecordBuffer Buffer);
  void AddRecord(const std::vector<Variant>& Values, bool Append);
  void DoClose();

  TDataSetState FState = dsInactive;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FStreamedActive = false;
  bool FDefaultFields = false;
  bool FNativeText = false;
  bool FAutoCalcFields = true;
  bool FInternalOpenComplete = false;
  std::vector<TRecordBuffer> FBuffers;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBufferCount = 1;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  int FBlobFieldCount = 0;
  int FBlockReadSize = 0;
  bool FHasCalcFields = false;
  TFields FFields;
  TFieldDefs FFieldDefs;
  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;

  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert,
      FAfterInsert, FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel,
      FBeforeDelete, FAfterDelete, FBeforeScroll, FAfterScroll, FBeforeRefresh, FAfterRefresh,
      FOnCalcFields, FOnNewRecord;
  TDataSetErrorEvent FOnPostError, FOnEditError, FOnDeleteError;
  TFilterRecordEvent FOnFilterRecord;
};

}  // namespace platform
