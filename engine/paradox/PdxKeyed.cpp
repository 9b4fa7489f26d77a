// TPdxHandle: writing keyed tables. Records stay in key order along the
// chain, and the primary index (TPdxIndex) is rewritten in the same change:
// its pieces go through the data file's journal, so that a crash or a
// failed write keeps or undoes the data file and the index together.
//
// An append finds the block that holds the record's predecessor (or the
// first block) through the index, and the place in it by a binary search.
// A block with room takes the record there. A full block that ends the
// chain keeps its records and the one past them moves into a new block
// after it; any other full block keeps its lower half, the upper half goes
// to a new block after it, and the record goes to the half its key belongs
// in. A delete that empties a block takes the block out of the chain (the
// first block too, when others follow), unless it is the only one.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {

// A secondary-index file's extension: X or Y, then two digits or G and a
// digit.
bool SecondaryExtension(const std::string& ext) {
  if (ext.size() != 4 || ext[0] != '.') return false;
  const char k = static_cast<char>(ext[1] | 0x20);
  if (k != 'x' && k != 'y') return false;
  const bool digits = std::isdigit(static_cast<unsigned char>(ext[2])) != 0;
  const bool g = (ext[2] | 0x20) == 'g';
  return (digits || g) && std::isdigit(static_cast<unsigned char>(ext[3])) != 0;
}

}  // namespace

void TPdxHandle::FindSecondaryFiles() {
  FSecondaryFiles.clear();
  const size_t slash = FFileName.find_last_of("/\\");
  const size_t dot = FFileName.rfind('.');
  const std::string base =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash))
          ? FFileName
          : FFileName.substr(0, dot);
  const std::string folder = slash == std::string::npos ? "." : FFileName.substr(0, slash);
  const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
  std::vector<platform::DirEntry> entries;
  if (!FEnv->ListDirectory(folder, stem + ".*", &entries)) return;
  for (const auto& e : entries) {
    if (e.is_directory || e.name.size() != stem.size() + 4) continue;
    if (SecondaryExtension(e.name.substr(stem.size()))) FSecondaryFiles.push_back(e.name);
  }
  std::sort(FSecondaryFiles.begin(), FSecondaryFiles.end());
}

DsResult TPdxHandle::WriteCheck() {
  if (!FSecondaryFiles.empty()) return RES_SECONDARYINDEXES;
  if (!IsKeyed()) return RES_OK;
  return PrimaryIndex() != nullptr ? RES_OK : RES_INDEXOUTOFDATE;
}

TPdxIndex* TPdxHandle::PrimaryIndex() {
  if (!IsKeyed()) return nullptr;
  if (FIndexRead) return FIndexState == RES_OK ? &FIndex : nullptr;
  FIndexRead = true;
  FIndexState = RES_INDEXOUTOFDATE;
  const int klen = FKeyOrder.KeyLength();
  if (!FIndex.Load(KeyFileHandle(), FKeyOrder.KeyFields(), klen)) return nullptr;
  // The index must describe the chain: block after block, its number, its
  // record count and its first key; an empty table has no entries.
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  if (FIndex.Total() != h.NumRecords) return nullptr;
  std::vector<uint8_t> raw(kPdxBlockHeaderSize + static_cast<size_t>(klen));
  size_t i = 0;
  int32_t visited = 0;
  for (int32_t n = h.BlockFirst; n != 0; ++visited) {
    if (visited >= h.NumBlocksTotal || n < 1 || n > h.NumBlocksTotal) return nullptr;
    if (!SeekData(BlockOffset(n)) ||
        FileHandle()->Read(raw.data(), static_cast<int32_t>(raw.size())) !=
            static_cast<int32_t>(raw.size()))
      return nullptr;
    PdxBlockHeader bh;
    bh.Decode(raw.data());
    const int32_t count = bh.AddDataSize / RecordSize() + 1;
    if (count > 0) {
      if (i >= FIndex.Count() || FIndex.Block(i) != n || FIndex.RecCount(i) != count ||
          std::memcmp(FIndex.Key(i), raw.data() + kPdxBlockHeaderSize, static_cast<size_t>(klen)) != 0)
        return nullptr;
      ++i;
    } else if (h.NumRecords != 0) {
      return nullptr;
    }
    n = bh.NextBlock;
  }
  if (i != FIndex.Count()) return nullptr;
  FIndexState = RES_OK;
  return &FIndex;
}

bool TPdxHandle::CachedBlockInOrder(size_t Entry) const {
  // The place of a record is found by a binary search of the block and the
  // index's first keys: a block whose keys do not ascend, or run into the
  // next block's first key, would have the record put where no reader
  // finds it again. That damage is refused, not made worse.
  // Case and accent variants in another writer's order among themselves
  // are no damage (PdxKey.h).
  auto below = [this](const uint8_t* a, const uint8_t* b) {
    const int c = FKeyOrder.Compare(a, b);
    return c < 0 || (c > 0 && FKeyOrder.SameAtFirstLevel(a, b));
  };
  const auto size = static_cast<size_t>(RecordSize());
  for (int32_t r = 1; r < FBufCount; ++r)
    if (!below(FBuffer.data() + static_cast<size_t>(r - 1) * size,
               FBuffer.data() + static_cast<size_t>(r) * size))
      return false;
  if (FBufCount > 0 && Entry + 1 < FIndex.Count() &&
      !below(FBuffer.data() + static_cast<size_t>(FBufCount - 1) * size, FIndex.Key(Entry + 1)))
    return false;
  return true;
}

int32_t TPdxHandle::CachedLowerBound(const uint8_t* Key, int Fields, bool* Equal) const {
  const auto size = static_cast<size_t>(RecordSize());
  int32_t lo = 0, hi = FBufCount;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (FKeyOrder.ComparePrefix(FBuffer.data() + static_cast<size_t>(mid) * size, Key, Fields) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *Equal = lo < FBufCount &&
           FKeyOrder.ComparePrefix(FBuffer.data() + static_cast<size_t>(lo) * size, Key, Fields) == 0;
  return lo;
}

bool TPdxHandle::WriteBlockRecords(int32_t n, const uint8_t* Records, int32_t Count) {
  const auto size = static_cast<size_t>(RecordSize());
  std::vector<uint8_t> area(2 + static_cast<size_t>(Count) * size);
  PutLE16(area.data(), StoredWord(bwCount, Count));
  std::memcpy(area.data() + 2, Records, static_cast<size_t>(Count) * size);
  // The old bytes past the new records stay, unread.
  return FChange.Write(BlockOffset(n) + bwCount, area.data(), static_cast<int32_t>(area.size()));
}

DsResult TPdxHandle::TakeBlock(int32_t* N, int32_t* Rest, bool* Fresh) {
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  if (h.FreeBlockFirst != 0) {
    PdxBlockHeader free_header;
    const int32_t n = h.FreeBlockFirst;
    if (!ReadBlockHeader(n, &free_header)) return RES_CANNOTREADFILE;
    int32_t rest = free_header.NextBlock;
    if (rest == n || rest > h.NumBlocksTotal) rest = 0;
    *N = n;
    *Rest = rest;
    *Fresh = false;
    return RES_OK;
  }
  if (h.NumBlocksTotal == std::numeric_limits<uint16_t>::max()) return RES_CANNOTWRITEFILE;
  *N = h.NumBlocksTotal + 1;
  if (BlockOffset(*N) + h.BlockSize * 1024 > std::numeric_limits<int32_t>::max())
    return RES_CANNOTWRITEFILE;
  *Rest = 0;
  *Fresh = true;
  return RES_OK;
}

DsResult TPdxHandle::InsertKeyed(const uint8_t* pRec) {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const auto size = static_cast<size_t>(RecordSize());
  const int k = FKeyOrder.KeyFields();
  if (FIndex.Count() == 0) {
    // An empty table: into its one empty block, or a first block.
    if (h.BlockFirst == 0) {
      DsResult res = AppendIntoNewBlock(pRec, 0);
      if (res != RES_OK) return res;
    } else {
      if (!LoadBlock(h.BlockFirst) || FBufCount != 0 || FNextBlock != 0) return RES_INDEXOUTOFDATE;
      FBufFirst = 1;
      DsResult res = AppendIntoLastBlock(pRec);
      if (res != RES_OK) return res;
    }
    FIndex.Insert(0, static_cast<uint16_t>(FCurrBlock), 1, pRec);
    FBufFirst = 1;
    FCurrentRec = 1;
    return RES_OK;
  }
  const size_t i = FIndex.Search(pRec, FKeyOrder, k);
  const int32_t b = FIndex.Block(i);
  if (!LoadBlock(b)) return RES_CANNOTREADFILE;
  const int32_t first = static_cast<int32_t>(FIndex.Before(i)) + 1;
  FBufFirst = first;
  if (!CachedBlockInOrder(i)) return RES_DAMAGEDTABLE;
  bool equal = false;
  const int32_t p = CachedLowerBound(pRec, k, &equal);
  if (equal) return RES_KEYVIOL;
  const int32_t count = FBufCount;
  // The block's records with the new one in its place.
  std::vector<uint8_t> combined((static_cast<size_t>(count) + 1) * size);
  std::memcpy(combined.data(), FBuffer.data(), static_cast<size_t>(p) * size);
  std::memcpy(combined.data() + static_cast<size_t>(p) * size, pRec, size);
  std::memcpy(combined.data() + (static_cast<size_t>(p) + 1) * size,
              FBuffer.data() + static_cast<size_t>(p) * size, static_cast<size_t>(count - p) * size);
  int32_t keep = count + 1;
  if (count >= FBufCapacity) {
    const int32_t lower = count - count / 2;
    keep = FNextBlock == 0 ? count : (p > lower ? lower : lower + 1);
  }
  int32_t target = b;
  if (keep == count + 1) {
    if (!WriteBlockRecords(b, combined.data(), keep))
      return RES_CANNOTWRITEFILE;
    ++h.NumRecords;
    if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
    FIndex.SetCount(i, static_cast<uint16_t>(keep));
    if (p == 0) FIndex.SetKey(i, combined.data());
  } else {
    int32_t n = 0, rest = 0;
    bool fresh = false;
    DsResult res = TakeBlock(&n, &rest, &fresh);
    if (res != RES_OK) return res;
    const int32_t next = FNextBlock;
    const int32_t moved = count + 1 - keep;
    const uint8_t* upper = combined.data() + static_cast<size_t>(keep) * size;
    // The new block whole, after the block, before its old successor: no
    // block of the chain names it yet.
    const size_t bytes = fresh ? static_cast<size_t>(h.BlockSize) * 1024
                               : kPdxBlockHeaderSize + static_cast<size_t>(moved) * size;
    std::vector<uint8_t> image(bytes, 0);
    PdxBlockHeader nh{static_cast<uint16_t>(next), static_cast<uint16_t>(b),
                      static_cast<int16_t>(StoredWord(bwCount, moved))};
    nh.Encode(image.data());
    std::memcpy(image.data() + kPdxBlockHeaderSize, upper, static_cast<size_t>(moved) * size);
    if (!FChange.Write(BlockOffset(n), image.data(), static_cast<int32_t>(bytes)))
      return RES_CANNOTWRITEFILE;
    if (fresh) {
      ++h.NumBlocksTotal;
      ++h.MaxBlocks;
    }
    // The block keeps its lower records and links the new one.
    if (!WriteBlockRecords(b, combined.data(), keep))
      return RES_CANNOTWRITEFILE;
    if (!FChange.WriteWord(b, bwNext, static_cast<uint16_t>(n)))
      return RES_CANNOTWRITEFILE;
    if (next != 0 && !FChange.WriteWord(next, bwPrev, static_cast<uint16_t>(n)))
      return RES_CANNOTWRITEFILE;
    ++h.NumRecords;
    ++h.NumBlocksUsed;
    if (next == 0) h.BlockLast = static_cast<uint16_t>(n);
    if (!fresh) h.FreeBlockFirst = static_cast<uint16_t>(rest);
    if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
    if (!fresh && !FChange.WriteWord(rest, bwPrev, 0)) return RES_CANNOTWRITEFILE;
    FIndex.SetCount(i, static_cast<uint16_t>(keep));
    FIndex.SetKey(i, combined.data());
    FIndex.Insert(i + 1, static_cast<uint16_t>(n), static_cast<uint16_t>(moved), upper);
    if (p >= keep) target = n;
  }
  // The handle stands on the record, its block cached.
  if (!LoadBlock(target)) {
    DropCache();
    FCurrentRec = first + p;
    return RES_OK;
  }
  FBufFirst = target == b ? first : first + keep;
  FCurrentRec = first + p;
  return RES_OK;
}

DsResult TPdxHandle::DeleteFirstBlock() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  const int32_t block = FCurrBlock;
  const int32_t next = FNextBlock;
  const int32_t free_head = h.FreeBlockFirst;
  if (next < 1 || next > h.NumBlocksTotal) return RES_CANNOTREADFILE;
  // The header starts the chain at the next block and the free-block list
  // with this one.
  --h.NumRecords;
  --h.NumBlocksUsed;
  h.BlockFirst = static_cast<uint16_t>(next);
  h.FreeBlockFirst = static_cast<uint16_t>(block);
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  if (!FChange.WriteWord(next, bwPrev, 0)) return RES_CANNOTWRITEFILE;
  DsResult res = FreeCurrentBlock(free_head);
  if (res == RES_OK) FPrevBlock = 0;
  return res;
}

DsResult TPdxHandle::DeleteKeyed() {
  const auto size = static_cast<size_t>(RecordSize());
  const int32_t at = FCurrentRec - FBufFirst;
  const uint8_t* rec = FBuffer.data() + static_cast<size_t>(at) * size;
  size_t i = FIndex.Search(rec, FKeyOrder, FKeyOrder.KeyFields());
  if (i >= FIndex.Count() || FIndex.Block(i) != FCurrBlock) i = FIndex.Find(static_cast<uint16_t>(FCurrBlock));
  if (i >= FIndex.Count()) return RES_INDEXOUTOFDATE;
  // Out of order, a block's new first key could fall below the block
  // before: the damage is refused, not made worse.
  if (!CachedBlockInOrder(i)) return RES_DAMAGEDTABLE;
  DsResult res;
  if (FBufCount >= 2) {
    res = DeleteFromBlock();
    if (res != RES_OK) return res;
    FIndex.SetCount(i, static_cast<uint16_t>(FBufCount));
    if (at == 0) FIndex.SetKey(i, FBuffer.data());
    return RES_OK;
  }
  if (FPrevBlock == 0 && FNextBlock == 0)
    res = DeleteFromBlock();
  else if (FNextBlock == 0)
    res = DeleteLastBlock();
  else if (FPrevBlock != 0)
    res = DeleteMiddleBlock();
  else
    res = DeleteFirstBlock();
  if (res != RES_OK) return res;
  FIndex.Erase(i);
  return RES_OK;
}

void TPdxHandle::UndoIndex() {
  if (FIndexWritten)
    DropIndex();
  else
    FIndex.Revert();
}

bool TPdxHandle::FlushIndex() {
  if (!FIndexDirty || !FIndexRead || FIndexState != RES_OK) return true;
  FIndex.Render(PdxHeader()->TableHeader().ChangeCount1, &FPieces);
  FIndexSearch.Forget();
  platform::File* file = KeyFileHandle();
  for (const TPdxIndex::Piece& p : FPieces)
    if (file == nullptr || file->WriteAt(static_cast<int32_t>(p.Offset), p.Bytes.data(),
                                         static_cast<int32_t>(p.Bytes.size())) !=
                               static_cast<int32_t>(p.Bytes.size())) {
      DropIndex();
      return false;
    }
  FIndexDirty = false;
  return true;
}

DsResult TPdxHandle::WriteIndexChange() {
  PdxFileHeader& h = PdxHeader()->TableHeader();
  // The data file's change counter, and the index's copy of it.
  ++h.ChangeCount1;
  if (!FChange.WriteHeader(h)) return RES_CANNOTWRITEFILE;
  // Under the update lock, once when the batch ends.
  if (FUpdateLock == ulUpdateLock) {
    FIndexDirty = true;
    return RES_OK;
  }
  FIndexWritten = true;
  FIndex.Render(h.ChangeCount1, &FPieces);
  FIndexSearch.Forget();
  for (const TPdxIndex::Piece& p : FPieces)
    if (!FChange.WriteIndex(p.Offset, p.Bytes.data(), static_cast<int32_t>(p.Bytes.size())))
      return RES_CANNOTWRITEFILE;
  return RES_OK;
}

DsResult TPdxHandle::KeyedInsert(const void* pRecBuf) {
  DsResult res = WriteCheck();
  if (res != RES_OK) return res;
  std::vector<uint8_t> rec(static_cast<const uint8_t*>(pRecBuf),
                           static_cast<const uint8_t*>(pRecBuf) + RecordSize());
  FKeyOrder.Normalize(rec.data());
  FChange.Begin();
  FChange.KeepCache();
  BeginIndexChange();
  const bool values = FBlobHandle != nullptr && FBlobHandle->HasPending(pRecBuf);
  if (values) res = FBlobHandle->StoreValues(FChange, pRecBuf, nullptr, rec.data());
  if (res == RES_OK) res = InsertKeyed(rec.data());
  if (res == RES_OK) res = WriteIndexChange();
  return EndKeyedWrite(res, values ? pRecBuf : nullptr, rec.data());
}

DsResult TPdxHandle::EndKeyedWrite(DsResult Res, const void* pRecBuf, const uint8_t* Stored) {
  if (Res != RES_OK) return FChange.Undo(Res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  if (pRecBuf != nullptr) FBlobHandle->ValuesStored(pRecBuf, Stored);
  // The record went where its key says: a walk starts anew.
  FWalkDir = 0;
  FWalkSteps = 0;
  return RES_OK;
}

DsResult TPdxHandle::KeyedModify(const void* pRecBuf) {
  DsResult res = WriteCheck();
  if (res != RES_OK) return res;
  const auto size = static_cast<size_t>(RecordSize());
  std::vector<uint8_t> rec(static_cast<const uint8_t*>(pRecBuf),
                           static_cast<const uint8_t*>(pRecBuf) + size);
  FKeyOrder.Normalize(rec.data());
  FChange.Begin();
  FChange.KeepCache();
  BeginIndexChange();
  if (!LoadCurrentRecord()) return FChange.Undo(RES_RECORDNOTFOUND);
  const uint8_t* current = FBuffer.data() + static_cast<size_t>(FCurrentRec - FBufFirst) * size;
  // New memo values are stored and the old ones freed first.
  const bool values = FBlobHandle != nullptr && FBlobHandle->HasBlobFields();
  if (values) {
    res = FBlobHandle->StoreValues(FChange, pRecBuf, current, rec.data());
    if (res != RES_OK) return FChange.Undo(res);
  }
  if (std::memcmp(current, rec.data(), static_cast<size_t>(FKeyOrder.KeyLength())) == 0) {
    // The key stays: the record is rewritten in place.
    if (!FChange.Write(RecordOffset(FCurrentRec), rec.data(), static_cast<int32_t>(size)))
      return FChange.Undo(RES_CANNOTWRITEFILE);
    WriteCachedRecord(FCurrentRec, rec.data());
    res = WriteIndexChange();
    if (res != RES_OK) return FChange.Undo(res);
    if (!FChange.Done()) return RES_CANNOTWRITEFILE;
    if (values) FBlobHandle->ValuesStored(pRecBuf, rec.data());
    return RES_OK;
  }
  // A new key: refused when another record has it, else the record moves.
  const int32_t recno = FCurrentRec, first = FBufFirst, block = FCurrBlock;
  if (FIndex.Count() > 0) {
    const size_t i = FIndex.Search(rec.data(), FKeyOrder, FKeyOrder.KeyFields());
    if (!LoadBlock(FIndex.Block(i))) return FChange.Undo(RES_CANNOTREADFILE);
    bool equal = false;
    CachedLowerBound(rec.data(), FKeyOrder.KeyFields(), &equal);
    if (equal) return FChange.Undo(RES_KEYVIOL);
    if (!LoadBlock(block)) return FChange.Undo(RES_CANNOTREADFILE);
    FBufFirst = first;
    FCurrentRec = recno;
  }
  res = DeleteKeyed();
  if (res == RES_OK) res = InsertKeyed(rec.data());
  if (res == RES_OK) res = WriteIndexChange();
  return EndKeyedWrite(res, values ? pRecBuf : nullptr, rec.data());
}

DsResult TPdxHandle::KeyedDelete() {
  DsResult res = WriteCheck();
  if (res != RES_OK) return res;
  FChange.Begin();
  BeginIndexChange();
  res = PrepareDelete();
  if (res != RES_OK) return FChange.Undo(res);
  res = DeleteKeyed();
  if (res == RES_OK) res = WriteIndexChange();
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  return RES_OK;
}

DsResult TPdxHandle::ClearKeyed() {
  // The header of a table with no blocks and an index with no entries, as
  // one change; the blocks cut off afterwards are bytes nothing reads.
  FChange.Begin();
  BeginIndexChange();
  PdxFileHeader& h = PdxHeader()->TableHeader();
  h.SetEmpty();
  // Entry by entry, so that an undo of the change puts them back.
  while (FIndex.Count() > 0) FIndex.Erase(FIndex.Count() - 1);
  DsResult res = WriteIndexChange();
  if (res == RES_OK && FBlobHandle != nullptr) res = FBlobHandle->FreeAll(FChange);
  if (res != RES_OK) return FChange.Undo(res);
  if (!FChange.Done()) return RES_CANNOTWRITEFILE;
  SetToBeginData();
  if (FJournal != nullptr) FJournal->CutUnjournaled(h.HeaderSize);
  return RES_OK;
}

}  // namespace ds
