// The key order of a keyed table and its primary index (the .px file),
// checked against the data blocks, and both put right for a repair.
//
// Records read along the chain are strictly ascending by key (the first K
// fields, compared as the engine compares keys), inside each block and from
// block to block. The index has a header that describes the table's key
// (entry length, key fields with their types and sizes) and holds the
// table's change counter; a tree walked from its root block down through
// its levels, each index block reached once and holding at least one entry
// and no more than fit, each block's entries ascending, each upper entry
// holding its child's first key and the sum of its child's counts, and the
// entries at all levels as many as the header counts; and at the lowest
// level one entry per block of the chain, in chain order, each naming that
// block with its record count and its first record's key.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/paradox/PdxKey.h"
#include "platform/env.h"

namespace pdxtool {

// Key length and order of a keyed table, as the engine reads them from its
// header.
struct TableKey {
  int fields = 0;                // K; 0 for a table without a key
  int length = 0;                // bytes of the key at the start of a record
  std::vector<uint8_t> pairs;    // the key fields' type and size bytes, as in the header
  uint8_t change_counter = 0;    // the table's (0x2D), which the index repeats
  ds::TPdxKeyOrder order;
};

// Reads the key of the table at path. False with *error when the engine
// cannot open the table to read it; key->fields is 0 for a table without a
// key.
bool ReadTableKey(platform::Env* env, const std::string& path, TableKey* key, std::string* error);

// A block of the chain as the lowest level of the index names it.
struct IndexBlock {
  int32_t block = 0;
  int32_t count = 0;
  std::vector<uint8_t> key;
};

// The check, fed the chain's blocks in chain order.
class KeyCheck {
 public:
  // crypt_key: the table's encryption key (0 when it is not encrypted),
  // with which an encrypted index is read.
  KeyCheck(platform::Env* env, std::string path, const TableKey& key, uint32_t crypt_key);

  // The records of the next block of the chain (count -1 when its count
  // word cannot be right and its records were not read); records is the
  // first record, record_size bytes each.
  void Block(int32_t n, const uint8_t* records, int32_t count, int32_t record_size,
             std::vector<std::string>* problems);
  // After the last block: the index against the blocks.
  void Finish(std::vector<std::string>* problems);

 private:
  void CheckIndex(std::vector<std::string>* problems);

  platform::Env* env_;
  std::string path_;
  const TableKey& key_;
  uint32_t crypt_key_;
  std::vector<uint8_t> prev_;      // the key of the record before
  int64_t prev_record_ = 0;        // its number in table order; 0: none yet
  int64_t record_ = 0;             // records passed
  int64_t out_of_order_ = 0;       // records below or equal to the one before
  std::vector<IndexBlock> chain_;       // the blocks of the chain that hold records
};

// For the repair of a keyed table: sorts the records (record_size bytes
// each) by key, keeping records with equal keys in the order given, and
// returns how many records moved. *twins receives the positions (from 0,
// after sorting) of each record whose key equals the one before it.
int64_t SortByKey(const TableKey& key, int32_t record_size, std::vector<uint8_t>* records,
               std::vector<int64_t>* twins);

// Writes the primary index of a keyed table anew at px_path: one level-1
// entry per block of blocks (number, record count, first key, in chain
// order), the tree above them built by the engine's index code, the change
// counter `counter`. The header of the index file there is kept when it
// describes the key; otherwise one is made from the table's (db_header,
// the table's fixed header bytes; db_pairs, all its field pairs).
bool WritePrimaryIndex(platform::Env* env, const std::string& px_path, const TableKey& key,
                       const uint8_t* db_header, int version_class,
                       const std::vector<IndexBlock>& blocks, uint8_t counter, std::string* error);

}  // namespace pdxtool
