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

#pragma once

#include <cstdint>
#include <vector>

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
  // outside the file or reached twice, an entry whose key or count is not
  // its child's).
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
  std::vector<uint8_t> FImage;   // the file as last read or rendered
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

}  // namespace ds
