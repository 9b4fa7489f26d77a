// The table access functions: each checks the handle, forwards to it and
// returns its result.

#include "engine/paradox/DsPdxApi.h"

#include <cstring>

#include "engine/core/DsDbUtils.h"
#include "engine/paradox/PdxUnicodeText.h"

namespace ds {

// Handle must be null on entry and is set only when the open succeeds. The constructor cannot
// return a result, so the failure is read from Error(); the local pointer then destroys the handle
// and Handle stays null.
DsResult PdxOpenTable(const std::string& FileName, bool ReadOnly, bool OpenExcl,
                      const IOpenParams* pParams, std::unique_ptr<TPdxHandle>& Handle) {
  if (Handle != nullptr) return RES_INVALIDHANDLE;
  auto handle = std::make_unique<TPdxHandle>(FileName, ReadOnly, OpenExcl, pParams);
  DsResult res = handle->Error();
  if (res != RES_OK) return res;
  Handle = std::move(handle);
  return RES_OK;
}

// Handle is null afterwards, so closing it a second time gives RES_INVALIDHANDLE.
DsResult PdxCloseTable(std::unique_ptr<TPdxHandle>& Handle) {
  if (Handle == nullptr) return RES_INVALIDHANDLE;
  Handle.reset();
  return RES_OK;
}

DsResult PdxPackTable(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->Exclusive() ? RES_OK : RES_TABLEISBUSY;
}

DsResult PdxSetToBegin(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->SetToBeginData();
}

DsResult PdxSetToEnd(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->SetToEndData();
}

DsResult PdxSetToRecNo(TPdxHandle* h, int32_t RecNo) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->SetToRecNo(RecNo);
}

DsResult PdxGetBookmark(TPdxHandle* h, void* pBookmark) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  h->GetBookmark(pBookmark);
  return RES_OK;
}

DsResult PdxSetToBookmark(TPdxHandle* h, const void* pBookmark) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->SetToBookmark(pBookmark);
}

namespace {
// A buffer that takes another record loses the memo values held for it.
void DropValuesHeld(TPdxHandle* h, const void* pRecBuf) {
  // A null buffer holds no values, and a handle without a BlobHandle has none to drop.
  if (pRecBuf != nullptr && h->BlobHandle() != nullptr) h->BlobHandle()->DropPending(pRecBuf);
}
}  // namespace

DsResult PdxGetNextRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  DsResult res = h->GetNextRecord(pRecBuf, pRecProps);
  // Dropped only after a successful read: when the read fails, the memo values held for the buffer
  // are kept.
  if (res == RES_OK) DropValuesHeld(h, pRecBuf);
  return res;
}

DsResult PdxGetPriorRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  DsResult res = h->GetPriorRecord(pRecBuf, pRecProps);
  if (res == RES_OK) DropValuesHeld(h, pRecBuf);
  return res;
}

DsResult PdxGetRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  DsResult res = h->GetRecord(pRecBuf, pRecProps);
  if (res == RES_OK) DropValuesHeld(h, pRecBuf);
  return res;
}

DsResult PdxGetRecordCount(TPdxHandle* h, int32_t& Count) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  Count = h->RecCount();
  // Deleted records count only while the handle shows them: 100 records of which 3 are deleted
  // give 97, or 100 with ShowDeleted.
  if (!h->ShowDeleted()) Count -= h->DelCount();
  return RES_OK;
}

// pRecBuf must have room for RecordSize() bytes; it is not tested for null.
DsResult PdxInitRecord(TPdxHandle* h, void* pRecBuf) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  // A blank field is all zero bytes, whatever its type: the zeroed image
  // is a record of blank fields.
  std::memset(pRecBuf, 0, static_cast<size_t>(h->RecordSize()));
  // Memo values are held apart from the record image, so zeroing the bytes does not remove them.
  // Without this call the blank record would keep the memo values of the one before.
  if (h->BlobHandle() != nullptr) h->BlobHandle()->DropPending(pRecBuf);
  return RES_OK;
}

// There is no insertion at a position here: an insert takes the same path as an append.
DsResult PdxInsertRecord(TPdxHandle* h, void* pRecBuf) { return PdxAppendRecord(h, pRecBuf); }

DsResult PdxAppendRecord(TPdxHandle* h, void* pRecBuf) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->AppendWithAutoInc(pRecBuf);
}

// Differs from PdxAppendRecord only in passing KeepGiven as true.
DsResult PdxAppendRecordAsGiven(TPdxHandle* h, void* pRecBuf) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->AppendWithAutoInc(pRecBuf, /*KeepGiven=*/true);
}

DsResult PdxModifyRecord(TPdxHandle* h, const void* pRecBuf) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->ModifyRecord(pRecBuf);
}

// The second argument is ignored; no record number is passed on, so the handle itself determines
// which record goes.
DsResult PdxDeleteRecord(TPdxHandle* h, int32_t /*Unused*/) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->DeleteRecord(true);
}

DsResult PdxEmptyTable(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->ClearTable();
}

// Everything between the two is one change of the table: a crash rolls it
// back as a whole, and its syncs are paid once, at the end.
DsResult PdxBeginUpdate(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  // Batches do not nest: a second call while one is open succeeds without another BeginChange, and
  // the first PdxEndUpdate or PdxCancelUpdate closes the batch.
  if (h->UpdateLock() == ulUpdateLock) return RES_OK;
  h->SetUpdateLock(ulUpdateLock);
  h->BeginChange();
  return RES_OK;
}

DsResult PdxEndUpdate(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  // Without an open batch the call only writes the fixed header, and there is no BeginChange to
  // balance.
  if (h->UpdateLock() == ulNoLock) {
    if (h->ReadOnly()) return RES_OK;
    return h->PdxHeader()->WriteFixedHeader();
  }
  // The lock is cleared before anything can fail, so the batch is over on every path below.
  // Calling again after a failure does not retry it but takes the branch above.
  h->SetUpdateLock(ulNoLock);
  // A read-only handle changed nothing and cannot write its file.
  if (h->ReadOnly()) {
    // Still needed without any change to write, since PdxBeginUpdate called BeginChange for this
    // handle too.
    h->EndChange();
    return RES_OK;
  }
  // The primary index, changed in memory by the batch, goes with it.
  if (!h->FlushIndex()) {
    TDsJournaledFile* journal = h->Journal();
    // The rollback has to come before EndChange, which would otherwise commit records without
    // their index. The reload comes last, because the handle's memory still describes the batch
    // that was undone.
    if (journal != nullptr) journal->RollBack();
    h->EndChange();
    h->ReloadAfterRollBack();
    return RES_CANNOTWRITEFILE;
  }
  // The header result is kept until the end, because EndChange has to run whatever it is. A failed
  // EndChange takes precedence over it.
  DsResult res = h->PdxHeader()->WriteFixedHeader();
  if (!h->EndChange()) {
    // Not committed: the journal put the file back as it was before the
    // batch; the handle reads it again.
    h->ReloadAfterRollBack();
    return RES_CANNOTWRITEFILE;
  }
  return res;
}

// Ends the batch by the same steps as a failed index write in PdxEndUpdate: roll back, EndChange,
// reload. Without an open batch there is nothing to undo and the call succeeds.
DsResult PdxCancelUpdate(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  if (h->UpdateLock() == ulNoLock) return RES_OK;
  h->SetUpdateLock(ulNoLock);
  TDsJournaledFile* journal = h->Journal();
  // A handle without a journal counts as restored. When the rollback fails, EndChange and the
  // reload still run, so the batch is closed and only the result tells of the failure.
  const bool restored = journal == nullptr || journal->RollBack();
  h->EndChange();
  h->ReloadAfterRollBack();
  return restored ? RES_OK : RES_CANNOTWRITEFILE;
}

DsResult PdxGetField(TPdxHandle* h, int FieldNo, const void* pRecBuf, void* pDest, bool& IsBlank) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  // Field numbers start at 1 here and at 0 in the header, so FieldNo 1 is PdxField(0). The null
  // result is what turns an unknown number into RES_FIELDNOTFOUND.
  TPdxField* field = h->PdxHeader()->PdxField(FieldNo - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  // Only string fields are converted here; memo text goes through the blob functions below. pDest
  // must be sized for the mode in force, see PdxGetFieldValueSize.
  if (h->UnicodeText() && field->FldType() == platform::ftString)
    return PdxGetTextUtf8(h, field, pRecBuf, pDest, IsBlank);
  field->GetData(pRecBuf, pDest, &IsBlank);
  return RES_OK;
}

DsResult PdxPutField(TPdxHandle* h, int FieldNo, void* pRecBuf, const void* pSrc) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  TPdxField* field = h->PdxHeader()->PdxField(FieldNo - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  if (h->UnicodeText() && field->FldType() == platform::ftString)
    return PdxPutTextUtf8(h, field, pRecBuf, pSrc);
  // SetData takes the source first and the record second, while GetData above takes the record
  // first. Both are untyped pointers, so the compiler would not notice them swapped.
  field->SetData(pSrc, pRecBuf);
  return RES_OK;
}

// The buffer size for the value of a string field. 0 stands for a null handle, an unknown field
// and a field that is not a string alike, so it cannot serve as an error code.
int32_t PdxGetFieldValueSize(TPdxHandle* h, int FieldNo) {
  if (h == nullptr) return 0;
  const TPdxField* field = h->PdxHeader()->PdxField(FieldNo - 1);
  if (field == nullptr) return 0;
  if (field->FldType() != platform::ftString) return 0;
  // The size depends on the handle's text mode and has to be asked for again after
  // PdxSetUnicodeText. Without UTF-8 a field of size 20 gives 21.
  return h->UnicodeText() ? PdxTextValueSize(field) : field->FldSize() + 1;
}

// The mode belongs to the handle and steers the later calls: string fields in PdxGetField and
// PdxPutField, and memos in the blob functions.
DsResult PdxSetUnicodeText(TPdxHandle* h, bool Value) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  h->SetUnicodeText(Value);
  return RES_OK;
}

DsResult PdxGetUnicodeText(TPdxHandle* h, bool& Value) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  Value = h->UnicodeText();
  return RES_OK;
}

DsResult PdxSetFilter(TPdxHandle* h, const std::string& Expr, platform::TFilterOptions Options) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->SetFilter(Expr, Options);
}

DsResult PdxDropFilter(TPdxHandle* h) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->DeleteFilter();
}

DsResult PdxLocate(TPdxHandle* h, const std::string& KeyFields, const platform::Variant& KeyValues,
                   platform::TLocateOptions Options) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  return h->LocateRecord(KeyFields, KeyValues, Options);
}

// Checks the handle and nothing else: the blob functions take the buffer and field number on each
// call, so no state is set up here and PdxFreeBlob has none to release.
DsResult PdxOpenBlob(TPdxHandle* h, const void*, int, int) {
  return h == nullptr ? RES_INVALIDHANDLE : RES_OK;
}

namespace {
// The field of a memo access function whose text is converted, on a handle
// whose text is UTF-8; null for any other.
TPdxField* UnicodeMemo(TPdxHandle* h, int FieldNo) {
  // A null result sends the caller to the BlobHandle with the bytes as stored. String fields are
  // excluded because PdxGetField and PdxPutField convert them.
  if (!h->UnicodeText()) return nullptr;
  TPdxField* field = h->PdxHeader()->PdxField(FieldNo - 1);
  return field != nullptr && field->FldType() != platform::ftString && PdxIsUnicodeField(field)
             ? field
             : nullptr;
}
}  // namespace

DsResult PdxGetBlobSize(TPdxHandle* h, const void* pRecBuf, int FieldNo, int32_t& Size) {
  if (h == nullptr || h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  // The number is narrowed to 16 bits further down; without this test 65537 would become 1 and
  // address the first field.
  if (FieldNo < 1 || FieldNo > 0xFFFF) return RES_FIELDNOTFOUND;
  // Without a record buffer the conversion is skipped and the BlobHandle gets the call directly.
  if (pRecBuf != nullptr)
    if (TPdxField* memo = UnicodeMemo(h, FieldNo)) return PdxGetMemoSizeUtf8(h, pRecBuf, memo, Size);
  return h->BlobHandle()->BlobSize(pRecBuf, static_cast<uint16_t>(FieldNo), Size);
}

DsResult PdxGetBlob(TPdxHandle* h, const void* pRecBuf, int FieldNo, int32_t Offset, int32_t Length,
                    void* pDest, int32_t& Read) {
  // Set before the checks, so a call refused for its handle or field number reports 0 bytes read.
  Read = 0;
  if (h == nullptr || h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  if (FieldNo < 1 || FieldNo > 0xFFFF) return RES_FIELDNOTFOUND;
  if (pRecBuf != nullptr)
    if (TPdxField* memo = UnicodeMemo(h, FieldNo))
      return PdxGetMemoPartUtf8(h, pRecBuf, memo, Offset, Length, pDest, Read);
  return h->BlobHandle()->GetBlob(pRecBuf, static_cast<uint16_t>(FieldNo), Offset, Length, pDest,
                                  Read);
}

DsResult PdxPutBlob(TPdxHandle* h, void* pRecBuf, int FieldNo, int32_t Offset, int32_t Length,
                    const void* pSrc) {
  if (h == nullptr || h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  if (FieldNo < 1 || FieldNo > 0xFFFF) return RES_FIELDNOTFOUND;
  // Offset and Length are passed on unchanged on both paths; any conversion between UTF-8 and
  // stored text is up to PdxPutMemoUtf8.
  if (TPdxField* memo = UnicodeMemo(h, FieldNo))
    return PdxPutMemoUtf8(h, pRecBuf, memo, Offset, Length, pSrc);
  return h->BlobHandle()->PutBlob(pRecBuf, static_cast<uint16_t>(FieldNo), Offset, Length, pSrc);
}

DsResult PdxTruncateBlob(TPdxHandle* h, void* pRecBuf, int FieldNo, int32_t Length) {
  if (h == nullptr || h->BlobHandle() == nullptr) return RES_INVALIDHANDLE;
  if (FieldNo < 1 || FieldNo > 0xFFFF) return RES_FIELDNOTFOUND;
  if (TPdxField* memo = UnicodeMemo(h, FieldNo)) return PdxTruncateMemoUtf8(h, pRecBuf, memo, Length);
  return h->BlobHandle()->TruncateBlob(pRecBuf, static_cast<uint16_t>(FieldNo), Length);
}

DsResult PdxFreeBlob(TPdxHandle* h, void*, int) {
  return h == nullptr ? RES_INVALIDHANDLE : RES_OK;
}

DsResult PdxDropBlobs(TPdxHandle* h, const void* pRecBuf) {
  if (h == nullptr) return RES_INVALIDHANDLE;
  // A table without a BlobHandle has no values to drop, so this succeeds where reading or writing
  // a blob would give RES_INVALIDHANDLE.
  if (h->BlobHandle() != nullptr) h->BlobHandle()->DropPending(pRecBuf);
  return RES_OK;
}

DsResult PdxDeleteTable(const TDsDbHandle* DbHandle, const std::string& TableName,
                        platform::Env* env) {
  if (DbHandle == nullptr) return RES_INVALIDHANDLE;
  if (env == nullptr) env = platform::Env::Default();
  // The two names are joined as they are, so any separator between them must already be part of
  // one of them.
  const std::string table = DbHandle->DatabaseName() + TableName;
  for (const char* ext : {".db", ".mb", ".px", ".val"}) {
    std::string path = PdxCompanionFile(env, table, ext);
    // Missing companions are skipped. The first file that cannot be deleted ends the function, and
    // those already deleted, starting with the .db file, stay deleted.
    if (!env->FileExists(path)) continue;
    if (!env->DeleteFile(path)) return RES_ACCESSDENIED;
  }
  // The patterns: table name with its extension replaced.
  const size_t slash = table.find_last_of("/\\");
  // A dot counts as the start of the extension only after the last separator: data/orders.db gives
  // data/orders, while data.v1/orders is kept whole.
  const size_t dot = table.rfind('.');
  const std::string base =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? table
                                                                               : table.substr(0, dot);
  const std::string folder = slash == std::string::npos ? "." : table.substr(0, slash);
  for (const char* pattern : {".xg?", ".yg?"}) {
    std::string mask = base + pattern;
    std::vector<platform::DirEntry> entries;
    // ListDirectory takes the folder and the name pattern apart, DeleteFilesByMask the whole mask.
    // For data/orders.db these are data, orders.xg? and data/orders.xg?.
    std::string name = slash == std::string::npos ? mask : mask.substr(slash + 1);
    if (!env->ListDirectory(folder, name, &entries)) continue;
    bool any_file = false;
    // A directory that happens to match does not count. DeleteFilesByMask runs only when there is
    // at least one file, since its false result is reported as RES_ACCESSDENIED.
    for (const auto& e : entries) any_file = any_file || !e.is_directory;
    if (!any_file) continue;
    if (!DeleteFilesByMask(mask, env)) return RES_ACCESSDENIED;
  }
  return RES_OK;
}

DsResult PdxGetTableInfo(TPdxHandle* h, PdxTableInfo& Info) {
  if (h == nullptr || h->PdxHeader() == nullptr) return RES_INVALIDHANDLE;
  const TPdxHeader* header = h->PdxHeader();
  const PdxFileHeader& fh = header->TableHeader();
  // Clears what the caller's Info held; the fields are appended below and would otherwise add to
  // those of an earlier call.
  Info = PdxTableInfo{};
  Info.VersionClass = header->VersionClass();
  Info.FileVersionID = fh.FileVersionID;
  Info.RecordSize = fh.RecordSize;
  Info.HeaderSize = fh.HeaderSize;
  // The header stores the block size in units of 1024 bytes: 4 becomes 4096.
  Info.BlockSize = fh.BlockSize * 1024;
  Info.RecordCount = fh.NumRecords;
  Info.NumBlocksUsed = fh.NumBlocksUsed;
  Info.NumBlocksTotal = fh.NumBlocksTotal;
  Info.BlockFirst = fh.BlockFirst;
  Info.BlockLast = fh.BlockLast;
  Info.FreeBlockFirst = fh.FreeBlockFirst;
  Info.MaxBlocks = fh.MaxBlocks;
  Info.AutoInc = fh.AutoInc;
  Info.KeyFields = fh.PrimaryKeyFields;
  // The code page is taken from the sub-header only from version class 3 on; below that 0 is
  // reported.
  Info.DosCodePage = Info.VersionClass >= 3 ? header->TableSubHeader().DosGlobalCodePage : 0;
  for (int i = 0; i < header->FldCount(); ++i) {
    const TPdxField* f = header->PdxField(i);
    PdxFieldInfo fi;
    // ANSI whatever the handle's text; NameUtf8 losslessly when it is UTF-8.
    const std::string_view stored = f->StoredName();
    // A copy, because ConvertBytes changes the bytes in place and the name stored in the header
    // must stay as it is.
    fi.Name = platform::AnsiString(stored.data(), stored.size());
    ConvertBytes(NativeToAnsiTable(h->CodePage()), fi.Name.data(),
                 static_cast<int32_t>(fi.Name.size()));
    fi.NameUtf8 = f->FldName();
    fi.TypeCode = f->TypeCode();
    fi.Type = f->FldType();
    fi.Size = f->FldSize();
    fi.Decimals = f->FldDec();
    Info.Fields.push_back(std::move(fi));
  }
  return RES_OK;
}

// A null handle gives 0, so a caller sizing a buffer from this has to test for it.
int32_t PdxGetRecordSize(TPdxHandle* h) { return h == nullptr ? 0 : h->RecordSize(); }

}  // namespace ds
