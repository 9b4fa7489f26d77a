// TDsPdxTable: one Paradox table as a dataset of the framework. While open
// it owns one table handle (TPdxHandle) and reaches the table only through
// the table access functions (DsPdxApi.h); every engine failure it checks is
// raised through DsCheck as a database error carrying the engine's message.
//
// Record buffer (FRecBufSize bytes, zero-filled when allocated):
//   [0, FRecordSize)            the record image, as stored in the table
//   [FRecordSize, FBlobCacheOfs) the calculated-fields area (flag byte and
//                               value per calculated or lookup field)
//   [FBlobCacheOfs, FRecInfoOfs) one blob-cache slot per BLOB field (a
//                               pointer to the value once read whole; null
//                               for none)
//   [FRecInfoOfs, +6)           record number (int32), record status
//                               (DsRecStatus), bookmark flag (TBookmarkFlag)
//   [FBookmarkOfs, +12)         the handle's bookmark of the record
//
// Field values are read from the buffer the state selects: the active
// buffer in dsBrowse (when the dataset holds a record), dsEdit and
// dsInsert; the calculation buffer in dsCalcFields; none otherwise.
//
// Editing: Post rewrites an edited record in place (PdxModifyRecord) and
// adds a new one, inserted or appended, at the end of the table
// (PdxAppendRecord, auto-increment fields filled). A failed Post raises the
// engine's message and leaves the dataset in its editing state; Cancel
// writes nothing. Between BeginDataUpdate and EndDataUpdate appends leave
// the header write to EndDataUpdate.
//
// Filtering and searching (DsPdxTableSearch.cpp): the filter settings are
// handed to the handle, which skips the records its expression rejects in
// every read; Locate scans with the handle's own locate. BLOB values
// (DsBlobStream.h) are read through TBlobStream and kept whole in the
// buffer's blob cache once read in order; they cannot be written. Table
// maintenance (DsPdxTableMaint.cpp): CreateTable, EmptyTable, DeleteTable,
// PackTable.

#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DsDatabase.h"
#include "engine/core/DsCP.h"
#include "engine/paradox/DsPdxApi.h"
#include "platform/db/db.h"
#include "platform/env.h"

namespace ds {

// Opening succeeded but left no table handle.
class ENoResultSet : public platform::EDatabaseError {
 public:
  using platform::EDatabaseError::EDatabaseError;
};

class TBlobStream;

class TDsPdxTable : public platform::TDataSet {
 public:
  explicit TDsPdxTable(platform::TComponent* AOwner);
  ~TDsPdxTable() override;

  // --- settings (Database, TableName, Exclusive and ReadOnly only while
  // closed: "Cannot perform this operation on an open dataset")
  TDsDatabase* Database() const { return FDatabase; }
  void SetDatabase(TDsDatabase* Value);
  // UTF-8; its extension is replaced by ".db" when the file is opened.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  // A connection with Exclusive (ReadOnly) set makes the table's true too.
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The code page of the table's text; changed while open it applies to
  // values read afterwards.
  CP_TYPE CodePage() const { return FCodePage; }
  void SetCodePage(CP_TYPE Value);
  // Whether the text of the table's fields (string and memo values, field
  // names) is given and taken in UTF-8 converted losslessly from and to the
  // table's code page (that of the CodePage member, as DsCPUnicode.h maps
  // it), rather than through the program's ANSI code page, Windows-1251
  // (false, the default). A string field's Size stays the table's byte
  // count: a value is cut to that many bytes of the code page. A character
  // the code page lacks raises on write and changes nothing. Set while
  // closed ("Cannot perform this operation on an open dataset"). Filters,
  // Locate and Lookup take UTF-8 too; those that ignore case fold it as
  // ANSI text does, right for ASCII letters only.
  bool UnicodeText() const { return NativeText(); }
  void SetUnicodeText(bool Value);
  bool AutoCodePage() const { return FAutoCodePage; }
  void SetAutoCodePage(bool Value) { FAutoCodePage = Value; }
  // Paradox level for creation: 3, 4, 5 or 7; any other value stores 4.
  uint16_t TableLevel() const { return FTableLevel; }
  void SetTableLevel(uint16_t Value);
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  // For creation: the number of key fields, the first ones of the table (0,
  // the default, makes a table without a key). A keyed table keeps its
  // records in key order and refuses a key twice.
  int KeyFieldCount() const { return FKeyFieldCount; }
  void SetKeyFieldCount(int Value) { FKeyFieldCount = Value; }
  // Whether each change of the table (each Post, or everything between
  // BeginDataUpdate and EndDataUpdate) is synced to the disk when it ends:
  // dsFull (the default) survives a power loss, dsOff only the program
  // dying. Either way a change is kept or rolled back whole.
  DsDurability Durability() const { return FDurability; }
  void SetDurability(DsDurability Value);
  bool CacheBlobs() const { return FCacheBlobs; }
  void SetCacheBlobs(bool Value) { FCacheBlobs = Value; }
  // The file layer the table's handle uses (null: platform::Env::Default());
  // for fault-injection tests.
  void SetEnv(platform::Env* Value) { FEnv = Value; }
  platform::Env* Env() const { return FEnv; }

  // The data file: the connection's folder (with a path delimiter) and
  // TableName with its extension replaced by ".db".
  std::string FileName() const;
  // The connection's handle as it was when Database was set (not owned).
  TDsDbHandle* DbHandle() const { return FDbHandle; }
  // The open table; null while closed.
  TPdxHandle* Handle() const { return FHandle.get(); }

  // --- bulk update: header writes of appends wait for EndDataUpdate.
  // "Invalid handle" while closed.
  void BeginDataUpdate();
  void EndDataUpdate();

  // --- the dataset contract
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  bool GetFieldAnsiText(platform::TField* Field, platform::AnsiStringView& Text) override;
  // Text under UnicodeText: string values in the table's code page, memo
  // values already UTF-8 (the handle's).
  void AppendTextAsUtf8(const platform::TField* Field, const char* Text, size_t Len,
                        std::string& Out) const override;
  bool TextFromUtf8(const platform::TField* Field, const std::string& Utf8, size_t MaxLen,
                    std::string& Out, bool* InvalidUtf8) const override;
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  bool GetCurrentRecord(void* Buffer) override;
  // True when the handle can stand on the bookmark's position (a bookmark of
  // this table whose block still loads); false while closed or for a
  // bookmark of another size.
  bool BookmarkValid(const platform::TBookmark& Bookmark) override;
  // By record number; an empty bookmark sorts first.
  int CompareBookmarks(const platform::TBookmark& Bookmark1,
                       const platform::TBookmark& Bookmark2) override;
  bool IsSequenced() override { return true; }

  // --- filtering and searching
  // While open a change settles a pending edit, is handed to the handle
  // and moves to the first record; the same value again does nothing. A
  // rejected expression ("Invalid filter expression.") leaves the property
  // and the handle's filter as they were, and the dataset where it was.
  void SetFilter(const std::string& Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(platform::TFilterOptions Value) override;
  // KeyFields: names separated by ";"; KeyValues: one value, or an array of
  // values in the same order. A pending edit is settled first (posted when
  // modified); BeforeScroll always; AfterScroll and the found record current
  // only when found, otherwise the record and the handle's position stay.
  bool Locate(const std::string& KeyFields, const platform::Variant& KeyValues,
              platform::TLocateOptions Options) override;
  // Locate without options; the value of the one result field, or an array
  // of the values of several (names separated by ";"); Null when not found.
  platform::Variant Lookup(const std::string& KeyFields, const platform::Variant& KeyValues,
                           const std::string& ResultFields) override;

  // --- BLOB values (read only: writing raises "Field is read only")
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) override;
  // The whole value into Buffer (grown to a quarter more than the size when
  // too small); its size, 0 for none. Errors are raised only while
  // BlockReadSize is 0.
  int32_t GetBlobFieldData(int FieldNo, std::vector<uint8_t>& Buffer) override;

  // --- table maintenance
  // Creates FileName (replacing a file of that name) from FieldDefs, or
  // from the persistent fields when there are no definitions, with
  // TableLevel, CodePage and BlockSize; types the format cannot create
  // (memo, BLOB) are left out. The dataset must be closed.
  void CreateTable();
  // Removes every record of the open table (opened exclusively, not
  // read-only); nothing when closed.
  void EmptyTable();
  // Removes the table's files through the connection handle captured when
  // Database was set ("Invalid handle" without one). The dataset must be
  // closed.
  void DeleteTable();
  // Changes nothing; "Invalid handle" while closed, "Table is busy" unless
  // the table was opened exclusively.
  void PackTable();

  void DataEvent(platform::TDataEvent Event, intptr_t Info) override {
    platform::TDataSet::DataEvent(Event, Info);
  }

 protected:
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& Buffer) override;
  void GetBookmarkData(platform::TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(platform::TRecordBuffer Buffer, const void* Data) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer Buffer, platform::TBookmarkFlag Value) override;
  int GetRecordSize() override { return FRecordSize; }
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode GetMode,
                                 bool DoCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(platform::TRecordBuffer Buffer) override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InitFieldDefs() override;
  void InternalHandleException() override {}
  void InternalInitRecord(platform::TRecordBuffer Buffer) override;
  void InitRecord(platform::TRecordBuffer Buffer) override;
  void ClearCalcFields(platform::TRecordBuffer Buffer) override;
  void InternalInsert() override { CursorPosChanged(); }
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(const void* Buffer, bool Append) override;
  bool GetCanModify() override { return !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int Value) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  void CloseBlob(platform::TField* Field) override;
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override;

 private:
  friend class TBlobStream;

  // Hands the filter settings to the handle (PdxSetFilter, or PdxDropFilter
  // when not filtered or the text is empty).
  void ApplyFilter(const std::string& Text, platform::TFilterOptions Options, bool IsFiltered);
  // A filter setting changed while open: settle, apply the new settings
  // (putting the old ones back when rejected) and go to the first record.
  void ChangeFilter(const std::string& Text, platform::TFilterOptions Options, bool IsFiltered);

  // The blob cache of a buffer: one slot per BLOB field (by BlobIndex), a
  // value owned by the buffer or null for none.
  std::vector<uint8_t>* BlobCache(platform::TRecordBuffer Buffer, const platform::TField* Field) const;
  // Replaces the slot's value (an empty value empties it); only for the
  // active buffer.
  void SetBlobCache(platform::TRecordBuffer Buffer, const platform::TField* Field,
                    std::vector<uint8_t>&& Value);
  // Empties every slot of a buffer (a buffer that takes another record).
  void ClearBlobCache(platform::TRecordBuffer Buffer);

  // The record info of a buffer (unaligned: copied, not cast).
  int32_t InfoRecNo(platform::TRecordBuffer Buffer) const {
    int32_t v;
    std::memcpy(&v, Buffer + FRecInfoOfs, sizeof v);
    return v;
  }
  void SetInfo(platform::TRecordBuffer Buffer, int32_t RecNo, uint8_t Status, uint8_t Flag) const {
    std::memcpy(Buffer + FRecInfoOfs, &RecNo, sizeof RecNo);
    Buffer[FRecInfoOfs + 4] = Status;
    Buffer[FRecInfoOfs + 5] = Flag;
  }
  // The buffer the state selects; null for none.
  platform::TRecordBuffer CurrentBuffer() const {
    switch (State()) {
      case platform::dsBrowse:
        return BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
      case platform::dsEdit:
      case platform::dsInsert:
        return ActiveBuffer();
      case platform::dsCalcFields:
        return CalcBuffer();
      default:
        return nullptr;
    }
  }
  // Raises "Missing Database property" / "Missing TableName property".
  void CheckDatabaseAndTableName() const;
  IOpenParams OpenParams() const;
  // FileName as found on disk: where the file system tells case apart, an
  // existing data file whose name differs only in case ("Modules.DB" for
  // "Modules.db").
  std::string ResolvedFileName() const;

  std::unique_ptr<TPdxHandle> FHandle;
  // The handle's fields by FieldNo - 1, taken when the table opens (their
  // text is read in place from the record buffers); empty when closed.
  std::vector<TPdxField*> FPdxFields;
  TDsDbHandle* FDbHandle = nullptr;
  bool FExclusive = false;
  bool FReadOnly = false;
  uint16_t FRecordSize = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FBlobCacheOfs = 0;
  uint16_t FRecBufSize = 0;
  std::string FTableName;
  TDsDatabase* FDatabase = nullptr;
  bool FCacheBlobs = true;
  CP_TYPE FCodePage = ascii_ANSI;
  uint16_t FTableLevel = 7;
  bool FAutoCodePage = true;
  int32_t FBlockSize = 0;
  int FKeyFieldCount = 0;
  DsDurability FDurability = dsFull;
  platform::Env* FEnv = nullptr;
};

}  // namespace ds
