// The repair of a table (PdxCheck.h). It is made in a copy of the data file
// beside it, which replaces the original once whole; the original and its
// index are kept first as backups. A dry run reads the original and writes
// nothing: every write below goes through Write(), which it skips, and
// nothing a later step reads depends on a write an earlier one skipped but
// the records' order, which only the index (not built on a dry run) uses.

#include <algorithm>
#include <memory>
#include <set>

#include "engine/core/DsJournal.h"
#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCheck.h"
#include "engine/paradox/PdxCheckFile.h"
#include "engine/paradox/PdxCheckKeys.h"

namespace ds {

namespace {

std::string Num(int64_t n) { return std::to_string(n); }

class Repair {
 public:
  Repair(platform::Env* env, const std::string& path, const PdxRepairOptions& options,
         PdxRepairReport* report, std::string* error)
      : env_(env), path_(path), dry_(options.DryRun), report_(report), error_(error) {}

  DsResult Run();

 private:
  bool Fail(const std::string& why) {
    if (!work_.empty()) {
      t_ = TPdxTableFile();
      env_->DeleteFile(work_);
    }
    *error_ = why;
    return false;
  }
  void Act(std::string line) { report_->Actions.push_back(std::move(line)); }
  bool Write(int64_t offset, const uint8_t* data, int32_t n) {
    if (dry_) return true;
    return t_.file()->WriteAt(static_cast<int32_t>(offset), data, n) == n;
  }
  bool PrepareKey();
  bool MakeWorkCopy();
  bool Relink();
  bool SortKeys();
  bool WriteHeaderAndIndex();

  platform::Env* env_;
  std::string path_;
  bool dry_;
  PdxRepairReport* report_;
  std::string* error_;
  DsResult res_ = RES_OK;

  bool keyed_ = false;
  PdxTableKey key_;
  std::string px_;
  bool px_there_ = false;
  std::string work_;
  TPdxTableFile t_;
  int32_t total_ = 0;                  // blocks of the repaired table
  std::vector<int32_t> counts_;        // per block (from 1): records, -1 unreadable
  std::vector<int32_t> chain_;         // the new chain
  std::vector<int32_t> free_;          // the new free list
  int64_t records_ = 0;
};

bool Repair::PrepareKey() {
  TPdxTableFile probe;
  if (!probe.Open(env_, path_, false, &res_, error_)) return false;
  if (PdxHeaderReadable(env_, path_) != RES_OK) {
    res_ = RES_INVALIDDATABASEFILE;
    *error_ = "not a Paradox table, or its header is damaged: the engine cannot read its field "
              "descriptions, and a repair mends blocks, not a header";
    return false;
  }
  res_ = RES_INVALIDPARAMETER;
  if (probe.key() != 0) {
    res_ = RES_ENCRYPTEDREADONLY;
    *error_ = "the table is encrypted: encrypted tables are read, never written";
    return false;
  }
  const PdxFileHeader& ph = probe.header();
  // Which of the two is right cannot be told from the file: records would
  // be cut or run together by a guess.
  if (probe.field_bytes() != probe.rs()) {
    res_ = RES_INVALIDDATABASEFILE;
    *error_ = "the header's fields take " + Num(probe.field_bytes()) +
              " bytes and its record size is " + Num(probe.rs()) +
              ": which is right cannot be told, so the records cannot be read to mend the table";
    return false;
  }
  keyed_ = ph.FileType == 0 && ph.PrimaryKeyFields > 0;
  std::string why;
  if (keyed_ && !PdxReadTableKey(env_, path_, &key_, &why)) {
    res_ = RES_INVALIDDATABASEFILE;
    *error_ = "the table's key cannot be read (" + why + "), so its order cannot be mended";
    return false;
  }
  if (keyed_ && key_.fields != ph.PrimaryKeyFields) {
    res_ = RES_INVALIDDATABASEFILE;
    *error_ = "the header names " + Num(ph.PrimaryKeyFields) +
              " key fields, which the fields cannot be";
    return false;
  }
  px_ = keyed_ ? PdxCompanionFile(env_, path_, ".px") : std::string();
  px_there_ = keyed_ && env_->FileExists(px_);
  res_ = RES_OK;
  return true;
}

bool Repair::MakeWorkCopy() {
  if (dry_) return t_.Open(env_, path_, false, &res_, error_);
  // The index is kept beside the table's backup, under the same ending.
  std::string ending;
  for (int i = 1;; ++i) {
    ending = i == 1 ? ".bak" : ".bak" + Num(i);
    if (!env_->FileExists(path_ + ending) && !(px_there_ && env_->FileExists(px_ + ending))) break;
  }
  res_ = RES_CANNOTWRITEFILE;
  report_->Backup = path_ + ending;
  if (!env_->CopyFile(path_, report_->Backup)) {
    *error_ = "cannot keep the original as " + report_->Backup;
    report_->Backup.clear();
    return false;
  }
  if (px_there_ && !env_->CopyFile(px_, px_ + ending)) {
    *error_ = "cannot keep the original index as " + px_ + ending;
    return false;
  }
  const std::string work = path_ + ".repairing";
  if (!env_->CopyFile(path_, work)) {
    *error_ = "cannot write " + work;
    return false;
  }
  work_ = work;
  if (!t_.Open(env_, work_, true, &res_, error_)) return Fail(*error_);
  res_ = RES_OK;
  return true;
}

bool Repair::Relink() {
  const PdxFileHeader& h = t_.header();
  const int32_t in_file = t_.blocks_in_file();
  const int32_t declared = std::min<int32_t>(in_file, h.NumBlocksTotal);
  if (declared != h.NumBlocksTotal)
    Act("the file holds " + Num(declared) + " blocks, the header counted " + Num(h.NumBlocksTotal));
  // Each block of the file: readable (a count that can be right) or not.
  std::vector<uint8_t> block;
  counts_.assign(static_cast<size_t>(in_file) + 1, -1);
  std::vector<PdxBlockHeader> links(static_cast<size_t>(in_file) + 1);
  for (int32_t n = 1; n <= in_file; ++n) {
    if (!t_.ReadBlock(n, &block)) return Fail("block " + Num(n) + " cannot be read");
    int32_t count = t_.Count(block);
    // A block the end of the file cuts into keeps the records it holds.
    if (count > 0 && !t_.holds_records(n, count)) {
      const int32_t held = (t_.stored(n) - kPdxBlockHeaderSize) / t_.rs();
      Act("block " + Num(n) + ": the file ends inside it; its " + Num(held) + " of " +
          Num(count) + " records there are kept");
      count = held;
    }
    counts_[static_cast<size_t>(n)] = count;
    links[static_cast<size_t>(n)].Decode(block.data());
  }
  auto usable = [&](int32_t n) {
    return n >= 1 && n <= in_file && counts_[static_cast<size_t>(n)] >= 0;
  };
  std::vector<int32_t> order;
  std::set<int32_t> placed;
  // The forward chain may run past the header's block count (a header that
  // lags its chain): its blocks are kept.
  for (int32_t n = h.BlockFirst; usable(n) && placed.count(n) == 0;
       n = links[static_cast<size_t>(n)].NextBlock) {
    order.push_back(n);
    placed.insert(n);
    if (n > declared)
      Act("block " + Num(n) + ": past the blocks the header counted, its " +
          Num(counts_[static_cast<size_t>(n)]) + " records are kept in the chain");
  }
  std::set<int32_t> on_free;
  for (int32_t n = h.FreeBlockFirst;
       n >= 1 && n <= declared && on_free.count(n) == 0 && placed.count(n) == 0;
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
  for (int32_t n = 1; n <= declared; ++n) {
    if (placed.count(n) != 0 || on_free.count(n) != 0) continue;
    if (counts_[static_cast<size_t>(n)] > 0) {
      order.push_back(n);
      placed.insert(n);
      Act("block " + Num(n) + ": its " + Num(counts_[static_cast<size_t>(n)]) +
          " records, which no link reached, are linked into the chain");
    } else if (counts_[static_cast<size_t>(n)] < 0) {
      Act("block " + Num(n) + ": left out, its record count cannot be right (its records cannot "
          "be read)");
    }
  }
  order.insert(order.end(), tail.begin(), tail.end());
  // The table keeps every block up to the last one it uses; whole unused
  // blocks after the counted ones are cut off.
  total_ = declared;
  for (const int32_t n : order) total_ = std::max(total_, n);
  for (int32_t n = total_ + 1; n <= in_file; ++n)
    if (counts_[static_cast<size_t>(n)] > 0)
      Act("block " + Num(n) + ": past the blocks the header counted and reached by no link; cut "
          "off with the " + Num(counts_[static_cast<size_t>(n)]) +
          " records it held (the backup keeps them)");
  // Empty blocks leave the chain (a table of no records keeps none).
  for (const int32_t n : order) {
    if (counts_[static_cast<size_t>(n)] == 0) {
      Act("block " + Num(n) + ": empty, taken out of the chain");
      continue;
    }
    chain_.push_back(n);
  }

  // Write the links, blank dangling memo references, free the rest; every
  // block is written whole, so a block stored short is whole afterwards.
  TPdxMemoImage memo;
  if (!t_.blobs().empty()) memo.Load(env_, path_, t_.key());
  // A value two records name stays the first one's; the other's field is
  // made blank, as a reference that names nothing is.
  TPdxMemoOwners owners;
  for (size_t i = 0; i < chain_.size(); ++i) {
    const int32_t n = chain_[i];
    if (!t_.ReadBlock(n, &block)) return Fail("block " + Num(n) + " cannot be read");
    const int32_t count = counts_[static_cast<size_t>(n)];
    PdxBlockHeader bh;
    bh.PrevBlock = static_cast<uint16_t>(i == 0 ? 0 : chain_[i - 1]);
    bh.NextBlock = static_cast<uint16_t>(i + 1 == chain_.size() ? 0 : chain_[i + 1]);
    bh.AddDataSize = static_cast<int16_t>((count - 1) * t_.rs());
    bh.Encode(block.data());
    PdxCheckMemos(t_.rs(), t_.blobs(), memo, block, count, records_ + 1, &owners,
                  [&](int32_t r, const PdxBlobPlace& f, const std::string& why, bool shared) {
      // The whole field, leader and address, all zero: a blank field.
      uint8_t* field = block.data() + kPdxBlockHeaderSize + int64_t{r} * t_.rs() + f.Offset;
      std::fill(field, field + f.Size, 0);
      Act("record " + Num(records_ + r + 1) + ", field " + Num(f.Number) + ": made blank, " +
          (shared ? "its memo value is another's: " : "") + why);
    });
    records_ += count;
    if (!Write(t_.BlockOffset(n), block.data(), t_.bs()))
      return Fail("cannot write block " + Num(n));
  }
  for (int32_t n = 1; n <= total_; ++n)
    if (std::find(chain_.begin(), chain_.end(), n) == chain_.end()) free_.push_back(n);
  for (size_t i = 0; i < free_.size(); ++i) {
    const int32_t n = free_[i];
    if (!t_.ReadBlock(n, &block)) block.assign(static_cast<size_t>(t_.bs()), 0);
    PdxBlockHeader bh;
    bh.NextBlock = static_cast<uint16_t>(i + 1 == free_.size() ? 0 : free_[i + 1]);
    bh.PrevBlock = 0;
    bh.AddDataSize = static_cast<int16_t>(-t_.rs());
    bh.Encode(block.data());
    if (!Write(t_.BlockOffset(n), block.data(), t_.bs()))
      return Fail("cannot write block " + Num(n));
  }
  return true;
}

// Puts the records of the chain's blocks into key order, each block keeping
// its count. Records whose keys are equal are all kept, in the order they
// had.
bool Repair::SortKeys() {
  const auto rs = static_cast<size_t>(t_.rs());
  std::vector<uint8_t> block, records;
  for (const int32_t n : chain_) {
    if (!t_.ReadBlock(n, &block)) return Fail("block " + Num(n) + " cannot be read");
    const uint8_t* first = block.data() + kPdxBlockHeaderSize;
    records.insert(records.end(), first,
                   first + static_cast<size_t>(counts_[static_cast<size_t>(n)]) * rs);
  }
  std::vector<int64_t> twins;
  const int64_t moved = PdxSortByKey(key_, t_.rs(), &records, &twins);
  for (size_t i = 0; i < twins.size() && i < 20; ++i)
    Act("records " + Num(twins[i]) + " and " + Num(twins[i] + 1) +
        " (in key order) have the same key: both are kept, and check names them until one of "
        "them is changed or deleted");
  if (twins.size() > 20)
    Act("and " + Num(static_cast<int64_t>(twins.size()) - 20) +
        " more records whose key is the one before it, all kept");
  if (moved == 0) return true;
  size_t at = 0;
  for (const int32_t n : chain_) {
    const auto bytes = static_cast<int32_t>(static_cast<size_t>(counts_[static_cast<size_t>(n)]) * rs);
    if (bytes > 0 && !Write(t_.BlockOffset(n) + kPdxBlockHeaderSize, records.data() + at, bytes))
      return Fail("cannot write block " + Num(n));
    at += static_cast<size_t>(bytes);
  }
  Act("records put back in key order (" + Num(moved) + (moved == 1 ? " record" : " records") +
      " moved)");
  return true;
}

bool Repair::WriteHeaderAndIndex() {
  PdxFileHeader& h = t_.header();
  if (records_ != h.NumRecords)
    Act("record count " + Num(h.NumRecords) + " -> " + Num(records_));
  h.NumRecords = static_cast<int32_t>(records_);
  h.NumBlocksUsed = static_cast<uint16_t>(chain_.size());
  h.NumBlocksTotal = static_cast<uint16_t>(total_);
  h.BlockFirst = static_cast<uint16_t>(chain_.empty() ? 0 : chain_.front());
  h.BlockLast = static_cast<uint16_t>(chain_.empty() ? 0 : chain_.back());
  h.FreeBlockFirst = static_cast<uint16_t>(free_.empty() ? 0 : free_.front());
  // The index is written with the new change counter, which the table's
  // header then takes.
  if (keyed_) ++h.ChangeCount1;
  uint8_t fixed[kPdxFileHeaderSize];
  h.Encode(fixed);
  if (!Write(0, fixed, kPdxFileHeaderSize)) return Fail("cannot write the header");
  if (keyed_)
    Act("the primary index " + px_.substr(px_.find_last_of("/\\") + 1) +
        (dry_ ? " would be built anew from the blocks (" : " built anew from the blocks (") +
        Num(static_cast<int64_t>(chain_.size())) + (chain_.size() == 1 ? " block)" : " blocks)"));
  if (dry_) return true;
  // Bytes after the last block are no part of the table.
  const int64_t end = t_.BlockOffset(total_ + 1);
  if (t_.size() > end &&
      t_.file()->Seek(static_cast<int32_t>(end), platform::SeekOrigin::Begin) == end)
    t_.file()->SetEndOfFile();
  if (!t_.file()->Sync()) return Fail("cannot sync " + work_);
  if (!keyed_) return true;
  // The index, made beside the table and put in place after it.
  std::vector<uint8_t> block;
  std::vector<PdxIndexBlock> entries;
  for (const int32_t n : chain_) {
    if (!t_.ReadBlock(n, &block)) return Fail("block " + Num(n) + " cannot be read");
    const uint8_t* first = block.data() + kPdxBlockHeaderSize;
    entries.push_back(
        {n, counts_[static_cast<size_t>(n)], std::vector<uint8_t>(first, first + key_.length)});
  }
  const std::string px_work = px_ + ".repairing";
  if (px_there_ && !env_->CopyFile(px_, px_work)) return Fail("cannot write " + px_work);
  if (!PdxWritePrimaryIndex(env_, px_work, key_, fixed, PdxVersionClass(h.FileVersionID), entries,
                            h.ChangeCount1, error_)) {
    env_->DeleteFile(px_work);
    return Fail(*error_);
  }
  return true;
}

DsResult Repair::Run() {
  // A journal left by a crash is played back first: the table is then what
  // it was before the unfinished change. A dry run only says so.
  if (env_->FileExists(DsJournalPath(path_))) {
    if (dry_) {
      Act("the journal of an unfinished change would be played back first (what follows is "
          "the table as it stands without it)");
    } else {
      std::unique_ptr<TPdxHandle> h;
      IOpenParams params;
      params.Env = env_;
      const DsResult res = PdxOpenTable(path_, false, true, &params, h);
      if (res != RES_OK) {
        *error_ = "the journal beside the table cannot be played back: " + DsResultMessage(res);
        return res;
      }
      PdxCloseTable(h);
      Act("played back the journal of an unfinished change");
    }
  }
  auto failed = [&] { return res_ != RES_OK ? res_ : RES_CANNOTWRITEFILE; };
  if (!PrepareKey()) return res_ != RES_OK ? res_ : RES_INVALIDDATABASEFILE;
  {
    PdxCheckReport before;
    IOpenParams params;
    params.Env = env_;
    std::string why;
    if (PdxCheckTable(path_, &params, &before, &why) == RES_OK) report_->RecordsBefore = before.Records;
  }
  if (!MakeWorkCopy()) return failed();
  if (!Relink()) return failed();
  if (keyed_ && !SortKeys()) return failed();
  if (!WriteHeaderAndIndex()) return failed();
  report_->RecordsAfter = records_;
  if (dry_) return RES_OK;
  t_ = TPdxTableFile();
  if (!env_->CopyFile(work_, path_)) {
    Fail("cannot replace " + path_ + " with the repaired table");
    return RES_CANNOTWRITEFILE;
  }
  env_->DeleteFile(work_);
  work_.clear();
  if (keyed_) {
    const std::string px_work = px_ + ".repairing";
    if (!env_->CopyFile(px_work, px_)) {
      *error_ = "cannot replace " + px_ + " with the index built anew (the table is repaired; "
                "repair it again to build the index)";
      return RES_CANNOTWRITEFILE;
    }
    env_->DeleteFile(px_work);
  }
  return RES_OK;
}

}  // namespace

DsResult PdxRepairTable(const std::string& FileName, const IOpenParams* pParams,
                        const PdxRepairOptions& Options, PdxRepairReport* Report,
                        std::string* Error) {
  *Report = PdxRepairReport();
  platform::Env* env =
      pParams != nullptr && pParams->Env != nullptr ? pParams->Env : platform::Env::Default();
  Repair repair(env, FileName, Options, Report, Error);
  return repair.Run();
}

}  // namespace ds
