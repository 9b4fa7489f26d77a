#include "tools/pdxtool/table_check.h"

#include <algorithm>
#include <set>

#include "engine/core/DsConsts.h"
#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCrypt.h"
#include "engine/paradox/PdxFormat.h"
#include "tools/pdxtool/key_check.h"

namespace pdxtool {
namespace {

constexpr int kLeader = 10;  // address, length and modification number
constexpr int32_t kMemoBlock = 4096;

struct BlobField {
  int number = 0;  // from 1
  int offset = 0;  // in the record
  int size = 0;
};

// A table file read block by block, unscrambled when encrypted.
class RawTable {
 public:
  bool Open(platform::Env* env, const std::string& path, bool writable, std::string* error) {
    path_ = path;
    file_ = env->OpenFile(path, writable ? platform::FileAccess::ReadWrite
                                         : platform::FileAccess::ReadOnly,
                          writable ? platform::FileShare::Exclusive : platform::FileShare::Shared);
    if (!file_) {
      *error = env->FileExists(path) ? "cannot be opened" : "no such file";
      return false;
    }
    size_ = file_->Seek(0, platform::SeekOrigin::End);
    uint8_t head[ds::kPdxFileHeaderSize + ds::kPdxSubHeaderSize] = {};
    const int32_t got = file_->ReadAt(0, head, sizeof head);
    if (got < ds::kPdxFileHeaderSize) {
      *error = "not a Paradox table: the file is shorter than a header";
      return false;
    }
    h_.Decode(head);
    vc_ = ds::PdxVersionClass(h_.FileVersionID);
    if (vc_ == 0) {
      *error = "not a Paradox table: unknown file version " + std::to_string(h_.FileVersionID);
      return false;
    }
    if (vc_ >= 3) sub_.Decode(head + ds::kPdxFileHeaderSize);
    fixed_ = vc_ >= 3 ? ds::kPdxFileHeaderSize + ds::kPdxSubHeaderSize : ds::kPdxFileHeaderSize;
    key_ = ds::PdxCryptKey(h_, sub_, vc_);
    rs_ = h_.RecordSize;
    bs_ = h_.BlockSize * 1024;
    if (rs_ == 0 || h_.BlockSize == 0 || h_.BlockSize > 63 || bs_ - ds::kPdxBlockHeaderSize < rs_ ||
        h_.HeaderSize < fixed_ + 2 * h_.NumFields) {
      *error = "the header is damaged: its record size, block size or header size cannot be right";
      return false;
    }
    std::vector<uint8_t> pairs(static_cast<size_t>(2 * h_.NumFields));
    if (!pairs.empty() &&
        file_->ReadAt(fixed_, pairs.data(), static_cast<int32_t>(pairs.size())) !=
            static_cast<int32_t>(pairs.size())) {
      *error = "the field list cannot be read";
      return false;
    }
    int offset = 0;
    for (int i = 0; i < h_.NumFields; ++i) {
      const uint8_t type = pairs[static_cast<size_t>(2 * i)];
      int size = pairs[static_cast<size_t>(2 * i + 1)];
      if (type == 23) size = 17;  // BCD: the size byte holds the places
      if (type >= 12 && type <= 16 && size >= kLeader) blobs_.push_back({i + 1, offset, size});
      offset += size;
    }
    field_bytes_ = offset;
    return true;
  }

  const ds::PdxFileHeader& header() const { return h_; }
  ds::PdxFileHeader& header() { return h_; }
  uint32_t key() const { return key_; }
  int32_t rs() const { return rs_; }
  int32_t bs() const { return bs_; }
  int field_bytes() const { return field_bytes_; }
  int64_t size() const { return size_; }
  int32_t capacity() const { return (bs_ - ds::kPdxBlockHeaderSize) / rs_; }
  const std::vector<BlobField>& blobs() const { return blobs_; }
  platform::File* file() { return file_.get(); }
  // Whole blocks the file holds.
  int32_t blocks_in_file() const {
    return size_ <= h_.HeaderSize ? 0 : static_cast<int32_t>((size_ - h_.HeaderSize) / bs_);
  }
  int64_t BlockOffset(int32_t n) const { return h_.HeaderSize + int64_t{bs_} * (n - 1); }

  bool ReadBlock(int32_t n, std::vector<uint8_t>* block) {
    block->assign(static_cast<size_t>(bs_), 0);
    if (n < 1 || n > blocks_in_file()) return false;
    if (file_->ReadAt(static_cast<int32_t>(BlockOffset(n)), block->data(), bs_) != bs_)
      return false;
    if (key_ != 0) ds::PdxDecryptBlock(key_, n, block->data(), bs_);
    return true;
  }

  // The records a block's count word says it holds: -1 when the word
  // cannot be right (below empty or above the capacity).
  int32_t Count(const std::vector<uint8_t>& block) const {
    ds::PdxBlockHeader bh;
    bh.Decode(block.data());
    const int32_t add = bh.AddDataSize;
    if (add % rs_ != 0) return -1;
    const int32_t count = add / rs_ + 1;
    return count < 0 || count > capacity() ? -1 : count;
  }

 private:
  std::string path_;
  std::unique_ptr<platform::File> file_;
  ds::PdxFileHeader h_;
  ds::PdxFileSubHeader sub_;
  int vc_ = 0;
  int fixed_ = 0;
  uint32_t key_ = 0;
  int32_t rs_ = 0, bs_ = 0;
  int field_bytes_ = 0;
  int64_t size_ = 0;
  std::vector<BlobField> blobs_;
};

// The memo file, whole, unscrambled.
struct MemoFile {
  bool present = false;
  std::string bytes;

  void Load(platform::Env* env, const std::string& table, uint32_t key) {
    const std::string path = ds::PdxCompanionFile(env, table, ".mb");
    auto f = env->OpenFile(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    if (!f) return;
    const int32_t size = f->Seek(0, platform::SeekOrigin::End);
    if (size < 0) return;
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && f->ReadAt(0, bytes.data(), size) != size) return;
    if (key != 0)
      ds::PdxDecryptMemo(key, reinterpret_cast<uint8_t*>(bytes.data()), size);
    present = true;
  }

  uint8_t At(int64_t i) const { return static_cast<uint8_t>(bytes[static_cast<size_t>(i)]); }

  // Why the value a leader names is not in the memo file; empty when it is.
  std::string Problem(uint32_t address, uint32_t length) const {
    if (!present) return "the memo file is missing";
    const int64_t block = address & ~0xFFu;
    const uint32_t index = address & 0xFF;
    const auto size = static_cast<int64_t>(bytes.size());
    if (block == 0 || block % kMemoBlock != 0 || block + kMemoBlock > size)
      return "its memo block (offset " + std::to_string(block) + ") is not in the memo file";
    const uint8_t type = At(block);
    if (index == 0xFF) {
      if (type != 2) return "its memo block at " + std::to_string(block) + " holds no value";
      const uint32_t stored = ds::GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + block + 3);
      if (stored != length)
        return "its memo block at " + std::to_string(block) + " holds " + std::to_string(stored) +
               " bytes, not " + std::to_string(length);
      if (block + 9 + int64_t{length} > size) return "its value runs past the end of the memo file";
      return "";
    }
    if (type != 3 || index > 63)
      return "its memo block at " + std::to_string(block) + " has no entry " + std::to_string(index);
    const int64_t entry = block + 12 + 5 * int64_t{index};
    const uint8_t chunk = At(entry), chunks = At(entry + 1), tail = At(entry + 4);
    if (chunk == 0 || tail == 0 || chunks == 0 ||
        (int64_t{chunks} - 1) * 16 + tail != int64_t{length})
      return "entry " + std::to_string(index) + " of its memo block at " + std::to_string(block) +
             " does not hold its " + std::to_string(length) + " bytes";
    if (16 * int64_t{chunk} + length > kMemoBlock)
      return "entry " + std::to_string(index) + " of its memo block runs past the block";
    return "";
  }
};

std::string JournalOf(const std::string& path) { return path + "-journal"; }

// The records of a chain block, their memo references checked; calls
// dangling(record index in the block, field, why) for each that fails.
template <typename F>
void CheckMemos(const RawTable& t, const MemoFile& memo, const std::vector<uint8_t>& block,
                int32_t count, F dangling) {
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* rec = block.data() + ds::kPdxBlockHeaderSize + int64_t{r} * t.rs();
    for (const BlobField& f : t.blobs()) {
      const uint8_t* leader = rec + f.offset + f.size - kLeader;
      const uint32_t address = ds::GetLE32(leader), length = ds::GetLE32(leader + 4);
      if (length <= static_cast<uint32_t>(f.size - kLeader)) continue;  // inline or NULL
      const std::string why = memo.Problem(address, length);
      if (!why.empty()) dangling(r, f, why);
    }
  }
}

// Puts the records of the chain's blocks (in chain order, counts[n]
// records in block n) into key order, each block keeping its count. Records
// whose keys are equal are all kept, in the order they had.
bool RepairKeyOrder(RawTable& t, const TableKey& key, const std::vector<int32_t>& chain,
                    std::vector<std::string>* actions, std::string* error) {
  const auto rs = static_cast<size_t>(t.rs());
  std::vector<uint8_t> block, records;
  std::vector<int32_t> counts;
  for (const int32_t n : chain) {
    if (!t.ReadBlock(n, &block)) {
      *error = "block " + std::to_string(n) + " cannot be read";
      return false;
    }
    const int32_t count = t.Count(block);
    counts.push_back(count);
    const uint8_t* first = block.data() + ds::kPdxBlockHeaderSize;
    records.insert(records.end(), first, first + static_cast<size_t>(count) * rs);
  }
  std::vector<int64_t> twins;
  const int64_t moved = SortByKey(key, t.rs(), &records, &twins);
  for (size_t i = 0; i < twins.size() && i < 20; ++i)
    actions->push_back("records " + std::to_string(twins[i]) + " and " +
                       std::to_string(twins[i] + 1) +
                       " (in key order) have the same key: both are kept, and check names them "
                       "until one of them is changed or deleted");
  if (twins.size() > 20)
    actions->push_back("and " + std::to_string(twins.size() - 20) +
                       " more records whose key is the one before it, all kept");
  if (moved == 0) return true;
  size_t at = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    const auto bytes = static_cast<int32_t>(static_cast<size_t>(counts[i]) * rs);
    const auto offset = static_cast<int32_t>(t.BlockOffset(chain[i]) + ds::kPdxBlockHeaderSize);
    if (bytes > 0 && t.file()->WriteAt(offset, records.data() + at, bytes) != bytes) {
      *error = "cannot write block " + std::to_string(chain[i]);
      return false;
    }
    at += static_cast<size_t>(bytes);
  }
  actions->push_back("records put back in key order (" + std::to_string(moved) +
                     (moved == 1 ? " record" : " records") + " moved)");
  return true;
}

}  // namespace

bool CheckTable(platform::Env* env, const std::string& path, CheckResult* result,
                std::string* error) {
  *result = CheckResult();
  auto& problems = result->problems;
  const bool journal = env->FileExists(JournalOf(path));
  RawTable t;
  if (!t.Open(env, path, false, error)) return false;
  const ds::PdxFileHeader& h = t.header();
  if (journal)
    problems.push_back("a journal of an unfinished change lies beside the table (" +
                       JournalOf(path) + "): opening the table with write access plays it back");
  if (t.field_bytes() != t.rs())
    problems.push_back("header: the fields take " + std::to_string(t.field_bytes()) +
                       " bytes, the record size is " + std::to_string(t.rs()));
  const int64_t expected = h.HeaderSize + int64_t{t.bs()} * h.NumBlocksTotal;
  if (t.size() < expected)
    problems.push_back("header: it counts " + std::to_string(h.NumBlocksTotal) +
                       " blocks, the file holds " + std::to_string(t.blocks_in_file()) +
                       " (it is " + std::to_string(t.size()) + " bytes, not " +
                       std::to_string(expected) + ")");
  const int32_t total = std::min<int32_t>(h.NumBlocksTotal, t.blocks_in_file());
  MemoFile memo;
  if (!t.blobs().empty()) memo.Load(env, path, t.key());
  // Keyed tables: key order along the chain, and the primary index.
  TableKey key;
  std::unique_ptr<KeyCheck> keys;
  if (h.FileType == 0 && h.PrimaryKeyFields > 0) {
    std::string why;
    if (!ReadTableKey(env, path, &key, &why))
      problems.push_back("the key order and the primary index are not checked: the table's key "
                         "cannot be read (" + why + ")");
    else if (key.fields != h.PrimaryKeyFields)
      problems.push_back("header: it names " + std::to_string(h.PrimaryKeyFields) +
                         " key fields, which the fields cannot be");
    else
      keys = std::make_unique<KeyCheck>(env, path, key, t.key());
  }

  // Forwards.
  std::vector<uint8_t> block;
  std::set<int32_t> chain;
  int32_t prev = 0;
  int64_t records = 0;
  std::vector<int32_t> order;
  for (int32_t n = h.BlockFirst; n != 0;) {
    const std::string where = "block " + std::to_string(n) + ": ";
    if (n < 1 || n > total) {
      problems.push_back((prev ? "block " + std::to_string(prev) + ": its next link names block "
                               : std::string("header: the first block is ")) +
                         std::to_string(n) + ", which the file does not hold");
      break;
    }
    if (chain.count(n) != 0) {
      problems.push_back("block " + std::to_string(prev) + ": its next link names block " +
                         std::to_string(n) + ", which is already in the chain (a loop)");
      break;
    }
    if (!t.ReadBlock(n, &block)) {
      problems.push_back(where + "cannot be read");
      break;
    }
    chain.insert(n);
    order.push_back(n);
    ds::PdxBlockHeader bh;
    bh.Decode(block.data());
    if (bh.PrevBlock != prev)
      problems.push_back(where + "its back link names block " + std::to_string(bh.PrevBlock) +
                         ", not " + (prev ? "block " + std::to_string(prev) : std::string("0")));
    const int32_t count = t.Count(block);
    if (keys)
      keys->Block(n, block.data() + ds::kPdxBlockHeaderSize, count, t.rs(), &problems);
    if (count < 0) {
      problems.push_back(where + "its record count (word " + std::to_string(bh.AddDataSize) +
                         ") cannot be right: at most " + std::to_string(t.capacity()) +
                         " records of " + std::to_string(t.rs()) + " bytes fit");
    } else {
      if (count == 0 && h.NumBlocksUsed > 1)
        problems.push_back(where + "it is in the chain but empty (a free block in the chain?)");
      records += count;
      CheckMemos(t, memo, block, count, [&](int32_t r, const BlobField& f, const std::string& why) {
        problems.push_back(where + "record " + std::to_string(r + 1) + " of the block, field " +
                           std::to_string(f.number) + ": a memo reference that names no value: " +
                           why);
      });
    }
    prev = n;
    n = bh.NextBlock;
  }
  if (keys) keys->Finish(&problems);
  result->records = records;
  result->blocks = static_cast<int64_t>(order.size());
  if (records != h.NumRecords)
    problems.push_back("header: it counts " + std::to_string(h.NumRecords) +
                       " records, the chain holds " + std::to_string(records));
  if (static_cast<int64_t>(order.size()) != h.NumBlocksUsed)
    problems.push_back("header: it counts " + std::to_string(h.NumBlocksUsed) +
                       " blocks in use, the chain has " + std::to_string(order.size()));
  if (!order.empty() && order.back() != h.BlockLast)
    problems.push_back("header: the last block is " + std::to_string(h.BlockLast) +
                       ", the chain ends at block " + std::to_string(order.back()));

  // Backwards: the same chain in reverse.
  std::vector<int32_t> back;
  std::set<int32_t> seen;
  for (int32_t n = h.BlockLast; n != 0 && back.size() <= static_cast<size_t>(total);) {
    if (n < 1 || n > total || seen.count(n) != 0 || !t.ReadBlock(n, &block)) break;
    seen.insert(n);
    back.push_back(n);
    ds::PdxBlockHeader bh;
    bh.Decode(block.data());
    n = bh.PrevBlock;
  }
  std::reverse(back.begin(), back.end());
  if (back != order && h.BlockLast != 0)
    problems.push_back("the chain read backwards from block " + std::to_string(h.BlockLast) +
                       " has " + std::to_string(back.size()) + " blocks, forwards " +
                       std::to_string(order.size()) + ": the links do not agree");

  // The free list.
  std::set<int32_t> free_blocks;
  for (int32_t n = h.FreeBlockFirst, before = 0; n != 0;) {
    const std::string from =
        before ? "free block " + std::to_string(before) + ": its next link names block "
               : std::string("header: the first free block is ");
    if (n < 1 || n > total) {
      problems.push_back(from + std::to_string(n) + ", which the file does not hold");
      break;
    }
    if (free_blocks.count(n) != 0) {
      problems.push_back(from + std::to_string(n) + ", which is already on the free list (a loop)");
      break;
    }
    if (chain.count(n) != 0) {
      problems.push_back(from + std::to_string(n) + ", which is in the chain of records");
      break;
    }
    if (!t.ReadBlock(n, &block)) {
      problems.push_back("free block " + std::to_string(n) + ": cannot be read");
      break;
    }
    free_blocks.insert(n);
    if (t.Count(block) != 0)
      problems.push_back("free block " + std::to_string(n) + ": it is not marked empty");
    ds::PdxBlockHeader bh;
    bh.Decode(block.data());
    before = n;
    n = bh.NextBlock;
  }
  for (int32_t n = 1; n <= total; ++n)
    if (chain.count(n) == 0 && free_blocks.count(n) == 0 && seen.count(n) == 0)
      problems.push_back("block " + std::to_string(n) +
                         ": it is neither in the chain nor on the free list");
  return true;
}

bool RepairTable(platform::Env* env, const std::string& path, std::string* backup,
                 std::vector<std::string>* actions, std::string* error) {
  actions->clear();
  // A journal left by a crash is played back first: the table is then what
  // it was before the unfinished change.
  if (env->FileExists(JournalOf(path))) {
    std::unique_ptr<ds::TPdxHandle> h;
    ds::IOpenParams params;
    params.Env = env;
    const ds::DsResult res = ds::PdxOpenTable(path, false, true, &params, h);
    if (res != ds::RES_OK) {
      *error = "the journal beside the table cannot be played back: " + ds::DsResultMessage(res);
      return false;
    }
    ds::PdxCloseTable(h);
    actions->push_back("played back the journal of an unfinished change");
  }
  // A keyed table's records go back into key order and its primary index
  // is built anew: the key is read first, so that a table whose key cannot
  // be read is left as it is.
  TableKey key;
  bool keyed = false;
  {
    RawTable probe;
    if (!probe.Open(env, path, false, error)) return false;
    if (probe.key() != 0) {
      *error = "the table is encrypted: encrypted tables are read, never written";
      return false;
    }
    const ds::PdxFileHeader& ph = probe.header();
    keyed = ph.FileType == 0 && ph.PrimaryKeyFields > 0;
    std::string why;
    if (keyed && !ReadTableKey(env, path, &key, &why)) {
      *error = "the table's key cannot be read (" + why + "), so its order cannot be mended";
      return false;
    }
    if (keyed && key.fields != ph.PrimaryKeyFields) {
      *error = "the header names " + std::to_string(ph.PrimaryKeyFields) +
               " key fields, which the fields cannot be";
      return false;
    }
  }
  // The index is kept beside the table's backup, under the same ending.
  const std::string px = keyed ? ds::PdxCompanionFile(env, path, ".px") : std::string();
  const bool px_there = keyed && env->FileExists(px);
  std::string ending;
  for (int i = 1;; ++i) {
    ending = i == 1 ? ".bak" : ".bak" + std::to_string(i);
    if (!env->FileExists(path + ending) && !(px_there && env->FileExists(px + ending))) break;
  }
  *backup = path + ending;
  if (!env->CopyFile(path, *backup)) {
    *error = "cannot keep the original as " + *backup;
    backup->clear();
    return false;
  }
  if (px_there && !env->CopyFile(px, px + ending)) {
    *error = "cannot keep the original index as " + px + ending;
    return false;
  }
  // The repair is made in a copy, which then replaces the original whole.
  const std::string work = path + ".repairing";
  if (!env->CopyFile(path, work)) {
    *error = "cannot write " + work;
    return false;
  }
  auto fail = [&](const std::string& why) {
    env->DeleteFile(work);
    *error = why;
    return false;
  };
  RawTable t;
  if (!t.Open(env, work, true, error)) return fail(*error);
  ds::PdxFileHeader& h = t.header();
  // Blocks past the header's count are bytes no reader reaches (an append
  // that never committed leaves them): they are cut off, not read.
  const int32_t total = std::min<int32_t>(t.blocks_in_file(), h.NumBlocksTotal);
  if (total != h.NumBlocksTotal)
    actions->push_back("the file holds " + std::to_string(total) + " whole blocks, the header " +
                       "counted " + std::to_string(h.NumBlocksTotal));
  MemoFile memo;
  if (!t.blobs().empty()) memo.Load(env, path, t.key());

  // Each block: readable (a count that can be right) or not.
  std::vector<uint8_t> block;
  std::vector<int32_t> counts(static_cast<size_t>(total) + 1, -1);
  std::vector<ds::PdxBlockHeader> links(static_cast<size_t>(total) + 1);
  for (int32_t n = 1; n <= total; ++n) {
    if (!t.ReadBlock(n, &block)) return fail("block " + std::to_string(n) + " cannot be read");
    counts[static_cast<size_t>(n)] = t.Count(block);
    links[static_cast<size_t>(n)].Decode(block.data());
  }
  auto usable = [&](int32_t n) { return n >= 1 && n <= total && counts[static_cast<size_t>(n)] >= 0; };
  std::vector<int32_t> order;
  std::set<int32_t> placed;
  for (int32_t n = h.BlockFirst; usable(n) && placed.count(n) == 0;
       n = links[static_cast<size_t>(n)].NextBlock) {
    order.push_back(n);
    placed.insert(n);
  }
  std::set<int32_t> on_free;
  for (int32_t n = h.FreeBlockFirst; n >= 1 && n <= total && on_free.count(n) == 0 &&
                                     placed.count(n) == 0;
       n = links[static_cast<size_t>(n)].NextBlock)
    on_free.insert(n);
  std::vector<int32_t> tail;
  for (int32_t n = h.BlockLast; usable(n) && placed.count(n) == 0;
       n = links[static_cast<size_t>(n)].PrevBlock) {
    tail.push_back(n);
    placed.insert(n);
  }
  std::reverse(tail.begin(), tail.end());
  // Blocks that no link reaches and that are not free, whose records can be
  // read, go between the two ends.
  for (int32_t n = 1; n <= total; ++n) {
    if (placed.count(n) != 0 || on_free.count(n) != 0) continue;
    if (counts[static_cast<size_t>(n)] > 0) {
      order.push_back(n);
      placed.insert(n);
      actions->push_back("block " + std::to_string(n) + ": its " +
                         std::to_string(counts[static_cast<size_t>(n)]) +
                         " records, which no link reached, are linked into the chain");
    } else if (counts[static_cast<size_t>(n)] < 0) {
      actions->push_back("block " + std::to_string(n) +
                         ": left out, its record count cannot be right (its records cannot be "
                         "read)");
    }
  }
  order.insert(order.end(), tail.begin(), tail.end());
  // Empty blocks leave the chain (a table of no records keeps none).
  std::vector<int32_t> chain;
  for (int32_t n : order) {
    if (counts[static_cast<size_t>(n)] == 0) {
      actions->push_back("block " + std::to_string(n) + ": empty, taken out of the chain");
      continue;
    }
    chain.push_back(n);
  }

  // Write the links, blank dangling memo references, free the rest.
  int64_t records = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    const int32_t n = chain[i];
    if (!t.ReadBlock(n, &block)) return fail("block " + std::to_string(n) + " cannot be read");
    ds::PdxBlockHeader bh;
    bh.Decode(block.data());
    bh.PrevBlock = static_cast<uint16_t>(i == 0 ? 0 : chain[i - 1]);
    bh.NextBlock = static_cast<uint16_t>(i + 1 == chain.size() ? 0 : chain[i + 1]);
    bh.Encode(block.data());
    const int32_t count = counts[static_cast<size_t>(n)];
    CheckMemos(t, memo, block, count, [&](int32_t r, const BlobField& f, const std::string& why) {
      // The whole field, leader and address, all zero: a blank field.
      uint8_t* field = block.data() + ds::kPdxBlockHeaderSize + int64_t{r} * t.rs() + f.offset;
      std::fill(field, field + f.size, 0);
      actions->push_back("record " + std::to_string(records + r + 1) + ", field " +
                         std::to_string(f.number) + ": made blank, " + why);
    });
    records += count;
    if (t.file()->WriteAt(static_cast<int32_t>(t.BlockOffset(n)), block.data(), t.bs()) != t.bs())
      return fail("cannot write block " + std::to_string(n));
  }
  if (keyed && !RepairKeyOrder(t, key, chain, actions, error)) return fail(*error);
  std::vector<int32_t> free_list;
  for (int32_t n = 1; n <= total; ++n)
    if (std::find(chain.begin(), chain.end(), n) == chain.end()) free_list.push_back(n);
  for (size_t i = 0; i < free_list.size(); ++i) {
    const int32_t n = free_list[i];
    if (!t.ReadBlock(n, &block)) return fail("block " + std::to_string(n) + " cannot be read");
    ds::PdxBlockHeader bh;
    bh.NextBlock = static_cast<uint16_t>(i + 1 == free_list.size() ? 0 : free_list[i + 1]);
    bh.PrevBlock = 0;
    bh.AddDataSize = static_cast<int16_t>(-t.rs());
    bh.Encode(block.data());
    if (t.file()->WriteAt(static_cast<int32_t>(t.BlockOffset(n)), block.data(),
                          ds::kPdxBlockHeaderSize) != ds::kPdxBlockHeaderSize)
      return fail("cannot write block " + std::to_string(n));
  }
  if (records != h.NumRecords)
    actions->push_back("record count " + std::to_string(h.NumRecords) + " -> " +
                       std::to_string(records));
  h.NumRecords = static_cast<int32_t>(records);
  h.NumBlocksUsed = static_cast<uint16_t>(chain.size());
  h.NumBlocksTotal = static_cast<uint16_t>(total);
  h.BlockFirst = static_cast<uint16_t>(chain.empty() ? 0 : chain.front());
  h.BlockLast = static_cast<uint16_t>(chain.empty() ? 0 : chain.back());
  h.FreeBlockFirst = static_cast<uint16_t>(free_list.empty() ? 0 : free_list.front());
  // The index is written with the new change counter, which the table's
  // header then takes.
  if (keyed) ++h.ChangeCount1;
  uint8_t fixed[ds::kPdxFileHeaderSize];
  h.Encode(fixed);
  if (t.file()->WriteAt(0, fixed, ds::kPdxFileHeaderSize) != ds::kPdxFileHeaderSize)
    return fail("cannot write the header");
  // Bytes after the last whole block are no part of the table.
  const int64_t end = t.BlockOffset(total + 1);
  if (t.size() > end && t.file()->Seek(static_cast<int32_t>(end), platform::SeekOrigin::Begin) == end)
    t.file()->SetEndOfFile();
  if (!t.file()->Sync()) return fail("cannot sync " + work);
  // The index, made beside the table and put in place after it.
  const std::string px_work = px + ".repairing";
  if (keyed) {
    std::vector<IndexBlock> entries;
    for (const int32_t n : chain) {
      if (!t.ReadBlock(n, &block)) return fail("block " + std::to_string(n) + " cannot be read");
      const uint8_t* first = block.data() + ds::kPdxBlockHeaderSize;
      entries.push_back({n, counts[static_cast<size_t>(n)],
                         std::vector<uint8_t>(first, first + key.length)});
    }
    if (px_there && !env->CopyFile(px, px_work)) return fail("cannot write " + px_work);
    if (!WritePrimaryIndex(env, px_work, key, fixed, ds::PdxVersionClass(h.FileVersionID),
                           entries, h.ChangeCount1, error)) {
      env->DeleteFile(px_work);
      return fail(*error);
    }
    actions->push_back("the primary index " + px.substr(px.find_last_of("/\\") + 1) +
                       " built anew from the blocks (" + std::to_string(entries.size()) +
                       (entries.size() == 1 ? " block)" : " blocks)"));
  }
  t = RawTable();
  if (!env->CopyFile(work, path)) return fail("cannot replace " + path + " with the repaired table");
  env->DeleteFile(work);
  if (keyed) {
    if (!env->CopyFile(px_work, px)) {
      *error = "cannot replace " + px + " with the index built anew (the table is repaired; "
               "repair it again to build the index)";
      return false;
    }
    env->DeleteFile(px_work);
  }
  return true;
}

}  // namespace pdxtool
