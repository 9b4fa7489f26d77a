// Fuzzes writing a table: a sequence of appends, inserts, rewrites and
// deletes, some of them inside a batch (PdxBeginUpdate .. PdxEndUpdate or
// PdxCancelUpdate), on an arbitrary table with its primary index and memo
// file.
//
// Input: the table's files as fuzz_tables.h lays them out (data file,
// "@@PDXPX@@" index, "@@PDXMB@@" memo file), then "@@PDXOPS@@" and the
// operation bytes: each operation is one byte, followed by what it needs
// (a record number, a record's field values; see FillRecord).
//
// Invariants, checked after every operation outside a batch and at the end
// of each batch:
//  - a write that succeeds leaves the table no worse by the engine's own
//    check: PdxCheckTable finds no more problems than before (a valid table
//    stays valid);
//  - a write that is refused leaves every file byte for byte as it was
//    (inside a batch: the records the handle reads as they were); a batch
//    cancelled leaves the files as they were at its start;
//  - on a valid table the records read forwards and backwards are the same
//    ones, as many as the handle counts, and an append adds one record, a
//    delete takes one away and a rewrite keeps the count.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "fuzz/fuzz_tables.h"
#include "fuzz/mem_env.h"

namespace {

using dsfuzz::Fail;

// DSFUZZ_TRACE=1 in the environment prints each operation and its result,
// for reading what an input does.
bool Trace() {
  static const bool on = std::getenv("DSFUZZ_TRACE") != nullptr;
  return on;
}
using dsfuzz::FileMap;

constexpr size_t kMaxOps = 64;
// Small tables only: a few dozen blocks of the largest size.
constexpr size_t kMaxDb = 96 << 10;
constexpr size_t kMaxPx = 32 << 10;
constexpr size_t kMaxMb = 96 << 10;

enum class Op { Append, Insert, AppendAsGiven, Rewrite, Delete, Batch, Empty };

Op Decode(uint8_t b) {
  switch (b % 16) {
    case 0: case 1: case 2: case 3: return Op::Append;
    case 4: case 5: return Op::Insert;
    case 6: return Op::AppendAsGiven;
    case 7: case 8: case 9: return Op::Rewrite;
    case 10: case 11: case 12: return Op::Delete;
    case 13: case 14: return Op::Batch;
    default: return Op::Empty;
  }
}

const char* Name(Op op) {
  switch (op) {
    case Op::Append: return "append";
    case Op::Insert: return "insert";
    case Op::AppendAsGiven: return "append as given";
    case Op::Rewrite: return "rewrite";
    case Op::Delete: return "delete";
    case Op::Batch: return "batch";
    case Op::Empty: return "empty";
  }
  return "?";
}

class Run {
 public:
  Run(dsfuzz::MemEnv* env, ds::TPdxHandle* h, const ds::PdxTableInfo& info)
      : env_(env), h_(h), info_(info), rec_(static_cast<size_t>(ds::PdxGetRecordSize(h))) {}

  void Go(dsfuzz::ByteReader* in) {
    problems_ = dsfuzz::CountProblems(env_, &problem_text_);
    if (problems_ == 0) CheckReads("before the first operation");
    for (size_t n = 0; n < kMaxOps && !in->empty(); ++n) Step(n, in);
    if (batch_) EndBatch(0, false);
  }

 private:
  // One operation.
  void Step(size_t n, dsfuzz::ByteReader* in) {
    const uint8_t code = in->Next();
    const Op op = Decode(code);
    where_ = "operation " + std::to_string(n + 1) + " (" + Name(op) + ")";
    if (op == Op::Batch) {
      if (!batch_)
        BeginBatch();
      else
        EndBatch(code, (code & 0x80) != 0);
      return;
    }
    // The state before: the files outside a batch, the records inside one.
    FileMap files;
    std::vector<std::string> records;
    if (batch_)
      records = dsfuzz::ScanForwards(h_);
    else
      files = env_->Snapshot();
    int32_t count_before = -1;
    ds::PdxGetRecordCount(h_, count_before);

    ds::DsResult res = ds::RES_OK;
    int32_t delta = 0;
    switch (op) {
      case Op::Append:
      case Op::Insert:
      case Op::AppendAsGiven:
        ds::PdxInitRecord(h_, rec_.data());
        dsfuzz::FillRecord(h_, info_, in, rec_.data());
        res = op == Op::Append   ? ds::PdxAppendRecord(h_, rec_.data())
              : op == Op::Insert ? ds::PdxInsertRecord(h_, rec_.data())
                                 : ds::PdxAppendRecordAsGiven(h_, rec_.data());
        delta = 1;
        break;
      case Op::Rewrite:
        res = Position(in->Next16(), count_before);
        if (res == ds::RES_OK) res = ds::PdxGetRecord(h_, rec_.data(), nullptr);
        if (res != ds::RES_OK) {
          // Nothing to rewrite: the operation's bytes are still taken, so
          // that the ones after mean the same.
          ds::PdxInitRecord(h_, rec_.data());
          dsfuzz::FillRecord(h_, info_, in, rec_.data());
          ds::PdxDropBlobs(h_, rec_.data());
          return;
        }
        dsfuzz::FillRecord(h_, info_, in, rec_.data());
        res = ds::PdxModifyRecord(h_, rec_.data());
        break;
      case Op::Delete:
        res = Position(in->Next16(), count_before);
        if (res != ds::RES_OK) return;
        res = ds::PdxDeleteRecord(h_);
        delta = -1;
        break;
      case Op::Empty:
        res = ds::PdxEmptyTable(h_);
        delta = -count_before;
        break;
      case Op::Batch:
        break;
    }
    ds::PdxDropBlobs(h_, rec_.data());
    where_ += std::string(": ") + (res == ds::RES_OK ? "done" : ds::DsResultMessage(res));
    if (Trace()) std::fprintf(stderr, "%s%s\n", batch_ ? "  " : "", where_.c_str());

    if (res != ds::RES_OK) {
      // Refused: nothing changed.
      if (batch_) {
        int32_t count_after = -1;
        ds::PdxGetRecordCount(h_, count_after);
        if (count_after != count_before)
          Fail(where_ + ": refused inside a batch, but the count went from " +
               std::to_string(count_before) + " to " + std::to_string(count_after));
        if (dsfuzz::ScanForwards(h_) != records)
          Fail(where_ + ": refused inside a batch, but the records read differ");
      } else {
        const FileMap now = env_->Snapshot();
        if (now != files)
          Fail(where_ + ": refused, but the files changed: " +
               dsfuzz::DescribeDifference(files, now));
      }
      return;
    }
    if (batch_) {
      // The count moves as the operation says on a table that was valid
      // at the batch's start; the files are checked at its end.
      if (batch_problems_ == 0) ExpectCount(count_before, delta);
      return;
    }
    Judge(count_before, delta);
  }

  // Positions on record 1 + n % count; RES_EOF on an empty table.
  ds::DsResult Position(uint16_t n, int32_t count) {
    if (count <= 0) return ds::RES_EOF;
    return ds::PdxSetToRecNo(h_, 1 + static_cast<int32_t>(n % static_cast<uint32_t>(count)));
  }

  void BeginBatch() {
    const FileMap files = env_->Snapshot();
    const ds::DsResult res = ds::PdxBeginUpdate(h_);
    if (res != ds::RES_OK) {
      const FileMap now = env_->Snapshot();
      if (now != files)
        Fail(where_ + ": the batch could not begin, but the files changed: " +
             dsfuzz::DescribeDifference(files, now));
      return;
    }
    batch_ = true;
    batch_files_ = files;
    batch_problems_ = problems_;
    batch_count_ = -1;
    ds::PdxGetRecordCount(h_, batch_count_);
  }

  void EndBatch(uint8_t code, bool cancel) {
    batch_ = false;
    if (cancel) {
      const ds::DsResult res = ds::PdxCancelUpdate(h_);
      if (res != ds::RES_OK) Fail(where_ + ": the cancel failed: " + ds::DsResultMessage(res));
      const FileMap now = env_->Snapshot();
      if (now != batch_files_)
        Fail(where_ + ": the batch was cancelled, but the files are not as at its start: " +
             dsfuzz::DescribeDifference(batch_files_, now));
      int32_t count = -1;
      ds::PdxGetRecordCount(h_, count);
      if (count != batch_count_)
        Fail(where_ + ": the batch was cancelled, but the handle counts " + std::to_string(count) +
             " records, not " + std::to_string(batch_count_));
      if (problems_ == 0) CheckReads(where_ + " (cancelled)");
      return;
    }
    (void)code;
    int32_t count_before = -1;
    ds::PdxGetRecordCount(h_, count_before);
    const ds::DsResult res = ds::PdxEndUpdate(h_);
    if (res != ds::RES_OK) {
      const FileMap now = env_->Snapshot();
      if (now != batch_files_)
        Fail(where_ + ": the batch could not commit (" + ds::DsResultMessage(res) +
             "), but the files are not as at its start: " +
             dsfuzz::DescribeDifference(batch_files_, now));
      return;
    }
    problems_ = batch_problems_;
    Judge(count_before, 0);
  }

  // After a change that succeeded: no new problems, and on a valid table
  // the reads agree with the count.
  void Judge(int32_t count_before, int32_t delta) {
    std::string text;
    const int64_t now = dsfuzz::CountProblems(env_, &text);
    // A table the check cannot read at all (its header cannot be right)
    // has no count to compare: only one that could be read must stay so.
    if (problems_ >= 0 && (now < 0 || now > problems_))
      Fail(where_ + ": the table had " + std::to_string(problems_) + " problems before:\n" +
           problem_text_ + "and has " + std::to_string(now) + " after:\n" + text);
    const bool was_valid = problems_ == 0;
    problems_ = now;
    problem_text_ = text;
    if (now == 0) CheckReads(where_);
    if (was_valid) ExpectCount(count_before, delta);
  }

  void ExpectCount(int32_t before, int32_t delta) {
    int32_t after = -1;
    ds::PdxGetRecordCount(h_, after);
    if (after != before + delta)
      Fail(where_ + ": the count went from " + std::to_string(before) + " to " +
           std::to_string(after) + ", not by " + std::to_string(delta));
  }

  // The records read forwards and backwards are the same, as many as the
  // handle counts.
  void CheckReads(const std::string& when) {
    int32_t count = -1;
    ds::PdxGetRecordCount(h_, count);
    const std::vector<std::string> forwards = dsfuzz::ScanForwards(h_);
    const std::vector<std::string> backwards = dsfuzz::ScanBackwards(h_);
    if (static_cast<int64_t>(forwards.size()) != count ||
        static_cast<int64_t>(backwards.size()) != count)
      Fail(when + ": the handle counts " + std::to_string(count) + " records, forwards read " +
           std::to_string(forwards.size()) + ", backwards " + std::to_string(backwards.size()));
    if (forwards != backwards) Fail(when + ": the records read forwards and backwards differ");
  }

  dsfuzz::MemEnv* env_;
  ds::TPdxHandle* h_;
  const ds::PdxTableInfo& info_;
  std::vector<uint8_t> rec_;
  std::string where_;
  int64_t problems_ = 0;
  std::string problem_text_;
  bool batch_ = false;
  FileMap batch_files_;
  int64_t batch_problems_ = 0;
  int32_t batch_count_ = 0;
};

}  // namespace

int dsfuzz::TestInput(const uint8_t* data, size_t size) {
  static dsfuzz::MemEnv env;
  env.Clear();
  const dsfuzz::TableInput in =
      dsfuzz::SplitTableInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (in.db.size() > kMaxDb || in.px.size() > kMaxPx || in.mb.size() > kMaxMb) return -1;
  dsfuzz::PutTableFiles(&env, in);
  // Writes may grow the files, but not without bound.
  env.SetMaxFileSize(4 << 20);

  const FileMap before = env.Snapshot();
  ds::IOpenParams params{};
  params.Env = &env;
  params.CodePage = ds::ascii_ANSI;
  std::unique_ptr<ds::TPdxHandle> h;
  const ds::DsResult res = ds::PdxOpenTable(dsfuzz::kTable, false, true, &params, h);
  // Opening with write access writes nothing, whether it succeeds or not.
  const FileMap opened = env.Snapshot();
  if (opened != before)
    Fail(std::string("opening with write access (") +
         (res == ds::RES_OK ? "done" : ds::DsResultMessage(res)) +
         ") changed the files: " + dsfuzz::DescribeDifference(before, opened));
  if (res != ds::RES_OK) return 0;
  ds::PdxTableInfo info;
  if (ds::PdxGetTableInfo(h.get(), info) == ds::RES_OK) {
    dsfuzz::ByteReader ops(in.ops);
    Run(&env, h.get(), info).Go(&ops);
  }
  ds::PdxCloseTable(h);
  return 0;
}
