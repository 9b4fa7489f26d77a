// Keyed tables: records kept in key order and the primary index kept exact
// by every write, checked on copies of the corpus's keyed tables by a
// checker written from the file format (pdx_keyed_check.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace {

using namespace ds;
using pdxtest::CheckKeyedTable;

// The corpus's keyed tables: the data file and its companions.
struct KeyedCorpusTable {
  // Paths relative to the corpus folder. Copy puts the files into the test's folder under their
  // bare names, so the names within one row must differ.
  const char* db;
  const char* px;
  const char* mb;  // null: none
};
// The order matters: Employee() takes the first row, and the auto-increment test takes the rows
// from the second on, where it writes a 32-bit number into field 1. A new row belongs at the end,
// and its key must suit that test.
const KeyedCorpusTable kKeyedCorpus[] = {
    {"mtdemo/EMPLOYEE.DB", "mtdemo/EMPLOYEE.PX", nullptr},
    {"fields/long.db", "fields/long.px", nullptr},
    {"fields/memo.db", "fields/memo.px", "fields/memo.mb"},
    {"fields/fmemo.db", "fields/fmemo.px", "fields/fmemo.mb"},
    {"fields/graphic240.db", "fields/graphic240.px", "fields/graphic240.mb"},
    {"fields/ole.db", "fields/ole.px", "fields/ole.mb"},
};

// For "mtdemo/EMPLOYEE.DB" the result is "EMPLOYEE.DB". Without a slash find_last_of gives npos,
// and npos + 1 wraps to 0, so the whole string comes back.
std::string Leaf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Path is made public here because the lambdas that spoil a table in one of the tests reach the
// folder through a fixture pointer, from outside the class. The tests work on copies, so the
// corpus files themselves are only read.
class PdxKeyedTest : public dstest::TempDirTest {
 public:
  using dstest::TempDirTest::Path;

  // Copies a corpus table into the test's folder; the data file's path.
  std::string Copy(const KeyedCorpusTable& t) {
    // A null memo file is skipped. Files already there are written again from the corpus, which is
    // how a test that calls this in a loop gets its table back to the starting state.
    for (const char* f : {t.db, t.px, t.mb})
      if (f != nullptr)
        dstest::WriteFileBytes(Path(Leaf(f)), dstest::ReadFileBytes(dstest::CorpusPath(f)));
    return Path(Leaf(t.db));
  }
  std::string Employee() { return Copy(kKeyedCorpus[0]); }
  std::string EmployeePx() { return Path("EMPLOYEE.PX"); }

  // Returns an empty string when the checker finds nothing wrong, else its complaint, so comparing
  // with "" puts the reason into the test's output. It reads the files and not a handle: a batch
  // has to be ended before its records are looked for here.
  std::string Check(const std::string& db, const std::string& px) {
    return CheckKeyedTable(db, px);
  }
};

// An EMPLOYEE record: Store # (alpha 2), Employee # (short), name.
std::string EmployeeRecord(TPdxHandle* h, const std::string& store, int16_t number,
                           const std::string& name) {
  // A string serves as the raw record buffer, zero bytes included, so its size is the record size
  // and not a text length. The fields beyond the third keep what PdxInitRecord gave them.
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  PdxInitRecord(h, rec.data());
  PdxPutField(h, 1, rec.data(), store.c_str());
  PdxPutField(h, 2, rec.data(), &number);
  PdxPutField(h, 3, rec.data(), name.c_str());
  return rec;
}

using EmpKey = std::pair<std::string, int>;

// Pairs compare by store and then by number, the same order as the two key fields. That lets a
// std::set of these pairs stand as the model of the table's order.
EmpKey KeyOf(TPdxHandle* h, const std::string& rec) {
  return {pdxtest::TextValue(h, 1, rec), pdxtest::FieldValue<int16_t>(h, 2, rec)};
}

// One walk through the whole table. The order found is kept, so the caller can see a misplaced
// record.
std::vector<EmpKey> Keys(TPdxHandle* h) {
  std::vector<EmpKey> keys;
  for (const std::string& rec : pdxtest::ReadAll(h)) keys.push_back(KeyOf(h, rec));
  return keys;
}

// The table's keys read forwards, backwards and by number all equal
// `expected`.
void ExpectKeys(TPdxHandle* h, const std::set<EmpKey>& expected) {
  // A set iterates in ascending order, so the vector is the exact sequence the table must show.
  const std::vector<EmpKey> want(expected.begin(), expected.end());
  int32_t count = 0;
  PdxGetRecordCount(h, count);
  // A failed ASSERT leaves this helper only; the calling test goes on. The sizes must agree before
  // the vector is indexed by record number below.
  ASSERT_EQ(count, static_cast<int32_t>(want.size()));
  EXPECT_EQ(Keys(h), want);
  // Compared with `want` without being reversed here: ReadAllBackwards has to return the records
  // in table order, though it walks from the end.
  std::vector<EmpKey> back;
  for (const std::string& rec : pdxtest::ReadAllBackwards(h)) back.push_back(KeyOf(h, rec));
  EXPECT_EQ(back, want);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  // For 21 records the numbers tried are 1, 10 and 21. With a single record count / 2 is 0 and is
  // skipped. Number 1 is tried whatever the count, so the table must hold at least one record.
  for (int32_t n : {int32_t{1}, count / 2, count}) {
    if (n < 1) continue;
    ASSERT_EQ(PdxSetToRecNo(h, n), RES_OK);
    ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
    // Record numbers start at 1 and the vector at 0, hence n - 1.
    EXPECT_EQ(KeyOf(h, rec), want[static_cast<size_t>(n - 1)]) << n;
  }
}

// The starting model for tests that then add and remove keys alongside the table. It holds
// whatever the handle shows at the moment of the call, not just the corpus's records.
std::set<EmpKey> CorpusEmployeeKeys(TPdxHandle* h) {
  std::vector<EmpKey> k = Keys(h);
  return std::set<EmpKey>(k.begin(), k.end());
}

// Two independent judges look at each corpus table: the checker at the files, and the engine's own
// key comparison at the records read. It guards the other tests, which rely on the checker
// accepting good tables.
TEST_F(PdxKeyedTest, CorpusTablesPassTheCheckerAndTheEngineOrder) {
  for (const KeyedCorpusTable& t : kKeyedCorpus) {
    SCOPED_TRACE(t.db);
    EXPECT_EQ(CheckKeyedTable(dstest::CorpusPath(t.db), dstest::CorpusPath(t.px)), "");
    auto h = pdxtest::OpenCorpus(t.db);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->IsKeyed());
    // The engine's comparison finds each record above the one before it.
    const std::vector<std::string> recs = pdxtest::ReadAll(h.get());
    // Starts at the second record, so a table of none or one has nothing to compare. The
    // comparison has to be strictly below zero: two equal keys side by side fail as well.
    for (size_t i = 1; i < recs.size(); ++i)
      EXPECT_LT(h->KeyOrder().Compare(reinterpret_cast<const uint8_t*>(recs[i - 1].data()),
                                      reinterpret_cast<const uint8_t*>(recs[i].data())),
                0)
          << i;
    // The index describes the table, so it may be written.
    EXPECT_NE(h->PrimaryIndex(), nullptr);
  }
}

// A set of keys is kept next to the table and foretells the result of each append. The files are
// checked between batches, the order and the record numbers at the end, and once more after
// reopening.
TEST_F(PdxKeyedTest, AppendsInRandomOrderKeepOrderAndIndexThroughSplitsAndASecondLevel) {
  const std::string db = Employee();
  // Shared, so that the checker can read the files while the table is open
  // (an exclusive open keeps every other reader out on Windows).
  auto h = pdxtest::OpenTable(db, nullptr, RES_OK, /*exclusive=*/false);
  ASSERT_NE(h, nullptr);
  // Without syncs thousands of appends run quickly; nothing here depends on surviving a crash.
  h->SetDurability(dsOff);
  std::set<EmpKey> expected = CorpusEmployeeKeys(h.get());
  std::mt19937 rng(21);
  // 1 KiB blocks of 42 records and index blocks of 101 entries: several
  // thousand records need a second index level.
  int refused = 0;
  // In batches of 500, each one change.
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  for (int i = 0; i < 6000; ++i) {
    // The batch is ended before the check, since the checker sees only the files, and a new one is
    // begun for the append of this same round. The last stop is at i = 5999, so the final batch
    // holds one append and is ended after the loop.
    if (i % 500 == 499) {
      ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
      ASSERT_EQ(Check(db, EmployeePx()), "") << "after " << i;
      ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    }
    // Half of the stores have one letter. About 3000 draws then fall on 26 * 400 = 10400
    // one-letter keys, enough for some to repeat, which the count of refusals at the end demands.
    std::string store(1, static_cast<char>('A' + rng() % 26));
    if (rng() % 2) store += static_cast<char>('a' + rng() % 26);
    // Numbers from -50 to 349, so negative keys are sorted too. The subtraction is unsigned and
    // wraps: a remainder of 10 gives 10 - 50, and the cast to 16 bits turns it into -40.
    const auto number = static_cast<int16_t>(rng() % 400 - 50);
    std::string rec = EmployeeRecord(h.get(), store, number, "n" + std::to_string(i));
    const DsResult res = PdxAppendRecord(h.get(), rec.data());
    // Asked before the key is inserted into the model: the append must be refused exactly when an
    // earlier one, or the corpus, already has the key. A refusal leaves the batch open and usable.
    if (expected.count({store, number}) != 0) {
      ASSERT_EQ(res, RES_KEYVIOL) << store << number;
      ++refused;
      continue;
    }
    ASSERT_EQ(res, RES_OK) << i;
    expected.insert({store, number});
    // The handle stands on the record stored.
    std::string got(rec.size(), '\0');
    ASSERT_EQ(PdxGetRecord(h.get(), got.data(), nullptr), RES_OK);
    // The whole record is compared, not just the key, so a handle left on a neighbour after a
    // block split would show.
    ASSERT_EQ(got, rec);
  }
  ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
  EXPECT_GT(refused, 0);
  ExpectKeys(h.get(), expected);
  // Closed before the last check and the reopening, so that what is judged is what the files hold
  // and nothing kept in memory.
  h.reset();
  EXPECT_EQ(Check(db, EmployeePx()), "");
  const std::string px = dstest::ReadFileBytes(EmployeePx());
  // One index block of 101 entries over data blocks of 42 records covers at most 101 * 42 = 4242
  // records. The appends that got through are more than that, so a single level cannot hold the
  // index.
  EXPECT_EQ(static_cast<uint8_t>(px[0x20]), 2) << "levels";
  auto again = pdxtest::OpenTable(db);
  ExpectKeys(again.get(), expected);
  EXPECT_NE(again->PrimaryIndex(), nullptr);
}

// A refusal must leave no trace in three places: the data file, the index, and the handle's
// position with the record it reads. Both ways to a duplicate are tried, the append and the
// rewrite.
TEST_F(PdxKeyedTest, DuplicateKeyIsRefusedWithFilesAndHandleUnchanged) {
  const std::string db = Employee();
  auto h = pdxtest::OpenTable(db);
  // The handle is put on a record away from the ends, so a position lost or moved by the refused
  // append would be seen.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 5), RES_OK);
  std::string before(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  ASSERT_EQ(PdxGetRecord(h.get(), before.data(), nullptr), RES_OK);
  const std::string db_bytes = dstest::ReadFileBytes(db);
  const std::string px_bytes = dstest::ReadFileBytes(EmployeePx());
  // The key ("B", 1) is already in the corpus table. The name differs, so the refusal can come
  // from the key alone.
  std::string rec = EmployeeRecord(h.get(), "B", 1, "someone else");
  EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_KEYVIOL);
  EXPECT_EQ(DsResultMessage(RES_KEYVIOL), "Key violation");
  EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
  EXPECT_TRUE(dstest::ReadFileBytes(EmployeePx()) == px_bytes) << "index file changed";
  EXPECT_EQ(h->CurrentRec(), 5);
  std::string now(before.size(), '\0');
  ASSERT_EQ(PdxGetRecord(h.get(), now.data(), nullptr), RES_OK);
  EXPECT_EQ(now, before);
  // A rewrite of record 5 to another record's key is refused the same way.
  std::string moved = now;
  // Only the two key fields change, giving ("C", 1), which another record holds. A rewrite to a
  // record's own key is a different matter and is allowed; the next test covers it.
  PdxPutField(h.get(), 1, moved.data(), "C");
  int16_t one = 1;
  PdxPutField(h.get(), 2, moved.data(), &one);
  EXPECT_EQ(PdxModifyRecord(h.get(), moved.data()), RES_KEYVIOL);
  EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
  EXPECT_TRUE(dstest::ReadFileBytes(EmployeePx()) == px_bytes) << "index file changed";
  ASSERT_EQ(PdxGetRecord(h.get(), now.data(), nullptr), RES_OK);
  EXPECT_EQ(now, before);
}

// The model set follows each change. First records are added, then deletes and rewrites alternate
// at random places, and last the table is emptied and used again.
TEST_F(PdxKeyedTest, DeletesAndKeyChangingRewritesKeepOrderAndIndex) {
  const std::string db = Employee();
  auto h = pdxtest::OpenTable(db, nullptr, RES_OK, /*exclusive=*/false);  // read while open
  h->SetDurability(dsOff);
  std::set<EmpKey> expected = CorpusEmployeeKeys(h.get());
  std::mt19937 rng(7);
  for (int i = 0; i < 600; ++i) {
    // Stores from E to X, 20 letters, with numbers from 0 to 999.
    const std::string store(1, static_cast<char>('E' + rng() % 20));
    const auto number = static_cast<int16_t>(rng() % 1000);
    // Duplicates are passed over here; refusals are tested elsewhere.
    if (expected.count({store, number})) continue;
    std::string rec = EmployeeRecord(h.get(), store, number, "x");
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    expected.insert({store, number});
  }
  ASSERT_EQ(Check(db, EmployeePx()), "");
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  for (int i = 0; i < 300; ++i) {
    const auto count = static_cast<int32_t>(expected.size());
    // The remainder lies in 0..count - 1, and adding 1 makes it a record number. The table cannot
    // run empty in this loop, which makes 150 deletes at most.
    const int32_t n = static_cast<int32_t>(rng() % static_cast<uint32_t>(count)) + 1;
    ASSERT_EQ(PdxSetToRecNo(h.get(), n), RES_OK);
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    const EmpKey old = KeyOf(h.get(), rec);
    // Even rounds delete and odd rounds rewrite, so both kinds meet tables the other has just
    // changed.
    if (i % 2 == 0) {
      ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK) << i;
      expected.erase(old);
    } else {
      // A new key: the record moves to its place.
      const std::string store(1, static_cast<char>('A' + rng() % 26));
      const auto number = static_cast<int16_t>(rng() % 1000);
      PdxPutField(h.get(), 1, rec.data(), store.c_str());
      PdxPutField(h.get(), 2, rec.data(), &number);
      const DsResult res = PdxModifyRecord(h.get(), rec.data());
      // The random key may be the record's own old one. That is no violation, so it is left out of
      // the refusals. After a refusal the model stays as it was. The `continue` skips no file
      // check, because those fall on even rounds, which are deletes.
      if (expected.count({store, number}) && EmpKey{store, number} != old) {
        ASSERT_EQ(res, RES_KEYVIOL);
        continue;
      }
      ASSERT_EQ(res, RES_OK) << i;
      // Erase first, then insert. When the new key equals the old one, the other order would
      // insert nothing and then erase the key, and the model would lose a record the table still
      // has.
      expected.erase(old);
      expected.insert({store, number});
      std::string got(rec.size(), '\0');
      // Read without positioning first: after the rewrite the handle must stand on the record at
      // its new place.
      ASSERT_EQ(PdxGetRecord(h.get(), got.data(), nullptr), RES_OK);
      EXPECT_EQ(KeyOf(h.get(), got), (EmpKey{store, number}));
    }
    if (i % 50 == 0) {
      ASSERT_EQ(Check(db, EmployeePx()), "") << "after " << i;
    }
  }
  ExpectKeys(h.get(), expected);
  // Down to nothing: the index has no entries, and the table takes records
  // again.
  while (!expected.empty()) {
    // The first record of the table and the first key of the set are the same one, so both shrink
    // from the front together. Emptying from the front takes the first record of the first block
    // each time.
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
    expected.erase(expected.begin());
  }
  ASSERT_EQ(Check(db, EmployeePx()), "");
  std::string last = EmployeeRecord(h.get(), "Q", 3, "again");
  // An append into a keyed table that has been emptied has no neighbour to be placed by; the index
  // must get its first entry anew.
  ASSERT_EQ(PdxAppendRecord(h.get(), last.data()), RES_OK);
  expected.insert({"Q", 3});
  ExpectKeys(h.get(), expected);
  h.reset();
  EXPECT_EQ(Check(db, EmployeePx()), "");
}

TEST_F(PdxKeyedTest, AutoIncrementKeyedTablesTakeAppendsInOrder) {
  // Starts at 1 to leave out EMPLOYEE, whose key is not a single number.
  for (size_t t = 1; t < std::size(kKeyedCorpus); ++t) {
    SCOPED_TRACE(kKeyedCorpus[t].db);
    const std::string db = Copy(kKeyedCorpus[t]);
    const std::string px = Path(Leaf(kKeyedCorpus[t].px));
    auto h = pdxtest::OpenTable(db);
    h->SetDurability(dsOff);
    ASSERT_NE(h, nullptr);
    // The corpus tables hold different numbers of records, so the counts below are relative to
    // this one.
    const int32_t before = h->RecCount();
    // Given numbers in random order, then counter values.
    std::vector<int32_t> ids;
    // The numbers run 1000, 1003, ... up to 1000 + 699 * 3 = 3097. They must not meet a number
    // already in a corpus table, because each of the 700 appends has to succeed.
    for (int32_t i = 0; i < 700; ++i) ids.push_back(1000 + i * 3);
    // The shuffled order can differ between standard libraries. No expectation rests on it, only
    // on the set of numbers.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
    for (int32_t id : ids) {
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      PdxInitRecord(h.get(), rec.data());
      PdxPutField(h.get(), 1, rec.data(), &id);
      // Appended as given, so the number in the record is stored and the table's counter does not
      // replace it. Otherwise the records would come in ascending order and none would be placed
      // between others.
      ASSERT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK) << id;
    }
    std::string dup(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    PdxInitRecord(h.get(), dup.data());
    // Any element would do, as each number in the list has been stored by now.
    int32_t taken = ids[5];
    PdxPutField(h.get(), 1, dup.data(), &taken);
    EXPECT_EQ(PdxAppendRecordAsGiven(h.get(), dup.data()), RES_KEYVIOL);
    // The refused duplicate must not be counted.
    EXPECT_EQ(h->RecCount(), before + 700);
    h.reset();
    EXPECT_EQ(Check(db, px), "");
  }
}

// The same 200 appends are made twice, cancelled the first time and ended the second. The second
// run also shows that a handle is fit for use after a cancel: keys left over from the first would
// be refused as duplicates.
TEST_F(PdxKeyedTest, BatchOfAppendsIsOneChangeAndCancelPutsBothFilesBack) {
  const std::string db = Employee();
  auto h = pdxtest::OpenTable(db);
  const std::string db_bytes = dstest::ReadFileBytes(db);
  const std::string px_bytes = dstest::ReadFileBytes(EmployeePx());
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  for (int i = 0; i < 200; ++i) {
    // The numbers run from 200 down to 1, so each record goes in before the one appended just
    // before it, and records within blocks have to move.
    std::string rec = EmployeeRecord(h.get(), "Z", static_cast<int16_t>(200 - i), "b");
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  }
  ASSERT_EQ(PdxCancelUpdate(h.get()), RES_OK);
  EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
  EXPECT_TRUE(dstest::ReadFileBytes(EmployeePx()) == px_bytes) << "index file changed";
  // The count in the handle is checked next to the files' bytes: a cancel has to undo what is held
  // in memory as well.
  EXPECT_EQ(h->RecCount(), 21);
  // The same batch ended: all of it, valid.
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  for (int i = 0; i < 200; ++i) {
    std::string rec = EmployeeRecord(h.get(), "Z", static_cast<int16_t>(200 - i), "b");
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  }
  ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
  // The 21 records of the corpus table and the 200 of the batch.
  EXPECT_EQ(h->RecCount(), 221);
  h.reset();
  EXPECT_EQ(Check(db, EmployeePx()), "");
}

TEST_F(PdxKeyedTest, FailedWritesLeaveBothFilesAsTheyWere) {
  // Every write, read and sync of an insert that splits a block, failed in
  // turn: the change is undone, the table and its index as before.
  const std::string db = Employee();
  {
    auto h = pdxtest::OpenTable(db);
    h->SetDurability(dsOff);
    for (int i = 0; i < 60; ++i) {
      // Even numbers from 0 to 118. The gaps between them leave room for the odd number 31, which
      // the append under test puts in the middle.
      std::string rec = EmployeeRecord(h.get(), "M", static_cast<int16_t>(i * 2), "m");
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
  }
  ASSERT_EQ(Check(db, EmployeePx()), "");
  for (auto op : {pdxtest::FaultEnv::Op::kWrite, pdxtest::FaultEnv::Op::kRead,
                  pdxtest::FaultEnv::Op::kSync}) {
    // Has no upper bound of its own: n grows until the append makes fewer than n calls of the
    // kind, the fault is not met, and the loop breaks. A failed append leaves the files unchanged,
    // so the next n starts from the same table without a restore.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(op) << " call " << n);
      const std::string db_bytes = dstest::ReadFileBytes(db);
      const std::string px_bytes = dstest::ReadFileBytes(EmployeePx());
      // Declared before the handle that uses it, so it is destroyed after it.
      pdxtest::FaultEnv env;
      auto h = pdxtest::OpenTable(db, &env);
      ASSERT_NE(h, nullptr);
      // Read before the fault is armed; neither the opening nor this walk may run into it.
      const std::set<EmpKey> keys = CorpusEmployeeKeys(h.get());
      env.FailAt(op, n);
      // Into the full block of M records: a split.
      std::string rec = EmployeeRecord(h.get(), "M", 31, "split");
      const DsResult res = PdxAppendRecord(h.get(), rec.data());
      SCOPED_TRACE(testing::Message() << "result " << static_cast<int>(res));
      if (!env.Failed()) {
        ASSERT_EQ(res, RES_OK);
        // The handle is closed first, so the checker and the restore work on files nobody holds.
        h.reset();
        ASSERT_EQ(Check(db, EmployeePx()), "");
        // Put back for the next kind of fault.
        dstest::WriteFileBytes(db, db_bytes);
        // Both files go back as a pair. With the split left in place the next kind of fault would
        // meet a table that already has ("M", 31), and its append would be refused as a duplicate.
        dstest::WriteFileBytes(EmployeePx(), px_bytes);
        break;
      }
      if (res == RES_OK) {
        // A failure the change could live with (a read it repeated): whole.
        h.reset();
        ASSERT_EQ(Check(db, EmployeePx()), "");
        dstest::WriteFileBytes(db, db_bytes);
        dstest::WriteFileBytes(EmployeePx(), px_bytes);
        continue;
      }
      // Disarmed before the reads below. They go through the same handle, so they show that the
      // state in memory was undone too; the bytes of the files are compared only after closing.
      env.FailAt(op, 0);
      ExpectKeys(h.get(), keys);
      h.reset();
      EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
      EXPECT_TRUE(dstest::ReadFileBytes(EmployeePx()) == px_bytes) << "index file changed";
      ASSERT_FALSE(dstest::FileExists(db + "-journal"));
    }
  }
}

// Each case spoils a fresh copy in one way. Opening and reading must still work, and append,
// delete and rewrite must each be refused with the same result, leaving the data file as it was.
TEST_F(PdxKeyedTest, TablesThatCannotBeKeptValidAreReadButNotWritten) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument because the table of cases is built from lambdas that
    // capture nothing.
    std::function<void(PdxKeyedTest*)> spoil;
    DsResult expect;
  };
  const Case cases[] = {
      {"index missing", [](PdxKeyedTest* t) { std::remove(t->EmployeePx().c_str()); },
       RES_INDEXOUTOFDATE},
      {"index count stale",
       [](PdxKeyedTest* t) {
         std::string px = dstest::ReadFileBytes(t->EmployeePx());
         px[0xAF + 6 + 2 + 2 + 1] = 0x14;  // the entry's count: 20 of 21
         dstest::WriteFileBytes(t->EmployeePx(), px);
       },
       RES_INDEXOUTOFDATE},
      {"secondary index",
       [](PdxKeyedTest* t) { dstest::WriteFileBytes(t->Path("EMPLOYEE.X02"), "x"); },
       RES_SECONDARYINDEXES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back the index that the case before may have removed or altered.
    const std::string db = Employee();
    // The copy does not touch this file, so it is removed by hand, and before spoil runs, since
    // the last case creates it. When it is not there the call fails and the result is ignored.
    std::remove(Path("EMPLOYEE.X02").c_str());
    c.spoil(this);
    const std::string db_bytes = dstest::ReadFileBytes(db);
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RecCount(), 21);
    EXPECT_EQ(pdxtest::ReadAll(h.get()).size(), 21u);
    std::string rec = EmployeeRecord(h.get(), "Q", 1, "q");
    EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), c.expect);
    // Delete and rewrite act on the current record, so the handle needs one. The refused delete
    // leaves record 2 in place for the rewrite after it.
    ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
    EXPECT_EQ(PdxDeleteRecord(h.get()), c.expect);
    EXPECT_EQ(PdxModifyRecord(h.get(), rec.data()), c.expect);
    h.reset();
    EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
  }
}


// Keyed tables the engine creates: every level, block sizes, key types
// (alpha, long, short, date, number, several fields), the international
// sort order; records appended in random order, some deleted, checked.
TEST_F(PdxKeyedTest, CreatedKeyedTablesKeepOrderAndIndex) {
  struct FieldSpec {
    const char* name;
    platform::TFieldType type;
    // 0 for the types whose size follows from the type; only the text fields give a length here.
    uint16_t size;
  };
  struct Case {
    const char* name;
    uint16_t level, block_size;
    CP_TYPE code_page;
    std::vector<FieldSpec> fields;
    // The number of leading fields that form the key, passed to SetIdxCount. The fields after them
    // carry data only.
    int keys;
  };
  const Case cases[] = {
      {"alpha and long, level 7", 7, 2048, ascii_ANSI,
       {{"Name", platform::ftString, 6}, {"Num", platform::ftInteger, 0}, {"Val", platform::ftFloat, 0}}, 2},
      {"date and number, level 4, 1 KiB", 4, 1024, ascii_ANSI,
       {{"Day", platform::ftDate, 0}, {"Amount", platform::ftFloat, 0}, {"Note", platform::ftString, 30}}, 2},
      {"short, level 5, 4 KiB", 5, 4096, ascii_ANSI,
       {{"Id", platform::ftSmallint, 0}, {"Note", platform::ftString, 100}}, 1},
      {"alpha, level 3", 3, 1024, ascii_ANSI, {{"Code", platform::ftString, 8}, {"Qty", platform::ftSmallint, 0}}, 1},
      {"alpha, international order", 7, 1024, Pdox_ANSI_Intl,
       {{"Word", platform::ftString, 8}, {"Qty", platform::ftInteger, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = Path("made.db"), px = Path("made.px");
    // The cases share the same two file names, so the files of the case before have to go first.
    std::remove(db.c_str());
    std::remove(px.c_str());
    {
      IOpenParams params{};
      params.CreateFile = true;
      params.TableLevel = c.level;
      params.BlockSize = c.block_size;
      params.CodePage = c.code_page;
      auto h = TPdxHandle::CreateNew(db, &params);
      ASSERT_EQ(h->Error(), RES_OK);
      for (const FieldSpec& f : c.fields) h->AddField(f.name, f.type, f.size, false);
      // Has to come before CreateTable, which lays out the table and its index from the fields and
      // the key count set so far.
      h->SetIdxCount(static_cast<uint16_t>(c.keys));
      ASSERT_EQ(h->CreateTable(), RES_OK);
    }
    // The table is still empty: its files must be valid before the first record.
    ASSERT_EQ(Check(db, px), "");
    IOpenParams params{};
    params.CodePage = c.code_page;
    std::unique_ptr<TPdxHandle> h;
    // Shared: the checker reads the files while the table is open.
    ASSERT_EQ(PdxOpenTable(db, false, false, &params, h), RES_OK);
    h->SetDurability(dsOff);
    ASSERT_TRUE(h->IsKeyed());
    std::mt19937 rng(11);
    // Compared as bytes, so upper and lower case letters count as different keys, in the
    // international order too: were "a" and "A" one key there, an append would be refused that
    // this set lets through.
    std::set<std::string> keys;  // the key bytes stored
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    const auto key_length = static_cast<size_t>(h->KeyOrder().KeyLength());
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int i = 0; i < 1500; ++i) {
      PdxInitRecord(h.get(), rec.data());
      for (size_t f = 0; f < c.fields.size(); ++f) {
        const int no = static_cast<int>(f) + 1;
        switch (c.fields[f].type) {
          case platform::ftString: {
            std::string text;
            // One to three letters out of a to f in either case, never an empty text. So few
            // letters make repeated keys certain over 1500 records.
            const size_t n = 1 + rng() % 3;
            for (size_t k = 0; k < n; ++k)
              text += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 6);
            PdxPutField(h.get(), no, rec.data(), text.c_str());
            break;
          }
          case platform::ftInteger:
          case platform::ftDate: {
            // Integers run from -100 to 99, on both sides of zero. Dates are the same values moved
            // up by 730000, giving 729900 to 730099.
            const int32_t v = static_cast<int32_t>(rng() % 200) - 100 + (c.fields[f].type == platform::ftDate ? 730000 : 0);
            PdxPutField(h.get(), no, rec.data(), &v);
            break;
          }
          case platform::ftSmallint: {
            // From -1500 to 1499. The cast to int comes before the subtraction, so the result is a
            // true negative number.
            const auto v = static_cast<int16_t>(static_cast<int>(rng() % 3000) - 1500);
            PdxPutField(h.get(), no, rec.data(), &v);
            break;
          }
          case platform::ftFloat: {
            // Minus zero among them: the same key as zero.
            const double v = i % 97 == 0 ? -0.0 : (static_cast<double>(rng() % 40) - 20) / 4;
            PdxPutField(h.get(), no, rec.data(), &v);
            break;
          }
          default:
            break;
        }
      }
      // Normalize changes the bytes in place, so it works on a copy. The append gets the record as
      // it was filled, minus zero included, and has to bring the key into its stored form itself.
      std::string stored = rec;
      h->KeyOrder().Normalize(reinterpret_cast<uint8_t*>(stored.data()));
      // The key fields lead the record, so the key is its first key_length bytes.
      const std::string key = stored.substr(0, key_length);
      const DsResult res = PdxAppendRecord(h.get(), rec.data());
      if (keys.count(key)) {
        ASSERT_EQ(res, RES_KEYVIOL) << i;
      } else {
        ASSERT_EQ(res, RES_OK) << i;
        keys.insert(key);
      }
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    ASSERT_EQ(Check(db, px), "");
    // Every third record deleted.
    for (int32_t n = h->RecCount(); n >= 1; n -= 3) {
      // The numbers go downwards in steps of 3, so a delete renumbers only records already dealt
      // with. Going upwards, each delete would shift the ones still to come.
      ASSERT_EQ(PdxSetToRecNo(h.get(), n), RES_OK);
      ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
      // The bytes come from the table, already in their stored form, so they match the set without
      // being normalized again.
      keys.erase(rec.substr(0, key_length));
      ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
    }
    std::set<std::string> read;
    for (const std::string& r : pdxtest::ReadAll(h.get())) read.insert(r.substr(0, key_length));
    EXPECT_EQ(read, keys);
    // A set hides repeats, so comparing the sets alone would miss a key stored twice; the count
    // would show it.
    EXPECT_EQ(h->RecCount(), static_cast<int32_t>(keys.size()));
    h.reset();
    EXPECT_EQ(Check(db, px), "");
  }
}


// A locate on the leading key fields descends the index: it finds exactly
// the record the scan finds (the first in table order that matches, the
// filter respected), reading a few blocks instead of all.
TEST_F(PdxKeyedTest, LocateByKeyEqualsTheScanAndReadsFewBlocks) {
  // The rows read back from the table serve a plain loop that gives the right answer for each
  // search. PdxLocate must agree with it, on the result and on the record number.
  const std::string db = Path("loc.db");
  {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.BlockSize = 1024;
    auto h = TPdxHandle::CreateNew(db, &params);
    h->AddField("Group", platform::ftInteger, 0, false);
    h->AddField("Item", platform::ftSmallint, 0, false);
    h->AddField("Price", platform::ftFloat, 0, false);
    h->SetIdxCount(2);
    ASSERT_EQ(h->CreateTable(), RES_OK);
  }
  struct Row {
    int32_t group;
    int16_t item;
    double price;
  };
  std::vector<Row> rows;  // in table order once read back
  {
    auto h = pdxtest::OpenTable(db);
    h->SetDurability(dsOff);
    std::mt19937 rng(4);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int i = 0; i < 8000; ++i) {
      PdxInitRecord(h.get(), rec.data());
      // Groups 0 to 598 in steps of 2, so each odd group is surely absent, and a search for one
      // falls between two keys.
      const int32_t group = static_cast<int32_t>(rng() % 300) * 2;  // even groups only
      const auto item = static_cast<int16_t>(rng() % 60);
      const double price = static_cast<double>(rng() % 100);
      PdxPutField(h.get(), 1, rec.data(), &group);
      PdxPutField(h.get(), 2, rec.data(), &item);
      PdxPutField(h.get(), 3, rec.data(), &price);
      const DsResult res = PdxAppendRecord(h.get(), rec.data());
      // Repeated keys are expected among 8000 random picks. They are refused, which is why the
      // rows are read back below instead of being collected here.
      ASSERT_TRUE(res == RES_OK || res == RES_KEYVIOL);
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    for (const std::string& r : pdxtest::ReadAll(h.get()))
      rows.push_back({pdxtest::FieldValue<int32_t>(h.get(), 1, r),
                      pdxtest::FieldValue<int16_t>(h.get(), 2, r),
                      pdxtest::FieldValue<double>(h.get(), 3, r)});
  }
  ASSERT_EQ(Check(db, Path("loc.px")), "");
  // The scan's answer, by definition: the first row in table order.
  auto expected = [&](int32_t group, const int16_t* item, bool filtered) {
    // Returns a record number from 1, or 0 for no match. It counts over all rows, filtered or not,
    // so CurrentRec is expected to number the records of the whole table under a filter as well.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].group == group && (item == nullptr || rows[i].item == *item) &&
          (!filtered || rows[i].price > 50))
        return static_cast<int32_t>(i + 1);
    return 0;
  };
  pdxtest::FaultEnv env;
  auto h = pdxtest::OpenTable(db, &env);
  const int32_t last_group = rows.back().group;
  const int16_t last_item = rows.back().item;
  for (bool filtered : {false, true}) {
    if (filtered) {
      // The same condition as the lambda's price > 50; the two must be changed together.
      ASSERT_EQ(PdxSetFilter(h.get(), "Price > 50", platform::TFilterOptions()), RES_OK);
    }
    // Covers a group below the first (-1), absent ones between others (1, 101, 301, 599), one
    // above the last (600), and present ones, the first and the last among them.
    for (int32_t group : {-1, 0, 1, 2, 101, 300, 301, 598, 599, 600, last_group}) {
      for (int item : {-2, -1, 0, 5, 59, 60, static_cast<int>(last_item)}) {
        const int16_t it = static_cast<int16_t>(item);
        SCOPED_TRACE(testing::Message() << "group " << group << " item " << item << " filtered " << filtered);
        // A known position before each search: a search that finds nothing must leave the handle
        // on record 3.
        ASSERT_EQ(PdxSetToRecNo(h.get(), 3), RES_OK);
        const int32_t want2 = expected(group, &it, filtered);
        // Two field names need an array of two values in the same order.
        platform::Variant values = platform::Variant(std::vector<platform::Variant>{platform::Variant(group), platform::Variant(item)});
        const DsResult r2 = PdxLocate(h.get(), "Group;Item", values, platform::TLocateOptions());
        ASSERT_EQ(r2, want2 != 0 ? RES_OK : RES_RECORDNOTFOUND);
        EXPECT_EQ(h->CurrentRec(), want2 != 0 ? want2 : 3);
      }
      const int32_t want1 = expected(group, nullptr, filtered);
      // Only the first of the two key fields is given. Many records can match, and the answer is
      // the first of the group in table order.
      const DsResult r1 = PdxLocate(h.get(), "Group", platform::Variant(group), platform::TLocateOptions());
      ASSERT_EQ(r1, want1 != 0 ? RES_OK : RES_RECORDNOTFOUND) << group;
      if (want1 != 0) {
        EXPECT_EQ(h->CurrentRec(), want1) << group;
        std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
        ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
        EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 1, rec), group);
      }
    }
  }
  // With the filter still on, the last record could be hidden and the search below would fail for
  // a reason of its own.
  PdxDropFilter(h.get());
  // The last key: a few reads (the index is held after the first locate).
  env.FailAt(pdxtest::FaultEnv::Op::kRead, 0);
  // The last record is the costliest for a scan, which would read each block up to it.
  platform::Variant last = platform::Variant(std::vector<platform::Variant>{platform::Variant(last_group), platform::Variant(static_cast<int>(last_item))});
  ASSERT_EQ(PdxLocate(h.get(), "Group;Item", last, platform::TLocateOptions()), RES_OK);
  EXPECT_EQ(h->CurrentRec(), static_cast<int32_t>(rows.size()));
  // At most 4 reads against the more than 100 blocks asserted next. Without that second assertion
  // a small table could pass by being scanned.
  EXPECT_LE(env.reads, 4);
  EXPECT_GT(h->PdxHeader()->TableHeader().NumBlocksUsed, 100);
}


// Under the update lock a key-changing rewrite whose read fails half way
// (after the record left its place) is undone in memory too: the batch goes
// on, and what it ends with is valid and holds the record as it was.
TEST_F(PdxKeyedTest, FailedRewriteInsideABatchIsUndoneAndTheBatchGoesOn) {
  const std::string db = Employee();
  // Each round fails a later read of the rewrite, and the loop ends with the first round in which
  // none fails. By then each read the rewrite makes has been failed once.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Both files are put back together, as the round before ended its batch and changed them.
    dstest::WriteFileBytes(db, dstest::ReadFileBytes(dstest::CorpusPath("mtdemo/EMPLOYEE.DB")));
    dstest::WriteFileBytes(EmployeePx(), dstest::ReadFileBytes(dstest::CorpusPath("mtdemo/EMPLOYEE.PX")));
    pdxtest::FaultEnv env;
    auto h = pdxtest::OpenTable(db, &env);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int i = 0; i < 60; ++i) {
      std::string rec = EmployeeRecord(h.get(), "K", static_cast<int16_t>(i), "k");
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
    // Taken within the batch, so it includes the 60 appends not yet ended.
    std::set<EmpKey> keys = CorpusEmployeeKeys(h.get());
    ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);  // ("A", 2)
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    std::string moved = rec;
    PdxPutField(h.get(), 1, moved.data(), "K");
    const int16_t number = 1000;  // after ("K", 59): a new last block
    PdxPutField(h.get(), 2, moved.data(), &number);
    // Armed after the batch is filled and the record read, so the fault can only hit the rewrite.
    env.FailAt(pdxtest::FaultEnv::Op::kRead, n);
    const DsResult res = PdxModifyRecord(h.get(), moved.data());
    // Noted before the fault is disarmed, so the end of the loop does not depend on what disarming
    // does to the flag.
    const bool failed = env.Failed();
    env.FailAt(pdxtest::FaultEnv::Op::kRead, 0);
    // Judged by the result and not by the fault: a rewrite can get over a failed read and succeed,
    // and then the new key counts.
    if (res == RES_OK) {
      keys.erase({"A", 2});
      keys.insert({"K", 1000});
    }
    // One more append in the same batch, then the batch ends.
    std::string more = EmployeeRecord(h.get(), "Z", 1, "z");
    // Shows that the failed rewrite did not end or poison the batch. A state in memory left half
    // undone would be carried into this append and into the files.
    ASSERT_EQ(PdxAppendRecord(h.get(), more.data()), RES_OK);
    keys.insert({"Z", 1});
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    ExpectKeys(h.get(), keys);
    h.reset();
    ASSERT_EQ(Check(db, EmployeePx()), "");
    if (!failed) break;
  }
}

}  // namespace

// A date key is located through the index too: the same record as the scan
// for dates present and absent, and for date-times (their day), with few
// reads; the record with a blank date is never found.
TEST_F(PdxKeyedTest, LocateByDateKeyEqualsTheScan) {
  const std::string db = Path("dates.db");
  {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.BlockSize = 1024;
    auto h = TPdxHandle::CreateNew(db, &params);
    h->AddField("Day", platform::ftDate, 0, false);
    h->AddField("N", platform::ftInteger, 0, false);
    h->SetIdxCount(1);
    ASSERT_EQ(h->CreateTable(), RES_OK);
  }
  std::vector<int32_t> days;  // in table order once read back
  {
    auto h = pdxtest::OpenTable(db);
    h->SetDurability(dsOff);
    std::mt19937 rng(9);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int32_t i = 0; i < 4000; ++i) {
      PdxInitRecord(h.get(), rec.data());
      // Even days around the year 2000, and one record with a blank date.
      const int32_t day = i == 0 ? 0 : 730000 + static_cast<int32_t>(rng() % 6000) * 2;
      // For the blank record the field is left as PdxInitRecord made it; writing a 0 would not be
      // the same test.
      if (day != 0) PdxPutField(h.get(), 1, rec.data(), &day);
      PdxPutField(h.get(), 2, rec.data(), &i);
      const DsResult res = PdxAppendRecord(h.get(), rec.data());
      // A day drawn a second time is refused, as the date alone is the key.
      ASSERT_TRUE(res == RES_OK || res == RES_KEYVIOL);
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    for (const std::string& r : pdxtest::ReadAll(h.get()))
      days.push_back(pdxtest::FieldValue<int32_t>(h.get(), 1, r));
  }
  ASSERT_EQ(Check(db, Path("dates.px")), "");
  pdxtest::FaultEnv env;
  auto h = pdxtest::OpenTable(db, &env);
  auto scan = [&](double value) {
    // The blank record is passed over in either form a blank may be read as, 0 or the smallest
    // integer. Stored days are moved by kDateDelta to the scale of date-times, and the time of day
    // is cut off the value: middle + 0.75 finds the record of `middle`.
    for (size_t i = 0; i < days.size(); ++i)
      if (days[i] != 0 && days[i] != std::numeric_limits<int32_t>::min() &&
          static_cast<double>(days[i]) - kDateDelta == std::trunc(value))
        return static_cast<int32_t>(i + 1);
    return 0;
  };
  const double last = days.back() - kDateDelta;
  const double middle = days[days.size() / 2] - kDateDelta;
  // Since only even days are stored, middle + 1, last + 1 and 730001 fall on absent days; 729998
  // lies below the first day and last + 2 above the last. last + 0.5 is still the last day.
  for (double value : {days[1] - kDateDelta + 0.0, middle, middle + 0.75, middle + 1, last,
                       last + 0.5, last + 1, last + 2, 730001.0 - kDateDelta,
                       729998.0 - kDateDelta}) {
    SCOPED_TRACE(value);
    // Position 3 tells a failed search, which must not move the handle, from one that found its
    // record.
    ASSERT_EQ(PdxSetToRecNo(h.get(), 3), RES_OK);
    const int32_t want = scan(value);
    const DsResult r = PdxLocate(h.get(), "Day", platform::Variant::FromDateTime(value),
                                 platform::TLocateOptions());
    ASSERT_EQ(r, want != 0 ? RES_OK : RES_RECORDNOTFOUND);
    EXPECT_EQ(h->CurrentRec(), want != 0 ? want : 3);
  }
  env.FailAt(pdxtest::FaultEnv::Op::kRead, 0);
  ASSERT_EQ(PdxLocate(h.get(), "Day", platform::Variant::FromDateTime(last),
                      platform::TLocateOptions()),
            RES_OK);
  EXPECT_EQ(h->CurrentRec(), static_cast<int32_t>(days.size()));
  // Few reads prove something only on a table of many blocks, which the next line makes sure of.
  EXPECT_LE(env.reads, 4);
  EXPECT_GT(h->PdxHeader()->TableHeader().NumBlocksUsed, 30);
}
