// The integrity check of a table and its repair, in the manner of SQLite's
// PRAGMA integrity_check: every problem found as one line.
//
// What is checked: the header against the file (the record size against
// the fields, the file's length against the blocks the header counts); the
// block chain forwards from the first block and backwards from the last
// (links inside the file, no block twice, each back link naming the block
// before, each block's record count within its capacity, no empty block in
// a chain of several); the header's counts against the chain (records,
// blocks in use, last block); the free-block list (links, no loop, no block
// also in the chain, each block marked empty); blocks on neither list; every
// memo and BLOB reference of every record against the memo file; and a
// leftover journal of an unfinished change; and for keyed tables the key
// order along the chain and the primary index against the blocks
// (key_check.h).
//
// The repair keeps the original as a backup first (FILE.bak, or .bak2 and
// on when taken), then writes the table again in place of the original: a
// journal left by a crash is played back, the chain is linked anew through
// every block whose records can be read (forward chain, then blocks no link
// reached, then the backward chain), the counts are taken from it, the
// remaining blocks form the free list, blocks past the header's count (an
// append that never committed) are cut off, and a memo reference that
// points at no value is made blank. A block whose record count cannot be right is left
// out and named. A keyed table's records are put back in key order (each
// block keeping its count; records with the same key are all kept, and
// named) and its primary index is built anew from the blocks, the original
// index kept as a backup beside the table's (FILE.px.bak). Encrypted
// tables are not repaired (they are never written).

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace pdxtool {

struct CheckResult {
  std::vector<std::string> problems;  // one line each, without the file name
  int64_t records = 0;                // records the chain holds
  int64_t blocks = 0;                 // blocks in the chain
};

// Checks a table. False (with *error) when it cannot be checked at all: no
// such file, not a Paradox table (a header that cannot be read is a
// failure, not a problem line).
bool CheckTable(platform::Env* env, const std::string& path, CheckResult* result,
                std::string* error);

// Repairs a table as described above. *backup receives the backup's path,
// *actions one line per thing changed. False with *error when nothing could
// be repaired (the original is then as it was).
bool RepairTable(platform::Env* env, const std::string& path, std::string* backup,
                 std::vector<std::string>* actions, std::string* error);

}  // namespace pdxtool
