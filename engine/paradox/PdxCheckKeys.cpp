/*
 * Checks that a keyed table's records ascend by key and that its primary index agrees with them,
 * and provides the sort and the index writer a repair uses. PdxReadTableKey fills the PdxTableKey
 * the other functions depend on. Block is then called for the chain's blocks in order, comparing
 * each record with the one before and noting each non-empty block's number, count and first key;
 * Finish runs after the last block and compares those notes with the lowest level of the index
 * tree. Findings are appended to the caller's vector, with long runs listed up to a limit and then
 * counted. PdxWritePrimaryIndex accepts only an old header that passes the same header test as the
 * check.
 */
#include "engine/paradox/PdxCheckKeys.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>

#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCrypt.h"
#include "engine/paradox/PdxFormat.h"
#include "engine/paradox/PdxIndex.h"

namespace ds {
namespace {

constexpr int kFixed = kPdxFileHeaderSize;  // 0x58: the key fields' pairs follow
// Also bounds the recursion of the tree walk, since the level count is a single byte taken from
// the file.
constexpr int kMaxLevels = 16;
// Lines of one kind listed before the rest are only counted.
constexpr int64_t kListed = 20;

// A word of an index entry: big-endian with the top bit flipped.
uint16_t EntryWord(const uint8_t* p) {
  // Bytes 80 05 give 0x8005, and flipping the top bit leaves 5.
  return static_cast<uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000);
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether an index header describes the key: entry length, primary index,
// block size, room for the key fields' pairs and those pairs.
std::string HeaderProblem(const std::vector<uint8_t>& px, const PdxTableKey& key) {
  // Comes first because the fixed offsets read below all lie inside these bytes.
  if (px.size() < static_cast<size_t>(kFixed))
    return "the file is " + Plural(static_cast<int64_t>(px.size()), "byte", "bytes") +
           ", shorter than an index header";
  const uint8_t* h = px.data();
  const int entry = GetLE16(h);
  // An entry is the key followed by three 16-bit words, hence 6. The check reads the first two:
  // the block number and the record count.
  if (entry != key.length + 6)
    return "its entries are " + std::to_string(entry) + " bytes long, the key needs " +
           std::to_string(key.length + 6);
  if (h[4] != 1) return "it is not a primary index (type byte " + std::to_string(h[4]) + ")";
  // The byte counts KiB, so blocks run from 1024 to 32768 bytes. Ruling out 0 here also keeps the
  // caller's division by the block size valid.
  if (h[5] == 0 || h[5] > 32) return "its block size (byte " + std::to_string(h[5]) + ") cannot be right";
  const int header = GetLE16(h + 2);
  // The header must have room for two bytes per key field after the fixed part: with 2 key fields,
  // at least 88 + 4 = 92 bytes. This keeps the comparison of the pairs below inside the buffer,
  // and the caller's block area from starting past the end of the file.
  if (header < kFixed + 2 * key.fields || static_cast<size_t>(header) > px.size())
    return "its header size (" + std::to_string(header) + ") cannot be right";
  if (GetLE16(h + 0x21) != key.fields)
    return "it names " + std::to_string(GetLE16(h + 0x21)) + " key fields, the table " +
           std::to_string(key.fields);
  if (std::memcmp(h + kFixed, key.pairs.data(), key.pairs.size()) != 0)
    return "its key fields' types and sizes are not the table's";
  return "";
}

}  // namespace

bool PdxReadTableKey(platform::Env* env, const std::string& path, PdxTableKey* key, std::string* error) {
  *key = PdxTableKey();
  std::unique_ptr<TPdxHandle> h;
  IOpenParams params;
  params.Env = env;
  const DsResult res = PdxOpenTable(path, /*ReadOnly=*/true, /*OpenExcl=*/false, &params, h);
  if (res != RES_OK) {
    *error = DsResultMessage(res);
    return false;
  }
  const TPdxHeader& header = *h->PdxHeader();
  // Bounded by both counts, so a header that claims more key fields than it has fields does not
  // index past the last one.
  for (int i = 0; i < header.TableHeader().PrimaryKeyFields && i < header.FldCount(); ++i)
    if (header.PdxField(i)->PhySize() <= 0) {
      *error = "key field " + std::to_string(i + 1) + " takes no bytes";
      return false;
    }
  key->order.Setup(header);
  key->fields = key->order.KeyFields();
  key->length = key->order.KeyLength();
  key->change_counter = header.TableHeader().ChangeCount1;
  // Type byte first, then size byte, field after field: the layout in the index header, so the
  // pairs can be compared and written there as one run of bytes.
  for (int i = 0; i < key->fields; ++i) {
    key->pairs.push_back(header.PdxField(i)->TypeCode());
    key->pairs.push_back(header.PdxField(i)->PdxFldHeader().FldSize);
  }
  // The header is reached through the handle, so what the caller needs has to be taken from it
  // before this point.
  PdxCloseTable(h);
  return true;
}

// The key is held by reference, so the caller's PdxTableKey must outlive this object; the path is
// held by value.
TPdxKeyCheck::TPdxKeyCheck(platform::Env* env, std::string path, const PdxTableKey& key, uint32_t crypt_key)
    : env_(env), path_(std::move(path)), key_(key), crypt_key_(crypt_key) {}

// Carries the last key from call to call, so the first record of a block is compared with the last
// record of the block before it. Blocks passed out of chain order would give false order findings
// and false index mismatches.
void TPdxKeyCheck::Block(int32_t n, const uint8_t* records, int32_t count, int32_t record_size,
                         std::vector<PdxFinding>* findings) {
  // An empty block has no entry in the index and leaves the previous key in place, so the order
  // check continues across it.
  if (count == 0) return;
  PdxIndexBlock entry;
  entry.block = n;
  entry.count = count;
  // A block with an unknown count is noted with no key, and its records pointer is not used. It
  // still takes its place in the chain, so later index entries keep lining up with their blocks.
  if (count > 0) entry.key.assign(records, records + key_.length);
  chain_.push_back(std::move(entry));
  if (count < 0) {
    // Its records are unknown: the order is taken up again after it.
    prev_record_ = 0;
    return;
  }
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* rec = records + static_cast<int64_t>(r) * record_size;
    ++record_;
    if (prev_record_ > 0) {
      const int c = key_.order.Compare(prev_.data(), rec);
      // Tested before the general case so that a difference at a finer level of the ordering is
      // reported as information and stays out of the problem count. Fully equal keys give 0 and go
      // to the branch below.
      if (c > 0 && key_.order.SameAtFirstLevel(prev_.data(), rec)) {
        findings->push_back({PdxFindingKind::KeyOrder, PdxSeverity::Information, n, record_,
                             "block " + std::to_string(n) + ": record " + std::to_string(r + 1) +
                                 " of the block (record " + std::to_string(record_) +
                                 " of the table): its key differs from that of record " +
                                 std::to_string(prev_record_) +
                                 " only in case or accents, and the writer put it after"});
      } else if (c >= 0) {
        // Counting continues past the listing limit: with 25 such records, 20 are listed and
        // Finish reports 5 more.
        if (++out_of_order_ <= kListed)
          findings->push_back({PdxFindingKind::KeyOrder, PdxSeverity::Problem, n, record_,
                              "block " + std::to_string(n) + ": record " + std::to_string(r + 1) +
                              " of the block (record " + std::to_string(record_) +
                              " of the table): its key is " +
                              (c == 0 ? std::string("the same as") : std::string("below")) +
                              " the key of record " + std::to_string(prev_record_) +
                              (c == 0 ? " (a key twice)" : " (out of key order)")});
      }
    }
    // The record becomes the next reference even when it was out of order. For keys 1, 9, 2, 3
    // only the 2 is reported, because 3 is compared with 2 and not with 9.
    prev_.assign(rec, rec + key_.length);
    prev_record_ = record_;
  }
}

void TPdxKeyCheck::Finish(std::vector<PdxFinding>* findings) {
  if (out_of_order_ > kListed)
    findings->push_back({PdxFindingKind::KeyOrder, PdxSeverity::Problem, 0, 0,
                         "and " + Plural(out_of_order_ - kListed, "more record", "more records") +
                             " whose key is not above the one before it"});
  CheckIndex(findings);
}

// Works in stages, each relying on the one before: open and read the file, accept the header, walk
// the tree from its root while collecting the lowest level, then compare that level with the noted
// chain. It returns early where a failed stage leaves the next nothing sound to work on.
void TPdxKeyCheck::CheckIndex(std::vector<PdxFinding>* findings) {
  const std::string px_path = PdxCompanionFile(env_, path_, ".px");
  const size_t slash = px_path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? px_path : px_path.substr(slash + 1);
  const std::string where = "primary index " + name + ": ";
  auto problem = [&](const std::string& line) {
    findings->push_back({PdxFindingKind::Index, PdxSeverity::Problem, 0, 0, where + line});
  };

  auto file = env_->OpenFile(px_path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
  if (!file) {
    findings->push_back({PdxFindingKind::Index, PdxSeverity::Problem, 0, 0,
                         "primary index: " + (env_->FileExists(px_path)
                                                  ? name + " cannot be opened"
                                                  : "the table is keyed and " + name + " is missing")});
    return;
  }
  const int32_t length = file->Seek(0, platform::SeekOrigin::End);
  // A negative length is raised to 0 for the allocation, since as a size_t it would be enormous;
  // the test below then reports it.
  std::vector<uint8_t> px(static_cast<size_t>(std::max(length, 0)));
  if (length < 0 || (length > 0 && file->ReadAt(0, px.data(), length) != length)) {
    problem("cannot be read");
    return;
  }
  // Must pass before any size is derived from the header, as the entry and block sizes are used
  // below as divisors and offsets.
  const std::string header_problem = HeaderProblem(px, key_);
  if (!header_problem.empty()) {
    problem("the header does not describe the table's key: " + header_problem);
    return;
  }
  const uint8_t* h = px.data();  // pointed again when px grows below
  const int entry_size = key_.length + 6;
  const int header_size = GetLE16(h + 2);
  const int bs = h[5] * 1024;
  const int capacity = (bs - kPdxBlockHeaderSize) / entry_size;
  int total = GetLE16(h + 0x0C);
  // The last block may be stored short (the file ends after its last
  // entry; the rest reads as zero), and whole unused blocks may follow.
  const int64_t body = int64_t{length} - header_size;
  // With 2048-byte blocks and 5000 bytes after the header, two blocks are whole and 904 bytes
  // remain; the remainder counts as a third block if it can hold at least a block header.
  const int in_file = static_cast<int>(body / bs + (body % bs >= kPdxBlockHeaderSize ? 1 : 0));
  if (total > in_file) {
    problem("its header counts " + Plural(total, "block", "blocks") + ", the file holds " +
            std::to_string(in_file));
    // Lowered so the walk still checks the blocks that are present, and entries naming later ones
    // are reported.
    total = in_file;
  }
  // Zero padding makes block number total a full block in memory, so the walk can copy whole
  // blocks without a length test of its own.
  px.resize(std::max(px.size(), static_cast<size_t>(header_size) +
                                     static_cast<size_t>(std::max(total, 0)) * bs),
            0);
  h = px.data();
  // Bytes of block n that came from the file rather than from padding, using the original length.
  // With a 2048-byte header, 2048-byte blocks and a length of 5000, block 1 has 2048 and block 2,
  // starting at 4096, has 904.
  auto stored = [&](int n) {
    return std::clamp<int64_t>(length - (header_size + int64_t{n - 1} * bs), 0, bs);
  };
  // Not comparable: other engines step the two counters differently, so a
  // difference says nothing of the index (its structure does).
  if (h[0x2C] != key_.change_counter)
    findings->push_back({PdxFindingKind::Counter, PdxSeverity::Information, 0, 0,
                         where + "its change counter is " + std::to_string(h[0x2C]) +
                             ", the table's " + std::to_string(key_.change_counter) +
                             " (the two are not comparable; the index is judged by its entries)"});
  const int levels = h[0x20];
  const int root = GetLE16(h + 0x1E);
  const uint32_t counted = GetLE32(h + 6);
  // An encrypted index is scrambled as the data file's blocks are.
  const uint32_t crypt = GetLE32(h + 0x25) != 0 ? crypt_key_ : 0;

  std::vector<PdxIndexBlock> level1;
  uint32_t entries = 0;
  // With no levels there is nothing to walk, and the comparison with the chain below still runs,
  // so this state fits only a chain without records.
  if (levels == 0) {
    if (counted != 0) problem("it has no levels but counts " + Plural(counted, "entry", "entries"));
  } else if (levels > kMaxLevels) {
    problem("it counts " + std::to_string(levels) + " levels, more than an index can have");
    return;
  } else if (root < 1 || root > total) {
    problem("its root is block " + std::to_string(root) + ", which the file does not hold");
    return;
  } else {
    // Index blocks already visited. Each is walked at most once, so entries that share or loop
    // back to a block cannot multiply the work.
    std::set<int> seen;
    int64_t tree_problems = 0;
    auto tree_problem = [&](const std::string& line) {
      if (++tree_problems <= kListed) problem(line);
    };
    std::vector<uint8_t> block(static_cast<size_t>(bs));
    // Walks index block n at level `level`: its first key and the records
    // below it, false when it cannot be read.
    std::function<bool(int, int, std::vector<uint8_t>*, uint32_t*)> walk =
        [&](int n, int level, std::vector<uint8_t>* first, uint32_t* sum) -> bool {
      const std::string at = "index block " + std::to_string(n) + " (level " +
                             std::to_string(level) + "): ";
      if (n < 1 || n > total) {
        tree_problem("an entry names index block " + std::to_string(n) +
                     ", which the file does not hold");
        return false;
      }
      if (!seen.insert(n).second) {
        tree_problem(at + "reached twice in the tree");
        return false;
      }
      std::memcpy(block.data(), px.data() + header_size + static_cast<int64_t>(n - 1) * bs,
                  static_cast<size_t>(bs));
      // Decrypts the copy, leaving px as read. The block's number takes part, so the buffer must
      // hold exactly block n.
      if (crypt != 0) PdxDecryptBlock(crypt, n, block.data(), bs);
      // The word holds the offset of the last entry from the first, not a count. With 10-byte
      // entries, 30 means 4 entries and 0 means 1; -10 gives 0, which the range test rejects.
      const int count = static_cast<int16_t>(GetLE16(block.data() + 4)) / entry_size + 1;
      if (count < 1 || count > capacity) {
        tree_problem(at + "its entry count cannot be right (at most " +
                     std::to_string(capacity) + " entries fit)");
        return false;
      }
      // Entries must lie within the bytes the file supplied; otherwise padding zeros would be read
      // as entries.
      if (kPdxBlockHeaderSize + int64_t{count} * entry_size > stored(n)) {
        tree_problem(at + "the file ends inside its entries (it is cut short)");
        return false;
      }
      entries += static_cast<uint32_t>(count);
      // Copied: the walk below reuses the block's buffer.
      const std::vector<uint8_t> here(block.begin(),
                                      block.begin() + kPdxBlockHeaderSize + count * entry_size);
      *sum = 0;
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = here.data() + kPdxBlockHeaderSize + i * entry_size;
        const uint16_t child = EntryWord(e + key_.length);
        const uint16_t records = EntryWord(e + key_.length + 2);
        // Equal keys of two entries mirror a key twice at the start of two
        // blocks, which the chain's check names; only a key below the one
        // before is the index's own fault.
        if (i > 0 && key_.order.Compare(e - entry_size, e) > 0 &&
            !key_.order.SameAtFirstLevel(e - entry_size, e))
          tree_problem(at + "entry " + std::to_string(i + 1) + ": its key is not above the key "
                       "of the entry before it");
        if (level == 1) {
          // Here the child is a data block. Entries are visited left to right and depth first, so
          // level1 fills in index order and can be compared with the chain position by position.
          level1.push_back({child, records, std::vector<uint8_t>(e, e + key_.length)});
        } else {
          std::vector<uint8_t> key;
          uint32_t below = 0;
          // A child that cannot be read has already been reported, so its key and count are not
          // judged again, and the walk goes on with the next entry.
          if (walk(child, level - 1, &key, &below)) {
            if (std::memcmp(key.data(), e, static_cast<size_t>(key_.length)) != 0)
              tree_problem(at + "entry " + std::to_string(i + 1) + ": its key is not the first "
                           "key of index block " + std::to_string(child));
            // An entry has 16 bits for its record count, so the sum is compared modulo 65536:
            // 70000 records below are stored as 4464.
            if ((below & 0xFFFF) != records)
              tree_problem(at + "entry " + std::to_string(i + 1) + ": it counts " +
                           std::to_string(records) + " records, index block " +
                           std::to_string(child) + " holds " + std::to_string(below));
          }
        }
        *sum += records;
        if (i == 0) first->assign(e, e + key_.length);
      }
      return true;
    };
    std::vector<uint8_t> first;
    uint32_t sum = 0;
    const bool whole = walk(root, levels, &first, &sum);
    if (tree_problems > kListed)
      problem("and " + Plural(tree_problems - kListed, "more problem", "more problems") +
              " in its tree");
    // False only when the root itself could not be used, which has been reported; comparing an
    // empty lowest level with the chain would only add noise.
    if (!whole) return;
    // Entries of all levels count together: 30 at the lowest level under a root of 2 make 32.
    if (entries != counted)
      problem("its header counts " + Plural(counted, "entry", "entries") + ", the tree has " +
              std::to_string(entries));
  }

  // The lowest level against the chain.
  if (level1.size() != chain_.size())
    problem("it has " + Plural(static_cast<int64_t>(level1.size()), "entry", "entries") +
            " for data blocks, the chain has " +
            Plural(static_cast<int64_t>(chain_.size()), "block", "blocks") + " of records");
  int64_t mismatches = 0;
  auto mismatch = [&](const std::string& line) {
    if (++mismatches <= kListed) problem(line);
  };
  // Only positions present on both sides are compared; a difference in length has its own finding
  // above.
  for (size_t i = 0; i < std::min(level1.size(), chain_.size()); ++i) {
    const PdxIndexBlock& e = level1[i];
    const PdxIndexBlock& b = chain_[i];
    const std::string entry = "entry " + std::to_string(i + 1) + " of the lowest level";
    if (e.block != b.block) {
      mismatch(entry + " names data block " + std::to_string(e.block) + ", the chain has block " +
               std::to_string(b.block) + " there");
      // The count and key belong to another block, so comparing them would say nothing.
      continue;
    }
    if (b.count < 0) continue;  // the block's records were not read
    if (e.count != b.count)
      mismatch(entry + " (data block " + std::to_string(b.block) + ") counts " +
               Plural(e.count, "record", "records") + ", the block holds " +
               std::to_string(b.count));
    // Compares bytes rather than sort order, so keys that differ only in case do not pass as
    // equal.
    if (e.key != b.key)
      mismatch(entry + " (data block " + std::to_string(b.block) +
               ") holds a key that is not the block's first key");
  }
  if (mismatches > kListed)
    problem("and " + Plural(mismatches - kListed, "more entry", "more entries") +
            " that do not match the blocks");
}

// Requires a record_size above 0 and the key at the start of each record; bytes beyond the last
// whole record are not sorted.
int64_t PdxSortByKey(const PdxTableKey& key, int32_t record_size, std::vector<uint8_t>* records,
                  std::vector<int64_t>* twins) {
  twins->clear();
  const auto size = static_cast<size_t>(record_size);
  const size_t n = records->size() / size;
  const uint8_t* base = records->data();
  // Sorts positions instead of records, so each record is copied at most once, and order[i] tells
  // which record belongs at place i.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return key.order.Compare(base + a * size, base + b * size) < 0;
  });
  int64_t moved = 0;
  for (size_t i = 0; i < n; ++i) {
    // Counts places whose record changed, not the fewest moves needed: keys 2, 3, 4, 1 give 4, as
    // every record shifts.
    if (order[i] != i) ++moved;
    // Sorted keys 5, 7, 7, 7 give twins 2 and 3; the first 7 is not listed.
    if (i > 0 && key.order.Compare(base + order[i - 1] * size, base + order[i] * size) == 0)
      twins->push_back(static_cast<int64_t>(i));
  }
  // The twins are already filled in, so a result of 0 can still come with equal keys.
  if (moved == 0) return 0;
  std::vector<uint8_t> sorted(records->size());
  for (size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * size, base + order[i] * size, size);
  records->swap(sorted);
  return moved;
}

// Lays down a header describing an empty index, has TPdxIndex load it, appends one entry per data
// block and writes out what it renders. The blocks must come in chain order.
bool PdxWritePrimaryIndex(platform::Env* env, const std::string& px_path, const PdxTableKey& key,
                       const uint8_t* db_header, int version_class,
                       const std::vector<PdxIndexBlock>& blocks, uint8_t counter, std::string* error) {
  // The header there, when it describes the key; else a new one.
  std::vector<uint8_t> header;
  // Read before CreateFile below replaces the file, since a usable header is kept from it.
  if (auto old = env->OpenFile(px_path, platform::FileAccess::ReadOnly,
                               platform::FileShare::Shared)) {
    const int32_t length = old->Seek(0, platform::SeekOrigin::End);
    std::vector<uint8_t> px(static_cast<size_t>(std::max(length, 0)));
    if (length > 0 && old->ReadAt(0, px.data(), length) == length &&
        HeaderProblem(px, key).empty())
      header.assign(px.begin(), px.begin() + GetLE16(px.data() + 2));
  }
  if (header.empty()) {
    // The fixed part, the key fields' pairs, a pointer and the file's name.
    const int name_length = version_class == 5 ? 261 : 79;
    const int used = kFixed + 2 * key.fields + 4 + name_length;
    // Rounds up to a multiple of 2048: two key fields and a 79-byte name area use 88 + 4 + 4 + 79
    // = 175 bytes, giving 2048.
    const int size = (used + 2047) / 2048 * 2048;
    header.assign(static_cast<size_t>(size), 0);
    uint8_t* p = header.data();
    PutLE16(p + 0x02, static_cast<uint16_t>(size));
    p[0x04] = 1;
    // The index's own block size: the table's, where an index block can
    // have it (1 to 32 KiB), else 2 KiB.
    p[0x05] = db_header[0x05] >= 1 && db_header[0x05] <= 32 ? db_header[0x05] : 2;
    PutLE16(p + 0x21, static_cast<uint16_t>(key.fields));
    p[0x29] = db_header[0x29];
    p[0x39] = db_header[0x39];
    PutLE16(p + 0x51, static_cast<uint16_t>(used));
    std::memcpy(p + kFixed, key.pairs.data(), key.pairs.size());
    const size_t slash = px_path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? px_path : px_path.substr(slash + 1);
    // Copies at most one byte less than the name area, so a zero from the cleared buffer ends the
    // name.
    std::memcpy(p + kFixed + 2 * key.fields + 4, name.data(),
                std::min(name.size(), static_cast<size_t>(name_length - 1)));
  }
  // No blocks, no entries: the engine's index code builds the tree.
  uint8_t* p = header.data();
  // From here on a kept header and a new one are treated alike, because a kept one still carries
  // the counts and root of its old tree.
  PutLE16(p, static_cast<uint16_t>(key.length + 6));
  PutLE32(p + 0x06, 0);
  PutLE16(p + 0x0A, 0);
  PutLE16(p + 0x0C, 0);
  PutLE16(p + 0x0E, 0);
  PutLE16(p + 0x10, 0);
  PutLE16(p + 0x1E, 1);
  p[0x20] = 0;
  // CheckIndex takes a nonzero value here as an encrypted index; clearing it marks the new blocks
  // as plain even when the kept header came from an encrypted one.
  PutLE32(p + 0x25, 0);
  PutLE16(p + 0x4D, 0);
  // From here the earlier index is replaced, so a false return means px_path does not hold a
  // finished index.
  std::unique_ptr<platform::File> file = env->CreateFile(px_path);
  const auto size = static_cast<int32_t>(header.size());
  if (file == nullptr || file->Write(header.data(), size) != size) {
    *error = "cannot write " + px_path;
    return false;
  }
  TPdxIndex index;
  // Loads from the file, so the header has to be written first.
  if (!index.Load(file.get(), key.fields, key.length)) {
    *error = "cannot start the index " + px_path;
    return false;
  }
  // Each entry goes in at the current end, which keeps the order of blocks. Number and record
  // count are narrowed to the 16 bits an entry has for each.
  for (const PdxIndexBlock& b : blocks)
    index.Insert(index.Count(), static_cast<uint16_t>(b.block), static_cast<uint16_t>(b.count),
                 b.key.data());
  std::vector<TPdxIndex::Piece> pieces;
  index.Render(counter, &pieces);
  // Each piece carries its own file offset, so the pieces are written in place rather than one
  // after another.
  for (const TPdxIndex::Piece& piece : pieces) {
    const auto n = static_cast<int32_t>(piece.Bytes.size());
    if (file->WriteAt(static_cast<int32_t>(piece.Offset), piece.Bytes.data(), n) != n) {
      *error = "cannot write " + px_path;
      return false;
    }
  }
  // Success is reported only once the written pieces have been synced.
  if (!file->Sync()) {
    *error = "cannot sync " + px_path;
    return false;
  }
  return true;
}

}  // namespace ds
