// TPdxHandle: appending, rewriting and deleting records, emptying a table.
//
// Records are only appended at the end of the chain. A deletion removes the
// record physically: the records after it in its block move down, and a
// block left empty (unless it is the first of the chain) goes to the
// free-block list, from which a later append takes it again.
//
// The writes of each change are ordered so that a failure at any point
// leaves a table that reads, from its first record on, either what it held
// before or what it holds after the change, and that takes further appends:
// a record's bytes are written before anything shows them; a block joining
// the chain is linked before the header counts it (a new block lies beyond
// NumBlocksTotal until then); room in the last block is counted by the
// header before the block's own count shows the record; a deleted block
// leaves the chain before it joins the free-block list, and the header
// never names as last a block that the chain no longer reaches.
//
// Under the update lock, appends into blocks beyond those the header in the
// file counts write neither the header nor the block's record count: the
// file reaches no such block until the header is written, so whatever stops
// the batch leaves the table as the last header write described it. The
// count of the last block is written before any header write and before any
// block is read, the header when the lock ends or the handle is closed.

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/paradox/PdxHandle.h"

namespace ds {

// ---------------------------------------------------------------------------
// Block headers

bool TPdxHandle::ReadBlockHeader(int32_t n, PdxBlockHeader* Header) {
  if (n < 1 || n > PdxHeader()->TableHeader().NumBlocksTotal) return false;
  if (!SeekData(BlockOffset(n))) return false;
  uint8_t raw[kPdxBlockHeaderSize];
  if (FileHandle()->Read(raw, kPdxBlockHeaderSize) != kPdxBlockHeaderSize) return false;
  Header->Decode(raw);
  return true;
}

bool TPdxHandle::WriteBlockHeader(int32_t n, uint16_t Next, uint16_t Prev, int32_t Count) {
  if (n == 0) return true;
  if (n < 0 || n > PdxHeader()->TableHeader().NumBlocksTotal) return false;
  PdxBlockHeader bh;
  bh.NextBlock = Next;
  bh.PrevBlock = Prev;
  bh.AddDataSize = static_cast<int16_t>((Count - 1) * RecordSize());
  uint8_t raw[kPdxBlockHeaderSize];
  bh.Encode(raw);
  if (!SeekData(BlockOffset(n))) return false;
  return FileHandle()->Write(raw, kPdxBlockHeaderSize) == kPdxBlockHeaderSize;
}

bool TPdxHandle::WriteBlockWord(int32_t n, BlockWord Word, int32_t Value) {
  if (n == 0) return true;
  if (n < 0 || n > PdxHeader()->TableHeader().NumBlocksTotal) return false;
  int32_t stored = Word == bwCount ? (Value - 1) * RecordSize() : Value;
  uint8_t raw[2];
  PutLE16(raw, static_cast<uint16_t>(stored));
  if (!SeekData(BlockOffset(n) + Word)) return false;
  return FileHandle()->Write(raw, 2) == 2;
}

bool TPdxHandle::AddBlock(int32_t Count, const void* pRecBuf) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  if (h.NumBlocksTotal == std::numeric_limits<uint16_t>::max()) return false;
  const int32_t n = h.NumBlocksTotal + 1;
  const int32_t size = h.BlockSize * 1024;
  const size_t used = kPdxBlockHeaderSize + static_cast<size_t>(RecordSize());
  // The buffer stays zero beyond the block header and the first record.
  FNewBlock.resize(static_cast<size_t>(size), 0);
  std::memset(FNewBlock.data(), 0, std::min(used, FNewBlock.size()));
  PdxBlockHeader bh;
  bh.NextBlock = 0;
  bh.PrevBlock = h.BlockLast;
  bh.AddDataSize = static_cast<int16_t>((Count - 1) * RecordSize());
  bh.Encode(FNewBlock.data());
  if (pRecBuf != nullptr)
    std::memcpy(FNewBlock.data() + kPdxBlockHeaderSize, pRecBuf, static_cast<size_t>(RecordSize()));
  int64_t offset = BlockOffset(n);
  if (offset + size > std::numeric_limits<int32_t>::max()) return false;
  if (!SeekData(offset)) return false;
  if (FileHandle()->Write(FNewBlock.data(), size) != size) return false;
  ++h.NumBlocksTotal;
  ++h.NumBlocksUsed;
  ++h.MaxBlocks;
  if (h.NumBlocksUsed == 1) h.BlockFirst = static_cast<uint16_t>(n);
  h.BlockLast = static_cast<uint16_t>(n);
  return true;
}

bool TPdxHandle::WritePendingCount() {
  if (FPendingBlock == 0) return true;
  if (!WriteBlockWord(FPendingBlock, bwCount, FPendingCount)) return false;
  FPendingBlock = 0;
  return true;
}

bool TPdxHandle::LastBlockCached() const {
  return FCurrBlock != 0 && FCurrBlock == PdxHeader()->TableHeader().BlockLast && !FCacheInDoubt;
}

void TPdxHandle::CacheNewLastBlock(int32_t n, int32_t Prev, const void* pRecBuf) {
  FCurrBlock = n;
  FNextBlock = 0;
  FPrevBlock = Prev;
  FBufCount = 0;
  if (pRecBuf != nullptr) {
    std::memcpy(FBuffer.data(), pRecBuf, static_cast<size_t>(RecordSize()));
    FBufCount = 1;
  }
  FCacheInDoubt = false;
}

// ---------------------------------------------------------------------------
// Appending

DsResult TPdxHandle::AppendRecord(const void* pRecBuf, bool /*WriteHdr*/) {
  if (FReadOnly) return RES_TABLEREADONLY;
  PdxFileHeader& h = PdxHeader()->TableHeader();
  // Until the header is written the file shows nothing of the new record;
  // a failure before then leaves the counters in memory as they were, and
  // the next append reads the last block again.
  const PdxFileHeader saved = h;
  auto fail = [&](DsResult res) {
    h = saved;
    FCacheInDoubt = true;
    return res;
  };
  // Whether the header write may wait for the block the record goes into:
  // under the update lock, when the stored header does not count the block.
  auto may_defer = [&](int32_t block) {
    return FUpdateLock == ulUpdateLock && block > PdxHeader()->StoredBlocksTotal();
  };
  if (h.BlockFirst == 0 && h.BlockLast == 0) {
    if (!AddBlock(0, nullptr)) return fail(RES_CANNOTWRITEFILE);
    CacheNewLastBlock(h.BlockLast, 0, nullptr);
  } else if (!LastBlockCached()) {
    if (!LoadBlock(h.BlockLast)) return fail(RES_CANNOTREADFILE);
  }
  const int32_t size = RecordSize();

  if (FBufCount < FBufCapacity) {
    // Room in the last block: the record goes after its last record, then
    // the header counts it, then the block does.
    int64_t place = BlockOffset(FCurrBlock) + kPdxBlockHeaderSize +
                    static_cast<int64_t>(size) * FBufCount;
    if (!SeekData(place)) return fail(RES_CANNOTSEEKFILE);
    if (FileHandle()->Write(pRecBuf, size) != size) return fail(RES_CANNOTWRITEFILE);
    ++h.NumRecords;
    if (may_defer(FCurrBlock)) {
      // Both counts wait: the next record follows this one in the file.
      FPendingBlock = FCurrBlock;
      FPendingCount = FBufCount + 1;
      PdxHeader()->DeferWrite();
    } else {
      DsResult res = PdxHeader()->WriteFixedHeader();
      if (res != RES_OK) return fail(res);
      if (!WriteBlockWord(FCurrBlock, bwCount, FBufCount + 1)) {
        FCacheInDoubt = true;
        return RES_CANNOTWRITEFILE;
      }
    }
    std::memcpy(FBuffer.data() + static_cast<size_t>(size) * FBufCount, pRecBuf,
                static_cast<size_t>(size));
    ++FBufCount;
  } else if (h.FreeBlockFirst != 0) {
    // The head of the free-block list becomes the last block, holding the
    // record; the chain links it before the header counts it and takes it
    // off the list. A free block is one the stored header counts.
    const int32_t last = FCurrBlock;
    const int32_t n = h.FreeBlockFirst;
    PdxBlockHeader free_header;
    if (!ReadBlockHeader(n, &free_header)) return fail(RES_CANNOTREADFILE);
    const int32_t m = free_header.NextBlock;
    if (!WriteBlockHeader(n, 0, static_cast<uint16_t>(last), 1)) return fail(RES_CANNOTWRITEFILE);
    if (!SeekData(BlockOffset(n) + kPdxBlockHeaderSize)) return fail(RES_CANNOTSEEKFILE);
    if (FileHandle()->Write(pRecBuf, size) != size) return fail(RES_CANNOTWRITEFILE);
    if (!WriteBlockWord(last, bwNext, n)) return fail(RES_CANNOTWRITEFILE);
    ++h.NumBlocksUsed;
    h.BlockLast = static_cast<uint16_t>(n);
    h.FreeBlockFirst = static_cast<uint16_t>(m);
    ++h.NumRecords;
    DsResult res = PdxHeader()->WriteFixedHeader();
    if (res != RES_OK) return fail(res);
    CacheNewLastBlock(n, last, pRecBuf);
    FBufFirst = h.NumRecords;
    // The record is in; only the rest of the free-block list lost its
    // back link.
    if (!WriteBlockWord(m, bwPrev, 0)) return RES_CANNOTWRITEFILE;
  } else {
    // A new block at the end of the file, written with the record in it,
    // then linked: the chain cannot reach it before the header counts it,
    // its number lying beyond NumBlocksTotal until then.
    const int32_t last = FCurrBlock;
    if (!AddBlock(1, pRecBuf)) return fail(RES_CANNOTWRITEFILE);
    const int32_t n = h.BlockLast;
    // The link goes with the count of the previous block when that waits.
    bool linked;
    if (FPendingBlock == last) {
      linked = WriteBlockHeader(last, static_cast<uint16_t>(n), static_cast<uint16_t>(FPrevBlock),
                                FPendingCount);
      if (linked) FPendingBlock = 0;
    } else {
      linked = WriteBlockWord(last, bwNext, n);
    }
    if (!linked) return fail(RES_CANNOTWRITEFILE);
    ++h.NumRecords;
    if (may_defer(n)) {
      PdxHeader()->DeferWrite();
    } else {
      DsResult res = PdxHeader()->WriteFixedHeader();
      if (res != RES_OK) return fail(res);
    }
    CacheNewLastBlock(n, last, pRecBuf);
  }

  // The cache holds the last block: its records are the last of the table.
  FBufFirst = h.NumRecords - FBufCount + 1;
  FWalkDir = 0;
  FWalkSteps = 0;
  return RES_OK;
}

DsResult TPdxHandle::AppendWithAutoInc(void* pRecBuf) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  for (int i = 0; i < PdxHeader()->FldCount(); ++i) {
    TPdxField* field = PdxHeader()->PdxField(i);
    if (field->FldType() != platform::ftAutoInc) continue;
    int32_t v = h.AutoInc + 1;
    field->SetData(&v, pRecBuf);
    h.AutoInc = v;
  }
  DsResult res = AppendRecord(pRecBuf, false);
  if (res == RES_OK && FUpdateLock == ulNoLock) PdxHeader()->WriteFixedHeader();
  return res;
}

int32_t TPdxHandle::GetAutoIncValue(int /*FieldNo*/) const {
  return PdxHeader()->TableHeader().AutoInc;
}

// ---------------------------------------------------------------------------
// Rewriting and deleting the current record

DsResult TPdxHandle::CacheCurrentRecord() {
  if (FCurrentRec < 1 || FCurrentRec > RecCount()) return RES_NOCURRREC;
  return WalkTo(FCurrentRec, +1) == RES_OK ? RES_OK : RES_RECORDNOTFOUND;
}

DsResult TPdxHandle::ModifyRecord(const void* pRecBuf) {
  if (FReadOnly) return RES_TABLEREADONLY;
  DsResult res = CacheCurrentRecord();
  if (res != RES_OK) return res;
  res = TDsCustomHandle::ModifyRecord(pRecBuf);
  if (res != RES_OK) FCacheInDoubt = true;
  return res;
}

DsResult TPdxHandle::DeleteRecord(bool WriteHdr) {
  if (FReadOnly) return RES_TABLEREADONLY;
  DsResult res = CacheCurrentRecord();
  if (res != RES_OK) return res;
  // The removal writes the block's count itself.
  if (!WritePendingCount()) return RES_CANNOTWRITEFILE;
  res = TDsCustomHandle::DeleteRecord(WriteHdr);
  if (res != RES_OK) FCacheInDoubt = true;
  return res;
}

DsResult TPdxHandle::UnDeleteRecord(bool /*WriteHdr*/) {
  // Deleted records are gone from the file: there is nothing to restore.
  if (FReadOnly) return RES_TABLEREADONLY;
  return RES_OK;
}

DsResult TPdxHandle::WriteRecStatus(DsRecStatus Status) {
  if (Status != rsDeleted) return RES_OK;
  return RemoveCurrentRecord();
}

DsResult TPdxHandle::RemoveCurrentRecord() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t size = RecordSize();
  if (FBufCount >= 2 || FCurrBlock == h.BlockFirst) {
    // The block's new record count and its records without the current one,
    // in one write from the count word on: the block is never seen half
    // changed. The old bytes of its former last record stay behind.
    const int32_t keep = FBufCount - 1;
    std::vector<uint8_t> area(2 + static_cast<size_t>(keep > 0 ? keep : 0) * size);
    PutLE16(area.data(), static_cast<uint16_t>((keep - 1) * size));
    const size_t before = static_cast<size_t>(FCurrentRec - FBufFirst) * size;
    const size_t after = static_cast<size_t>(FBufFirst + FBufCount - 1 - FCurrentRec) * size;
    std::memcpy(area.data() + 2, FBuffer.data(), before);
    std::memcpy(area.data() + 2 + before, FBuffer.data() + before + size, after);
    if (!SeekData(BlockOffset(FCurrBlock) + bwCount)) return RES_CANNOTSEEKFILE;
    const int32_t bytes = static_cast<int32_t>(area.size());
    if (FileHandle()->Write(area.data(), bytes) != bytes) return RES_CANNOTWRITEFILE;
    return RES_OK;
  }

  // The only record of a block that is not the first: the block leaves the
  // chain, then joins the free-block list.
  const int32_t f = h.FreeBlockFirst;
  if (h.BlockLast == FCurrBlock) {
    // The last block is emptied first, then the header names its
    // predecessor as the last block, and only then does the link go: an
    // append never goes to a block the chain no longer reaches, nor leaves
    // this one behind with its record.
    if (!WriteBlockWord(FCurrBlock, bwCount, 0)) return RES_CANNOTWRITEFILE;
    const PdxFileHeader saved = h;
    --h.NumBlocksUsed;
    h.BlockLast = static_cast<uint16_t>(FPrevBlock);
    DsResult res = PdxHeader()->WriteFixedHeader();
    if (res != RES_OK) {
      h = saved;
      return res;
    }
    if (!WriteBlockWord(FPrevBlock, bwNext, 0)) return RES_CANNOTWRITEFILE;
  } else {
    if (!WriteBlockWord(FPrevBlock, bwNext, FNextBlock)) return RES_CANNOTWRITEFILE;
    if (!WriteBlockWord(FNextBlock, bwPrev, FPrevBlock)) return RES_CANNOTWRITEFILE;
    --h.NumBlocksUsed;
  }
  if (!WriteBlockHeader(FCurrBlock, static_cast<uint16_t>(f), 0, 0)) return RES_CANNOTWRITEFILE;
  h.FreeBlockFirst = static_cast<uint16_t>(FCurrBlock);
  DsResult res = PdxHeader()->WriteFixedHeader();
  if (res != RES_OK) return res;
  if (!WriteBlockWord(f, bwPrev, FCurrBlock)) return RES_CANNOTWRITEFILE;
  return RES_OK;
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

// ---------------------------------------------------------------------------
// Emptying

DsResult TPdxHandle::ClearTable() {
  if (!FExclusive) return RES_TABLEISBUSY;
  if (FReadOnly) return RES_TABLEREADONLY;
  // A count left for later goes first: the header write below finds no
  // block to put it in.
  if (!WritePendingCount()) return RES_CANNOTWRITEFILE;
  // The header is written first, as that of a new table with no blocks:
  // once it is stored the table is empty, whether or not the file is cut.
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const PdxFileHeader saved = h;
  h.NumRecords = 0;
  h.NumBlocksUsed = 0;
  h.NumBlocksTotal = 0;
  h.BlockFirst = 0;
  h.BlockLast = 0;
  h.FreeBlockFirst = 0;
  h.MaxBlocks = 0;
  DsResult res = PdxHeader()->WriteFixedHeader();
  if (res != RES_OK) {
    h = saved;
    return res;
  }
  SetToBeginData();
  if (!SeekData(h.HeaderSize)) return RES_CANNOTSEEKFILE;
  if (!FileHandle()->SetEndOfFile()) return RES_CANNOTWRITEFILE;
  return RES_OK;
}

}  // namespace ds
