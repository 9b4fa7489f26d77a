// An open Paradox table: the data file, its header, the record cache holding
// one data block at a time, the memo file reader and the primary-index file.
//
// Blocks are numbered from 1; block n starts at HeaderSize + (n - 1) *
// BlockSize. The blocks that hold records form a doubly linked chain from
// BlockFirst to BlockLast; records are numbered 1..NumRecords in chain order
// and the numbers are stored nowhere. The cache holds the records of block
// FCurrBlock, FBufFirst being the number of its first record; that number
// is always right: an operation that cannot be sure of it (a change whose
// undo failed) drops the cache, and the next read numbers the blocks again
// from an end of the chain.
//
// A damaged chain never makes a walk run away: a link outside
// 1..NumBlocksTotal, a block whose record count does not fit, or a walk in
// one direction that has visited NumBlocksTotal blocks ends the walk like the
// end of the table.
//
// An encrypted table (its header holds the key) is read like any other:
// each block is unscrambled as it is loaded (PdxCrypt.h). Writes are refused
// at their entry (WriteRefusal) to an encrypted table and to one whose chain
// holds fewer records than its header counts.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"
#include "engine/paradox/PdxBlob.h"
#include "engine/paradox/PdxChange.h"
#include "engine/paradox/PdxHeader.h"
#include "engine/paradox/PdxIndex.h"
#include "engine/paradox/PdxKey.h"

namespace ds {

class TPdxHandle final : public TDsCustomHandle {
 public:
  // Opens an existing table: the data file with the access and sharing that
  // ReadOnly and OpenExcl choose, the header (code page from
  // pParams->CodePage, else ascii_ANSI; UTF-8 text with
  // pParams->UnicodeText), a cache of one block, the memo file
  // and the primary-index file; then positions before the first record. The
  // outcome is in Error().
  TPdxHandle(const std::string& FileName, bool ReadOnly, bool OpenExcl, const IOpenParams* pParams);
  // A handle on a new data file for AddField and CreateTable: created when
  // pParams->CreateFile (emptied if it exists), else opened; exclusive,
  // read-write. Level, block size, code page and UnicodeText come from
  // pParams (level 5, 2048, ascii_ANSI and ANSI text without it).
  static std::unique_ptr<TPdxHandle> CreateNew(const std::string& FileName,
                                               const IOpenParams* pParams);
  ~TPdxHandle() override;

  // --- properties
  int32_t DelCount() const override { return 0; }
  int32_t RecCount() const override;
  int32_t RecordSize() const override;
  int32_t DataSize() const { return RecordSize(); }
  // The block size in bytes (16-bit).
  uint16_t BlockSize() const;
  // Stores Value div 1024 for 1024 and more, else 2 (units of 1024 bytes).
  void SetBlockSize(uint16_t Value);
  // Also selects the file version (3 -> 4, 4 -> 9, 5 -> 10, 7 -> 12, any
  // other -> 9) and the sub-header words.
  void SetLevel(uint16_t Value) override;
  int32_t BookmarkSize() const override { return 12; }
  ICryptType CryptType() const { return FCryptType; }
  TPdxHeader* PdxHeader() const { return static_cast<TPdxHeader*>(FHeader.get()); }
  TPdxBlobHandle* BlobHandle() const { return FBlobHandle.get(); }
  // The primary-index file, when one was opened.
  platform::File* KeyFileHandle() const { return FKeyFileHandle.get(); }
  int32_t CurrBlock() const { return FCurrBlock; }
  int32_t NextBlock() const { return FNextBlock; }
  int32_t PrevBlock() const { return FPrevBlock; }

  // --- record status: every record is normal (deletion removes records)
  DsRecStatus GetRecStatus(const void*) const override { return rsNormal; }
  void SetRecStatus(void*, DsRecStatus) override {}
  DsResult WriteRecStatus(DsRecStatus Status) override;
  DsResult MarkCachedDeleted(int32_t RecNo) override;

  // --- navigation
  DsResult SetToBeginData() override;
  DsResult SetToEndData() override;
  DsResult SetToRecNo(int32_t Value) override;
  DsResult GetRecord(void* pRecBuf, IRecProps* pRecProps) override;
  DsResult GetNextRecord(void* pRecBuf, IRecProps* pRecProps) override;
  DsResult GetPriorRecord(void* pRecBuf, IRecProps* pRecProps) override;
  // File offset of cached record RecNo.
  int64_t RecordOffset(int32_t RecNo) const override;

  // The 12-byte bookmark: cached block, first cached record, record number.
  void GetBookmark(void* pBookmark) const;
  // Returns to a bookmarked record. A bookmark before the first or after the
  // last record positions at that end; a bookmark whose block cannot be
  // loaded is RES_INVALIDBOOKMARK and leaves the position alone.
  DsResult SetToBookmark(const void* pBookmark);

  // --- blocks
  int64_t BlockOffset(int32_t n) const;
  // Reads block n into the cache; false (cache unchanged) when n is outside
  // 1..NumBlocksTotal, the block cannot be read or its record count does
  // not fit the block.
  bool LoadBlock(int32_t n);
  bool LoadNextBlock();
  bool LoadPriorBlock();

  // --- writing
  //
  // Every change below is all or nothing: one that reports a failure
  // leaves the file and the handle as they were before it (the counters,
  // the chain, the free-block list, the cached block, its numbering and the
  // position; only bytes that nothing reads may differ), and one that
  // reports success is wholly in the file when it returns, update lock or
  // not. The writes of a change are undone, last first, when a later one
  // fails (TPdxChange). Should an undo write fail as well, the handle keeps
  // the counters that describe what the file then holds, drops its cache
  // and writes the header again before its next change; the table reads
  // every record it counts, forwards, backwards and by number.
  //
  // (A keyed table places the record in key order instead: see the keyed
  // tables below.)
  // Appends the record image at the end of the chain: after the last
  // record of the last block, else into the head of the free-block list,
  // else into a new block at the end of the file; writes the header. The
  // cache then holds the last block, numbered as the last records of the
  // table; the position does not move.
  DsResult AppendRecord(const void* pRecBuf, bool WriteHdr) override;
  // Rewrites the current record in place: the file holds the old record or
  // the new one.
  DsResult ModifyRecord(const void* pRecBuf) override;
  // Deletes the current record: the records after it in its block move
  // down, and a block left empty (unless it is the only one of the chain)
  // leaves the chain for the head of the free-block list. The header is
  // always written, whatever WriteHdr says. Deleted records cannot be
  // restored: UnDeleteRecord changes nothing.
  DsResult DeleteRecord(bool WriteHdr) override;
  DsResult UnDeleteRecord(bool WriteHdr) override;
  // Fills the auto-increment fields of pRecBuf, appends it and, unless the
  // update lock is set, writes the header a second time, all as one change.
  // The counter stays advanced when the append fails. With KeepGiven the
  // values the fields hold are kept (a blank one takes the next value), the
  // counter moves past the largest, and a failed append puts it back.
  DsResult AppendWithAutoInc(void* pRecBuf, bool KeepGiven = false);
  // Empties the table: RES_TABLEISBUSY unless opened exclusively,
  // RES_TABLEREADONLY when read-only. One header write empties it; the file
  // is then cut after the header, which may fail without harm.
  DsResult ClearTable();
  int32_t GetAutoIncValue(int FieldNo) const;
  DsResult SetAutoIncValue(int) { return RES_OK; }
  DsResult SetAutoIncValue(int, int32_t) { return RES_OK; }

  // A locate that finds nothing leaves the position, the cache and the
  // active record as they were.
  DsResult LocateRecord(const std::string& KeyFields, const platform::Variant& KeyValues,
                        platform::TLocateOptions Options) override;

  // --- creation (on a handle made by CreateNew)
  // Adds a field descriptor (the name UTF-8, see TPdxField::SetFldName);
  // FldReq is not stored. Does nothing when the handle's file could not be
  // created. On a handle whose text is UTF-8 a name holding a character the
  // code page lacks sets the error RES_CHARNOTINCODEPAGE, which
  // CreateTable returns.
  void AddField(const std::string& FldName, platform::TFieldType FldType, uint16_t FldSize,
                bool FldReq);
  void DeleteField(int) {}
  // The number of key fields of the table to create: the first Value fields
  // (0, the default: not keyed).
  void SetIdxCount(uint16_t Value);
  // Lays out the fields, fills in and writes the header; for a keyed table
  // also an empty primary-index file (".px", replacing one that exists).
  // The handle's error when its file could not be created;
  // RES_INVALIDPARAMETER for more key fields than fields or a key field of
  // a type that cannot be one.
  DsResult CreateTable();

  // After a batch that could not be committed and was rolled back in the
  // file: the header read again, nothing cached, before the first record.
  void ReloadAfterRollBack();

  // --- keyed tables (PdxKeyed.cpp)
  //
  // A table whose header names key fields keeps its records in key order
  // and its primary index exact: an append places the record in the block
  // that holds its predecessor (a full last block gets a new block after
  // it, any other full block is split in half), a rewrite that changes the
  // key moves the record, a delete leaves no block empty but the only one;
  // each rewrites the primary index in the same change (PdxIndex.h) and
  // steps the change counter the data file and the index share. A record
  // whose key is taken is RES_KEYVIOL, with nothing changed. After an
  // append or a rewrite the handle stands on the record stored.
  bool IsKeyed() const { return FKeyOrder.KeyFields() > 0; }
  const TPdxKeyOrder& KeyOrder() const { return FKeyOrder; }
  // Whether the table may be written: RES_OK, RES_INDEXOUTOFDATE (a keyed
  // table whose index file is missing or does not describe the blocks) or
  // RES_SECONDARYINDEXES. Reads the index the first time.
  DsResult WriteCheck();
  // The primary index as the engine holds it for writes; null unless it was
  // read and describes the table. The first call reads the whole file and
  // checks it against every block of the chain; opening and reading the
  // table never make it (a search by key reads only its path).
  TPdxIndex* PrimaryIndex();
  // Forgets the index held: the next use reads the file again.
  void DropIndex() {
    FIndexRead = false;
    FIndexDirty = false;
    FIndexSearch.Forget();
  }
  // RES_INDEXOUTOFDATE once a search by key found the index file at odds
  // with the table (the search then read the table instead), else RES_OK.
  DsResult IndexSearchState() const {
    return FIndexSearch.Damaged() ? RES_INDEXOUTOFDATE : RES_OK;
  }
  // After a change that failed: the entries as before it (the index read
  // again when its file was written in the change).
  void UndoIndex();
  // Under the update lock the index file is written once, when the batch
  // ends (PdxEndUpdate calls this before it commits): the pieces of the
  // entries as they stand. False when they could not be written.
  bool FlushIndex();
  // The secondary-index files found beside the table when it was opened.
  const std::vector<std::string>& SecondaryIndexFiles() const { return FSecondaryFiles; }
  // The block a reader could not read (or whose link was damaged) when it
  // last failed; 0 when the last walk went through.
  int32_t FailedBlock() const { return FFailedBlock; }

  // Whether a write may go ahead: RES_OK, or why not: RES_TABLEREADONLY,
  // RES_ENCRYPTEDREADONLY (an encrypted table is only read), or
  // RES_DAMAGEDTABLE (the block chain holds fewer records than the header
  // counts: a write would be placed by a count the file does not bear out).
  // The chain is walked once per handle, at its first write, through the
  // block headers alone.
  DsResult WriteRefusal();
  // The blocks as a write needs them, through their headers alone: every
  // counted block in the file, the records of each block of the chain in
  // it too; the chain from the first block to the last
  // holding the header's count of records and blocks; the free list of
  // empty blocks outside it; every counted block on one of the two.
  // *Sound says whether all holds; a read that fails is an error.
  DsResult CheckBlocksBeforeWrite(bool* Sound);
  // Part of that look for a table with memo fields: every memo reference of
  // the records of the chain's blocks names a value of its own.
  DsResult CheckMemoReferences(const std::vector<int32_t>& Chain, bool* Sound);
  // The records the block chain holds, counted from the block headers from
  // BlockFirst on, until a link of 0, a link outside the file, a block past
  // the end of the file or one whose count does not fit, or NumBlocksTotal
  // blocks (a loop). CountChainRecords answers RES_CANNOTSEEKFILE or
  // RES_CANNOTREADFILE when a read fails; ChainRecordCount gives the count
  // up to there.
  DsResult CountChainRecords(int64_t* Records);
  int64_t ChainRecordCount();
  // The records the chain holds past the header's count (a header that
  // lags its chain, as the original engine often leaves its temporary
  // answer tables): those after the last counted record in its block and
  // those of the blocks the chain goes on to, through blocks past the
  // header's block count too. Walks to the last counted record first (no
  // read when a scan left it cached). 0 when the chain ends there, or
  // cannot be followed.
  int64_t RecordsPastCount();

 private:
  struct CreateTag {};
  TPdxHandle(CreateTag, const std::string& FileName, const IOpenParams* pParams);

  void OpenKeyFile();
  void CloseKeyFile();
  // The primary-index file of a new keyed table: its header alone.
  DsResult CreateKeyFile();

  // Brings record r into the cache by walking the chain in direction dir
  // (+1 forward, -1 backward), restarting from the matching end of the
  // table when r lies behind the cache. RES_OK when cached,
  // RES_RECORDNOTFOUND when the chain ends first, RES_CANNOTREADFILE when a
  // block cannot be loaded. FCurrentRec is r afterwards.
  DsResult WalkTo(int32_t r, int dir);
  // The state before the first and after the last record, with no block
  // cached; the next walk starts from BlockFirst or BlockLast.
  void ResetToBegin();
  void ResetToEnd();
  // One step of a chain walk in direction dir: Loaded; End when the link is
  // 0 or outside 1..NumBlocksTotal, or the walk has already visited
  // NumBlocksTotal blocks in that direction (a loop); Failed when the block
  // cannot be loaded.
  enum class WalkStep { Loaded, End, Failed };
  // Why the last step failed: a block that could not be read, or a link
  // that names no block of the file; and which block it was.
  DsResult FWalkError = RES_CANNOTREADFILE;
  int32_t FFailedBlock = 0;
  // The last LoadBlock failed because the block lies past the end of the
  // file (a table cut short), not because a read failed.
  bool FLoadPastEnd = false;
  // A block as read from the file, header and records, before its records
  // go to the cache.
  std::vector<uint8_t> FBlockRaw;
  WalkStep StepChain(int dir);
  // After a failed read into the cache: reads the cached block's records
  // again; when they cannot be read, nothing is cached and the next walk
  // starts from the first block.
  void RestoreCache();
  void FillRecProps(IRecProps* pRecProps) const;

  // The position and the cache as they stand, and putting them back.
  void SaveCursor(PdxCursor* c, bool Records) const;
  void RestoreCursor(const PdxCursor& c);
  // Forgets the cached block, keeping the position (within 0..RecCount +
  // 1): the next read walks from an end of the chain.
  void DropCache();
  // Writes the header when it is marked stale; a change starts with it.
  DsResult WriteStaleHeader();

  // The file ends inside its last block (stored short, as one engine
  // writes its files: the missing bytes read as zero). A change that writes
  // past the end first writes the rest of that block as zeros, so that the
  // file never holds a block in part behind a later one.
  bool FShortTail = false;
  void NoteShortTail();
  bool FillShortTail(int64_t WriteEnd);

  bool ReadBlockHeader(int32_t n, PdxBlockHeader* Header);
  enum BlockWord { bwNext = 0, bwPrev = 2, bwCount = 4 };
  // The 2-byte word of a block header as stored for a link or a record
  // count.
  uint16_t StoredWord(BlockWord Word, int32_t Value) const;
  // Whether the cache holds the last block of the chain as the file has
  // it, so that an append need not read it.
  bool LastBlockCached() const;
  // Makes the cache hold block n as just written: the last of the chain
  // after block Prev, holding pRecBuf alone.
  void CacheNewLastBlock(int32_t n, int32_t Prev, const void* pRecBuf);
  // The three ways of appending, and the three ways of deleting the current
  // record (cached, in block FCurrBlock); each a part of Change.
  DsResult AppendIntoLastBlock(const void* pRecBuf);
  DsResult AppendIntoFreeBlock(const void* pRecBuf);
  DsResult AppendIntoNewBlock(const void* pRecBuf, int32_t Prev);
  DsResult DeleteFromBlock();
  // The current record's block as the file has it, in the cache; false when
  // the record cannot be reached.
  bool LoadCurrentRecord();
  // Inside a delete's change: the current record's block as the file has
  // it, in the cache, and the record's memo values freed.
  DsResult PrepareDelete();
  // Ends a keyed append or a rewrite that moved the record: undone on Res,
  // else committed; the memo values held for pRecBuf (when not null) are
  // then stored ones, Stored's.
  DsResult EndKeyedWrite(DsResult Res, const void* pRecBuf, const uint8_t* Stored);
  // A rewrite of a table with memo fields: its values stored and freed in
  // the same change as the record.
  DsResult ModifyWithValues(const void* pRecBuf);
  // Empties a table with a memo file, whose blocks become free space.
  DsResult ClearWithValues();
  DsResult DeleteLastBlock();
  DsResult DeleteMiddleBlock();

  DsResult KeyedInsert(const void* pRecBuf);
  DsResult KeyedModify(const void* pRecBuf);
  DsResult KeyedDelete();
  // The parts of a keyed change, inside it.
  DsResult InsertKeyed(const uint8_t* pRec);
  DsResult DeleteKeyed();
  DsResult DeleteFirstBlock();
  // Empties the cached block, already out of the chain and counted as free
  // in the header, and puts it at the head of the free-block list before
  // FreeHead (the list's old head).
  DsResult FreeCurrentBlock(int32_t FreeHead);
  DsResult ClearKeyed();
  // Takes a block for the chain: the head of the free-block list or a new
  // one at the end of the file; *Rest is what the list keeps.
  DsResult TakeBlock(int32_t* N, int32_t* Rest, bool* Fresh);
  // Writes a block's record count and records (from the count word on).
  bool WriteBlockRecords(int32_t n, const uint8_t* Records, int32_t Count);
  // The header with the change counter stepped, and the primary index
  // (under the update lock, the index only when the batch ends).
  DsResult WriteIndexChange();
  // A keyed change starts: its changes of the entries can be undone.
  void BeginIndexChange() {
    FIndexWritten = false;
    FIndex.Mark();
  }
  // Whether the cached block, that of index entry Entry, holds its keys in
  // strict order and below the next entry's first key.
  bool CachedBlockInOrder(size_t Entry) const;
  // Position of Key in the cached block: the first record at or above it.
  int32_t CachedLowerBound(const uint8_t* Key, int Fields, bool* Equal) const;
  void FindSecondaryFiles();
  // On a keyed table, a locate on the leading key fields (of the number
  // types, whose equality is that of their stored bytes) descends the index
  // to the first block that may hold the keys (through the entries held
  // once a write read them, else through the index file, one block per
  // level), checks that block against the entry that named it, and reads
  // on from there until the keys are passed; any other locate scans the
  // table, and so does one whose index turns out not to describe the table
  // (IndexSearchState then says so).
  DsResult LocateScan(TDsDbParser& Parser, const std::vector<LocateKey>& Keys,
                      platform::TLocateOptions Options, uint8_t* Scratch) override;

  friend class TPdxChange;

  std::unique_ptr<platform::File> FKeyFileHandle;
  std::unique_ptr<TPdxBlobHandle> FBlobHandle;
  ICryptType FCryptType = ctNone;
  int32_t FCurrBlock = 0;
  int32_t FNextBlock = 0;
  int32_t FPrevBlock = 0;
  // Chained loads made in the current walk direction (+1, -1; 0 none yet).
  int FWalkDir = 0;
  int32_t FWalkSteps = 0;
  // The blocks the current walk passed: those marked with its number.
  std::vector<uint32_t> FWalkMarks;
  uint32_t FWalkId = 0;
  // Starts marking anew, from the cached block.
  void NewWalkMarks();
  // The cached block may differ from the file (a write or a read into the
  // cache failed part way): the next append reads the last block again.
  bool FCacheInDoubt = false;
  // The header of the cached block as stored in the file.
  PdxBlockHeader FCurrHeader;
  // The change being made, kept between changes for its memory.
  TPdxChange FChange{this};
  // The record written by a change that stores memo values: the caller's
  // image with the values' leaders.
  std::vector<uint8_t> FMemoImage;
  // A new block's bytes, zero but for its block header and first record.
  std::vector<uint8_t> FNewBlock;
  // The key of an encrypted table (0: not encrypted).
  uint32_t FCryptKey = 0;
  // The blocks were found as a write needs them (CheckBlocksBeforeWrite,
  // at the handle's first write).
  bool FChainChecked = false;
  TPdxKeyOrder FKeyOrder;
  TPdxIndex FIndex;
  bool FIndexRead = false;
  // The entries differ from the index file (changes under the update lock).
  bool FIndexDirty = false;
  // The index file was written in the change under way.
  bool FIndexWritten = false;
  DsResult FIndexState = RES_OK;
  // Searches by key of a table whose entries are not held.
  TPdxIndexSearch FIndexSearch;
  std::vector<std::string> FSecondaryFiles;
  std::vector<TPdxIndex::Piece> FPieces;
};

// The file name with its extension replaced (".mb", ".px"); on file systems
// that tell case apart, an existing companion file whose name differs only
// in case is found too.
std::string PdxCompanionFile(platform::Env* env, const std::string& FileName, const char* Ext);

}  // namespace ds
