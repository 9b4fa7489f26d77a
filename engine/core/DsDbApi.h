// The format-independent table engine: field descriptor, table header and
// table handle, with the records and enumerations they share.
//
// A table format derives from the three abstract classes. TDsCustomField is
// one field of the record image with its codec; TDsCustomHeader holds the
// field list and the counters of the table; TDsCustomHandle is one open data
// file with a record cache, a current position, a filter and the record
// operations of a flat layout (fixed-size records one after another from the
// header's DataOffs). The Paradox format (engine/paradox/DsPdxApi.h) replaces
// the navigation and appending with its block walk.
//
// Every operation reports its outcome as a DsResult; none throws, except
// SetFilter (an expression that does not evaluate) as documented there.

#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsCP.h"
#include "engine/core/DsCPUnicode.h"
#include "engine/core/DsConsts.h"
#include "engine/core/DsJournal.h"
#include "platform/ansi.h"
#include "platform/db_types.h"
#include "platform/env.h"
#include "platform/variant.h"

namespace ds {

class TDsCustomHandle;
class TDsCustomHeader;
class TDsDbParser;  // engine/expr/DsDbParser.h

// ---------------------------------------------------------------------------
// Shared records and enumerations

// Status of a record image. The engine produces and tests only rsNormal and
// rsDeleted.
enum DsRecStatus : uint8_t { rsNormal, rsModified, rsInserted, rsDeleted };

// Handle mode. Every handle is hmNORMAL; nothing reads the mode.
enum DsHandleMode : uint8_t { hmNORMAL, hmCREATE };

// While ulUpdateLock, appends through a format that honours it leave out the
// second write of the header's fixed part; each append is still in the file
// when it returns, and the end of the batch writes the header once.
enum IUpdateLock : uint8_t { ulNoLock, ulUpdateLock };

// Kinds of table encryption. Carried, never acted on.
enum ICryptType : uint8_t { ctNone, ctXorRandom, ctPower };

// Open parameters. Callers value-initialise the record (all zero) and set
// what they use.
struct IOpenParams {
  bool CreateFile = false;      // create the data file anew (emptying an existing one)
  int32_t BufRecords = 0;       // reserved
  bool AutoUpdate = false;      // reserved
  bool KeepBlobOpen = false;    // reserved
  bool ShowDeleted = false;     // reserved; the handle's own flag starts false
  uint16_t BlockSize = 0;       // block size in bytes for a table being created
  CP_TYPE CodePage{};           // code page of the table's text
  uint16_t TableLevel = 0;      // format level for a table being created
  bool DecodeDate = false;      // reserved
  bool DecodeTime = false;      // reserved
  char Password[64] = {};       // reserved
  // The file layer used for every file of the table; null means
  // platform::Env::Default(). Tests pass an EnvWrapper to inject failures.
  platform::Env* Env = nullptr;
  // Whether a change is synced to the device when it ends (see DsJournal.h).
  DsDurability Durability = dsFull;
  // The handle's text in UTF-8 rather than ANSI (TDsCustomHandle::
  // SetUnicodeText).
  bool UnicodeText = false;
};
using pOpenParams = IOpenParams*;

// Properties of the record a reader just returned.
struct IRecProps {
  int32_t RecNum = 0;
  DsRecStatus RecStatus = rsNormal;
  bool DeleteFlag = false;
};
using pRecProps = IRecProps*;

// Date and time of the record codecs: day 1 is 0001-01-01; day 693594 is
// 1899-12-30, day 0 of platform::TDateTime.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr int32_t kMSecsPerDay = 86400000;

// BCD values through the framework's 4-decimal currency (a 64-bit integer
// scaled by 10 000). Both give 0 when the value does not fit.
double BcdToDouble(const platform::TBcd& bcd);
int32_t BcdToInt(const platform::TBcd& bcd);
// The currency conversion itself; false when the value does not fit.
bool BcdToCurrency(const platform::TBcd& bcd, int64_t* scaled);

// ---------------------------------------------------------------------------
// Field descriptor

class TDsCustomField {
 public:
  TDsCustomField() = default;
  TDsCustomField(const TDsCustomField&) = delete;
  TDsCustomField& operator=(const TDsCustomField&) = delete;
  virtual ~TDsCustomField() = default;

  // Position in the header's field list, from 0.
  uint16_t Index() const { return FIndex; }
  void SetIndex(uint16_t v) { FIndex = v; }
  // Byte offset of the field within a record image.
  uint16_t Offset() const { return FOffset; }
  void SetOffset(uint16_t v) { FOffset = v; }
  void SetPhySize(uint16_t v) { FPhySize = v; }

  virtual int32_t AutoInc() const = 0;
  virtual uint8_t FldDec() const = 0;
  // Program text (UTF-8).
  virtual std::string FldName() const = 0;
  virtual uint16_t FldPhyType() const = 0;
  virtual uint8_t FldSig() const = 0;
  virtual uint16_t FldSize() const = 0;
  virtual platform::TFieldType FldType() const = 0;
  virtual void SetAutoInc(int32_t v) = 0;
  virtual void SetFldDec(uint8_t v) = 0;
  virtual void SetFldName(const std::string& v) = 0;
  virtual void SetFldPhyType(uint16_t v) = 0;
  virtual void SetFldSig(uint8_t v) = 0;
  virtual void SetFldSize(uint16_t v) = 0;
  virtual void SetFldType(platform::TFieldType v) = 0;

  // Decodes the field of the record image pRecBuf (the owner's ActiveRecord
  // when null) into pDest (when not null) in the form of its FldType, and
  // sets *pIsBlank (when not null) to whether the field is blank. The decoded
  // value fits in FldSize() + 1 bytes, and in 8 bytes for every type but text
  // and BCD (a platform::TBcd).
  virtual void GetData(const void* pRecBuf, void* pDest, bool* pIsBlank) = 0;
  // Encodes the value at pSrc (same form) into the field of pRecBuf (the
  // ActiveRecord when null); a null pSrc blanks the field.
  virtual void SetData(const void* pSrc, void* pRecBuf) = 0;
  // Physical size implied by the type; 0 when the caller supplies it.
  virtual uint16_t DefaultFldSize() const = 0;

  // Typed readers of the field of the owner's ActiveRecord. They never fail:
  // a type a reader does not cover gives 0, 0.0 or the empty text.
  virtual bool AsBoolean();
  virtual double AsFloat();
  virtual int32_t AsInteger();
  virtual platform::AnsiString AsString();
  virtual platform::TDateTime AsDateTime();
  virtual uint16_t PhySize() const { return FPhySize; }
  virtual bool IsEmpty();

  virtual DsResult SetAttr(const std::string& AName, platform::TFieldType AType, uint16_t ASize,
                           uint8_t ADec, uint8_t ASig, bool AReq) = 0;

  // The write side of the typed readers exists and changes nothing.
  void SetAsBoolean(bool) {}
  void SetAsFloat(double) {}
  void SetAsInteger(int32_t) {}
  void SetAsString(const platform::AnsiString&) {}
  void SetAsDateTime(platform::TDateTime) {}

 protected:
  // Decodes the active record's value into zeroed scratch storage of at
  // least FldSize() + 1 bytes (and room for a TBcd); returns the blank flag.
  bool DecodeActive(std::vector<uint8_t>* scratch);

  uint16_t FIndex = 0;
  uint16_t FOffset = 0;
  uint16_t FPhySize = 0;
};

// Descriptors the header can hold in its lists; nothing in this engine adds
// one.
class TDsCustomIndex {
 public:
  virtual ~TDsCustomIndex() = default;
};
class TDsCustomPicture {
 public:
  virtual ~TDsCustomPicture() = default;
};
class TDsCustomArray {
 public:
  virtual ~TDsCustomArray() = default;
};

// ---------------------------------------------------------------------------
// Table header

class TDsCustomHeader {
 public:
  // Stores the owning handle and its open data file (neither owned).
  TDsCustomHeader(TDsCustomHandle* Handle, platform::File* AFileHandle);
  TDsCustomHeader(const TDsCustomHeader&) = delete;
  TDsCustomHeader& operator=(const TDsCustomHeader&) = delete;
  virtual ~TDsCustomHeader();

  TDsCustomHandle* Handle() const { return FHandle; }
  platform::File* FileHandle() const { return FFileHandle; }

  uint16_t FldCount() const { return static_cast<uint16_t>(FFldList.size()); }
  uint16_t IdxCount() const { return static_cast<uint16_t>(FIdxList.size()); }
  uint16_t ArrCount() const { return static_cast<uint16_t>(FArrList.size()); }
  uint16_t PicCount() const { return static_cast<uint16_t>(FPicList.size()); }
  // The writers record a count in the format's own header; they do not
  // resize a list.
  virtual void SetArrCount(uint16_t v) = 0;
  virtual void SetFldCount(uint16_t v) = 0;
  virtual void SetIdxCount(uint16_t v) = 0;
  virtual void SetPicCount(uint16_t v) = 0;

  // Reads and validates the header of an existing table and builds the
  // field list.
  virtual DsResult OpenHeader() = 0;
  virtual DsResult ReadFixedHeader() = 0;
  virtual DsResult ReadFieldDescs() = 0;
  // WriteFixedHeader then WriteFieldDescs, stopping at the first failure.
  virtual DsResult WriteHeader() = 0;
  // Writes the fixed part (the counters) at the start of the file.
  virtual DsResult WriteFixedHeader() = 0;
  virtual DsResult WriteFieldDescs() = 0;

  virtual int32_t DataOffs() const = 0;
  virtual void SetDataOffs(int32_t v) = 0;
  virtual int32_t DelCount() const = 0;
  virtual void SetDelCount(int32_t v) = 0;
  virtual int32_t RecLen() const = 0;
  virtual void SetRecLen(int32_t v) = 0;
  virtual int32_t RecCount() const = 0;
  virtual void SetRecCount(int32_t v) = 0;
  virtual int32_t HdrSize() const = 0;
  virtual void SetHdrSize(int32_t v) = 0;
  virtual std::string FilePrfx() const = 0;
  virtual void SetFilePrfx(const std::string& v) = 0;
  virtual bool IsEncrypted() const = 0;
  virtual void SetIsEncrypted(bool v) = 0;
  virtual bool IsLocked() const = 0;
  virtual void SetIsLocked(bool v) = 0;
  virtual bool IsMemoExists() const = 0;
  virtual void SetIsMemoExists(bool v) = 0;

  // Positions the file at the field-descriptor area.
  virtual DsResult SeekFieldDescs() = 0;
  // Fill the fixed header of a table being created and give each field its
  // Offset.
  virtual void PrepareNewHeader() = 0;
  virtual void AssignFieldOffsets() = 0;
  virtual bool IsVersionSupported() const = 0;
  // Whether a field of the type can be created in this format.
  virtual bool IsSupportedFldType(platform::TFieldType FldType) const = 0;
  // Positions the file at offset 0; RES_CANNOTSEEKFILE on failure.
  virtual DsResult SeekHeaderStart();

  // Append a member (the header takes ownership) and return its position.
  int AddField(std::unique_ptr<TDsCustomField> Fld);
  int AddIndex(std::unique_ptr<TDsCustomIndex> Idx);
  int AddArray(std::unique_ptr<TDsCustomArray> Arr);
  int AddPicture(std::unique_ptr<TDsCustomPicture> Pic);
  // The member at Index; null when Index is outside the list.
  TDsCustomField* GetField(int Index) const {
    if (Index < 0 || static_cast<size_t>(Index) >= FFldList.size()) return nullptr;
    return FFldList[static_cast<size_t>(Index)].get();
  }
  TDsCustomIndex* GetIndex(int Index) const;
  TDsCustomArray* GetArray(int Index) const;
  TDsCustomPicture* GetPicture(int Index) const;

  // The first field whose name equals FldName ignoring case (ASCII and
  // Cyrillic letters alike); null when none does. The name is program text
  // (UTF-8) or, in the second form, ANSI text.
  TDsCustomField* FindField(const std::string& FldName) const;
  TDsCustomField* FindField(const platform::AnsiString& FldName) const;
  TDsCustomField* FindField(const char* FldName) const { return FindField(std::string(FldName)); }

  // Frees every field, index, picture and array descriptor, in that order.
  void ClearLists();
  void ClearFieldList();
  void ClearIndexes();
  void ClearPictures();
  void ClearArrays();

 protected:
  TDsCustomHandle* FHandle;
  platform::File* FFileHandle;
  std::vector<std::unique_ptr<TDsCustomField>> FFldList;
  std::vector<std::unique_ptr<TDsCustomIndex>> FIdxList;
  std::vector<std::unique_ptr<TDsCustomArray>> FArrList;
  std::vector<std::unique_ptr<TDsCustomPicture>> FPicList;
};

// ---------------------------------------------------------------------------
// Table handle

// How the data file is opened: the create marker, or an access choice with a
// sharing choice. Companion files are opened the same way.
struct DsOpenMode {
  bool Create = false;
  platform::FileAccess Access = platform::FileAccess::ReadWrite;
  platform::FileShare Share = platform::FileShare::Exclusive;
};

class TDsCustomHandle {
 public:
  // Opens (or, with pParams->CreateFile, creates) the data file. Never
  // fails by exception: the outcome is in Error().
  TDsCustomHandle(const std::string& FileName, bool ReadOnly, bool OpenExcl,
                  const IOpenParams* pParams);
  TDsCustomHandle(const TDsCustomHandle&) = delete;
  TDsCustomHandle& operator=(const TDsCustomHandle&) = delete;
  virtual ~TDsCustomHandle();

  // --- properties
  // The cache slot of the record most recently copied out of the cache.
  uint8_t* ActiveRecord() const { return pCurrentRec; }
  CP_TYPE CodePage() const { return FCodePage; }
  // Stores the code page when it differs and takes its conversion tables.
  void SetCodePage(CP_TYPE v);
  // Whether the text the handle gives and takes is UTF-8 rather than the
  // program's ANSI code page (off unless opened with it). While on, the
  // handle converts nothing inside: field values, memo text and field
  // names are held as stored (NativeIsAnsi() is true), and the table
  // access functions convert between the stored bytes and UTF-8 with
  // Unicode(), losslessly (DsCPUnicode.h).
  bool UnicodeText() const { return FUnicode != nullptr; }
  void SetUnicodeText(bool v);
  // The codec of the code page's member while UnicodeText is on; null
  // while off.
  const TTextCodec* Unicode() const { return FUnicode; }
  uint16_t Level() const { return FLevel; }
  virtual void SetLevel(uint16_t v) { FLevel = v; }
  DsResult Error() const { return FError; }
  void SetError(DsResult v) { FError = v; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v) { FExclusive = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool ShowDeleted() const { return FShowDeleted; }
  DsHandleMode HandleMode() const { return FHandleMode; }
  void SetHandleMode(DsHandleMode v) { FHandleMode = v; }
  IUpdateLock UpdateLock() const { return FUpdateLock; }
  void SetUpdateLock(IUpdateLock v) { FUpdateLock = v; }
  platform::File* FileHandle() const { return FFileHandle.get(); }
  // The data file's journal: every write of a handle that may write goes
  // through it; null for a read-only handle.
  TDsJournaledFile* Journal() const { return FJournal; }
  // A change: everything written until the matching EndChange is kept or
  // rolled back as a whole across a crash. EndChange is false when the
  // change could not be committed (it is then rolled back in the file).
  void BeginChange() {
    if (FJournal != nullptr) FJournal->BeginChange();
  }
  bool EndChange() { return FJournal == nullptr || FJournal->EndChange(); }
  DsDurability Durability() const { return FDurability; }
  void SetDurability(DsDurability v) {
    FDurability = v;
    if (FJournal != nullptr) FJournal->SetDurability(v);
  }
  const std::string& FileName() const { return FFileName; }
  const DsOpenMode& OpenMode() const { return FOpenMode; }
  // The file layer through which every file of the table is reached.
  platform::Env* Env() const { return FEnv; }
  TDsCustomHeader* Header() const { return FHeader.get(); }
  int32_t CurrentRec() const { return FCurrentRec; }

  virtual int32_t DelCount() const = 0;
  virtual int32_t RecCount() const = 0;
  virtual int32_t RecordSize() const = 0;

  // --- record status
  virtual DsRecStatus GetRecStatus(const void* pRecBuf) const = 0;
  // Writes the status of the current record at the file position.
  virtual DsResult WriteRecStatus(DsRecStatus Status) = 0;
  virtual void SetRecStatus(void* pRecBuf, DsRecStatus Status) = 0;

  // --- files
  // Creates or opens the data file by the open mode; RES_CANNOTOPENFILE
  // when no file results.
  virtual DsResult OpenDataFile();
  virtual DsResult CloseDataFile();

  // --- filter (DsDbFilter.cpp)
  // Whether the ActiveRecord satisfies the filter; true without one.
  virtual bool FilterAccepts();
  // Installs a filter; raises platform::Exception "Invalid filter
  // expression." when the expression does not evaluate.
  DsResult SetFilter(const std::string& Expr, platform::TFilterOptions Options);
  DsResult DeleteFilter();
  // Moves to the first record whose key fields equal the key values.
  virtual DsResult LocateRecord(const std::string& KeyFields, const platform::Variant& KeyValues,
                                platform::TLocateOptions Options);
  // A field of a locate and the value it must equal.
  struct LocateKey {
    TDsCustomField* Field = nullptr;
    const platform::Variant* Value = nullptr;
  };

  // --- flat layout
  // DataOffs + (RecNo - 1) * RecordSize.
  virtual int64_t RecordOffset(int32_t RecNo) const;
  virtual DsResult MarkCachedDeleted(int32_t RecNo);
  virtual DsResult MarkCachedNormal(int32_t RecNo);
  virtual void EncryptBuffer(void* pBuf, int32_t Len);
  virtual void DecryptBuffer(void* pBuf, int32_t Len);
  virtual bool IsTableEncrypted() const;

  // --- navigation
  virtual DsResult SetToBeginData();
  virtual DsResult SetToEndData();
  virtual DsResult SetToRecNo(int32_t Value);
  // Each copies the record into pRecBuf (RecordSize bytes; null copies
  // nothing and leaves the record only as the ActiveRecord) and fills
  // pRecProps when given.
  virtual DsResult GetRecord(void* pRecBuf, IRecProps* pRecProps);
  virtual DsResult GetNextRecord(void* pRecBuf, IRecProps* pRecProps);
  virtual DsResult GetPriorRecord(void* pRecBuf, IRecProps* pRecProps);

  // --- writing (flat layout)
  virtual DsResult AppendRecord(const void* pRecBuf, bool WriteHdr);
  virtual DsResult ModifyRecord(const void* pRecBuf);
  virtual DsResult DeleteRecord(bool WriteHdr);
  virtual DsResult UnDeleteRecord(bool WriteHdr);
  virtual int32_t BookmarkSize() const { return 4; }

  // --- code page conversion in place; always RES_OK. A code page whose
  // native text is ANSI text converts nothing.
  DsResult AnsiToNative(void* pBuf, int32_t BufLen) const {
    ConvertWith(FAnsiToNative, pBuf, BufLen);
    return RES_OK;
  }
  DsResult NativeToAnsi(void* pBuf, int32_t BufLen) const {
    ConvertWith(FNativeToAnsi, pBuf, BufLen);
    return RES_OK;
  }
  // Whether native text is ANSI text as stored (no conversion).
  bool NativeIsAnsi() const { return FNativeToAnsi == nullptr; }

  // --- record cache
  // Capacity below 1 gives a cache of one record.
  void AllocBuffer(int32_t Capacity);
  void FreeBuffer();
  int32_t BufferSize() const { return FBufSize; }
  int32_t BufCapacity() const { return FBufCapacity; }
  int32_t BufFirst() const { return FBufFirst; }
  int32_t BufCount() const { return FBufCount; }
  bool IsRecordCached(int32_t RecNo) const {
    return FBufFirst <= RecNo &&
           static_cast<int64_t>(RecNo) < static_cast<int64_t>(FBufFirst) + FBufCount;
  }
  // Copies cached record RecNo out (when pRecBuf is not null) and makes its
  // slot the active record; RES_RECORDNOTFOUND when it is not cached.
  DsResult ReadCachedRecord(int32_t RecNo, void* pRecBuf) {
    if (!IsRecordCached(RecNo)) return RES_RECORDNOTFOUND;
    const auto size = static_cast<size_t>(RecordSize());
    uint8_t* slot = FBuffer.data() + static_cast<size_t>(RecNo - FBufFirst) * size;
    if (pRecBuf != nullptr) std::memcpy(pRecBuf, slot, size);
    pCurrentRec = slot;
    return RES_OK;
  }
  // Copies pRecBuf into the slot of cached record RecNo.
  DsResult WriteCachedRecord(int32_t RecNo, const void* pRecBuf);

  // The parser of the filter.
  TDsDbParser* Parser() const { return FParser.get(); }

 protected:
  // Flat layout: fill the cache from record S; the number of whole records
  // read, or -1 when the file cannot be positioned.
  int32_t FillCache(int32_t S);
  // The search of LocateRecord: moves to the first record in table order,
  // filter respected, for which Parser (the keys' conditions) is true;
  // RES_RECORDNOTFOUND when none is, or the failure of a read. This one
  // scans from the first record (Scratch holds a record); a format whose
  // index orders the records by the keys may search fewer of them, with
  // the same outcome.
  virtual DsResult LocateScan(TDsDbParser& Parser, const std::vector<LocateKey>& Keys,
                              platform::TLocateOptions Options, uint8_t* Scratch);
  // The status of the record just copied out (pRecBuf, or the active record
  // when null); fills *pRecProps when given.
  DsRecStatus ExamineRecord(const void* pRecBuf, IRecProps* pRecProps);
  // Whether a record of that status is returned by the skipping readers: not
  // deleted (unless shown) and passing the filter.
  bool Accepted(DsRecStatus Status);
  // Positions the data file; false when it cannot.
  bool SeekData(int64_t Offset);
  // Writes Size bytes at Offset of the data file; false unless all were
  // written. The file's position is unspecified afterwards.
  bool WriteData(int64_t Offset, const void* Data, int32_t Size);
  // Text for the parser (a filter, a locate's expression): UTF-8 that the
  // parser's conversion to ANSI turns into the table's bytes. Unchanged
  // while the handle's text is ANSI; else converted through the table's
  // code page, false when it lacks a character of the text.
  bool ParserText(const std::string& Text, std::string* Out) const;
  // Takes the conversion of FCodePage: the codec when Unicode is true,
  // else the ANSI tables.
  void TakeConversion(bool Unicode);
  // Replaces each byte by the table entry it indexes; nothing without a
  // table.
  static void ConvertWith(const uint8_t* Table, void* pBuf, int32_t BufLen) {
    if (Table == nullptr || pBuf == nullptr) return;
    auto* p = static_cast<uint8_t*>(pBuf);
    for (int32_t i = 0; i < BufLen; ++i) p[i] = Table[p[i]];
  }

  DsResult FError = RES_OK;
  std::unique_ptr<TDsDbParser> FParser;
  CP_TYPE FCodePage = ascii_ANSI;
  // The conversion tables of FCodePage, taken when it is set; null for a
  // code page whose native text is ANSI text (ascii_ANSI among them).
  const uint8_t* FAnsiToNative = nullptr;
  const uint8_t* FNativeToAnsi = nullptr;
  // The codec of FCodePage while the text is UTF-8; the tables above are
  // then null.
  const TTextCodec* FUnicode = nullptr;
  uint16_t FLevel = 0;
  IUpdateLock FUpdateLock = ulNoLock;
  std::unique_ptr<platform::File> FFileHandle;
  TDsJournaledFile* FJournal = nullptr;  // inside FFileHandle
  DsDurability FDurability = dsFull;
  bool FShowDeleted = false;
  DsHandleMode FHandleMode = hmNORMAL;
  std::unique_ptr<TDsCustomHeader> FHeader;
  std::vector<uint8_t> FBuffer;
  int32_t FBufFirst = 0;
  int32_t FBufCount = 0;
  int32_t FBufSize = 0;
  int32_t FBufCapacity = 0;
  int32_t FCurrentRec = 0;
  uint8_t* pCurrentRec = nullptr;
  std::string FFileName;
  bool FReadOnly = false;
  bool FExclusive = false;
  DsOpenMode FOpenMode;
  platform::Env* FEnv = nullptr;
};

// ---------------------------------------------------------------------------
// Database handle

// The handle of a connection: the folder of its tables, carried to the
// operations that work on table files by name (deleting a table's files).
class TDsDbHandle {
 public:
  TDsDbHandle() = default;
  explicit TDsDbHandle(std::string DatabaseName) : FDatabaseName(std::move(DatabaseName)) {}
  // The folder as stored, with a path delimiter appended when it has none
  // (CompleteFolderPath); empty stays empty.
  std::string DatabaseName() const;
  void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }

 private:
  std::string FDatabaseName;
};

}  // namespace ds
