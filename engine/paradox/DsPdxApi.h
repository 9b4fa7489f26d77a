// The Paradox table format: the chief include of the dataset layer and the
// tools. It brings in the handle (PdxHandle.h), the header (PdxHeader.h),
// the field codec (PdxField.h), the memo reader (PdxBlob.h) and the on-disk
// records (PdxFormat.h), and declares the table access functions through
// which the dataset layer reaches a table.
//
// A table handle variable is a std::unique_ptr<TPdxHandle>; PdxOpenTable and
// PdxCloseTable take it by reference, every other function takes the raw
// pointer. Every function answers RES_INVALIDHANDLE for a null handle.
// Record buffers are record images of PdxGetRecordSize() bytes; field
// numbers count from 1.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"
#include "engine/paradox/PdxBlob.h"
#include "engine/paradox/PdxField.h"
#include "engine/paradox/PdxFormat.h"
#include "engine/paradox/PdxHandle.h"
#include "engine/paradox/PdxHeader.h"

namespace ds {

// --- opening and closing

// Opens a table: RES_INVALIDHANDLE when Handle is already set (Handle is
// left alone); otherwise Handle receives the open table, or stays null and
// the open's error is returned.
DsResult PdxOpenTable(const std::string& FileName, bool ReadOnly, bool OpenExcl,
                      const IOpenParams* pParams, std::unique_ptr<TPdxHandle>& Handle);
// Frees the handle and sets it to null.
DsResult PdxCloseTable(std::unique_ptr<TPdxHandle>& Handle);
// RES_TABLEISBUSY unless the table is open exclusively; changes nothing.
DsResult PdxPackTable(TPdxHandle* h);

// --- positioning and bookmarks (12 bytes)

DsResult PdxSetToBegin(TPdxHandle* h);
DsResult PdxSetToEnd(TPdxHandle* h);
DsResult PdxSetToRecNo(TPdxHandle* h, int32_t RecNo);
DsResult PdxGetBookmark(TPdxHandle* h, void* pBookmark);
DsResult PdxSetToBookmark(TPdxHandle* h, const void* pBookmark);

// --- reading: a null pRecBuf moves without copying (the record is then the
// active record); RES_BOF and RES_EOF at the two ends.

DsResult PdxGetNextRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps);
DsResult PdxGetPriorRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps);
DsResult PdxGetRecord(TPdxHandle* h, void* pRecBuf, IRecProps* pRecProps);
DsResult PdxGetRecordCount(TPdxHandle* h, int32_t& Count);

// --- writing

// Zeroes the record image and blanks every field.
DsResult PdxInitRecord(TPdxHandle* h, void* pRecBuf);
// Records are appended at the end of the chain, or, in a keyed table, in
// key order (RES_KEYVIOL for a key that is taken); both fill the
// auto-increment fields of pRecBuf first.
DsResult PdxInsertRecord(TPdxHandle* h, void* pRecBuf);
DsResult PdxAppendRecord(TPdxHandle* h, void* pRecBuf);
// Appends the record with the values its auto-increment fields hold (a
// blank one takes the next counter value, as PdxAppendRecord gives it); the
// counter moves past the largest value stored. A failed append leaves the
// counter as it was. For copying records whose numbers others refer to.
DsResult PdxAppendRecordAsGiven(TPdxHandle* h, void* pRecBuf);
// Rewrites the current record.
DsResult PdxModifyRecord(TPdxHandle* h, const void* pRecBuf);
// Deletes the current record and writes the header.
DsResult PdxDeleteRecord(TPdxHandle* h, int32_t Unused = 0);
// Empties the table (exclusive handles only).
DsResult PdxEmptyTable(TPdxHandle* h);
// Everything between the two is one change of the table, kept or rolled
// back whole across a crash; the end writes the header once and commits.
DsResult PdxBeginUpdate(TPdxHandle* h);
DsResult PdxEndUpdate(TPdxHandle* h);
// Ends the batch by undoing it: the table as it was at PdxBeginUpdate, in
// the file and in the handle. RES_CANNOTWRITEFILE when the bytes could not
// be put back: the journal then stays for the next opener with write
// access, which plays it back.
DsResult PdxCancelUpdate(TPdxHandle* h);

// --- single fields (value forms in PdxField.h). A null pRecBuf means the
// active record. RES_FIELDNOTFOUND for a field number outside the table.

DsResult PdxGetField(TPdxHandle* h, int FieldNo, const void* pRecBuf, void* pDest, bool& IsBlank);
DsResult PdxPutField(TPdxHandle* h, int FieldNo, void* pRecBuf, const void* pSrc);
// The bytes the value form of alpha field FieldNo takes: FldSize + 1, or up
// to 3 * FldSize + 1 while the handle's text is UTF-8; 0 for a field that
// is not alpha text or a null handle.
int32_t PdxGetFieldValueSize(TPdxHandle* h, int FieldNo);

// --- the handle's text: the program's ANSI code page (the default) or
// UTF-8. While UTF-8, alpha values (PdxGetField, PdxPutField), memo text
// (PdxGetBlob and the other memo functions: sizes and offsets count UTF-8
// bytes) and field names (PdxFieldInfo::NameUtf8) are converted losslessly
// between UTF-8 and the table's code page: that of the handle's CodePage
// member as DsCPUnicode.h maps it. Text holding a character the code page
// lacks, or bytes that are not UTF-8, is refused with
// RES_CHARNOTINCODEPAGE and changes nothing. Filter expressions and locate
// values and field names are UTF-8 too: a filter holding such a character is
// RES_CHARNOTINCODEPAGE, a locate for one finds nothing; comparisons that
// ignore case fold it as ANSI text does, which is right for ASCII letters
// only. Also an open option (IOpenParams::UnicodeText), which a handle needs
// to create a table with such field names.
// (PdxUnicodeText.h describes the value forms.)
DsResult PdxSetUnicodeText(TPdxHandle* h, bool Value);
DsResult PdxGetUnicodeText(TPdxHandle* h, bool& Value);

// --- filter and locate

// Installs a filter; raises platform::Exception "Invalid filter expression."
// when the expression does not evaluate.
DsResult PdxSetFilter(TPdxHandle* h, const std::string& Expr, platform::TFilterOptions Options);
DsResult PdxDropFilter(TPdxHandle* h);
DsResult PdxLocate(TPdxHandle* h, const std::string& KeyFields, const platform::Variant& KeyValues,
                   platform::TLocateOptions Options);

// --- memo and BLOB values. PdxPutBlob writes bytes into the value of a
// field of a record buffer, PdxTruncateBlob cuts it (to 0: blank); the value
// is held by the handle for that buffer and stored in the memo file, in the
// same change as the record, when the buffer is appended or rewritten (the
// buffer then takes the value's leader). Reads of the buffer see the value
// held. PdxInitRecord, and PdxDropBlobs, forget the values held for a
// buffer: the record's values stay as stored; so does a record read into
// the buffer. A buffer that was given values must be stored, initialised or
// dropped before it is freed: the values are held by the buffer's address.
// PdxOpenBlob and PdxFreeBlob open and close a value: they change nothing.

DsResult PdxOpenBlob(TPdxHandle* h, const void* pRecBuf, int FieldNo, int Mode);
DsResult PdxGetBlobSize(TPdxHandle* h, const void* pRecBuf, int FieldNo, int32_t& Size);
DsResult PdxGetBlob(TPdxHandle* h, const void* pRecBuf, int FieldNo, int32_t Offset, int32_t Length,
                    void* pDest, int32_t& Read);
DsResult PdxPutBlob(TPdxHandle* h, void* pRecBuf, int FieldNo, int32_t Offset, int32_t Length,
                    const void* pSrc);
DsResult PdxTruncateBlob(TPdxHandle* h, void* pRecBuf, int FieldNo, int32_t Length);
DsResult PdxFreeBlob(TPdxHandle* h, void* pRecBuf, int FieldNo);
DsResult PdxDropBlobs(TPdxHandle* h, const void* pRecBuf);

// --- table files

// Deletes the files of table TableName in the database's folder: the ".db",
// ".mb", ".px" and ".val" files and every ".xg?" and ".yg?" file. A file that does
// not exist is skipped; one that cannot be deleted ends the operation with
// RES_ACCESSDENIED (files deleted before stay deleted).
DsResult PdxDeleteTable(const TDsDbHandle* DbHandle, const std::string& TableName,
                        platform::Env* env = platform::Env::Default());

// --- for tools

struct PdxFieldInfo {
  platform::AnsiString Name;  // as stored, in the program's ANSI code page
  std::string NameUtf8;       // in UTF-8 (losslessly while the handle's text is UTF-8)
  uint8_t TypeCode = 0;       // the Paradox type code
  platform::TFieldType Type = platform::ftUnknown;
  int32_t Size = 0;           // record bytes
  int32_t Decimals = 0;       // BCD places
};

struct PdxTableInfo {
  int VersionClass = 0;
  uint8_t FileVersionID = 0;
  int32_t RecordSize = 0;
  int32_t HeaderSize = 0;
  int32_t BlockSize = 0;  // bytes
  int32_t RecordCount = 0;
  uint16_t NumBlocksUsed = 0;
  uint16_t NumBlocksTotal = 0;
  uint16_t BlockFirst = 0;
  uint16_t BlockLast = 0;
  uint16_t FreeBlockFirst = 0;
  uint16_t MaxBlocks = 0;
  int32_t AutoInc = 0;
  int KeyFields = 0;  // the primary key: the first KeyFields fields
  uint16_t DosCodePage = 0;  // the sub-header's DosGlobalCodePage; 0 without one
  std::vector<PdxFieldInfo> Fields;
};

DsResult PdxGetTableInfo(TPdxHandle* h, PdxTableInfo& Info);
// The record size of the open table; 0 for a null handle.
int32_t PdxGetRecordSize(TPdxHandle* h);

}  // namespace ds
