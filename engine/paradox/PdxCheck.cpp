// The check of a table (PdxCheck.h): the data file's header, chain and
// free list, the memo references, a leftover journal, and for a keyed table
// its key order and primary index (PdxCheckKeys.cpp).

#include "engine/paradox/PdxCheck.h"

#include <algorithm>
#include <memory>
#include <set>

#include "engine/core/DsJournal.h"
#include "engine/paradox/PdxCheckFile.h"
#include "engine/paradox/PdxCheckKeys.h"

namespace ds {

// Counts on each call, so it follows Findings as the list grows; a report with only Information
// entries gives 0.
size_t PdxCheckReport::Problems() const {
  return static_cast<size_t>(std::count_if(Findings.begin(), Findings.end(), [](const PdxFinding& f) {
    return f.Severity == PdxSeverity::Problem;
  }));
}

namespace {

std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace

// Works in passes over one open file: the header against the file, the chain forwards with its
// keys and memo references, the chain backwards, the free list, then the blocks no pass met. A
// finding does not end the check; a bad link ends only the walk it is in, and the later passes
// still run on what was reached. An error return comes only from the two opening steps, so the
// findings are then still empty.
DsResult PdxCheckTable(const std::string& FileName, const IOpenParams* pParams,
                       PdxCheckReport* Report, std::string* Error) {
  *Report = PdxCheckReport();
  platform::Env* env =
      pParams != nullptr && pParams->Env != nullptr ? pParams->Env : platform::Env::Default();
  std::vector<PdxFinding>& findings = Report->Findings;
  // Both helpers leave the record number 0. The memo findings below are pushed directly because
  // they carry one.
  auto problem = [&](PdxFindingKind kind, int32_t block, std::string text) {
    findings.push_back({kind, PdxSeverity::Problem, block, 0, std::move(text)});
  };
  auto note = [&](PdxFindingKind kind, int32_t block, std::string text) {
    findings.push_back({kind, PdxSeverity::Information, block, 0, std::move(text)});
  };

  // Asked before either reader opens the table, so the finding tells what lay beside it when the
  // check began.
  const std::string journal = DsJournalPath(FileName);
  const bool has_journal = env->FileExists(journal);
  TPdxTableFile t;
  DsResult res = RES_OK;
  if (!t.Open(env, FileName, false, &res, Error)) return res;
  // A second opinion: Open has taken the header for its sizes, and here the engine's own reader is
  // asked as well. If it refuses, the check ends without findings, for the block walks would have
  // no agreed table to describe.
  if (PdxHeaderReadable(env, FileName) != RES_OK) {
    *Error = "not a Paradox table, or its header is damaged: the engine cannot read its field "
             "descriptions";
    return RES_INVALIDDATABASEFILE;
  }
  const PdxFileHeader& h = t.header();
  Report->HeaderRecords = h.NumRecords;
  Report->Encrypted = t.key() != 0;
  if (has_journal)
    problem(PdxFindingKind::Journal, 0,
            "a journal of an unfinished change lies beside the table (" + journal +
                "): opening the table with write access plays it back");
  // A sum that differs from the record size means the field offsets, the memo leaders' among them,
  // do not match the records as laid out.
  if (t.field_bytes() != t.rs())
    problem(PdxFindingKind::Header, 0,
            "header: the fields take " + Num(t.field_bytes()) + " bytes, the record size is " +
                Num(t.rs()));
  const int32_t in_file = t.blocks_in_file();
  // Too few blocks is a problem, too many only a note. The size the message expects is where the
  // block after the last would start: with a header of 2048 bytes and 3 blocks of 4096,
  // BlockOffset(4) = 2048 + 3 * 4096 = 14336.
  if (in_file < h.NumBlocksTotal)
    problem(PdxFindingKind::Header, 0,
            "header: it counts " + Num(h.NumBlocksTotal) + " blocks, the file holds " +
                Num(in_file) + " (it is " + Num(t.size()) + " bytes, not " +
                Num(t.BlockOffset(h.NumBlocksTotal + 1)) + ")");
  else if (in_file > h.NumBlocksTotal)
    note(PdxFindingKind::Header, 0,
         "the file holds " + Num(in_file - h.NumBlocksTotal) +
             (in_file - h.NumBlocksTotal == 1 ? " block" : " blocks") + " after the " +
             Num(h.NumBlocksTotal) + " its header counts");
  if (in_file > 0 && t.stored(in_file) < t.bs())
    note(PdxFindingKind::Header, in_file,
         "block " + Num(in_file) + ": stored short (" + Num(t.stored(in_file)) + " of its " +
             Num(t.bs()) + " bytes are in the file; the rest reads as zero)");
  // The chain may reach blocks past the header's count (a header that lags
  // its chain): they are read, and said to be past it.
  const int32_t declared = std::min<int32_t>(h.NumBlocksTotal, in_file);
  TPdxMemoImage memo;
  if (!t.blobs().empty()) memo.Load(env, FileName, t.key());
  // Lives through the whole walk, not one block, so that two records in different blocks naming
  // the same value are found.
  TPdxMemoOwners owners;
  PdxTableKey key;
  // Stays null for a table without a key and for one whose key could not be read; the tests of
  // keys below then skip the order and index checks.
  std::unique_ptr<TPdxKeyCheck> keys;
  if (h.FileType == 0 && h.PrimaryKeyFields > 0) {
    Report->Keyed = true;
    std::string why;
    if (!PdxReadTableKey(env, FileName, &key, &why))
      problem(PdxFindingKind::Index, 0,
              "the key order and the primary index are not checked: the table's key cannot be "
              "read (" + why + ")");
    else if (key.fields != h.PrimaryKeyFields)
      problem(PdxFindingKind::Header, 0,
              "header: it names " + Num(h.PrimaryKeyFields) +
                  " key fields, which the fields cannot be");
    else
      keys = std::make_unique<TPdxKeyCheck>(env, FileName, key, t.key());
  }

  // Forwards.
  std::vector<uint8_t> block;
  // The set answers whether a block was met, here and in the later passes; the vector order keeps
  // the sequence for the comparison with the backward walk.
  std::set<int32_t> chain;
  int32_t prev = 0;
  int64_t records = 0;
  bool past_declared = false;
  std::vector<int32_t> order;
  // Ends at link 0 or at the first link that cannot be followed. prev is the block that named n, 0
  // for the header, so a bad link is reported against the block that holds it.
  for (int32_t n = h.BlockFirst; n != 0;) {
    const std::string where = "block " + Num(n) + ": ";
    const std::string from = prev != 0 ? "block " + Num(prev) + ": its next link names block "
                                       : std::string("header: the first block is ");
    if (n < 1 || n > in_file) {
      problem(PdxFindingKind::Chain, prev, from + Num(n) + ", which the file does not hold");
      break;
    }
    // Said once, at the first such block; the walk goes on, so the records beyond the header's
    // count are checked and counted too.
    if (n > declared && !past_declared) {
      past_declared = true;
      problem(PdxFindingKind::Counts, prev,
              from + Num(n) + ", past the " + Num(h.NumBlocksTotal) +
                  " blocks its header counts (the file holds " + Num(in_file) +
                  "): the header lags its chain");
    }
    // Without this test a chain 1, 2, 3, 2 would never end. Here it stops with prev = 3, and the
    // finding names block 3 as the one whose link leads back.
    if (chain.count(n) != 0) {
      problem(PdxFindingKind::Chain, prev,
              from + Num(n) + ", which is already in the chain (a loop)");
      break;
    }
    if (!t.ReadBlock(n, &block)) {
      problem(PdxFindingKind::Chain, n, where + "cannot be read");
      break;
    }
    chain.insert(n);
    order.push_back(n);
    PdxBlockHeader bh;
    bh.Decode(block.data());
    // The first block must name 0, as prev still is then. A wrong back link does not stop the
    // walk, which needs only the next links.
    if (bh.PrevBlock != prev)
      problem(PdxFindingKind::Chain, n,
              where + "its back link names block " + Num(bh.PrevBlock) + ", not " +
                  (prev != 0 ? "block " + Num(prev) : std::string("0")));
    int32_t count = t.Count(block);
    if (count > 0 && !t.holds_records(n, count)) {
      problem(PdxFindingKind::Header, n,
              where + "the file ends inside its records (" +
                  Num((t.stored(n) - kPdxBlockHeaderSize) / t.rs()) + " of its " + Num(count) +
                  " are there): the file is cut short");
      // Lowered to the whole records present, so that the zero bytes ReadBlock fills in are not
      // checked as records. With 1000 bytes stored after the block header and records of 150
      // bytes, 6 remain.
      count = (t.stored(n) - kPdxBlockHeaderSize) / t.rs();
    }
    // Must be called in chain order, since the keys are to ascend from block to block. It comes
    // before the test of the sign, so the key check is also handed a negative count.
    if (keys) keys->Block(n, block.data() + kPdxBlockHeaderSize, count, t.rs(), &findings);
    if (count < 0) {
      problem(PdxFindingKind::Chain, n,
              where + "its record count (word " + Num(bh.AddDataSize) +
                  ") cannot be right: at most " + Num(t.capacity()) + " records of " +
                  Num(t.rs()) + " bytes fit");
    } else {
      // An empty block in a longer chain holds nothing a reader could miss;
      // a keyed table's index has no entry for it, so there it is damage.
      if (count == 0 && h.NumBlocksUsed > 1) {
        if (keys)
          problem(PdxFindingKind::Chain, n, where + "it is in the chain but empty");
        else
          note(PdxFindingKind::Chain, n, where + "it is in the chain but holds no record");
      }
      // records still counts only the blocks before this one. After 40 records, index r = 2 is
      // record 43 of the table and record 3 of its block.
      PdxCheckMemos(t.rs(), t.blobs(), memo, block, count, records + 1, &owners,
                    [&](int32_t r, const PdxBlobPlace& f, const std::string& why, bool shared) {
                      findings.push_back(
                          {PdxFindingKind::Memo, PdxSeverity::Problem, n, records + r + 1,
                           where + "record " + Num(r + 1) + " of the block, field " +
                               Num(f.Number) +
                               (shared ? ": a memo reference to another record's value: "
                                       : ": a memo reference that names no value: ") +
                               why});
                    });
      // Added only after the memo check, whose callback reads records for its numbering. A block
      // with an impossible count adds nothing.
      records += count;
    }
    prev = n;
    n = bh.NextBlock;
  }
  // Called once the walk is over, also when it broke off early, for what can be judged only with
  // the blocks seen.
  if (keys) keys->Finish(&findings);
  Report->Records = records;
  Report->Blocks = static_cast<int64_t>(order.size());
  if (records != h.NumRecords)
    problem(PdxFindingKind::Counts, 0,
            "header: it counts " + Num(h.NumRecords) + " records, the chain holds " +
                Num(records) +
                (records > h.NumRecords ? " (the header lags its chain)" : std::string()));
  if (static_cast<int64_t>(order.size()) != h.NumBlocksUsed)
    problem(PdxFindingKind::Counts, 0,
            "header: it counts " + Num(h.NumBlocksUsed) + " blocks in use, the chain has " +
                Num(static_cast<int64_t>(order.size())));
  if (!order.empty() && order.back() != h.BlockLast)
    problem(PdxFindingKind::Counts, 0,
            "header: the last block is " + Num(h.BlockLast) + ", the chain ends at block " +
                Num(order.back()));

  // Backwards: the same chain in reverse.
  std::vector<int32_t> back;
  std::set<int32_t> seen;
  // Stops without a finding at a link it cannot follow: the shorter list then differs from the
  // forward one and is reported below. The test of seen ends a loop.
  for (int32_t n = h.BlockLast; n != 0 && back.size() <= static_cast<size_t>(in_file);) {
    if (n < 1 || n > in_file || seen.count(n) != 0 || !t.ReadBlock(n, &block)) break;
    seen.insert(n);
    back.push_back(n);
    PdxBlockHeader bh;
    bh.Decode(block.data());
    n = bh.PrevBlock;
  }
  std::reverse(back.begin(), back.end());
  // Compared with the forward chain up to the header's last block: a chain
  // that runs on past it is the header's fault, said above.
  std::vector<int32_t> upto = order;
  // With a forward chain 1, 2, 3, 4 and a header that ends at 3, upto is 1, 2, 3, which the
  // backward walk can match. If the header's last block is not in the chain, the whole chain is
  // compared.
  if (auto at = std::find(order.begin(), order.end(), int32_t{h.BlockLast}); at != order.end())
    upto.assign(order.begin(), at + 1);
  // With a last block of 0 there was no backward walk to compare; a chain that does hold blocks
  // has then been reported by the test of its end above.
  if (back != upto && h.BlockLast != 0)
    problem(PdxFindingKind::Chain, h.BlockLast,
            "the chain read backwards from block " + Num(h.BlockLast) + " has " +
                Num(static_cast<int64_t>(back.size())) + " blocks, forwards " +
                Num(static_cast<int64_t>(upto.size())) + ": the links do not agree");

  // The free list.
  std::set<int32_t> free_blocks;
  // The same kind of walk as the forward one, over next links alone; back links are not looked at
  // here.
  for (int32_t n = h.FreeBlockFirst, before = 0; n != 0;) {
    const std::string from = before != 0
                                 ? "free block " + Num(before) + ": its next link names block "
                                 : std::string("header: the first free block is ");
    if (n < 1 || n > declared) {
      problem(PdxFindingKind::FreeList, before,
              from + Num(n) + (n >= 1 && n <= in_file ? ", past the blocks the header counts"
                                                      : ", which the file does not hold"));
      break;
    }
    if (free_blocks.count(n) != 0) {
      problem(PdxFindingKind::FreeList, before,
              from + Num(n) + ", which is already on the free list (a loop)");
      break;
    }
    // Tested before the read: a block cannot be free and hold the chain's records. The walk must
    // stop, as its next link would lead on along the chain.
    if (chain.count(n) != 0) {
      problem(PdxFindingKind::FreeList, before, from + Num(n) + ", which is in the chain of records");
      break;
    }
    if (!t.ReadBlock(n, &block)) {
      problem(PdxFindingKind::FreeList, n, "free block " + Num(n) + ": cannot be read");
      break;
    }
    free_blocks.insert(n);
    // A count that cannot be right is not 0 either and is reported too. The walk continues, since
    // the next link can still be followed.
    if (t.Count(block) != 0)
      problem(PdxFindingKind::FreeList, n, "free block " + Num(n) + ": it is not marked empty");
    PdxBlockHeader bh;
    bh.Decode(block.data());
    before = n;
    n = bh.NextBlock;
  }
  // Blocks reached only backwards, in seen, are left out: where a forward link is broken, the
  // disagreement of the two walks has already been reported, and each block behind the break would
  // repeat it.
  for (int32_t n = 1; n <= declared; ++n)
    if (chain.count(n) == 0 && free_blocks.count(n) == 0 && seen.count(n) == 0)
      problem(PdxFindingKind::FreeList, n,
              "block " + Num(n) + ": it is neither in the chain nor on the free list");
  return RES_OK;
}

}  // namespace ds
