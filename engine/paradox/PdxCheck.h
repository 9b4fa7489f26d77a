// What a valid table is, in one place: the check of a table against its
// files and the repair of a damaged one, for the engine's own refusals and
// for every tool and library user.
//
// A table is valid when
//  - its header describes fields that fill the record and a file that
//    holds the blocks it counts. The last block may be stored short: the
//    file may end inside it on a 1 KiB boundary after its last record
//    (the missing bytes read as zero), as one engine writes its files;
//    whole unused blocks may follow the counted ones;
//  - its block chain runs from the header's first block (any block, not
//    only block 1) to its last, each block once, each back link naming
//    the block before, each record count within the block's capacity; no
//    block of a chain of several is empty (an emptied table keeps block 1,
//    empty, as its only block); the header counts the chain's records and
//    blocks;
//  - the free-block list is a list of empty blocks outside the chain, and
//    every counted block is on one of the two;
//  - every memo or BLOB reference names a value of the memo file;
//  - no journal of an unfinished change lies beside it;
//  - and, keyed, its records ascend strictly by key along the chain (in the
//    table's sort order, PdxKey.h), and its primary index has a tree whose
//    lowest level names each block of the chain, in chain order, with its
//    record count and first key. The index file, too, may be stored short
//    or hold unused blocks; an emptied table's index has no levels. The
//    change counters of the table and its index are not comparable (other
//    engines step them differently): they are information, never a fault.
//
// A finding that breaks one of these rules is a problem; one that only
// describes the table (the counters, a header that the chain outruns
// though every record it counts is there) is information.
//
// The repair keeps every record that a reader of the table reaches: the
// chain's records past the header's count, blocks no link reaches, blocks
// past the header's block count; it relinks the chain, takes the counts
// from it, lists the other blocks as free, blanks memo references that name
// no value, puts a keyed table's records back in key order and builds its
// primary index anew. The original is kept first as FILE.bak (its index as
// FILE.px.bak), and the repair is made in a copy that replaces the
// original once whole. A dry run says what would change and writes nothing.
// Encrypted tables are checked, never repaired.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"

namespace ds {

enum class PdxSeverity {
  Problem,      // the table breaks a rule: a write is refused, a repair mends it
  Information,  // it describes the table; nothing to mend
};

enum class PdxFindingKind {
  Journal,      // a journal of an unfinished change beside the table
  Header,       // the header against the fields or the file
  Chain,        // the block chain: links, loops, back links, empty blocks
  Counts,       // the header's counts against the chain
  FreeList,     // the free-block list, and blocks on neither list
  Memo,         // a memo or BLOB reference that names no value
  KeyOrder,     // a record not above the one before it
  Index,        // the primary index against the blocks
  Counter,      // the change counters (information)
};

struct PdxFinding {
  PdxFindingKind Kind = PdxFindingKind::Header;
  PdxSeverity Severity = PdxSeverity::Problem;
  int32_t Block = 0;   // the data block it concerns; 0 for none
  int64_t Record = 0;  // the record's number in table order; 0 for none
  std::string Text;    // one line, UTF-8, without the file name
};

struct PdxCheckReport {
  std::vector<PdxFinding> Findings;
  int64_t Records = 0;        // the records the chain holds
  int64_t Blocks = 0;         // the blocks of the chain
  int64_t HeaderRecords = 0;  // the records the header counts
  bool Keyed = false;
  bool Encrypted = false;
  // The findings of severity Problem.
  size_t Problems() const;
};

// Checks the table FileName (its data file, memo file, primary index and
// journal) through pParams->Env (the default file layer without it).
// RES_OK when it could be checked, whatever it found; otherwise the reason
// (RES_TABLENOTFOUND, RES_CANNOTOPENFILE, RES_INVALIDDATABASEFILE for a
// file that is no table or whose header cannot be right, a read error) and
// *Error says it in words.
DsResult PdxCheckTable(const std::string& FileName, const IOpenParams* pParams,
                       PdxCheckReport* Report, std::string* Error);

struct PdxRepairOptions {
  // Says what a repair would change and writes nothing, no backup either.
  bool DryRun = false;
};

struct PdxRepairReport {
  std::string Backup;                // the copy of the original kept; empty on a dry run
  std::vector<std::string> Actions;  // one line per change, UTF-8
  int64_t RecordsBefore = 0;         // records a reader reached before
  int64_t RecordsAfter = 0;          // records the repaired table holds
};

// Repairs the table FileName as the notes above say. RES_OK when it was
// repaired (or, on a dry run, the actions are what a repair would do);
// otherwise the reason, *Error in words, and the original as it was.
DsResult PdxRepairTable(const std::string& FileName, const IOpenParams* pParams,
                        const PdxRepairOptions& Options, PdxRepairReport* Report,
                        std::string* Error);

}  // namespace ds
