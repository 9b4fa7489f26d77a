// A check of a keyed table's files, written from the file format alone:
// the data file's records in strictly ascending key order along the chain,
// the chain, the free-block list and the counts of its header, and the
// primary-index file's tree against the blocks (one level-1 entry per chain
// block with its first key, number and count; upper entries naming their
// child's first key and the sum of its counts; the header's entries, root,
// levels, chain and change counter).

#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace pdxtest {

namespace keyed_check {

inline uint32_t U16(const std::string& f, size_t at) {
  return static_cast<uint8_t>(f[at]) | (static_cast<uint8_t>(f[at + 1]) << 8);
}
inline uint32_t U32(const std::string& f, size_t at) {
  return U16(f, at) | (U16(f, at + 2) << 16);
}
inline int S16(const std::string& f, size_t at) { return static_cast<int16_t>(U16(f, at)); }
// An entry word: big-endian, top bit flipped.
inline uint32_t Word(const std::string& f, size_t at) {
  return ((static_cast<uint8_t>(f[at]) << 8) | static_cast<uint8_t>(f[at + 1])) ^ 0x8000;
}

struct KeyLayout {
  std::vector<std::pair<int, int>> fields;  // type code, bytes
  int length = 0;
  bool folded = false;
};

// Alpha keys of the international orders: ASCII letters without case first
// (the tables checked hold ASCII keys), then the bytes.
inline int CompareKeys(const KeyLayout& k, const char* a, const char* b) {
  int at = 0;
  for (const auto& [type, size] : k.fields) {
    const auto* x = reinterpret_cast<const unsigned char*>(a + at);
    const auto* y = reinterpret_cast<const unsigned char*>(b + at);
    if (type == 0x01 && k.folded) {
      for (int i = 0; i < size; ++i) {
        int fx = x[i] >= 'a' && x[i] <= 'z' ? x[i] - 32 : x[i];
        int fy = y[i] >= 'a' && y[i] <= 'z' ? y[i] - 32 : y[i];
        if (fx != fy) return fx < fy ? -1 : 1;
      }
    }
    int c = std::memcmp(x, y, static_cast<size_t>(size));
    if (c != 0) return c < 0 ? -1 : 1;
    at += size;
  }
  return 0;
}

}  // namespace keyed_check

// "" when the pair is valid, else what is wrong.
inline std::string CheckKeyedFiles(const std::string& db, const std::string& px) {
  using namespace keyed_check;
  std::ostringstream err;
  if (db.size() < 0x78) return "data file too short";
  const size_t rs = U16(db, 0), hs = U16(db, 2), bs = static_cast<uint8_t>(db[5]) * 1024u;
  const uint32_t nrec = U32(db, 6), used = U16(db, 0x0A), total = U16(db, 0x0C);
  const uint32_t first = U16(db, 0x0E), last = U16(db, 0x10), free_first = U16(db, 0x4D);
  const int k = static_cast<int>(U16(db, 0x23));
  if (db[4] != 0 || k < 1) return "not a keyed data file";
  // Bytes past the last block are allowed (a crash may leave a block
  // written past the end that the header never counted): nothing reads them.
  if (db.size() < hs + total * bs) {
    err << "data file length " << db.size() << ", header says " << hs + total * bs;
    return err.str();
  }
  KeyLayout key;
  const uint8_t sort = static_cast<uint8_t>(db[0x29]);
  key.folded = sort != 0x00 && sort != 0x4C;
  const size_t desc = static_cast<uint8_t>(db[0x39]) >= 5 ? 0x78 : 0x58;
  for (int i = 0; i < k; ++i) {
    int type = static_cast<uint8_t>(db[desc + 2 * i]);
    int size = type == 0x17 ? 17 : static_cast<uint8_t>(db[desc + 2 * i + 1]);
    key.fields.emplace_back(type, size);
    key.length += size;
  }
  // The chain, its records in key order.
  struct Block {
    uint32_t n, count;
    std::string first_key;
  };
  std::vector<Block> chain;
  std::set<uint32_t> seen;
  std::string prev_key;
  uint32_t records = 0, prev = 0;
  for (uint32_t n = first; n != 0;) {
    if (n > total || !seen.insert(n).second) return "chain leaves the file or loops at block " + std::to_string(n);
    const size_t at = hs + (n - 1) * bs;
    if (U16(db, at + 2) != prev) return "block " + std::to_string(n) + ": wrong previous link";
    const int count = S16(db, at + 4) / static_cast<int>(rs) + 1;
    if (count < 0 || static_cast<size_t>(count) > (bs - 6) / rs) return "block " + std::to_string(n) + ": bad count";
    if (count == 0 && !(nrec == 0 && chain.empty() && U16(db, at) == 0))
      return "empty block " + std::to_string(n) + " in the chain";
    for (int r = 0; r < count; ++r) {
      std::string rec_key = db.substr(at + 6 + r * rs, static_cast<size_t>(key.length));
      if (!prev_key.empty() && CompareKeys(key, prev_key.data(), rec_key.data()) >= 0)
        return "records out of key order in block " + std::to_string(n) + " at record " + std::to_string(r);
      prev_key = rec_key;
    }
    if (count > 0) chain.push_back({n, static_cast<uint32_t>(count), db.substr(at + 6, static_cast<size_t>(key.length))});
    records += static_cast<uint32_t>(count);
    prev = n;
    n = U16(db, at);
    if (n == 0 && prev != last) return "the chain does not end at the header's last block";
  }
  if (records != nrec) return "header counts " + std::to_string(nrec) + " records, the chain holds " + std::to_string(records);
  if (seen.size() != used) return "header counts " + std::to_string(used) + " chain blocks, the chain has " + std::to_string(seen.size());
  uint32_t free_blocks = 0;
  for (uint32_t n = free_first; n != 0; n = U16(db, hs + (n - 1) * bs)) {
    if (n > total || !seen.insert(n).second) return "free list overlaps the chain or loops";
    if (S16(db, hs + (n - 1) * bs + 4) != -static_cast<int>(rs)) return "free block with records";
    ++free_blocks;
  }
  if (used + free_blocks != total) return "blocks on neither the chain nor the free list";

  // The index.
  if (px.size() < 0x58) return "index file too short";
  const size_t es = U16(px, 0), phs = U16(px, 2), pbs = static_cast<uint8_t>(px[5]) * 1024u;
  if (px[4] != 1 || es != static_cast<size_t>(key.length) + 6 || U16(px, 0x21) != static_cast<uint32_t>(k))
    return "index header does not match the key";
  if (px[0x2C] != db[0x2D]) return "index change counter differs from the data file's";
  const uint32_t ptotal = U16(px, 0x0C), pused = U16(px, 0x0A), pfirst = U16(px, 0x0E), plast = U16(px, 0x10);
  if (px.size() < phs + ptotal * pbs) return "index file shorter than its header says";
  const uint32_t levels = static_cast<uint8_t>(px[0x20]), root = U16(px, 0x1E);
  const uint32_t cap = static_cast<uint32_t>((pbs - 6) / es);
  if (nrec == 0) {
    if (levels != 0 || U32(px, 6) != 0) return "empty table with index entries";
  } else {
    if (levels < 1 || root < 1 || root > ptotal) return "index root or levels wrong";
    std::vector<uint32_t> tree_blocks;
    std::vector<std::vector<std::string>> level1;  // entries
    size_t next_entry = 0;
    uint32_t entries = 0;
    std::string problem;
    // Returns the block's first key and sum.
    std::function<bool(uint32_t, uint32_t, std::string*, uint32_t*)> walk =
        [&](uint32_t n, uint32_t level, std::string* fk, uint32_t* sum) -> bool {
      if (n < 1 || n > ptotal) { problem = "index child outside the file"; return false; }
      tree_blocks.push_back(n);
      const size_t at = phs + (n - 1) * pbs;
      const int count = S16(px, at + 4) / static_cast<int>(es) + 1;
      if (count < 1 || static_cast<uint32_t>(count) > cap) { problem = "index block with a bad count"; return false; }
      entries += static_cast<uint32_t>(count);
      *sum = 0;
      std::string prev_entry;
      for (int i = 0; i < count; ++i) {
        const size_t e = at + 6 + i * es;
        std::string ek = px.substr(e, static_cast<size_t>(key.length));
        const uint32_t child = Word(px, e + key.length), cnt = Word(px, e + key.length + 2);
        if (Word(px, e + key.length + 4) != 0) { problem = "third word not zero"; return false; }
        if (i > 0 && CompareKeys(key, prev_entry.data(), ek.data()) >= 0) { problem = "index entries out of order"; return false; }
        prev_entry = ek;
        if (i == 0) *fk = ek;
        if (level == 1) {
          if (next_entry >= chain.size()) { problem = "more level-1 entries than chain blocks"; return false; }
          const Block& b = chain[next_entry++];
          if (b.n != child || b.count != cnt || b.first_key != ek) {
            problem = "level-1 entry " + std::to_string(next_entry - 1) + " does not describe block " + std::to_string(b.n);
            return false;
          }
        } else {
          std::string child_key;
          uint32_t child_sum = 0;
          if (!walk(child, level - 1, &child_key, &child_sum)) return false;
          if (child_key != ek || (child_sum & 0xFFFF) != cnt) { problem = "upper entry does not describe its child"; return false; }
        }
        *sum += cnt;
      }
      return true;
    };
    std::string fk;
    uint32_t sum = 0;
    if (!walk(root, levels, &fk, &sum)) return problem;
    if (next_entry != chain.size()) return "fewer level-1 entries than chain blocks";
    if (entries != U32(px, 6)) return "index header counts the entries wrong";
    // The index blocks' chain holds the tree's blocks.
    std::set<uint32_t> pchain;
    uint32_t pprev = 0;
    for (uint32_t n = pfirst; n != 0; n = U16(px, phs + (n - 1) * pbs)) {
      if (n > ptotal || !pchain.insert(n).second) return "index chain leaves the file or loops";
      if (U16(px, phs + (n - 1) * pbs + 2) != pprev) return "index chain: wrong previous link";
      pprev = n;
    }
    if (pprev != plast || pchain.size() != pused) return "index chain counts wrong";
    for (uint32_t b : tree_blocks)
      if (pchain.count(b) == 0) return "index block not on the index chain";
    if (pchain.size() != tree_blocks.size()) return "index chain holds blocks outside the tree";
  }
  return "";
}

// The check on a table's files by path.
inline std::string CheckKeyedTable(const std::string& db_path, const std::string& px_path) {
  return CheckKeyedFiles(dstest::ReadFileBytes(db_path), dstest::ReadFileBytes(px_path));
}

}  // namespace pdxtest
