// Keyed tables the engine changed, read by pxlib: with and without the
// primary index (with it, pxlib finds each record's block through the
// index's level-1 counts), exactly the records the engine reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using namespace ds;

// Works on tables in a temporary directory. Each test closes its engine handle before the index
// check and the pxlib reads, then compares whole rows as text, order included.
class KeyedPxlibTest : public dstest::TempDirTest {
 protected:
  // The table and its index get the same base name, which is how PxlibRows and the tests find the
  // pair.
  void CopyCorpus(const std::string& db, const std::string& px, const std::string& to) {
    dstest::WriteFileBytes(Path(to + ".db"), dstest::ReadFileBytes(dstest::CorpusPath(db)));
    dstest::WriteFileBytes(Path(to + ".px"), dstest::ReadFileBytes(dstest::CorpusPath(px)));
  }
  // The records as pxlib reads them, each field as text, with and without
  // the index; both must agree.
  std::vector<std::string> PxlibRows(const std::string& name) {
    std::vector<pxpeer::Field> fields;
    std::vector<pxpeer::Record> plain, indexed;
    std::string error;
    // A function that returns a value can't use ASSERT, so a failed read is recorded and the
    // comparison still runs.
    EXPECT_TRUE(pxpeer::ReadTable(Path(name + ".db"), &fields, &plain, &error)) << error;
    EXPECT_TRUE(pxpeer::ReadTableWithIndex(Path(name + ".db"), Path(name + ".px"), &fields,
                                           &indexed, &error))
        << error;
    std::vector<std::string> rows = Rows(plain), with_index = Rows(indexed);
    EXPECT_EQ(rows, with_index);
    return rows;
  }
  // Each field becomes text followed by a tab, the last one too, and expected rows must be built
  // the same way. A nonempty string wins over the integer, and dval is not looked at, so this
  // suits only text and integer fields; an empty string not marked null would come out as "0".
  static std::vector<std::string> Rows(const std::vector<pxpeer::Record>& records) {
    std::vector<std::string> rows;
    for (const pxpeer::Record& r : records) {
      std::string row;
      for (const pxpeer::Value& v : r)
        row += (v.null ? std::string("\\N") : v.str.empty() ? std::to_string(v.lval) : v.str) + "\t";
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(KeyedPxlibTest, EmployeeAfterAppendsDeletesAndKeyChanges) {
  CopyCorpus("mtdemo/EMPLOYEE.DB", "mtdemo/EMPLOYEE.PX", "emp");
  std::set<std::pair<std::string, int>> keys;
  {
    // The handle lives only in this block, so the table is closed before other readers open the
    // files.
    auto h = pdxtest::OpenTable(Path("emp.db"));
    ASSERT_NE(h, nullptr);
    h->SetDurability(dsOff);
    // A fixed seed repeats the same sequence of edits on each run.
    std::mt19937 rng(5);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int i = 0; i < 3000; ++i) {
      PdxInitRecord(h.get(), rec.data());
      const std::string store(1, static_cast<char>('A' + rng() % 26));
      const auto number = static_cast<int16_t>(rng() % 500);
      PdxPutField(h.get(), 1, rec.data(), store.c_str());
      PdxPutField(h.get(), 2, rec.data(), &number);
      PdxPutField(h.get(), 3, rec.data(), ("name " + std::to_string(i)).c_str());
      const DsResult res = PdxAppendRecord(h.get(), rec.data());
      // There are 26 * 500 = 13000 store and number pairs, so 3000 random draws repeat some; a
      // refused duplicate is expected and any other error fails.
      ASSERT_TRUE(res == RES_OK || res == RES_KEYVIOL);
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    for (int i = 0; i < 400; ++i) {
      // The count is read anew each round because deletions shrink it; the remainder plus 1 stays
      // within record numbers 1 to RecCount.
      ASSERT_EQ(PdxSetToRecNo(h.get(), 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(h->RecCount()))), RES_OK);
      // Odd rounds delete and even rounds change a key, 200 of each.
      if (i % 2) {
        ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
        continue;
      }
      ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
      // Numbers 1000 to 1398 lie outside the appended range of 0 to 499, and each is used once, so
      // the changed keys can't collide with the appended ones or with each other.
      const auto number = static_cast<int16_t>(1000 + i);
      PdxPutField(h.get(), 2, rec.data(), &number);
      ASSERT_EQ(PdxModifyRecord(h.get(), rec.data()), RES_OK);
    }
  }
  EXPECT_EQ(pdxtest::CheckKeyedTable(Path("emp.db"), Path("emp.px")), "");
  // The engine's rows, in the same text form.
  std::vector<std::string> engine_rows;
  auto h = pdxtest::OpenTable(Path("emp.db"));
  for (const std::string& rec : pdxtest::ReadAll(h.get()))
    engine_rows.push_back(pdxtest::TextValue(h.get(), 1, rec) + "\t" +
                          std::to_string(pdxtest::FieldValue<int16_t>(h.get(), 2, rec)) + "\t" +
                          pdxtest::TextValue(h.get(), 3, rec) + "\t");
  h.reset();
  // Guards against a comparison that passes because few records survived: most of the 3000 draws
  // are distinct and only 200 records are deleted.
  EXPECT_GT(engine_rows.size(), 2000u);
  EXPECT_EQ(PxlibRows("emp"), engine_rows);
}

TEST_F(KeyedPxlibTest, LongTableAfterGivenNumbersInRandomOrder) {
  CopyCorpus("fields/long.db", "fields/long.px", "long");
  std::vector<int32_t> ids;
  // The new ids start above 1, 2 and 3, the ids of the rows already in the table, so every append
  // must succeed.
  for (int32_t i = 10; i < 2010; ++i) ids.push_back(i);
  // Shuffled ids make inserts land between existing records instead of only at the end.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(9));
  {
    auto h = pdxtest::OpenTable(Path("long.db"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    for (int32_t id : ids) {
      PdxInitRecord(h.get(), rec.data());
      PdxPutField(h.get(), 1, rec.data(), &id);
      const int32_t value = -id;
      PdxPutField(h.get(), 2, rec.data(), &value);
      ASSERT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK);
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
  }
  EXPECT_EQ(pdxtest::CheckKeyedTable(Path("long.db"), Path("long.px")), "");
  // pxlib reads a blank long as the most negative value (a known fault).
  std::vector<std::string> want = {"1\t1\t", "2\t2\t", "3\t-2147483648\t"};
  // Rows are expected in numeric key order whatever the insertion order, so 1000 follows 999; id
  // 10 gives "10", tab, "-10", tab.
  for (int32_t i = 10; i < 2010; ++i) want.push_back(std::to_string(i) + "\t" + std::to_string(-i) + "\t");
  EXPECT_EQ(PxlibRows("long"), want);
}


TEST_F(KeyedPxlibTest, CreatedKeyedTablesAtEachLevel) {
  for (uint16_t level : {3, 4, 5, 7}) {
    SCOPED_TRACE(level);
    const std::string name = "made" + std::to_string(level);
    {
      IOpenParams params{};
      params.CreateFile = true;
      params.TableLevel = level;
      // A record takes 10 bytes, 8 for Code and 2 for Qty, so 2500 of them need at least 25 blocks
      // of this size and the index has many entries to keep right.
      params.BlockSize = 1024;
      auto h = TPdxHandle::CreateNew(Path(name + ".db"), &params);
      ASSERT_EQ(h->Error(), RES_OK);
      h->AddField("Code", platform::ftString, 8, false);
      h->AddField("Qty", platform::ftSmallint, 0, false);
      // Makes the first field, Code, the primary key; it has to be set before CreateTable writes
      // the files.
      h->SetIdxCount(1);
      ASSERT_EQ(h->CreateTable(), RES_OK);
    }
    std::vector<std::string> want;
    {
      auto h = pdxtest::OpenTable(Path(name + ".db"));
      ASSERT_NE(h, nullptr);
      h->SetDurability(dsOff);
      std::vector<int> order;
      for (int i = 0; i < 2500; ++i) order.push_back(i);
      // Seeding with the level gives each table its own insertion order, repeatable between runs.
      std::shuffle(order.begin(), order.end(), std::mt19937(level));
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
      for (int i : order) {
        PdxInitRecord(h.get(), rec.data());
        char code[9];
        // Zero padding makes text order match numeric order, c00009 before c00010. The six
        // characters and the terminator fit the buffer.
        std::snprintf(code, sizeof code, "c%05d", i);
        const auto qty = static_cast<int16_t>(i % 100);
        PdxPutField(h.get(), 1, rec.data(), code);
        PdxPutField(h.get(), 2, rec.data(), &qty);
        ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
      }
      ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
      // The expected rows are built in key order, not in the shuffled order of insertion. Qty
      // repeats every 100 records, and its 0 is a value expected as "0", not a blank.
      for (int i = 0; i < 2500; ++i) {
        char code[9];
        std::snprintf(code, sizeof code, "c%05d", i);
        want.push_back(std::string(code) + "\t" + std::to_string(i % 100) + "\t");
      }
    }
    EXPECT_EQ(pdxtest::CheckKeyedTable(Path(name + ".db"), Path(name + ".px")), "");
    EXPECT_EQ(PxlibRows(name), want);
  }
}

}  // namespace
