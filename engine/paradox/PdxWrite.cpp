// TPdxHandle: appending, rewriting and deleting records, emptying a table.
// A keyed table's writes go to PdxKeyed.cpp, which uses the parts below.
//
// Records are only appended at the end of the chain. A deletion removes the
// record physically: the records after it in its block move down, and a
// block left empty (unless it is the first of the chain) goes to the
// free-block list, from which a later append takes it again.
//
// Each append and each deletion is one TPdxChange: its writes are undone,
// last first, when one fails, and the handle's counters, cache and position
// are put back. The writes are ordered so that the file reads as a whole
// table after each of them (see PdxChange.h for the one gap, between a
// block's record count and the header's):
// - bytes that nothing reads yet are written first: a record after the last
//   record of its block, a new block beyond those the header counts, the
//   header of a free block together with its record (its next link still
//   naming the rest of the free-block list), the next link of the last
//   block;
// - then the header, whose one write makes the change visible whenever the
//   chain's end or the free-block list moves;
// - then the links that only tidy up (the new last block's next link, the
//   back link of the free-block list's new head), or the block's record
//   count for an append into room in the last block.
// A block leaving the chain is first passed round by the chain, then the
// header counts it out and puts it on the free-block list, then it is
// emptied; the last block of the chain leaves it through the header alone.
// (The journal keeps each change whole across a crash; the order keeps a
// crash state that another engine reads without the journal readable too.)
//
// Each append and deletion is also a change of the data file's journal
// (DsJournal.h); under the update lock the whole batch is one, and the bytes
// it overwrites reach the file only when the batch ends.

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/paradox/PdxCheckFile.h"
#include "engine/paradox/PdxCrypt.h"
#include "engine/paradox/PdxHandle.h"

namespace ds {

// ---------------------------------------------------------------------------
// Blocks

bool TPdxHandle::ReadBlockHeader(int32_t n, PdxBlockHeader* Header) {
  if (n < 1 || n > PdxHeader()->TableHeader().NumBlocksTotal) return false;
  if (!SeekData(BlockOffset(n))) return false;
  if (FCryptKey != 0) {
    // The block header is scrambled with the whole block.
    std::vector<uint8_t> block(static_cast<size_t>(BlockSize()));
    const auto size = static_cast<int32_t>(block.size());
    if (FileHandle()->Read(block.data(), size) != size) return false;
    PdxDecryptBlock(FCryptKey, n, block.data(), size);
    Header->Decode(block.data());
    return true;
  }
  uint8_t raw[kPdxBlockHeaderSize];
  if (FileHandle()->Read(raw, kPdxBlockHeaderSize) != kPdxBlockHeaderSize) return false;
  Header->Decode(raw);
  return true;
}

DsResult TPdxHandle::CountChainRecords(int64_t* Records) {
  *Records = 0;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t need = FCryptKey != 0 ? h.BlockSize * 1024 : kPdxBlockHeaderSize;
  std::vector<uint8_t> raw(static_cast<size_t>(need));
  int32_t n = h.BlockFirst;
  for (int32_t steps = 0; n != 0 && steps < h.NumBlocksTotal; ++steps) {
    if (n < 1 || n > h.NumBlocksTotal) break;
    if (!SeekData(BlockOffset(n))) return RES_CANNOTSEEKFILE;
    const int32_t got = FileHandle()->Read(raw.data(), need);
    if (got < 0) return RES_CANNOTREADFILE;
    // The file ends before the block (a block stored short still holds
    // its header).
    if (got < (FCryptKey != 0 ? kPdxCryptPiece : kPdxBlockHeaderSize)) break;
    if (FCryptKey != 0) PdxDecryptBlock(FCryptKey, n, raw.data(), got / kPdxCryptPiece * kPdxCryptPiece);
    PdxBlockHeader bh;
    bh.Decode(raw.data());
    const int32_t count = PdxBlockRecords(bh.AddDataSize, RecordSize(), FBufCapacity);
    if (count < 0) break;
    *Records += count;
    n = bh.NextBlock;
  }
  return RES_OK;
}

int64_t TPdxHandle::ChainRecordCount() {
  int64_t records = 0;
  CountChainRecords(&records);
  return records;
}

DsResult TPdxHandle::WriteRefusal() {
  if (FReadOnly) return RES_TABLEREADONLY;
  if (FCryptKey != 0) return RES_ENCRYPTEDREADONLY;
  if (!FChainChecked) {
    // A read that fails is a fault of the moment, not damage: the write
    // fails with it and the blocks are looked at again next time.
    bool sound = false;
    if (DsResult res = CheckBlocksBeforeWrite(&sound); res != RES_OK) return res;
    if (!sound) return RES_DAMAGEDTABLE;
    FChainChecked = true;
  }
  return RES_OK;
}

DsResult TPdxHandle::CheckBlocksBeforeWrite(bool* Sound) {
  *Sound = false;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  // Every counted block in the file (the last may be stored short): a
  // block taken past the end would leave the ones between as holes.
  const int32_t size = FileHandle()->Seek(0, platform::SeekOrigin::End);
  if (size < 0) return RES_CANNOTSEEKFILE;
  if (h.NumBlocksTotal > 0 && size < BlockOffset(h.NumBlocksTotal) + kPdxBlockHeaderSize)
    return RES_OK;
  // The chain: back links that mirror it, a link of 0 at the header's last
  // block after the header's count of records and of blocks. A chain short of them, or one that
  // goes on past the last block, would have the write placed by counts the
  // file does not bear out.
  std::vector<uint8_t> seen(static_cast<size_t>(h.NumBlocksTotal) + 1, 0);
  int64_t records = 0;
  int32_t blocks = 0, last = 0;
  std::vector<int32_t> chain;
  PdxBlockHeader bh;
  int32_t n = h.BlockFirst;
  for (; n != 0; n = bh.NextBlock) {
    if (n < 1 || n > h.NumBlocksTotal || seen[static_cast<size_t>(n)] != 0) return RES_OK;
    seen[static_cast<size_t>(n)] = 1;
    chain.push_back(n);
    if (!ReadBlockHeader(n, &bh)) return RES_CANNOTREADFILE;
    const int32_t count = PdxBlockRecords(bh.AddDataSize, RecordSize(), FBufCapacity);
    if (count < 0) return RES_OK;
    // Each back link names the block before (a delete and a new block
    // follow them).
    if (bh.PrevBlock != last) return RES_OK;
    // A block stored short holds its records; one the file ends inside of
    // them is cut short.
    if (BlockOffset(n) + kPdxBlockHeaderSize + int64_t{count} * RecordSize() > size) return RES_OK;
    records += count;
    ++blocks;
    last = n;
  }
  if (records != h.NumRecords || blocks != h.NumBlocksUsed ||
      (h.BlockFirst != 0 && last != h.BlockLast))
    return RES_OK;
  // The free list: empty blocks outside the chain, each once; with the
  // chain it holds every counted block, so a block taken from it or
  // appended after them is one that nothing else uses.
  for (n = h.FreeBlockFirst; n != 0; n = bh.NextBlock) {
    if (n < 1 || n > h.NumBlocksTotal || seen[static_cast<size_t>(n)] != 0) return RES_OK;
    seen[static_cast<size_t>(n)] = 1;
    if (!ReadBlockHeader(n, &bh)) return RES_CANNOTREADFILE;
    if (PdxBlockRecords(bh.AddDataSize, RecordSize(), FBufCapacity) != 0) return RES_OK;
  }
  for (int32_t b = 1; b <= h.NumBlocksTotal; ++b)
    if (seen[static_cast<size_t>(b)] == 0) return RES_OK;
  return CheckMemoReferences(chain, Sound);
}

DsResult TPdxHandle::CheckMemoReferences(const std::vector<int32_t>& Chain, bool* Sound) {
  *Sound = true;
  if (FBlobHandle == nullptr || !FBlobHandle->HasBlobFields()) return RES_OK;
  // A reference that names no value, or a value (or room of one) another
  // record names, is damage a write would spread: a new value may land
  // where a reference past the end of the file points, a value freed may be
  // another record's. The memo file is read whole, as the check reads it;
  // one too large to hold is not looked at.
  constexpr int64_t kMemoLimit = int64_t{64} << 20;
  TPdxMemoImage memo;
  if (!FBlobHandle->BlobExists()) {
    memo.present = false;
  } else if (FBlobHandle->ReadWhole(&memo.bytes, kMemoLimit)) {
    memo.present = true;
  } else {
    return RES_OK;
  }
  std::vector<PdxBlobPlace> blobs;
  const TPdxHeader* header = PdxHeader();
  for (int i = 0; i < header->FldCount(); ++i) {
    const TPdxField* f = header->PdxField(i);
    if (PdxIsBlobType(f->FldType()) && f->FldSize() >= kMemoLeaderSize)
      blobs.push_back({i + 1, f->Offset(), f->FldSize()});
  }
  TPdxMemoOwners owners;
  std::vector<uint8_t> block(static_cast<size_t>(BlockSize()), 0);
  int64_t first = 1;
  bool bad = false;
  for (const int32_t n : Chain) {
    PdxBlockHeader bh;
    if (!ReadBlockHeader(n, &bh)) return RES_CANNOTREADFILE;
    const int32_t count = PdxBlockRecords(bh.AddDataSize, RecordSize(), FBufCapacity);
    const int32_t bytes = kPdxBlockHeaderSize + count * RecordSize();
    if (!SeekData(BlockOffset(n)) || FileHandle()->Read(block.data(), bytes) != bytes)
      return RES_CANNOTREADFILE;
    PdxCheckMemos(RecordSize(), blobs, memo, block, count, first, &owners,
                  [&](int32_t, const PdxBlobPlace&, const std::string&, bool) { bad = true; });
    if (bad) {
      *Sound = false;
      return RES_OK;
    }
    first += count;
  }
  return RES_OK;
}

uint16_t TPdxHandle::StoredWord(BlockWord Word, int32_t Value) const {
  return static_cast<uint16_t>(Word == bwCount ? (Value - 1) * RecordSize() : Value);
}

bool TPdxHandle::LastBlockCached() const {
  return FCurrBlock != 0 && FCurrBlock == PdxHeader()->TableHeader().BlockLast && !FCacheInDoubt;
}

void TPdxHandle::CacheNewLastBlock(int32_t n, int32_t Prev, const void* pRecBuf) {
  FCurrBlock = n;
  FNextBlock = 0;
  FPrevBlock = Prev;
  FCurrHeader = PdxBlockHeader{0, static_cast<uint16_t>(Prev), 0};
  std::memcpy(FBuffer.data(), pRecBuf, static_cast<size_t>(RecordSize()));
  FBufCount = 1;
  FBufFirst = RecCount();
  FCacheInDoubt = false;
}

DsResult TPdxHandle::WriteStaleHeader() {
  if (!PdxHeader()->Stale()) return RES_OK;
  return PdxHeader()->WriteFixedHeader();
}

// ---------------------------------------------------------------------------
// Appending

DsResult TPdxHandle::AppendRecord(const void* pRecBuf, bool /*WriteHdr*/) {
  DsResult res = WriteRefusal();
  if (res != RES_OK) return res;
  res = WriteStaleHeader();
  if (res != RES_OK) return res;
  if (IsKeyed()) return KeyedInsert(pRecBuf);
  res = WriteCheck();
  if (res != RES_OK) return res;
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  FChange.Begin();
  // Memo values held for the buffer go to the memo file first; the record
  // written carries their leaders.
  const void* caller = pRecBuf;
  if (FBlobHandle != nullptr && FBlobHandle->HasPending(pRecBuf)) {
    const auto* rec = static_cast<const uint8_t*>(pRecBuf);
    FMemoImage.assign(rec, rec + RecordSize());
    res = FBlobHandle->StoreValues(FChange, pRecBuf, nullptr, FMemoImage.data());
    if (res != RES_OK) return FChange.Undo(res);
    pRecBuf = FMemoImage.data();
  }
  if (h.BlockFirst == 0 && h.BlockLast == 0) {
    res = AppendIntoNewBlock(pRecBuf, 0);
  } else {
    if (!LastBlockCached()) {
      // The last block comes into the cache, numbered as the last records
      // of the table; a failure puts back what the cache held.
      FChange.KeepCacheBeforeLoad();
      if (!LoadBlock(h.BlockLast)) return FChange.Undo(RES_CANNOTREADFILE);
      FBufFirst = h.NumRecords - FBufCount + 1;
    }
    if (FBufCount < FBufCapacity)
      res = AppendIntoLastBlock(pRecBuf);
    else if (h.FreeBlockFirst != 0)
      res = AppendIntoFreeBlock(pRecBuf);
    else
      res = AppendIntoNewBlock(pRecBuf, FCurrBlock);
  }
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  if (pRecBuf != caller) FBlobHandle->ValuesStored(caller, FMemoImage.data());
  FWalkDir = 0;
  FWalkSteps = 0;
  return RES_OK;
}

DsResult TPdxHandle::AppendIntoLastBlock(const void* pRecBuf) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t size = RecordSize();
  const int32_t count = FBufCount;
  // The record after the block's last one: bytes nothing reads yet.
  const int64_t place =
      BlockOffset(FCurrBlock) + kPdxBlockHeaderSize + static_cast<int64_t>(size) * count;
  if (!FChange.Write(place, pRecBuf, size)) return RES_CANNOTWRITEFILE;
  // The header counts it, then the block does.
  PdxFileHeader next = h;
  ++next.NumRecords;
  if (!FChange.WriteHeader(next)) return RES_CANNOTWRITEFILE;
  h = next;
  if (!FChange.WriteWord(FCurrBlock, bwCount, StoredWord(bwCount, count + 1)))
    return RES_CANNOTWRITEFILE;
  std::memcpy(FBuffer.data() + static_cast<size_t>(size) * count, pRecBuf,
              static_cast<size_t>(size));
  ++FBufCount;
  FCurrHeader.AddDataSize = static_cast<int16_t>(StoredWord(bwCount, FBufCount));
  return RES_OK;
}

DsResult TPdxHandle::AppendIntoFreeBlock(const void* pRecBuf) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t size = RecordSize();
  const int32_t last = FCurrBlock;
  const int32_t n = h.FreeBlockFirst;
  PdxBlockHeader free_header;
  if (n == last || !ReadBlockHeader(n, &free_header)) return RES_CANNOTREADFILE;
  // A link out of the file ends a damaged list here.
  int32_t rest = free_header.NextBlock;
  if (rest == n || rest > h.NumBlocksTotal) rest = 0;

  // The block's header, naming the last block as its previous one, and the
  // record, in one write; its next link still names the rest of the
  // free-block list, which stays whole until the header takes it off.
  const size_t used = kPdxBlockHeaderSize + static_cast<size_t>(size);
  FNewBlock.resize(std::max(FNewBlock.size(), used), 0);
  PdxBlockHeader taken{free_header.NextBlock, static_cast<uint16_t>(last), 0};
  taken.Encode(FNewBlock.data());
  std::memcpy(FNewBlock.data() + kPdxBlockHeaderSize, pRecBuf, static_cast<size_t>(size));
  const bool written = FChange.Write(BlockOffset(n), FNewBlock.data(), static_cast<int32_t>(used));
  // FNewBlock is zero beyond the block header and the first record.
  std::memset(FNewBlock.data(), 0, used);
  if (!written) return RES_CANNOTWRITEFILE;
  // The last block links it: beyond the end of the chain, nothing follows
  // the link until the header names the block as the last.
  if (!FChange.WriteWord(last, bwNext, static_cast<uint16_t>(n)))
    return RES_CANNOTWRITEFILE;
  ++h.NumRecords;
  ++h.NumBlocksUsed;
  h.BlockLast = static_cast<uint16_t>(n);
  h.FreeBlockFirst = static_cast<uint16_t>(rest);
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  // Then the block ends the chain and the rest of the list has no
  // previous block.
  if (!FChange.WriteWord(n, bwNext, 0)) return RES_CANNOTWRITEFILE;
  if (!FChange.WriteWord(rest, bwPrev, 0)) return RES_CANNOTWRITEFILE;
  CacheNewLastBlock(n, last, pRecBuf);
  return RES_OK;
}

DsResult TPdxHandle::AppendIntoNewBlock(const void* pRecBuf, int32_t Prev) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  if (h.NumBlocksTotal == std::numeric_limits<uint16_t>::max()) return RES_CANNOTWRITEFILE;
  const int32_t n = h.NumBlocksTotal + 1;
  const int32_t block_size = h.BlockSize * 1024;
  const int64_t offset = BlockOffset(n);
  if (offset + block_size > std::numeric_limits<int32_t>::max()) return RES_CANNOTWRITEFILE;
  // The block, holding the record, beyond those the header counts: nothing
  // reads it until the header does.
  const size_t used = kPdxBlockHeaderSize + static_cast<size_t>(RecordSize());
  FNewBlock.resize(static_cast<size_t>(block_size), 0);
  PdxBlockHeader bh{0, static_cast<uint16_t>(Prev), 0};
  bh.Encode(FNewBlock.data());
  std::memcpy(FNewBlock.data() + kPdxBlockHeaderSize, pRecBuf, static_cast<size_t>(RecordSize()));
  const bool written = FChange.Write(offset, FNewBlock.data(), block_size);
  std::memset(FNewBlock.data(), 0, std::min(used, FNewBlock.size()));
  if (!written) return RES_CANNOTWRITEFILE;
  // The last block links it; the chain ends there until the header says
  // otherwise.
  if (Prev != 0) {
    if (!FChange.WriteWord(Prev, bwNext, static_cast<uint16_t>(n)))
      return RES_CANNOTWRITEFILE;
  }
  ++h.NumRecords;
  ++h.NumBlocksTotal;
  ++h.NumBlocksUsed;
  ++h.MaxBlocks;
  if (Prev == 0) h.BlockFirst = static_cast<uint16_t>(n);
  h.BlockLast = static_cast<uint16_t>(n);
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  CacheNewLastBlock(n, Prev, pRecBuf);
  return RES_OK;
}

DsResult TPdxHandle::AppendWithAutoInc(void* pRecBuf, bool KeepGiven) {
  // A refused append leaves the counter alone.
  if (DsResult refused = WriteRefusal(); refused != RES_OK) return refused;
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t before = h.AutoInc;
  for (int i = 0; i < PdxHeader()->FldCount(); ++i) {
    TPdxField* field = PdxHeader()->PdxField(i);
    if (field->FldType() != platform::ftAutoInc) continue;
    int32_t v = 0;
    bool blank = true;
    if (KeepGiven) field->GetData(pRecBuf, &v, &blank);
    if (blank) {
      v = h.AutoInc + 1;
      field->SetData(&v, pRecBuf);
    }
    if (v > h.AutoInc) h.AutoInc = v;
  }
  // The append and the header's second write are one change.
  const bool values = FBlobHandle != nullptr && FBlobHandle->HasPending(pRecBuf);
  BeginChange();
  DsResult res = AppendRecord(pRecBuf, false);
  // A failure here leaves the header marked stale, to be written again.
  if (res == RES_OK && FUpdateLock == ulNoLock) PdxHeader()->WriteFixedHeader();
  // A failed append was undone inside this change; outside a batch the
  // journal then puts back the very bytes, a new block's among them.
  if (res != RES_OK && FJournal != nullptr && FJournal->Depth() == 1) FJournal->RollBack();
  if (!EndChange() && res == RES_OK) {
    // Not committed: the journal put the file back as before the append,
    // and the record's memo values are held for it again.
    FChange.RestoreStart();
    if (values) FBlobHandle->ValuesNotStored();
    res = RES_CANNOTWRITEFILE;
  }
  if (res != RES_OK && KeepGiven) h.AutoInc = before;
  return res;
}

int32_t TPdxHandle::GetAutoIncValue(int /*FieldNo*/) const {
  return PdxHeader()->TableHeader().AutoInc;
}

// ---------------------------------------------------------------------------
// Rewriting and deleting the current record

DsResult TPdxHandle::ModifyRecord(const void* pRecBuf) {
  if (DsResult refused = WriteRefusal(); refused != RES_OK) return refused;
  if (FCurrentRec < 1 || FCurrentRec > RecCount()) return RES_NOCURRREC;
  DsResult check = WriteCheck();
  if (check != RES_OK) return check;
  if (IsKeyed()) {
    check = WriteStaleHeader();
    return check != RES_OK ? check : KeyedModify(pRecBuf);
  }
  if (FBlobHandle != nullptr && FBlobHandle->HasBlobFields()) return ModifyWithValues(pRecBuf);
  if (!IsRecordCached(FCurrentRec) && WalkTo(FCurrentRec, +1) != RES_OK)
    return RES_RECORDNOTFOUND;
  // One write of the record in place; the cache takes the image only when
  // it went through.
  DsResult res = TDsCustomHandle::ModifyRecord(pRecBuf);
  if (res != RES_OK) FCacheInDoubt = true;
  return res;
}

bool TPdxHandle::LoadCurrentRecord() {
  if (IsRecordCached(FCurrentRec) && !FCacheInDoubt) return true;
  const int32_t recno = FCurrentRec;
  const int32_t first = FBufFirst;
  if (IsRecordCached(recno)) {
    // The block in the cache, read again; a read that fails is a fault,
    // not a reason to trust what the cache held.
    if (!LoadBlock(FCurrBlock)) return false;
    FBufFirst = first;
    return true;
  }
  return WalkTo(recno, +1) == RES_OK;
}

DsResult TPdxHandle::ModifyWithValues(const void* pRecBuf) {
  const auto size = static_cast<size_t>(RecordSize());
  FChange.Begin();
  if (!IsRecordCached(FCurrentRec) || FCacheInDoubt) FChange.KeepCacheBeforeLoad();
  if (!LoadCurrentRecord()) return FChange.Undo(RES_RECORDNOTFOUND);
  const uint8_t* current = FBuffer.data() + static_cast<size_t>(FCurrentRec - FBufFirst) * size;
  const auto* rec = static_cast<const uint8_t*>(pRecBuf);
  FMemoImage.assign(rec, rec + size);
  // The new values are stored and the old ones freed, then the record is
  // rewritten in place.
  DsResult res = FBlobHandle->StoreValues(FChange, pRecBuf, current, FMemoImage.data());
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Write(RecordOffset(FCurrentRec), FMemoImage.data(), static_cast<int32_t>(size)))
    return FChange.Undo(RES_CANNOTWRITEFILE);
  WriteCachedRecord(FCurrentRec, FMemoImage.data());
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  FBlobHandle->ValuesStored(pRecBuf, FMemoImage.data());
  return RES_OK;
}

DsResult TPdxHandle::DeleteRecord(bool /*WriteHdr*/) {
  if (DsResult refused = WriteRefusal(); refused != RES_OK) return refused;
  if (FCurrentRec < 1 || FCurrentRec > RecCount()) return RES_NOCURRREC;
  DsResult res = WriteStaleHeader();
  if (res != RES_OK) return res;
  if (IsKeyed()) return KeyedDelete();
  res = WriteCheck();
  if (res != RES_OK) return res;
  FChange.Begin();
  res = PrepareDelete();
  if (res != RES_OK) return FChange.Undo(res);
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  // A block left empty leaves the chain, the first one too when others
  // follow (the chain then starts at the next); the only block stays,
  // empty.
  if (FBufCount >= 2 || (FPrevBlock == 0 && FNextBlock == 0))
    res = DeleteFromBlock();
  else if (FCurrBlock == h.BlockLast)
    res = DeleteLastBlock();
  else if (FPrevBlock != 0)
    res = DeleteMiddleBlock();
  else
    res = DeleteFirstBlock();
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  return RES_OK;
}

DsResult TPdxHandle::PrepareDelete() {
  // The block of the current record, as the file has it, in the cache.
  if (!IsRecordCached(FCurrentRec)) {
    FChange.KeepCacheBeforeLoad();
    if (WalkTo(FCurrentRec, +1) != RES_OK) return RES_RECORDNOTFOUND;
  } else if (FCacheInDoubt) {
    FChange.KeepCacheBeforeLoad();
    const int32_t first = FBufFirst;
    if (!LoadBlock(FCurrBlock)) return RES_CANNOTREADFILE;
    FBufFirst = first;
  }
  // The record's memo values are freed in the same change.
  if (FBlobHandle == nullptr || !FBlobHandle->HasBlobFields()) return RES_OK;
  return FBlobHandle->FreeValues(
      FChange, FBuffer.data() + static_cast<size_t>(FCurrentRec - FBufFirst) * RecordSize());
}

DsResult TPdxHandle::DeleteFromBlock() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const auto size = static_cast<size_t>(RecordSize());
  const auto count = static_cast<size_t>(FBufCount);
  const auto at = static_cast<size_t>(FCurrentRec - FBufFirst);
  // The block's new record count and its records without the current one,
  // in one write from the count word on; the old bytes of its former last
  // record stay behind, unread.
  const size_t span = 2 + (count - 1) * size;
  std::vector<uint8_t> area(span);
  PutLE16(area.data(), StoredWord(bwCount, FBufCount - 1));
  std::memcpy(area.data() + 2, FBuffer.data(), at * size);
  std::memcpy(area.data() + 2 + at * size, FBuffer.data() + (at + 1) * size,
              (count - 1 - at) * size);
  --h.NumRecords;
  if (!FChange.Write(BlockOffset(FCurrBlock) + bwCount, area.data(), static_cast<int32_t>(span)))
    return RES_CANNOTWRITEFILE;
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  MarkCachedDeleted(FCurrentRec);
  FCurrHeader.AddDataSize = static_cast<int16_t>(StoredWord(bwCount, FBufCount));
  return RES_OK;
}

DsResult TPdxHandle::DeleteLastBlock() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t block = FCurrBlock;
  const int32_t prev = FPrevBlock;
  const int32_t free_head = h.FreeBlockFirst;
  // The block's next link names the head of the free-block list: past the
  // end of the chain, nothing follows it yet.
  if (!FChange.WriteWord(block, bwNext, static_cast<uint16_t>(free_head)))
    return RES_CANNOTWRITEFILE;
  // The header ends the chain at the block before it and starts the
  // free-block list with it, in one write.
  --h.NumRecords;
  --h.NumBlocksUsed;
  h.BlockLast = static_cast<uint16_t>(prev);
  h.FreeBlockFirst = static_cast<uint16_t>(block);
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  // The links that tidy up: the old head's back link, the new last block's
  // next link, and the freed block's previous link and record count.
  if (!FChange.WriteWord(free_head, bwPrev, static_cast<uint16_t>(block)))
    return RES_CANNOTWRITEFILE;
  if (!FChange.WriteWord(prev, bwNext, 0)) return RES_CANNOTWRITEFILE;
  uint8_t tail[4];
  PutLE16(tail, 0);
  PutLE16(tail + 2, StoredWord(bwCount, 0));
  if (!FChange.Write(BlockOffset(block) + bwPrev, tail, 4)) return RES_CANNOTWRITEFILE;
  // The cache holds the freed block, empty, after the new last block.
  FBufCount = 0;
  FNextBlock = 0;
  FCurrHeader = PdxBlockHeader{static_cast<uint16_t>(free_head), 0,
                               static_cast<int16_t>(StoredWord(bwCount, 0))};
  return RES_OK;
}

DsResult TPdxHandle::DeleteMiddleBlock() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t block = FCurrBlock;
  const int32_t prev = FPrevBlock;
  const int32_t next = FNextBlock;
  const int32_t free_head = h.FreeBlockFirst;
  if (next < 1 || next > h.NumBlocksTotal) return RES_CANNOTREADFILE;
  // The block leaves the chain first: the chain goes round it, forwards,
  // then backwards. Its record is then out of reach while the header still
  // counts it, which reads as a table whose chain ends early, never as a
  // record too many.
  if (!FChange.WriteWord(prev, bwNext, static_cast<uint16_t>(next)))
    return RES_CANNOTWRITEFILE;
  if (!FChange.WriteWord(next, bwPrev, static_cast<uint16_t>(prev)))
    return RES_CANNOTWRITEFILE;
  // The header counts one record and one block less and puts the block at
  // the head of the free-block list, in one write.
  --h.NumRecords;
  --h.NumBlocksUsed;
  h.FreeBlockFirst = static_cast<uint16_t>(block);
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  // The cache holds the freed block, empty, between its old neighbours.
  return FreeCurrentBlock(free_head);
}

DsResult TPdxHandle::FreeCurrentBlock(int32_t FreeHead) {
  // Out of the chain, the block is emptied and takes the header of a free
  // block, linked to the list's old head.
  const int32_t block = FCurrBlock;
  uint8_t raw[kPdxBlockHeaderSize];
  const PdxBlockHeader freed{static_cast<uint16_t>(FreeHead), 0,
                             static_cast<int16_t>(StoredWord(bwCount, 0))};
  freed.Encode(raw);
  if (!FChange.Write(BlockOffset(block), raw, kPdxBlockHeaderSize))
    return RES_CANNOTWRITEFILE;
  if (!FChange.WriteWord(FreeHead, bwPrev, static_cast<uint16_t>(block)))
    return RES_CANNOTWRITEFILE;
  FBufCount = 0;
  FCurrHeader = freed;
  return RES_OK;
}

DsResult TPdxHandle::UnDeleteRecord(bool /*WriteHdr*/) {
  // Deleted records are gone from the file: there is nothing to restore.
  if (FReadOnly) return RES_TABLEREADONLY;
  return RES_OK;
}

DsResult TPdxHandle::WriteRecStatus(DsRecStatus Status) {
  // A record has no status in this format: deleting one removes it.
  if (Status != rsDeleted) return RES_OK;
  return DeleteRecord(true);
}

DsResult TPdxHandle::MarkCachedDeleted(int32_t RecNo) {
  if (!IsRecordCached(RecNo)) return RES_RECORDNOTFOUND;
  const size_t size = static_cast<size_t>(RecordSize());
  uint8_t* slot = FBuffer.data() + static_cast<size_t>(RecNo - FBufFirst) * size;
  size_t after = static_cast<size_t>(FBufFirst + FBufCount - 1 - RecNo) * size;
  std::memmove(slot, slot + size, after);
  --FBufCount;
  return RES_OK;
}

void TPdxHandle::ReloadAfterRollBack() {
  // The header as the file now has it; should even that fail, the counters
  // kept say nothing about blocks that are gone, so the table reads empty.
  if (PdxHeader()->ReadFixedHeader() != RES_OK) {
    PdxFileHeader& h = PdxHeader()->TableHeader();
    h.NumRecords = 0;
    h.BlockFirst = h.BlockLast = 0;
  }
  PdxHeader()->SetStoredHeader(PdxHeader()->TableHeader());
  PdxHeader()->SetStale(false);
  if (FBlobHandle != nullptr) FBlobHandle->DropLayout();
  DropIndex();
  DropCache();
  SetToBeginData();
}

// ---------------------------------------------------------------------------
// Emptying

DsResult TPdxHandle::ClearTable() {
  if (!FExclusive) return RES_TABLEISBUSY;
  if (DsResult refused = WriteRefusal(); refused != RES_OK) return refused;
  DsResult check = WriteCheck();
  if (check != RES_OK) return check;
  if (IsKeyed()) return ClearKeyed();
  if (FBlobHandle != nullptr && FBlobHandle->BlobExists()) return ClearWithValues();
  // The header is written first, as that of a new table with no blocks:
  // once it is stored the table is empty, whether or not the file is cut.
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const PdxFileHeader saved = h;
  h.SetEmpty();
  DsResult res = PdxHeader()->WriteFixedHeader();
  if (res != RES_OK) {
    h = saved;
    return res;
  }
  SetToBeginData();
  // The blocks cut off are bytes nothing reads any more, so they are cut
  // without a copy in the journal: when the file cannot be cut (or a batch
  // is open), they stay, and the table is empty all the same.
  if (FJournal != nullptr) FJournal->CutUnjournaled(h.HeaderSize);
  return RES_OK;
}

DsResult TPdxHandle::ClearWithValues() {
  // The header of a table with no blocks and a memo file whose blocks are
  // all free space, as one change.
  FChange.Begin();
  PdxFileHeader& h = PdxHeader()->TableHeader();
  h.SetEmpty();
  if (!FChange.WriteHeader(h)) return FChange.Undo(RES_CANNOTWRITEFILE);
  DsResult res = FBlobHandle->FreeAll(FChange);
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  SetToBeginData();
  if (FJournal != nullptr) FJournal->CutUnjournaled(h.HeaderSize);
  return RES_OK;
}

}  // namespace ds
