// The key order of a keyed table and its primary index (the .px file),
// checked against the data blocks, and both put right for a repair.
// Internal to the engine (PdxCheck.h says what is checked).
//
// Records read along the chain are strictly ascending by key (the first K
// fields, compared as the engine compares keys), inside each block and from
// block to block. The index has a header that describes the table's key
// (entry length, key fields with their types and sizes); a tree walked from
// its root block down through its levels, each index block reached once and
// holding at least one entry and no more than fit, each block's entries
// ascending, each upper entry holding its child's first key and the sum of
// its child's counts, and the entries at all levels as many as the header
// counts; and at the lowest level one entry per block of the chain, in
// chain order, each naming that block with its record count and its first
// record's key. An emptied table's index has no levels and no entries.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/paradox/PdxCheck.h"
#include "engine/paradox/PdxKey.h"
#include "platform/env.h"

namespace ds {

// Key length and order of a keyed table, as the engine reads them from its
// header.
struct PdxTableKey {
  int fields = 0;              // K; 0 for a table without a key
  int length = 0;              // bytes of the key at the start of a record
  std::vector<uint8_t> pairs;  // the key fields' type and size bytes, as in the header
  uint8_t change_counter = 0;  // the table's (0x2D)
  TPdxKeyOrder order;
};

// Reads the key of the table at path through the engine's header reader.
// False with *error when the header cannot be read; key->fields is 0 for a
// table without a key.
bool PdxReadTableKey(platform::Env* env, const std::string& path, PdxTableKey* key,
                     std::string* error);

// A block of the chain as the lowest level of the index names it.
struct PdxIndexBlock {
  int32_t block = 0;
  int32_t count = 0;
  std::vector<uint8_t> key;
};

// The check, fed the chain's blocks in chain order.
class TPdxKeyCheck {
 public:
  // crypt_key: the table's encryption key (0 when it is not encrypted),
  // with which an encrypted index is read.
  TPdxKeyCheck(platform::Env* env, std::string path, const PdxTableKey& key, uint32_t crypt_key);

  // The records of the next block of the chain (count -1 when its count
  // word cannot be right and its records were not read); records is the
  // first record, record_size bytes each.
  void Block(int32_t n, const uint8_t* records, int32_t count, int32_t record_size,
             std::vector<PdxFinding>* findings);
  // After the last block: the index against the blocks.
  void Finish(std::vector<PdxFinding>* findings);

 private:
  void CheckIndex(std::vector<PdxFinding>* findings);

  platform::Env* env_;
  std::string path_;
  const PdxTableKey& key_;
  uint32_t crypt_key_;
  std::vector<uint8_t> prev_;   // the key of the record before
  int64_t prev_record_ = 0;     // its number in table order; 0: none yet
  int64_t record_ = 0;          // records passed
  int64_t out_of_order_ = 0;    // records below or equal to the one before
  std::vector<PdxIndexBlock> chain_;  // the blocks of the chain that hold records
};

// For the repair of a keyed table: sorts the records (record_size bytes
// each) by key, keeping records with equal keys in the order given, and
// returns how many records moved. *twins receives the positions (from 0,
// after sorting) of each record whose key equals the one before it.
int64_t PdxSortByKey(const PdxTableKey& key, int32_t record_size, std::vector<uint8_t>* records,
                     std::vector<int64_t>* twins);

// Writes the primary index of a keyed table anew at px_path: one level-1
// entry per block of blocks (number, record count, first key, in chain
// order), the tree above them built by the engine's index code, the change
// counter `counter`. The header of the index file there is kept when it
// describes the key; otherwise one is made from the table's (db_header,
// the table's fixed header bytes).
bool PdxWritePrimaryIndex(platform::Env* env, const std::string& px_path, const PdxTableKey& key,
                          const uint8_t* db_header, int version_class,
                          const std::vector<PdxIndexBlock>& blocks, uint8_t counter,
                          std::string* error);

}  // namespace ds
