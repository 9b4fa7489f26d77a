#include "engine/paradox/PdxIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "engine/paradox/PdxFormat.h"
#include "engine/paradox/PdxKey.h"

namespace ds {

namespace {

constexpr int kHeaderFixed = 88;
constexpr uint32_t kMaxCount = 0xFFFF;
constexpr size_t kMaxLevels = 16;

// A word of an entry: big-endian with the top bit flipped.
uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000); }
void PutWord(uint8_t* p, uint16_t v) {
  v ^= 0x8000;
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The header of an index file, as its fixed part gives it.
struct IndexHeader {
  int HeaderSize = 0;
  int BlockSize = 0;
  int Capacity = 0;  // entries per block
  int Used = 0;      // 0x0A: blocks in the tree
  int Total = 0;     // 0x0C: blocks in the file
  int Root = 0;
  int Levels = 0;
  uint32_t Entries = 0;  // at all levels
};

// The fixed part of a header (kHeaderFixed bytes) read; false when it is not
// the primary index of a key of KeyFields fields and KeyLength bytes, or its
// tree cannot be: a root outside the blocks, too many levels, or entries
// without levels. An index of no levels and no entries is an empty table's,
// whatever blocks it declares.
bool ParseIndexHeader(const uint8_t* h, int KeyFields, int KeyLength, IndexHeader* Out) {
  IndexHeader ih;
  ih.HeaderSize = GetLE16(h + 2);
  ih.BlockSize = h[5] * 1024;
  if (h[4] != 1 || GetLE16(h) != KeyLength + 6 || GetLE16(h + 0x21) != KeyFields ||
      ih.HeaderSize < kHeaderFixed || ih.BlockSize < 1024)
    return false;
  ih.Capacity = (ih.BlockSize - kPdxBlockHeaderSize) / (KeyLength + 6);
  if (ih.Capacity < 2) return false;
  ih.Used = GetLE16(h + 0x0A);
  ih.Total = GetLE16(h + 0x0C);
  ih.Root = GetLE16(h + 0x1E);
  ih.Levels = h[0x20];
  ih.Entries = GetLE32(h + 6);
  if (ih.Levels == 0) {
    if (ih.Entries != 0) return false;
  } else if (ih.Root < 1 || ih.Root > ih.Total || ih.Levels > static_cast<int>(kMaxLevels)) {
    return false;
  }
  *Out = ih;
  return true;
}

}  // namespace

bool TPdxIndex::Load(platform::File* File, int KeyFields, int KeyLength) {
  FBlocks.clear();
  FCounts.clear();
  FKeys.clear();
  FLevels.clear();
  FMoved.clear();
  FSumsValid = false;
  FUndo.clear();
  FKeyFields = KeyFields;
  FKeyLength = KeyLength;
  FEntrySize = KeyLength + 6;
  FLength = 0;
  if (File == nullptr) return false;
  const int32_t length = File->Seek(0, platform::SeekOrigin::End);
  if (length < kHeaderFixed) return false;
  FImage.resize(static_cast<size_t>(length));
  if (File->ReadAt(0, FImage.data(), length) != length) return false;
  FLength = length;
  IndexHeader ih;
  if (!ParseIndexHeader(FImage.data(), KeyFields, KeyLength, &ih) || ih.HeaderSize > length)
    return false;
  FHeaderSize = ih.HeaderSize;
  FBlockSize = ih.BlockSize;
  FCapacity = ih.Capacity;
  FHeader.assign(FImage.begin(), FImage.begin() + FHeaderSize);
  // An emptied table's index: nothing to walk, whatever blocks it keeps.
  if (ih.Levels == 0) return true;
  const int total = ih.Total;
  // Every declared block whole in the image: a last block stored short
  // reads as zeros past the end of the file (its entries must be there).
  // A block that does not even begin in the file is not stored short but
  // missing.
  if (BlockOffset(total) + kPdxBlockHeaderSize > length) return false;
  if (static_cast<int64_t>(FImage.size()) < BlockOffset(total + 1))
    FImage.resize(static_cast<size_t>(BlockOffset(total + 1)), 0);

  std::set<int> seen;
  uint32_t entries = 0;
  // Walks block n at level `level`; gives its first key and the records
  // below it.
  std::function<bool(int, int, std::vector<uint8_t>*, uint32_t*)> walk =
      [&](int n, int level, std::vector<uint8_t>* first, uint32_t* sum) -> bool {
    if (n < 1 || n > total || !seen.insert(n).second) return false;
    const uint8_t* b = FImage.data() + BlockOffset(n);
    const int count = static_cast<int16_t>(GetLE16(b + 4)) / FEntrySize + 1;
    if (count < 1 || count > FCapacity) return false;
    if (BlockOffset(n) + kPdxBlockHeaderSize + static_cast<int64_t>(count) * FEntrySize > length)
      return false;
    entries += static_cast<uint32_t>(count);
    *sum = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = b + kPdxBlockHeaderSize + i * FEntrySize;
      const uint16_t child = GetWord(e + FKeyLength);
      const uint16_t records = GetWord(e + FKeyLength + 2);
      if (level == 1) {
        FBlocks.push_back(child);
        FCounts.push_back(records);
        FKeys.insert(FKeys.end(), e, e + FKeyLength);
      } else {
        std::vector<uint8_t> key;
        uint32_t below = 0;
        if (!walk(child, level - 1, &key, &below)) return false;
        if (std::memcmp(key.data(), e, static_cast<size_t>(FKeyLength)) != 0) return false;
        if ((below & kMaxCount) != records) return false;
      }
      *sum += records;
      if (i == 0) first->assign(e, e + FKeyLength);
    }
    return true;
  };
  std::vector<uint8_t> first;
  uint32_t sum = 0;
  if (!walk(ih.Root, ih.Levels, &first, &sum)) return false;
  return entries == ih.Entries;
}

uint32_t TPdxIndex::AllEntries() const { return FImage.size() >= 10 ? GetLE32(FImage.data() + 6) : 0; }

int64_t TPdxIndex::Total() const {
  int64_t n = 0;
  for (uint16_t c : FCounts) n += c;
  return n;
}

// Sums the first i counts through a Fenwick tree built on first use. Node j, counted from 1,
// covers as many entries as the lowest set bit of j, ending at entry j - 1: Before(6) adds node 6
// (entries 4 and 5) and node 4 (entries 0 to 3). An i past the end gives the total.
int64_t TPdxIndex::Before(size_t i) const {
  if (!FSumsValid) {
    // Rebuilt in place, each node from its children: linear.
    auto* self = const_cast<TPdxIndex*>(this);
    self->FSums.assign(FCounts.size() + 1, 0);
    for (size_t j = 1; j <= FCounts.size(); ++j) {
      self->FSums[j] += FCounts[j - 1];
      // Children have smaller numbers, so node j is complete here and can be passed on: 5 goes to
      // 6, and 6 to 8.
      const size_t parent = j + (j & (~j + 1));
      if (parent <= FCounts.size()) self->FSums[parent] += self->FSums[j];
    }
    self->FSumsValid = true;
  }
  int64_t n = 0;
  for (size_t j = std::min(i, FCounts.size()); j > 0; j -= j & (~j + 1)) n += FSums[j];
  return n;
}

// Updates each node that covers entry i: for entry 4, nodes 5, 6, 8 and so on. Sums not yet built
// are left for Before.
void TPdxIndex::AddToSums(size_t i, int64_t Delta) {
  if (!FSumsValid) return;
  for (size_t j = i + 1; j <= FCounts.size(); j += j & (~j + 1)) FSums[j] += Delta;
}

// The image and header stay, so the next Render still knows how many blocks the file has. Revert
// cannot bring back what is cleared here.
void TPdxIndex::Clear() {
  FBlocks.clear();
  FCounts.clear();
  FKeys.clear();
  FLevels.clear();
  FSumsValid = false;
  FUndo.clear();
}

void TPdxIndex::Mark() { FUndo.clear(); }

void TPdxIndex::Revert() {
  FReverting = true;
  // Newest first, because an index fits only the lists as they stood at its edit: after an insert
  // at 2 and a count change at 3, the count must be restored before entry 2 is erased.
  for (size_t k = FUndo.size(); k-- > 0;) {
    const Undo& u = FUndo[k];
    switch (u.What) {
      case Undo::kCount: SetCount(u.Index, u.Count); break;
      case Undo::kKey: SetKey(u.Index, u.Key.data()); break;
      case Undo::kInsert: Erase(u.Index); break;
      case Undo::kErase: Insert(u.Index, u.Block, u.Count, u.Key.data()); break;
    }
  }
  FReverting = false;
  FUndo.clear();
}

size_t TPdxIndex::Find(uint16_t Block) const {
  return static_cast<size_t>(std::find(FBlocks.begin(), FBlocks.end(), Block) - FBlocks.begin());
}

// Finds the last entry at or below Key in the first Fields fields. The result is also 0 when every
// key is above Key or the index is empty.
size_t TPdxIndex::Search(const uint8_t* Key, const TPdxKeyOrder& Order, int Fields) const {
  // The first entry whose key is above Key, less one.
  size_t lo = 0, hi = Count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Order.ComparePrefix(this->Key(mid), Key, Fields) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

// Steps back from the first entry at or above Key, since the block before it may end with equal
// keys. For keys 10, 20, 20, 30 and Key 20 this gives 0, where Search gives 2.
size_t TPdxIndex::SearchFirst(const uint8_t* Key, const TPdxKeyOrder& Order, int Fields) const {
  size_t lo = 0, hi = Count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Order.ComparePrefix(this->Key(mid), Key, Fields) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

void TPdxIndex::SetCount(size_t i, uint16_t Count) {
  if (FCounts[i] == Count) return;
  if (!FReverting) FUndo.push_back({Undo::kCount, i, 0, FCounts[i], {}});
  AddToSums(i, static_cast<int64_t>(Count) - FCounts[i]);
  FCounts[i] = Count;
  if (!FLevels.empty()) FMoved.push_back(i);
}

void TPdxIndex::SetKey(size_t i, const uint8_t* Key) {
  uint8_t* k = FKeys.data() + i * static_cast<size_t>(FKeyLength);
  if (std::memcmp(k, Key, static_cast<size_t>(FKeyLength)) == 0) return;
  if (!FReverting) FUndo.push_back({Undo::kKey, i, 0, 0, std::vector<uint8_t>(k, k + FKeyLength)});
  std::memcpy(k, Key, static_cast<size_t>(FKeyLength));
  // Upper levels may repeat this key and Patch rewrites only counts, so the layout is dropped to
  // force RenderAll. The sums depend on counts alone and stay valid.
  FLevels.clear();
}

// An i equal to the number of entries appends. Key must not point into FKeys, which is changed
// here.
void TPdxIndex::Insert(size_t i, uint16_t Block, uint16_t Count, const uint8_t* Key) {
  if (!FReverting) FUndo.push_back({Undo::kInsert, i, 0, 0, {}});
  FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(i), Block);
  FCounts.insert(FCounts.begin() + static_cast<std::ptrdiff_t>(i), Count);
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(FKeyLength)),
               Key, Key + FKeyLength);
  FLevels.clear();
  FSumsValid = false;
}

void TPdxIndex::Erase(size_t i) {
  if (!FReverting)
    FUndo.push_back({Undo::kErase, i, FBlocks[i], FCounts[i],
                     std::vector<uint8_t>(Key(i), Key(i) + FKeyLength)});
  FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(i));
  FCounts.erase(FCounts.begin() + static_cast<std::ptrdiff_t>(i));
  const auto at = FKeys.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(FKeyLength));
  FKeys.erase(at, at + FKeyLength);
  FLevels.clear();
  FSumsValid = false;
}

void TPdxIndex::Render(uint8_t Counter, std::vector<Piece>* Pieces) {
  Pieces->clear();
  if (!Patch(Counter, Pieces)) RenderAll(Counter, Pieces);
  FMoved.clear();
}

bool TPdxIndex::Patch(uint8_t Counter, std::vector<Piece>* Pieces) {
  // A file shorter than its blocks is written whole first.
  if (FLevels.empty() || FLength < static_cast<int64_t>(FImage.size())) return false;
  // The words of the moved counts, the sums above them, and the counter,
  // each written into the image with the bytes it replaces kept.
  std::vector<Piece>& out = *Pieces;
  auto put = [&](int64_t at, const uint8_t* bytes, size_t n) {
    if (std::memcmp(FImage.data() + at, bytes, n) == 0) return;
    Piece p;
    p.Offset = at;
    p.Old.assign(FImage.begin() + at, FImage.begin() + at + static_cast<int64_t>(n));
    p.Bytes.assign(bytes, bytes + n);
    std::memcpy(FImage.data() + at, bytes, n);
    out.push_back(std::move(p));
  };
  auto block_of = [](const Level& l, size_t entry) {
    return static_cast<size_t>(std::upper_bound(l.Starts.begin(), l.Starts.end(), entry) -
                               l.Starts.begin()) - 1;
  };
  bool fits = true;
  for (size_t moved : FMoved) {
    size_t entry = moved;
    uint32_t value = FCounts[entry];
    for (size_t l = 0; l < FLevels.size() && fits; ++l) {
      Level& lv = FLevels[l];
      const size_t b = block_of(lv, entry);
      const int64_t at = BlockOffset(lv.Blocks[b]) + kPdxBlockHeaderSize +
                         static_cast<int64_t>(entry - lv.Starts[b]) * FEntrySize + FKeyLength + 2;
      uint8_t word[2];
      PutWord(word, static_cast<uint16_t>(value));
      put(at, word, 2);
      // The block's sum, from its entries.
      const size_t end = b + 1 < lv.Starts.size() ? lv.Starts[b + 1]
                         : l == 0                  ? FCounts.size()
                                                   : FLevels[l - 1].Blocks.size();
      uint32_t sum = 0;
      for (size_t j = lv.Starts[b]; j < end; ++j)
        sum += l == 0 ? FCounts[j] : FLevels[l - 1].Sums[j];
      lv.Sums[b] = sum;
      if (l + 1 == FLevels.size()) break;
      if (sum > kMaxCount) fits = false;
      entry = b;
      value = sum;
    }
  }
  if (!fits) {
    // A count the tree's shape cannot hold: the image as it was, then whole.
    for (size_t k = out.size(); k-- > 0;)
      std::memcpy(FImage.data() + out[k].Offset, out[k].Old.data(), out[k].Old.size());
    out.clear();
    FLevels.clear();
    return false;
  }
  const uint8_t counter[1] = {Counter};
  put(0x2C, counter, 1);
  return true;
}

void TPdxIndex::RenderAll(uint8_t Counter, std::vector<Piece>* Pieces) {
  // The shape: each level packed from the one below, up to one block.
  std::vector<Level> levels;
  std::vector<uint32_t> counts(FCounts.begin(), FCounts.end());
  while (!counts.empty()) {
    Level lv;
    const bool root = static_cast<int>(counts.size()) <= FCapacity;
    const bool limit = !root && levels.size() + 1 < kMaxLevels;
    uint32_t sum = 0;
    int in = 0;
    for (size_t j = 0; j < counts.size(); ++j) {
      if (in == 0 || in == FCapacity || (limit && sum + counts[j] > kMaxCount)) {
        if (in > 0) lv.Sums.push_back(sum);
        lv.Starts.push_back(j);
        sum = 0;
        in = 0;
      }
      sum += counts[j];
      ++in;
    }
    lv.Sums.push_back(sum);
    counts = lv.Sums;
    levels.push_back(std::move(lv));
    if (root || levels.back().Starts.size() == 1) break;
  }
  // Numbers: the root first, then each level from the top down.
  int used = 0;
  for (size_t l = levels.size(); l-- > 0;) {
    levels[l].Blocks.resize(levels[l].Starts.size());
    for (uint16_t& n : levels[l].Blocks) n = static_cast<uint16_t>(++used);
  }
  // The blocks the file keeps: those it declares that begin inside it (an
  // emptied table's index may declare a block it does not hold).
  const int64_t present = (FLength - FHeaderSize + FBlockSize - 1) / FBlockSize;
  const int old_total = static_cast<int>(
      std::min<int64_t>(FImage.size() > 0x0E ? GetLE16(FImage.data() + 0x0C) : 0, std::max<int64_t>(present, 0)));
  const int total = std::max(used, old_total);
  std::vector<uint8_t> image(static_cast<size_t>(BlockOffset(total + 1)), 0);
  std::memcpy(image.data(), FHeader.data(), FHeader.size());
  // The level-1 entry that starts each block of each level.
  std::vector<std::vector<size_t>> first(levels.size());
  uint32_t entries = 0;
  for (size_t l = 0; l < levels.size(); ++l) {
    const Level& lv = levels[l];
    const size_t n = l == 0 ? FCounts.size() : levels[l - 1].Blocks.size();
    for (size_t b = 0; b < lv.Starts.size(); ++b) {
      first[l].push_back(l == 0 ? lv.Starts[b] : first[l - 1][lv.Starts[b]]);
      const size_t end = b + 1 < lv.Starts.size() ? lv.Starts[b + 1] : n;
      const int block = lv.Blocks[b];
      uint8_t* p = image.data() + BlockOffset(block);
      PutLE16(p, static_cast<uint16_t>(block < used ? block + 1 : 0));
      PutLE16(p + 2, static_cast<uint16_t>(block - 1));
      PutLE16(p + 4, static_cast<uint16_t>((end - lv.Starts[b] - 1) * static_cast<size_t>(FEntrySize)));
      uint8_t* e = p + kPdxBlockHeaderSize;
      for (size_t j = lv.Starts[b]; j < end; ++j, e += FEntrySize) {
        const size_t key_entry = l == 0 ? j : first[l - 1][j];
        std::memcpy(e, Key(key_entry), static_cast<size_t>(FKeyLength));
        PutWord(e + FKeyLength, l == 0 ? FBlocks[j] : levels[l - 1].Blocks[j]);
        PutWord(e + FKeyLength + 2,
                static_cast<uint16_t>(l == 0 ? FCounts[j] : levels[l - 1].Sums[j]));
        PutWord(e + FKeyLength + 4, 0);
        ++entries;
      }
    }
  }
  // The blocks beyond the tree: a free-block list in file order.
  for (int n = used + 1; n <= total; ++n) {
    uint8_t* p = image.data() + BlockOffset(n);
    PutLE16(p, static_cast<uint16_t>(n < total ? n + 1 : 0));
    PutLE16(p + 4, static_cast<uint16_t>(-FEntrySize));
  }
  uint8_t* h = image.data();
  PutLE32(h + 6, entries);
  PutLE16(h + 0x0A, static_cast<uint16_t>(used));
  PutLE16(h + 0x0C, static_cast<uint16_t>(total));
  PutLE16(h + 0x0E, static_cast<uint16_t>(used > 0 ? 1 : 0));
  PutLE16(h + 0x10, static_cast<uint16_t>(used));
  PutLE16(h + 0x1E, 1);
  h[0x20] = static_cast<uint8_t>(levels.size());
  h[0x2C] = Counter;
  PutLE16(h + 0x4D, static_cast<uint16_t>(total > used ? used + 1 : 0));

  // The pieces: sectors that differ from the file as it was, in runs. The
  // bytes past the end of the file are written too (zeros read there as in
  // the image): a last block stored short is written to its end.
  constexpr size_t kChunk = 512;
  for (size_t at = 0; at < image.size();) {
    auto differs = [&](size_t from) {
      const size_t to = std::min(image.size(), from + kChunk);
      if (to > FImage.size() || static_cast<int64_t>(to) > FLength) return true;
      return std::memcmp(image.data() + from, FImage.data() + from, to - from) != 0;
    };
    if (!differs(at)) {
      at += kChunk;
      continue;
    }
    size_t end = at;
    while (end < image.size() && differs(end)) end += kChunk;
    end = std::min(end, image.size());
    Piece p;
    p.Offset = static_cast<int64_t>(at);
    p.Bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(end));
    Pieces->push_back(std::move(p));
    at = end;
  }
  FImage.swap(image);
  FLength = std::max(FLength, static_cast<int64_t>(FImage.size()));
  FHeader.assign(FImage.begin(), FImage.begin() + FHeaderSize);
  FLevels.swap(levels);
}

// ---------------------------------------------------------------------------
// The search in the file

DsResult TPdxIndexSearch::Open(platform::File* File, const TPdxKeyOrder& Order) {
  if (FRead && File == FFile) return FDamaged ? RES_INDEXOUTOFDATE : RES_OK;
  FRead = false;
  FDamaged = false;
  FFile = File;
  // No index file: nothing damaged, nothing to search.
  if (File == nullptr) return RES_INDEXOUTOFDATE;
  const int32_t length = File->Seek(0, platform::SeekOrigin::End);
  if (length < 0) return RES_CANNOTSEEKFILE;
  uint8_t h[kHeaderFixed];
  if (length < kHeaderFixed) return Damage();
  if (File->ReadAt(0, h, kHeaderFixed) != kHeaderFixed) return RES_CANNOTREADFILE;
  IndexHeader ih;
  FRead = true;
  if (!ParseIndexHeader(h, Order.KeyFields(), Order.KeyLength(), &ih) || ih.HeaderSize > length)
    return Damage();
  FKeyLength = Order.KeyLength();
  FEntrySize = FKeyLength + 6;
  FBlockSize = ih.BlockSize;
  FHeaderSize = ih.HeaderSize;
  FCapacity = ih.Capacity;
  FUsed = ih.Used;
  FTotal = ih.Total;
  FRoot = ih.Root;
  FLevels = ih.Levels;
  FEntries = ih.Entries;
  FLength = length;
  FBlock.resize(static_cast<size_t>(FBlockSize));
  return RES_OK;
}

void TPdxIndexSearch::Forget() {
  FRead = false;
  FDamaged = false;
  FFile = nullptr;
}

int64_t TPdxIndexSearch::LevelOneEntries() const {
  if (FLevels == 0) return 0;
  if (FUsed < FLevels || FUsed > FTotal || static_cast<int64_t>(FEntries) < FUsed) return -1;
  return static_cast<int64_t>(FEntries) - FUsed + 1;
}

DsResult TPdxIndexSearch::Find(platform::File* File, const TPdxKeyOrder& Order, const uint8_t* Key,
                               int Fields, bool First, int64_t Records, Hit* Out) {
  DsResult res = Open(File, Order);
  if (res != RES_OK) return res;
  if (FLevels == 0) return Records == 0 ? RES_RECORDNOTFOUND : Damage();
  const auto klen = static_cast<size_t>(FKeyLength);
  int n = FRoot;
  // What the block about to be read must hold: the records below it, and
  // (below the root) the first key of the entry that names it.
  int64_t below = Records;
  std::vector<uint8_t> key;
  int64_t before = 0;
  for (int level = FLevels; level >= 1; --level) {
    if (n < 1 || n > FTotal) return Damage();
    const int64_t at = FHeaderSize + static_cast<int64_t>(n - 1) * FBlockSize;
    if (at + kPdxBlockHeaderSize > FLength) return Damage();
    // A last block stored short is read as far as the file goes.
    const auto want = static_cast<int32_t>(std::min<int64_t>(FBlockSize, FLength - at));
    if (File->ReadAt(static_cast<int32_t>(at), FBlock.data(), want) != want)
      return RES_CANNOTREADFILE;
    const uint8_t* b = FBlock.data();
    const int count = static_cast<int16_t>(GetLE16(b + 4)) / FEntrySize + 1;
    if (count < 1 || count > FCapacity || kPdxBlockHeaderSize + count * FEntrySize > want)
      return Damage();
    const uint8_t* entries = b + kPdxBlockHeaderSize;
    auto entry = [&](int i) { return entries + static_cast<size_t>(i) * static_cast<size_t>(FEntrySize); };
    // Every entry stands for records (a data block of the chain is never
    // empty), and together they are the records below the block.
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
      const uint16_t records = GetWord(entry(i) + klen + 2);
      if (records == 0) return Damage();
      sum += records;
    }
    if (sum != below) return Damage();
    if (level < FLevels && std::memcmp(entry(0), key.data(), klen) != 0) return Damage();
    // The last entry at most (First: below) Key, else the first.
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const int c = Order.ComparePrefix(entry(mid), Key, Fields);
      if (First ? c < 0 : c <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    const int chosen = lo == 0 ? 0 : lo - 1;
    for (int i = 0; i < chosen; ++i) before += GetWord(entry(i) + klen + 2);
    const uint8_t* e = entry(chosen);
    key.assign(e, e + klen);
    n = GetWord(e + klen);
    below = GetWord(e + klen + 2);
  }
  Out->Block = static_cast<uint16_t>(n);
  Out->Count = static_cast<uint16_t>(below);
  Out->Before = before;
  Out->Key = std::move(key);
  return RES_OK;
}

}  // namespace ds
