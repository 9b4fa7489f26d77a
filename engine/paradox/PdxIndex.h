// The primary index of a keyed table (the ".px" file) as the engine keeps
// it: one entry per data block of the chain, in chain order (the block's
// first key, its number and its record count), and the file's bytes.
//
// The index file has the data file's fixed header (its own block size; 0x06
// the entries at all levels, 0x1E the root block, 0x20 the levels, 0x2C the
// data file's change counter) and blocks of entries: the key bytes as in the
// records, then the child (a data block at level 1, an index block above),
// the child's record count and a third word, each stored like a short field
// (big-endian, top bit flipped). An upper entry's key is its child's first
// key and its count the sum of the child's counts.
//
// The engine writes the tree in one shape, rebuilt from the level-1 entries
// after every change: the entries packed in key order into blocks as full as
// the block size and the 16-bit counts allow, the root in block 1, then the
// levels below it from the top down, each level's blocks in key order, all
// in one chain 1, 2, ... in that order; index blocks the tree no longer
// needs stay in the file on its free-block list. A change that only moves a
// count rewrites the words of that count alone.
//
// Other engines leave files of other valid shapes, which are read as they
// are: a last block stored short (the file ends on a 1 KiB boundary after
// its last entry; the missing bytes read as zero), unused whole blocks
// after the declared ones, and the index of an emptied table (no levels,
// no entries) that still holds a block. The first change writes the file
// whole: a short last block is written to its end.
//
// A table that is only read needs none of the entries in memory: a search
// by key (TPdxIndexSearch) reads the header once and then one block per
// level, on the path from the root to the data block.

#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/DsConsts.h"
#include "platform/env.h"

namespace ds {

class TPdxKeyOrder;

class TPdxIndex {
 public:
  // A piece of the file to write: its new bytes (and, while a patch is
  // made, those it replaces in the image, put back should it not fit).
  struct Piece {
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Old;
  };

  // Reads the index file and collects the level-1 entries by a walk of the
  // tree from the root. False when it is not the primary index of a key of
  // KeyFields fields and KeyLength bytes, or its tree is damaged (a child
  // outside the file or reached twice, a block whose entries the file cuts
  // off, an entry whose key or count is not its child's).
  bool Load(platform::File* File, int KeyFields, int KeyLength);

  size_t Count() const { return FBlocks.size(); }
  uint16_t Block(size_t i) const { return FBlocks[i]; }
  uint16_t RecCount(size_t i) const { return FCounts[i]; }
  const uint8_t* Key(size_t i) const { return FKeys.data() + i * static_cast<size_t>(FKeyLength); }
  // The sum of the counts.
  int64_t Total() const;
  // The records before entry i's block.
  int64_t Before(size_t i) const;
  // The index of the entry of data block n; Count() when there is none.
  size_t Find(uint16_t Block) const;
  // The entry whose block holds Key or would take it: the last entry whose
  // key is at most Key in the first Fields key fields (the first entry when
  // Key is below them all). Count() must not be 0.
  size_t Search(const uint8_t* Key, const TPdxKeyOrder& Order, int Fields) const;
  // The first entry whose block may hold a key equal to Key in its first
  // Fields fields: the last entry whose key is below Key in those fields
  // (the first entry when there is none).
  size_t SearchFirst(const uint8_t* Key, const TPdxKeyOrder& Order, int Fields) const;

  void SetCount(size_t i, uint16_t Count);
  void SetKey(size_t i, const uint8_t* Key);
  void Insert(size_t i, uint16_t Block, uint16_t Count, const uint8_t* Key);
  void Erase(size_t i);
  void Clear();
  // Starts noting the changes of the entries, which Revert undoes (last
  // first): the entries as at Mark. The file as last read or rendered is
  // not touched.
  void Mark();
  void Revert();

  // The file as the entries describe it, with Counter at 0x2C: the pieces
  // that differ from the file as last read or rendered, header first.
  void Render(uint8_t Counter, std::vector<Piece>* Pieces);

  // From the file as read: its levels and entries at all levels, and its
  // counter at 0x2C.
  int Levels() const { return FHeader.size() > 0x20 ? FImage[0x20] : 0; }
  uint32_t AllEntries() const;
  int BlockSize() const { return FBlockSize; }

 private:
  struct Level {
    std::vector<size_t> Starts;    // first entry of each block
    std::vector<uint16_t> Blocks;  // index block numbers
    std::vector<uint32_t> Sums;    // the records below each block
  };
  void RenderAll(uint8_t Counter, std::vector<Piece>* Pieces);
  bool Patch(uint8_t Counter, std::vector<Piece>* Pieces);
  int64_t BlockOffset(int n) const {
    return FHeaderSize + static_cast<int64_t>(n - 1) * FBlockSize;
  }

  int FKeyFields = 0;
  int FKeyLength = 0;
  int FEntrySize = 0;
  int FBlockSize = 0;
  int FHeaderSize = 0;
  int FCapacity = 0;
  std::vector<uint8_t> FHeader;  // the header as read
  // The file as last read or rendered, each of its blocks whole (zeros past
  // the end of a file whose last block is stored short); and the length of
  // the file, which a render makes at least the image's.
  std::vector<uint8_t> FImage;
  int64_t FLength = 0;
  std::vector<uint16_t> FBlocks;
  std::vector<uint16_t> FCounts;
  std::vector<uint8_t> FKeys;
  // The shape last rendered, level 1 first; empty when the next render
  // must be whole. Entries whose counts moved since.
  std::vector<Level> FLevels;
  std::vector<size_t> FMoved;
  // The counts summed in a Fenwick tree (1-based), for Before; rebuilt when
  // an entry comes or goes.
  std::vector<int64_t> FSums;
  bool FSumsValid = false;
  void AddToSums(size_t i, int64_t Delta);
  // The changes since Mark.
  struct Undo {
    enum Kind { kCount, kKey, kInsert, kErase } What;
    size_t Index;
    uint16_t Block, Count;
    std::vector<uint8_t> Key;
  };
  std::vector<Undo> FUndo;
  bool FReverting = false;
};

// A search by key in the index file, without its entries in memory: the
// header is read once (again after Forget), then each search reads the
// index blocks on its path from the root, one per level, and nothing else.
// What the path shows is checked on the way down (the sum of a block's
// counts against the entry above it, or at the root against the table's
// record count; a block's first key against the entry above it; every
// child inside the index's blocks, every entry inside the file), so that a
// damaged path is found rather than followed; the data block it ends at is
// for the caller to check against the entry (Hit).
class TPdxIndexSearch {
 public:
  // The level-1 entry a search ends at: the data block it names, the
  // block's record count and first key as the entry has them, and the
  // records before the block (the counts left of the path, summed).
  struct Hit {
    uint16_t Block = 0;
    uint16_t Count = 0;
    int64_t Before = 0;
    std::vector<uint8_t> Key;
  };

  // Reads the header of File, the primary index of Order's key (nothing
  // when it was read already): RES_OK; RES_INDEXOUTOFDATE when File is null
  // (no index file) or is not such an index (Damaged() is then true);
  // RES_CANNOTREADFILE when a read fails.
  DsResult Open(platform::File* File, const TPdxKeyOrder& Order);
  // Descends to the entry whose data block holds Key or would take it
  // (First false: the last entry whose key is at most Key in the first
  // Fields key fields), or to the first that may hold keys equal to Key in
  // those fields (First true: the last entry whose key is below Key); the
  // first entry when there is none. Records is the table's record count.
  // RES_OK with *Out; RES_RECORDNOTFOUND when neither the index nor the
  // table has a record; RES_INDEXOUTOFDATE when there is no index file, or
  // it does not describe the table (Damaged() is then true, and every later
  // search answers so until Forget); RES_CANNOTREADFILE when a read fails.
  DsResult Find(platform::File* File, const TPdxKeyOrder& Order, const uint8_t* Key, int Fields,
                bool First, int64_t Records, Hit* Out);
  // The file may have changed: the header is read again by the next search,
  // and damage found so far is forgotten.
  void Forget();
  bool Damaged() const { return FDamaged; }
  // The caller found the data block at odds with the entry that named it.
  void SetDamaged() { FDamaged = true; }

  // From the header, once Open succeeded: the levels, the entries at all
  // levels, and the level-1 entries (one per data block) that these imply:
  // every index block but the root is named by one entry of the level
  // above, so they are the entries less the tree's blocks (0x0A) and one;
  // -1 when the header's counts cannot be those of a tree.
  int Levels() const { return FLevels; }
  uint32_t AllEntries() const { return FEntries; }
  int64_t LevelOneEntries() const;

 private:
  DsResult Damage() {
    FDamaged = true;
    return RES_INDEXOUTOFDATE;
  }
  bool FRead = false;
  bool FDamaged = false;
  platform::File* FFile = nullptr;
  int FKeyLength = 0;
  int FEntrySize = 0;
  int FBlockSize = 0;
  int FHeaderSize = 0;
  int FCapacity = 0;
  int FUsed = 0;   // 0x0A: the blocks of the tree
  int FTotal = 0;  // 0x0C: the blocks of the file
  int FRoot = 0;
  int FLevels = 0;
  uint32_t FEntries = 0;
  int64_t FLength = 0;
  std::vector<uint8_t> FBlock;
};

}  // namespace ds
