// Faults while writing: a file layer that fails the n-th write or seek, for
// every n across an append, a rewrite, a deletion and an emptying. Each
// failure is reported with a file code, and the table reopened afterwards
// reads its records from before the change when a failure was reported and
// those after it otherwise (forwards, backwards, by number), and takes
// further appends.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using pdxtest::AppendRange;
using pdxtest::DeleteAt;
void Append(ds::TPdxHandle* h, int n) { pdxtest::AppendP(h, n); }
using pdxtest::Plus;
using pdxtest::Range;

using namespace ds;
using pdxtest::FaultEnv;

struct Scenario {
  const char* name;
  // Fills the pristine table (registry layout, 4 records to a block).
  std::function<void(TPdxHandle*)> prepare;
  // The change under test.
  std::function<DsResult(TPdxHandle*)> change;
  std::vector<int> before, after;  // Path numbers read forwards
};

DsResult AppendChange(TPdxHandle* h) {
  std::string rec = pdxtest::RegistryRecord(h, 100);
  return PdxAppendRecord(h, rec.data());
}

DsResult DeleteChange(TPdxHandle* h, int n) {
  DsResult res = PdxSetToRecNo(h, n);
  return res != RES_OK ? res : PdxDeleteRecord(h);
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"append to a new table", [](TPdxHandle*) {}, AppendChange, {}, {100}},
      {"append into the last block", [](TPdxHandle* h) { AppendRange(h, 1, 6); }, AppendChange,
       Range(1, 6), Plus(Range(1, 6), {100})},
      {"append adding a block", [](TPdxHandle* h) { AppendRange(h, 1, 8); }, AppendChange,
       Range(1, 8), Plus(Range(1, 8), {100})},
      {"append reusing a free block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         for (int i = 0; i < 4; ++i) DeleteAt(h, 5);  // block 2 freed
         AppendRange(h, 10, 12);                      // block 3 full
       },
       AppendChange, {1, 2, 3, 4, 9, 10, 11, 12}, {1, 2, 3, 4, 9, 10, 11, 12, 100}},
      {"rewrite",
       [](TPdxHandle* h) { AppendRange(h, 1, 6); },
       [](TPdxHandle* h) {
         DsResult res = PdxSetToRecNo(h, 5);
         if (res != RES_OK) return res;
         std::string rec = pdxtest::RegistryRecord(h, 100);
         return PdxModifyRecord(h, rec.data());
       },
       Range(1, 6), {1, 2, 3, 4, 100, 6}},
      {"delete inside a block", [](TPdxHandle* h) { AppendRange(h, 1, 8); },
       [](TPdxHandle* h) { return DeleteChange(h, 2); }, Range(1, 8), {1, 3, 4, 5, 6, 7, 8}},
      {"delete freeing a middle block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         for (int i = 0; i < 3; ++i) DeleteAt(h, 5);  // block 2 keeps p8
       },
       [](TPdxHandle* h) { return DeleteChange(h, 5); }, {1, 2, 3, 4, 8, 9}, {1, 2, 3, 4, 9}},
      {"delete freeing the last block", [](TPdxHandle* h) { AppendRange(h, 1, 9); },
       [](TPdxHandle* h) { return DeleteChange(h, 9); }, Range(1, 9), Range(1, 8)},
      {"emptying", [](TPdxHandle* h) { AppendRange(h, 1, 9); }, PdxEmptyTable, Range(1, 9), {}},
  };
  return scenarios;
}

class FaultTest : public dstest::TempDirTest {
 protected:
  std::vector<int> Paths(TPdxHandle* h) {
    std::vector<int> out;
    for (const auto& rec : pdxtest::ReadAll(h))
      out.push_back(std::stoi(pdxtest::PathOf(h, rec).substr(1)));
    return out;
  }

  // The count, and the records backwards and by number, agree with the
  // records forwards.
  void ExpectWhole(TPdxHandle* h, const std::vector<int>& forward) {
    int32_t count = -1;
    PdxGetRecordCount(h, count);
    EXPECT_EQ(count, static_cast<int32_t>(forward.size()));
    std::vector<int> backward;
    for (const auto& rec : pdxtest::ReadAllBackwards(h))
      backward.push_back(std::stoi(pdxtest::PathOf(h, rec).substr(1)));
    EXPECT_EQ(backward, forward);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    for (size_t i = forward.size(); i >= 1; --i) {
      ASSERT_EQ(PdxSetToRecNo(h, static_cast<int32_t>(i)), RES_OK);
      ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
      EXPECT_EQ(pdxtest::PathOf(h, rec), "p" + std::to_string(forward[i - 1]));
    }
  }

  // Runs the change with the n-th call of the kind failing, for every n
  // until the change runs without reaching a failure.
  void RunAll(const Scenario& s, FaultEnv::Op op) {
    const std::string pristine = Path("pristine.db");
    ASSERT_EQ(pdxtest::CreateRegistryTable(pristine, 7, 2048), RES_OK);
    {
      auto h = pdxtest::OpenTable(pristine);
      s.prepare(h.get());
      EXPECT_EQ(Paths(h.get()), s.before);
    }
    const std::string bytes = dstest::ReadFileBytes(pristine);
    const std::string work = Path("work.db");
    for (int n = 1; n < 500; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      dstest::WriteFileBytes(work, bytes);
      FaultEnv env;
      DsResult res;
      {
        auto h = pdxtest::OpenTable(work, &env);
        ASSERT_NE(h, nullptr);
        env.FailAt(op, n);
        res = s.change(h.get());
      }
      auto h = pdxtest::OpenTable(work);
      ASSERT_NE(h, nullptr);
      std::vector<int> now = Paths(h.get());
      if (!env.Failed()) {
        EXPECT_EQ(res, RES_OK);
        EXPECT_EQ(now, s.after);
        EXPECT_GT(n, 1);
        return;
      }
      // A change that reports a failure changed nothing.
      if (res == RES_OK) {
        EXPECT_EQ(now, s.after);  // only a write whose failure does not matter
      } else {
        EXPECT_EQ(now, s.before);
        EXPECT_TRUE(res == RES_CANNOTWRITEFILE || res == RES_CANNOTSEEKFILE ||
                    res == RES_CANNOTREADFILE)
            << DsResultMessage(res);
      }
      ExpectWhole(h.get(), now);
      // The table takes further records, which read back after the others.
      Append(h.get(), 999);
      EXPECT_EQ(Paths(h.get()), Plus(now, {999}));
      ExpectWhole(h.get(), Plus(now, {999}));
    }
    FAIL() << "the change never ran through";
  }
};

// A batch under the update lock: records 100 to 107 appended to p1..p6,
// two of them into block 2, which the header in the file counts, the others
// into blocks 3 and 4, which it does not count until the batch ends.
constexpr int kBatchFirst = 100, kBatchLast = 107;

std::string MakeBatchTable(const std::string& path) {
  EXPECT_EQ(pdxtest::CreateRegistryTable(path, 7, 2048), RES_OK);
  auto h = pdxtest::OpenTable(path);
  AppendRange(h.get(), 1, 6);
  h.reset();
  return dstest::ReadFileBytes(path);
}

class BatchFaultTest : public FaultTest {
 protected:
  // With the n-th call of the kind failing, for every n: when PdxEndUpdate
  // reports success, each append that reported success is in the table once
  // the handle is closed, in order, and no other; when it fails, the batch
  // is rolled back as a whole and the table is the one before it. Either
  // way the table takes further records.
  void RunBatch(FaultEnv::Op op) {
    const std::string bytes = MakeBatchTable(Path("pristine.db"));
    const std::string work = Path("work.db");
    for (int n = 1; n < 500; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      dstest::WriteFileBytes(work, bytes);
      FaultEnv env;
      std::vector<int> expected = Range(1, 6);
      {
        auto h = pdxtest::OpenTable(work, &env);
        ASSERT_NE(h, nullptr);
        env.FailAt(op, n);
        ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
        for (int i = kBatchFirst; i <= kBatchLast; ++i) {
          std::string rec = pdxtest::RegistryRecord(h.get(), i);
          DsResult res = PdxAppendRecord(h.get(), rec.data());
          if (res == RES_OK) {
            expected.push_back(i);
          } else {
            EXPECT_TRUE(res == RES_CANNOTWRITEFILE || res == RES_CANNOTSEEKFILE ||
                        res == RES_CANNOTREADFILE)
                << DsResultMessage(res);
          }
        }
        DsResult end = PdxEndUpdate(h.get());
        if (!env.Failed()) {
          EXPECT_EQ(end, RES_OK);
        }
        if (end != RES_OK) {
          expected = Range(1, 6);
          EXPECT_EQ(Paths(h.get()), expected) << "the handle reads the table rolled back";
        }
      }
      EXPECT_FALSE(dstest::FileExists(work + "-journal"));
      auto h = pdxtest::OpenTable(work);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Paths(h.get()), expected);
      Append(h.get(), 999);
      EXPECT_EQ(Paths(h.get()), Plus(expected, {999}));
      if (!env.Failed()) {
        EXPECT_EQ(expected, Plus(Range(1, 6), {100, 101, 102, 103, 104, 105, 106, 107}));
        EXPECT_GT(n, 1);
        return;
      }
    }
    FAIL() << "the batch never ran through";
  }
};

TEST_F(BatchFaultTest, FailedWritesUnderTheUpdateLock) { RunBatch(FaultEnv::Op::kWrite); }

TEST_F(BatchFaultTest, FailedSeeksUnderTheUpdateLock) { RunBatch(FaultEnv::Op::kSeek); }

// Reads that fail inside the batch: the append that meets one is reported
// and leaves nothing behind, and the batch goes on.
TEST_F(BatchFaultTest, FailedReadsUnderTheUpdateLock) { RunBatch(FaultEnv::Op::kRead); }

TEST_F(FaultTest, FailedWrites) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    RunAll(s, FaultEnv::Op::kWrite);
  }
}

TEST_F(FaultTest, FailedSeeks) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    RunAll(s, FaultEnv::Op::kSeek);
  }
}

}  // namespace
