// TPdxHandle: opening a table, loading blocks into the cache and walking the
// block chain. Writing is in PdxWrite.cpp, creation in PdxCreate.cpp.

#include "engine/paradox/PdxHandle.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/paradox/PdxCrypt.h"

namespace ds {

namespace {
constexpr int kBookmarkSize = 12;

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}
}  // namespace

std::string PdxCompanionFile(platform::Env* env, const std::string& FileName, const char* Ext) {
  size_t slash = FileName.find_last_of("/\\");
  size_t dot = FileName.rfind('.');
  std::string base =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? FileName
                                                                               : FileName.substr(0, dot);
  std::string path = base + Ext;
  if (env->FileExists(path)) return path;
  std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (folder.empty() || HasWildcard(name)) return path;
  std::vector<platform::DirEntry> entries;
  if (!env->ListDirectory(folder, name, &entries)) return path;
  for (const auto& e : entries) {
    if (e.is_directory) continue;
    return slash == std::string::npos ? e.name : FileName.substr(0, slash + 1) + e.name;
  }
  return path;
}

// ---------------------------------------------------------------------------
// Opening and closing

TPdxHandle::TPdxHandle(const std::string& FileName, bool ReadOnly, bool OpenExcl,
                       const IOpenParams* pParams)
    : TDsCustomHandle(FileName, ReadOnly, OpenExcl, pParams) {
  if (FError != RES_OK) return;
  SetCodePage(pParams != nullptr ? pParams->CodePage : ascii_ANSI);
  SetUnicodeText(pParams != nullptr && pParams->UnicodeText);
  FHeader = std::make_unique<TPdxHeader>(this, FileHandle());
  FError = FHeader->OpenHeader();
  if (FError == RES_OK) {
    const PdxFileHeader& h = PdxHeader()->TableHeader();
    const int32_t area = h.BlockSize * 1024 - kPdxBlockHeaderSize;
    AllocBuffer(area / h.RecordSize);
    // Room for the unused tail of a block too: a block is read to its end,
    // which leaves the file at the next block of a forward walk.
    if (static_cast<int32_t>(FBuffer.size()) < area) {
      FBuffer.resize(static_cast<size_t>(area), 0);
      pCurrentRec = FBuffer.data();
    }
    FCryptKey = PdxHeader()->CryptKey();
    if (FCryptKey != 0) FCryptType = ctXorRandom;
    FBlobHandle = std::make_unique<TPdxBlobHandle>(this);
    FKeyOrder.Setup(*PdxHeader());
    NoteShortTail();
    OpenKeyFile();
    FindSecondaryFiles();
  }
  SetToBeginData();
}

TPdxHandle::~TPdxHandle() {
  // A batch left open is kept (see DsJournal.h): its index goes with it,
  // or, should that fail, the batch is undone.
  if (FHeader != nullptr && !FReadOnly && !FlushIndex() && FJournal != nullptr)
    FJournal->RollBack();
  // A header that a failed write left out of date gets a last try.
  if (FHeader != nullptr && !FReadOnly && PdxHeader()->Stale()) PdxHeader()->WriteFixedHeader();
  CloseKeyFile();
  FBlobHandle.reset();
  FHeader.reset();
  FreeBuffer();
  DeleteFilter();
}

void TPdxHandle::OpenKeyFile() {
  std::string path = PdxCompanionFile(FEnv, FFileName, ".px");
  if (!FEnv->FileExists(path)) return;
  FKeyFileHandle = FEnv->OpenFile(path, FOpenMode.Access, FOpenMode.Share);
  // Written through the data file's journal: a change keeps or undoes
  // both files together.
  if (FKeyFileHandle != nullptr && FJournal != nullptr)
    FKeyFileHandle = FJournal->AddCompanion(path, std::move(FKeyFileHandle));
}

void TPdxHandle::CloseKeyFile() { FKeyFileHandle.reset(); }

int32_t TPdxHandle::RecCount() const {
  return FHeader != nullptr ? PdxHeader()->TableHeader().NumRecords : 0;
}

int32_t TPdxHandle::RecordSize() const {
  return FHeader != nullptr ? PdxHeader()->TableHeader().RecordSize : 0;
}

uint16_t TPdxHandle::BlockSize() const {
  return FHeader != nullptr ? static_cast<uint16_t>(PdxHeader()->TableHeader().BlockSize * 1024)
                            : 0;
}

// ---------------------------------------------------------------------------
// Blocks

int64_t TPdxHandle::BlockOffset(int32_t n) const {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  return static_cast<int64_t>(h.HeaderSize) + static_cast<int64_t>(h.BlockSize) * 1024 * (n - 1);
}

int64_t TPdxHandle::RecordOffset(int32_t RecNo) const {
  return BlockOffset(FCurrBlock) + kPdxBlockHeaderSize +
         static_cast<int64_t>(RecordSize()) * (RecNo - FBufFirst);
}

bool TPdxHandle::LoadBlock(int32_t n) {
  FLoadPastEnd = false;
  // A load that is not a step of a chain walk starts a new walk.
  FWalkDir = 0;
  FWalkSteps = 0;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  if (n < 1 || n > h.NumBlocksTotal) return false;
  int64_t offset = BlockOffset(n);
  if (offset > std::numeric_limits<int32_t>::max()) return false;
  platform::File* file = FileHandle();
  int32_t pos = file->Seek(0, platform::SeekOrigin::Current);
  if (pos != offset) pos = file->Seek(static_cast<int32_t>(offset), platform::SeekOrigin::Begin);
  if (pos < 0 || pos != offset) return false;
  // The block in one read, header and records, into a buffer of its own:
  // a read that fails leaves the cached block as it was. An encrypted
  // block is unscrambled there; cut short by the end of the file, it has
  // only its whole pieces.
  FBlockRaw.resize(kPdxBlockHeaderSize + FBuffer.size());
  int32_t got = file->Read(FBlockRaw.data(), static_cast<int32_t>(FBlockRaw.size()));
  if (FCryptKey != 0 && got > 0) got = got / kPdxCryptPiece * kPdxCryptPiece;
  if (got < kPdxBlockHeaderSize) {
    // Nothing of the block in the file (it was cut before it): the table
    // ends there. A read that fails is a fault.
    FLoadPastEnd = got >= 0;
    return false;
  }
  if (FCryptKey != 0) PdxDecryptBlock(FCryptKey, n, FBlockRaw.data(), got);
  PdxBlockHeader bh;
  bh.Decode(FBlockRaw.data());
  const int32_t r = RecordSize();
  int32_t count = PdxBlockRecords(bh.AddDataSize, r, FBufCapacity);
  // A count the block cannot hold marks a damaged block.
  if (count < 0) return false;
  const int32_t records = got - kPdxBlockHeaderSize;
  if (records < 1) return false;
  // A block cut short by the end of the file holds only the whole records
  // it has: the table ends there (a table cut short), which is not a fault
  // of the read.
  if (count > records / r) count = records / r;
  std::memcpy(FBuffer.data(), FBlockRaw.data() + kPdxBlockHeaderSize, static_cast<size_t>(records));

  FCurrBlock = n;
  FBufCount = count;
  FBufFirst = (FNextBlock == n) ? FCurrentRec : FCurrentRec - FBufCount + 1;
  FNextBlock = bh.NextBlock;
  FPrevBlock = bh.PrevBlock;
  FCurrHeader = bh;
  FCacheInDoubt = false;
  return true;
}

void TPdxHandle::NoteShortTail() {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t size = FileHandle()->Seek(0, platform::SeekOrigin::End);
  const int64_t bs = int64_t{h.BlockSize} * 1024;
  FShortTail = bs > 0 && size > h.HeaderSize && (size - h.HeaderSize) % bs != 0;
}

bool TPdxHandle::FillShortTail(int64_t WriteEnd) {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t size = FileHandle()->Seek(0, platform::SeekOrigin::End);
  if (size < 0) return false;
  const int64_t bs = int64_t{h.BlockSize} * 1024;
  const int64_t body = int64_t{size} - h.HeaderSize;
  if (body <= 0 || body % bs == 0) {
    FShortTail = false;
    return true;
  }
  if (WriteEnd <= size) return true;
  const int64_t end = h.HeaderSize + (body / bs + 1) * bs;
  const std::vector<uint8_t> zeros(static_cast<size_t>(end - size), 0);
  if (!WriteData(size, zeros.data(), static_cast<int32_t>(zeros.size()))) return false;
  FShortTail = false;
  return true;
}

void TPdxHandle::RestoreCache() {
  const bool restored =
      FCurrBlock >= 1 && FCurrBlock <= PdxHeader()->TableHeader().NumBlocksTotal &&
      SeekData(BlockOffset(FCurrBlock) + kPdxBlockHeaderSize) &&
      FileHandle()->Read(FBuffer.data(), FBufCount * RecordSize()) == FBufCount * RecordSize();
  // Records that cannot be read again are no longer cached: the next walk
  // starts from the first block.
  if (!restored) ResetToBegin();
  FCacheInDoubt = true;
}

TPdxHandle::WalkStep TPdxHandle::StepChain(int dir) {
  int32_t steps = (dir == FWalkDir) ? FWalkSteps : 0;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  int32_t n = dir > 0 ? FNextBlock : FPrevBlock;
  // A link of 0 ends the chain. A link outside the file, or a walk that
  // already went through NumBlocksTotal blocks (which can only be a loop),
  // is a damaged chain.
  if (n == 0) return WalkStep::End;
  FFailedBlock = n;
  if (n < 0 || n > h.NumBlocksTotal || steps >= h.NumBlocksTotal) {
    FWalkError = RES_INVALIDBLOCK;
    return WalkStep::Failed;
  }
  // A walk reaches each block once: a link back to a block it passed is a
  // loop, which would otherwise hand out the same records again until the
  // header's count is reached.
  if (FWalkMarks.size() <= static_cast<size_t>(h.NumBlocksTotal))
    FWalkMarks.resize(static_cast<size_t>(h.NumBlocksTotal) + 1, 0);
  if (steps == 0) NewWalkMarks();
  if (FWalkMarks[static_cast<size_t>(n)] == FWalkId) {
    FWalkError = RES_INVALIDBLOCK;
    return WalkStep::Failed;
  }
  FWalkError = RES_CANNOTREADFILE;
  if (!LoadBlock(n)) {
    if (!FLoadPastEnd) return WalkStep::Failed;
    FFailedBlock = 0;
    return WalkStep::End;
  }
  FWalkMarks[static_cast<size_t>(n)] = FWalkId;
  FFailedBlock = 0;
  FWalkDir = dir;
  FWalkSteps = steps + 1;
  return WalkStep::Loaded;
}

void TPdxHandle::NewWalkMarks() {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  if (FWalkMarks.size() <= static_cast<size_t>(h.NumBlocksTotal))
    FWalkMarks.resize(static_cast<size_t>(h.NumBlocksTotal) + 1, 0);
  if (++FWalkId == 0) {
    std::fill(FWalkMarks.begin(), FWalkMarks.end(), 0);
    FWalkId = 1;
  }
  // The block the walk starts from, when one is cached.
  if (FBufCount > 0 && FCurrBlock >= 1 && FCurrBlock <= h.NumBlocksTotal)
    FWalkMarks[static_cast<size_t>(FCurrBlock)] = FWalkId;
}

bool TPdxHandle::LoadNextBlock() { return StepChain(+1) == WalkStep::Loaded; }
bool TPdxHandle::LoadPriorBlock() { return StepChain(-1) == WalkStep::Loaded; }

// ---------------------------------------------------------------------------
// Navigation

void TPdxHandle::ResetToBegin() {
  FCurrBlock = 0;
  FNextBlock = FHeader != nullptr ? PdxHeader()->TableHeader().BlockFirst : 0;
  FPrevBlock = 0;
  FBufCount = 0;
  FBufFirst = 1;
  FWalkDir = 0;
  FWalkSteps = 0;
}

void TPdxHandle::ResetToEnd() {
  int32_t last = FHeader != nullptr ? PdxHeader()->TableHeader().BlockLast : 0;
  FCurrBlock = last + 1;
  FNextBlock = 0;
  FPrevBlock = last;
  FBufCount = 0;
  FBufFirst = RecCount() + 1;
  FWalkDir = 0;
  FWalkSteps = 0;
}

DsResult TPdxHandle::SetToBeginData() {
  ResetToBegin();
  FCurrentRec = 0;
  return RES_OK;
}

DsResult TPdxHandle::SetToEndData() {
  ResetToEnd();
  FCurrentRec = RecCount() + 1;
  return RES_OK;
}

DsResult TPdxHandle::WalkTo(int32_t r, int dir) {
  DsResult res = RES_RECORDNOTFOUND;
  if (IsRecordCached(r)) {
    res = RES_OK;
  } else {
    // The walk goes away from the cache; a record behind it is reached from
    // the matching end of the table.
    if (dir > 0 && r < FBufFirst) ResetToBegin();
    if (dir < 0 && r >= FBufFirst + FBufCount) ResetToEnd();
    for (;;) {
      // The number the first (forward) or last (backward) record of the
      // block about to be loaded gets.
      FCurrentRec = dir > 0 ? FBufFirst + FBufCount : FBufFirst - 1;
      WalkStep step = StepChain(dir);
      if (step == WalkStep::End) {
        // The chain ends before a record the header counts: damage, which
        // the reader is told of (the block whose link ended it is named),
        // not an end of the table.
        res = RES_DAMAGEDTABLE;
        FFailedBlock = FCurrBlock >= 1 && FCurrBlock <= PdxHeader()->TableHeader().NumBlocksTotal
                           ? FCurrBlock
                           : 0;
        break;
      }
      if (step == WalkStep::Failed) {
        res = FWalkError;
        break;
      }
      if (IsRecordCached(r)) {
        res = RES_OK;
        break;
      }
    }
  }
  FCurrentRec = r;
  return res;
}

DsResult TPdxHandle::SetToRecNo(int32_t Value) {
  if (Value < 1) return RES_BOF;
  if (Value > RecCount()) return RES_EOF;
  int dir = FBufFirst + FBufCount <= Value ? +1 : -1;
  int32_t before = FCurrentRec;
  DsResult res = WalkTo(Value, dir);
  if (res == RES_DAMAGEDTABLE && dir < 0) {
    // Records are numbered from the first block on: a backward chain that
    // breaks off does not hide a record the forward chain reaches.
    ResetToBegin();
    res = WalkTo(Value, +1);
  }
  if (res != RES_OK) FCurrentRec = before;
  return res;
}

void TPdxHandle::FillRecProps(IRecProps* pRecProps) const {
  if (pRecProps == nullptr) return;
  pRecProps->RecNum = FCurrentRec;
  pRecProps->RecStatus = rsNormal;
  pRecProps->DeleteFlag = false;
}

// A record the chain does not reach (the header counts more records than
// the blocks hold, as another engine's crash may leave a table) is
// RES_DAMAGEDTABLE, and a block that cannot be read an error of its own:
// both are the caller's to report.
static DsResult EndOr(DsResult walked, DsResult end) {
  return walked == RES_RECORDNOTFOUND ? end : walked;
}

DsResult TPdxHandle::GetRecord(void* pRecBuf, IRecProps* pRecProps) {
  if (FCurrentRec > RecCount()) return RES_EOF;
  if (FCurrentRec < 1) return RES_BOF;
  DsResult res = WalkTo(FCurrentRec, +1);
  if (res != RES_OK) return EndOr(res, RES_EOF);
  ReadCachedRecord(FCurrentRec, pRecBuf);
  FillRecProps(pRecProps);
  return FilterAccepts() ? RES_OK : RES_EOF;
}

DsResult TPdxHandle::GetNextRecord(void* pRecBuf, IRecProps* pRecProps) {
  for (;;) {
    if (FCurrentRec <= RecCount()) ++FCurrentRec;
    if (FCurrentRec > RecCount()) return RES_EOF;
    if (!IsRecordCached(FCurrentRec)) {
      DsResult res = WalkTo(FCurrentRec, +1);
      if (res != RES_OK) {
        // The handle stays before the record it could not read.
        if (res != RES_RECORDNOTFOUND) --FCurrentRec;
        return EndOr(res, RES_EOF);
      }
    }
    ReadCachedRecord(FCurrentRec, pRecBuf);
    FillRecProps(pRecProps);
    if (FilterAccepts()) return RES_OK;
  }
}

DsResult TPdxHandle::GetPriorRecord(void* pRecBuf, IRecProps* pRecProps) {
  for (;;) {
    if (FCurrentRec >= 1) --FCurrentRec;
    if (FCurrentRec < 1) return RES_BOF;
    if (!IsRecordCached(FCurrentRec)) {
      DsResult res = WalkTo(FCurrentRec, -1);
      if (res != RES_OK) {
        if (res != RES_RECORDNOTFOUND) ++FCurrentRec;
        return EndOr(res, RES_BOF);
      }
    }
    ReadCachedRecord(FCurrentRec, pRecBuf);
    FillRecProps(pRecProps);
    if (FilterAccepts()) return RES_OK;
  }
}

void TPdxHandle::SaveCursor(PdxCursor* c, bool Records) const {
  c->CurrBlock = FCurrBlock;
  c->NextBlock = FNextBlock;
  c->PrevBlock = FPrevBlock;
  c->WalkDir = FWalkDir;
  c->WalkSteps = FWalkSteps;
  c->CacheInDoubt = FCacheInDoubt;
  c->CurrHeader = FCurrHeader;
  c->BufFirst = FBufFirst;
  c->BufCount = FBufCount;
  c->CurrentRec = FCurrentRec;
  const uint8_t* base = FBuffer.data();
  c->Active = (pCurrentRec >= base && pCurrentRec < base + FBuffer.size())
                  ? static_cast<size_t>(pCurrentRec - base)
                  : 0;
  c->HasRecords = Records;
  if (Records) c->Records = FBuffer;
}

void TPdxHandle::RestoreCursor(const PdxCursor& c) {
  FCurrBlock = c.CurrBlock;
  FNextBlock = c.NextBlock;
  FPrevBlock = c.PrevBlock;
  FWalkDir = c.WalkDir;
  FWalkSteps = c.WalkSteps;
  FCacheInDoubt = c.CacheInDoubt;
  FCurrHeader = c.CurrHeader;
  FBufFirst = c.BufFirst;
  FBufCount = c.BufCount;
  FCurrentRec = c.CurrentRec;
  // The walk goes on from here, but what it passed is not known again.
  if (FHeader != nullptr) NewWalkMarks();
  if (c.HasRecords && c.Records.size() == FBuffer.size())
    std::memcpy(FBuffer.data(), c.Records.data(), FBuffer.size());
  pCurrentRec = FBuffer.data() + c.Active;
}

void TPdxHandle::DropCache() {
  const int32_t rec = FCurrentRec;
  ResetToBegin();
  FCurrentRec = rec < 0 ? 0 : (rec > RecCount() + 1 ? RecCount() + 1 : rec);
  FCacheInDoubt = true;
}

DsResult TPdxHandle::LocateRecord(const std::string& KeyFields, const platform::Variant& KeyValues,
                                  platform::TLocateOptions Options) {
  // The scan loads block after block and moves the active record; a miss
  // puts back where the handle stood and what it had cached.
  PdxCursor before;
  SaveCursor(&before, true);
  DsResult res = TDsCustomHandle::LocateRecord(KeyFields, KeyValues, Options);
  if (res != RES_OK) RestoreCursor(before);
  return res;
}

int64_t TPdxHandle::RecordsPastCount() {
  if (FHeader == nullptr) return 0;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t keep = FCurrentRec;
  int64_t past = 0;
  int32_t next = h.BlockFirst;
  if (RecCount() > 0) {
    if (WalkTo(RecCount(), +1) != RES_OK) {
      FCurrentRec = keep;
      return 0;
    }
    past = FBufFirst + FBufCount - 1 - RecCount();
    next = FNextBlock;
  } else if (h.NumBlocksUsed == 0) {
    next = 0;
  }
  FCurrentRec = keep;
  // On from there, block header by block header; blocks past the header's
  // count are read as far as the file holds them.
  const int32_t size = FileHandle()->Seek(0, platform::SeekOrigin::End);
  const int64_t bs = BlockSize();
  if (size < 0 || bs == 0) return past;
  const int64_t in_file = (size - int64_t{h.HeaderSize} + bs - 1) / bs;
  std::vector<uint8_t> block(static_cast<size_t>(bs));
  for (int64_t steps = 0; next != 0 && next != FCurrBlock && steps < in_file; ++steps) {
    if (next < 1 || next > in_file) break;
    std::fill(block.begin(), block.end(), 0);
    const int32_t got = FileHandle()->ReadAt(static_cast<int32_t>(BlockOffset(next)), block.data(),
                                             static_cast<int32_t>(bs));
    if (got < kPdxBlockHeaderSize) break;
    if (FCryptKey != 0) PdxDecryptBlock(FCryptKey, next, block.data(), static_cast<int32_t>(bs));
    PdxBlockHeader bh;
    bh.Decode(block.data());
    const int32_t count = PdxBlockRecords(bh.AddDataSize, RecordSize(), FBufCapacity);
    if (count < 0) break;
    past += count;
    next = bh.NextBlock;
  }
  return past;
}

// ---------------------------------------------------------------------------
// Bookmarks

void TPdxHandle::GetBookmark(void* pBookmark) const {
  auto* p = static_cast<uint8_t*>(pBookmark);
  PutLE32(p, static_cast<uint32_t>(FCurrBlock));
  PutLE32(p + 4, static_cast<uint32_t>(FBufFirst));
  PutLE32(p + 8, static_cast<uint32_t>(FCurrentRec));
  static_assert(kBookmarkSize == 12);
}

DsResult TPdxHandle::SetToBookmark(const void* pBookmark) {
  const auto* p = static_cast<const uint8_t*>(pBookmark);
  int32_t block = static_cast<int32_t>(GetLE32(p));
  int32_t first = static_cast<int32_t>(GetLE32(p + 4));
  int32_t rec = static_cast<int32_t>(GetLE32(p + 8));
  if (rec < 1) return SetToBeginData();
  if (rec > RecCount()) return SetToEndData();
  if (block != FCurrBlock) {
    if (block < 1 || block > PdxHeader()->TableHeader().NumBlocksTotal) return RES_INVALIDBOOKMARK;
    if (!LoadBlock(block)) return RES_CANNOTREADFILE;
    FBufFirst = first;
  }
  FCurrentRec = rec;
  return RES_OK;
}

}  // namespace ds
