// Faults while memo values are written: for every n, the n-th write (or
// seek) fails in a change that stores, replaces or frees memo values (an
// append, a rewrite, a deletion, an emptying), alone and inside a batch under
// the update lock. A change that reports a failure leaves both files as
// they were: the records and every value read as before it, forwards,
// backwards and by number, in the handle and after reopening; one that
// reports success left them as after it. Either way the table then takes a
// record with new values, and the values already there stay readable.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_memo_util.h"
#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::FaultEnv;
using pdxtest::MemoBytes;
using pdxtest::MemoFields;
using pdxtest::MemoRecord;
using pdxtest::ReadBlob;

// A row: the Id and the value of every memo field.
struct Row {
  double id = 0;
  std::vector<std::string> values;
  bool operator==(const Row&) const = default;
};

Row MakeRow(int id, size_t small, size_t large) {
  Row r;
  r.id = id;
  const size_t nf = MemoFields().size();
  for (size_t k = 0; k < nf; ++k) {
    const size_t n = k % 2 == 0 ? small : large;
    r.values.push_back(MemoBytes(n, static_cast<uint32_t>(id * 13 + static_cast<int>(k)),
                                 MemoFields()[k].type == platform::ftGraphic));
  }
  return r;
}

void PrintTo(const Row& r, std::ostream* os) {
  *os << "id " << r.id << " values";
  for (const auto& v : r.values)
    *os << ' ' << v.size() << ':' << std::hash<std::string>()(v) % 10000;
}

Row RowOf(TPdxHandle* h, const std::string& rec) {
  Row r;
  bool blank = true;
  PdxGetField(h, 1, rec.data(), &r.id, blank);
  for (size_t k = 0; k < MemoFields().size(); ++k)
    r.values.push_back(ReadBlob(h, static_cast<int>(k) + 2, rec));
  return r;
}

std::vector<Row> Rows(TPdxHandle* h) {
  std::vector<Row> rows;
  for (const auto& rec : pdxtest::ReadAll(h)) rows.push_back(RowOf(h, rec));
  return rows;
}

DsResult AppendRow(TPdxHandle* h, const Row& r) {
  std::string rec = MemoRecord(h, r.id, r.values);
  DsResult res = PdxAppendRecord(h, rec.data());
  // The values held for a buffer that failed to store go with it.
  PdxDropBlobs(h, rec.data());
  return res;
}

DsResult ReplaceRow(TPdxHandle* h, int recno, const Row& r) {
  DsResult res = PdxSetToRecNo(h, recno);
  if (res != RES_OK) return res;
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  res = PdxGetRecord(h, rec.data(), nullptr);
  if (res != RES_OK) return res;
  PdxPutField(h, 1, rec.data(), &r.id);
  for (size_t k = 0; k < r.values.size(); ++k) {
    res = PdxTruncateBlob(h, rec.data(), static_cast<int>(k) + 2, 0);
    if (res == RES_OK && !r.values[k].empty())
      res = PdxPutBlob(h, rec.data(), static_cast<int>(k) + 2, 0,
                       static_cast<int32_t>(r.values[k].size()), r.values[k].data());
    if (res != RES_OK) break;
  }
  if (res == RES_OK) res = PdxModifyRecord(h, rec.data());
  PdxDropBlobs(h, rec.data());
  return res;
}

struct Scenario {
  const char* name;
  std::function<DsResult(TPdxHandle*)> change;
  std::vector<Row> after;
};

// The table before every change: three rows, small and large values mixed.
std::vector<Row> Before() {
  return {MakeRow(1, 100, 3000), MakeRow(2, 0, 25), MakeRow(3, 2048, 2049)};
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = [] {
    const std::vector<Row> b = Before();
    const Row added = MakeRow(4, 500, 9000);
    const Row shorter = MakeRow(5, 12, 40);
    const Row longer = MakeRow(6, 5000, 2000);
    std::vector<Scenario> s;
    s.push_back({"append", [added](TPdxHandle* h) { return AppendRow(h, added); },
                 {b[0], b[1], b[2], added}});
    s.push_back({"rewrite, shorter values",
                 [shorter](TPdxHandle* h) { return ReplaceRow(h, 1, shorter); },
                 {shorter, b[1], b[2]}});
    s.push_back({"rewrite, longer values",
                 [longer](TPdxHandle* h) { return ReplaceRow(h, 3, longer); },
                 {b[0], b[1], longer}});
    s.push_back({"rewrite, values cleared",
                 [](TPdxHandle* h) { return ReplaceRow(h, 1, Row{1, std::vector<std::string>(5)}); },
                 {Row{1, std::vector<std::string>(5)}, b[1], b[2]}});
    s.push_back({"delete", [](TPdxHandle* h) {
                   DsResult res = PdxSetToRecNo(h, 1);
                   return res != RES_OK ? res : PdxDeleteRecord(h);
                 },
                 {b[1], b[2]}});
    s.push_back({"emptying", PdxEmptyTable, {}});
    return s;
  }();
  return scenarios;
}

class MemoFaultTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    dstest::TempDirTest::SetUp();
    ASSERT_EQ(pdxtest::CreateMemoTable(Path("pristine.db"), 7, 2048), RES_OK);
    auto h = pdxtest::OpenTable(Path("pristine.db"));
    for (const Row& r : Before()) ASSERT_EQ(AppendRow(h.get(), r), RES_OK);
    h.reset();
    db_ = dstest::ReadFileBytes(Path("pristine.db"));
    mb_ = dstest::ReadFileBytes(Path("pristine.mb"));
  }

  // The rows forwards, backwards and by number agree with `rows`.
  void ExpectRows(TPdxHandle* h, const std::vector<Row>& rows) {
    EXPECT_EQ(Rows(h), rows);
    std::vector<Row> backward;
    for (const auto& rec : pdxtest::ReadAllBackwards(h)) backward.push_back(RowOf(h, rec));
    EXPECT_EQ(backward, rows);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    for (size_t i = rows.size(); i >= 1; --i) {
      ASSERT_EQ(PdxSetToRecNo(h, static_cast<int32_t>(i)), RES_OK);
      ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
      EXPECT_EQ(RowOf(h, rec), rows[i - 1]);
    }
  }

  void Run(const Scenario& s, FaultEnv::Op op, bool batch) {
    const std::vector<Row> before = Before();
    for (int n = 1; n < 2000; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      dstest::WriteFileBytes(Path("w.db"), db_);
      dstest::WriteFileBytes(Path("w.mb"), mb_);
      FaultEnv env;
      DsResult res;
      bool failed = false;
      std::vector<Row> expected;
      {
        auto h = pdxtest::OpenTable(Path("w.db"), &env);
        ASSERT_NE(h, nullptr);
        env.FailAt(op, n);
        if (batch) {
          ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
        }
        res = s.change(h.get());
        expected = res == RES_OK ? s.after : before;
        if (batch) {
          // The handle reads the table the change left, in the batch.
          if (res != RES_OK) {
            failed = env.Failed();
            env.FailAt(op, 0);
            EXPECT_EQ(Rows(h.get()), before);
          }
          DsResult end = PdxEndUpdate(h.get());
          if (end != RES_OK) expected = before;
          failed = failed || env.Failed();
          env.FailAt(op, 0);
        } else {
          failed = env.Failed();
          env.FailAt(op, 0);
          // Whether or not it failed, the handle reads what the file holds.
          ExpectRows(h.get(), expected);
        }
      }
      EXPECT_FALSE(dstest::FileExists(Path("w.db-journal")));
      auto h = pdxtest::OpenTable(Path("w.db"));
      ASSERT_NE(h, nullptr);
      ExpectRows(h.get(), expected);
      const std::string mb = dstest::ReadFileBytes(Path("w.mb"));
      EXPECT_EQ(mb.size() % 4096, 0u);
      // The table takes a row with new values, and all read back.
      const Row extra = MakeRow(99, 700, 4000);
      ASSERT_EQ(AppendRow(h.get(), extra), RES_OK);
      std::vector<Row> more = expected;
      more.push_back(extra);
      ExpectRows(h.get(), more);
      if (!failed) {
        EXPECT_EQ(res, RES_OK);
        EXPECT_EQ(expected, s.after);
        EXPECT_GT(n, 1);
        return;
      }
      if (res != RES_OK) {
        EXPECT_TRUE(res == RES_CANNOTWRITEFILE || res == RES_CANNOTSEEKFILE ||
                    res == RES_CANNOTREADFILE)
            << DsResultMessage(res);
      }
    }
    FAIL() << "the change never ran through";
  }

  std::string db_, mb_;
};

TEST_F(MemoFaultTest, FailedWrites) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    Run(s, FaultEnv::Op::kWrite, false);
  }
}

TEST_F(MemoFaultTest, FailedSeeks) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    Run(s, FaultEnv::Op::kSeek, false);
  }
}

TEST_F(MemoFaultTest, FailedWritesInABatch) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    Run(s, FaultEnv::Op::kWrite, true);
  }
}

}  // namespace
