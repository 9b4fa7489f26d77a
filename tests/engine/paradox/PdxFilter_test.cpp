// Filters and locates on real Paradox tables: a created registry table
// spread over several blocks, and a corpus table written by Paradox itself.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "platform/exceptions.h"
#include "platform/variant.h"
#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using platform::Variant;

// The text of field FieldNo of the active record.
std::string ActiveText(TPdxHandle* h, int FieldNo) {
  // Zeroed, so the text is terminated in any case. The null record passed below makes PdxGetField
  // read the active record, so a call that lands on a record must come first.
  std::vector<char> buf(300, '\0');
  bool blank = false;
  EXPECT_EQ(PdxGetField(h, FieldNo, nullptr, buf.data(), blank), RES_OK);
  return std::string(buf.data());
}

// The Paths of the records the handle yields from the start.
std::vector<std::string> VisiblePaths(TPdxHandle* h) {
  // Reads through the handle, so a filter in force applies; the handle's position moves as well.
  std::vector<std::string> paths;
  for (const std::string& rec : pdxtest::ReadAll(h)) paths.push_back(pdxtest::PathOf(h, rec));
  return paths;
}

class PdxFilterTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // 424-byte records in 2048-byte blocks: four records a block, three blocks.
    ASSERT_EQ(pdxtest::CreateRegistryTable(Path("reg.db"), 7, 2048), RES_OK);
    table_ = pdxtest::OpenTable(Path("reg.db"));
    ASSERT_NE(table_, nullptr);
    // Ten records fill the blocks as 4, 4 and 2. The tests below rely on odd numbers being active
    // and even ones not.
    for (int n = 1; n <= 10; ++n) {
      std::string rec = pdxtest::RegistryRecord(table_.get(), n);
      ASSERT_EQ(PdxAppendRecord(table_.get(), rec.data()), RES_OK);
    }
  }
  void TearDown() override {
    // The table is closed before the base class tears down the directory its file is in.
    PdxCloseTable(table_);
    TempDirTest::TearDown();
  }
  std::unique_ptr<TPdxHandle> table_;
};

TEST_F(PdxFilterTest, FilterAndDrop) {
  TPdxHandle* h = table_.get();
  ASSERT_EQ(PdxSetFilter(h, "(Active = TRUE) AND (Path <> 'p3')", {}), RES_OK);
  EXPECT_EQ(VisiblePaths(h), (std::vector<std::string>{"p1", "p5", "p7", "p9"}));
  // Backwards the same records.
  std::vector<std::string> back;
  // ReadAllBackwards hands its records over in table order, so the expected list is not reversed.
  for (const std::string& rec : pdxtest::ReadAllBackwards(h)) back.push_back(pdxtest::PathOf(h, rec));
  EXPECT_EQ(back, (std::vector<std::string>{"p1", "p5", "p7", "p9"}));
  // A new filter replaces the old one: p10 is inactive and would not have passed the first. The
  // star matches any ending, including none, so module 1 passes along with module 10.
  ASSERT_EQ(PdxSetFilter(h, "FIELD('name') = 'MODULE 1*'", platform::foCaseInsensitive), RES_OK);
  EXPECT_EQ(VisiblePaths(h), (std::vector<std::string>{"p1", "p10"}));
  EXPECT_THROW(PdxSetFilter(h, "Path = ", {}), platform::Exception);
  // After a filter that does not parse the handle yields nothing, neither the records of the
  // previous filter nor the whole table, until the filter is dropped.
  EXPECT_EQ(VisiblePaths(h), (std::vector<std::string>{}));
  EXPECT_EQ(PdxDropFilter(h), RES_OK);
  EXPECT_EQ(VisiblePaths(h).size(), 10u);
}

TEST_F(PdxFilterTest, LocateAcrossBlocks) {
  TPdxHandle* h = table_.get();
  // p9 is in the third block, so the search has to go past the first two.
  EXPECT_EQ(PdxLocate(h, "Path", Variant("p9"), {}), RES_OK);
  EXPECT_EQ(ActiveText(h, 1), "module 9");
  // Several fields are separated by semicolons and take one value each, in the same order.
  EXPECT_EQ(PdxLocate(h, "Type;Active;Name", Variant(std::vector<Variant>{"A", true, "module 7"}),
                      {}),
            RES_OK);
  EXPECT_EQ(ActiveText(h, 2), "p7");
  // The question mark stands for exactly one character: p1 comes earlier in the table but does not
  // match, p10 does.
  EXPECT_EQ(PdxLocate(h, "Path", Variant("P1?"), platform::loCaseInsensitive | platform::loPartialKey),
            RES_OK);
  EXPECT_EQ(ActiveText(h, 2), "p10");
  // With the filter in force the locate sees only what the filter lets through.
  ASSERT_EQ(PdxSetFilter(h, "Active = FALSE", {}), RES_OK);
  // p9 is active and so hidden by the filter, though the same locate found it above; p8 is
  // inactive and is found.
  EXPECT_EQ(PdxLocate(h, "Path", Variant("p9"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(PdxLocate(h, "Path", Variant("p8"), {}), RES_OK);
}

TEST_F(PdxFilterTest, LocateThatFindsNothingLeavesTheHandleWhereItWas) {
  TPdxHandle* h = table_.get();
  // On record 2 (first block); the failed scan ends past the third block.
  ASSERT_EQ(PdxSetToRecNo(h, 2), RES_OK);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PdxLocate(h, "Path", Variant("nowhere"), {}), RES_RECORDNOTFOUND);
  // Reads the current record again without moving: still p2. The next step to p3 shows that the
  // position within the block is back too.
  ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::PathOf(h, rec), "p2");
  ASSERT_EQ(PdxGetNextRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::PathOf(h, rec), "p3");
  // From the start and from the end likewise.
  PdxSetToBegin(h);
  // Before the first record there is no current one to compare, so the position is checked by the
  // next record being p1, and at the end by the prior one being p10.
  EXPECT_EQ(PdxLocate(h, "Path", Variant("nowhere"), {}), RES_RECORDNOTFOUND);
  ASSERT_EQ(PdxGetNextRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::PathOf(h, rec), "p1");
  PdxSetToEnd(h);
  EXPECT_EQ(PdxLocate(h, "Path", Variant("nowhere"), {}), RES_RECORDNOTFOUND);
  ASSERT_EQ(PdxGetPriorRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::PathOf(h, rec), "p10");
}

TEST(PdxFilterCorpus, EmployeeTable) {
  auto table = pdxtest::OpenCorpus("mtdemo/EMPLOYEE.DB");
  ASSERT_NE(table, nullptr);
  TPdxHandle* h = table.get();
  // Names with spaces or a number sign are written as FIELD('...') in the expression.
  ASSERT_EQ(PdxSetFilter(h, "(FIELD('Store #') = 'B') AND (FIELD('Employee #') > 3)", {}), RES_OK);
  std::vector<std::string> names;
  for (const std::string& rec : pdxtest::ReadAll(h)) names.push_back(pdxtest::TextValue(h, 3, rec));
  EXPECT_EQ(names, (std::vector<std::string>{"Elizabeth Feller", "Peter Essex", "Winnie Govea"}));
  // Needed before the locates: with the filter in force the records of store C would stay hidden
  // from them.
  PdxDropFilter(h);
  EXPECT_EQ(PdxLocate(h, "Employee Name", Variant("Donald*"), platform::loPartialKey), RES_OK);
  EXPECT_EQ(ActiveText(h, 3), "Donald Edwards");
  // A key may mix types, here a text and an integer. Both parts must match the same record, so C
  // with 7 is not found although store C exists.
  EXPECT_EQ(PdxLocate(h, "Store #;Employee #", Variant(std::vector<Variant>{"C", 4}), {}), RES_OK);
  EXPECT_EQ(ActiveText(h, 3), "Alice LeFurge");
  EXPECT_EQ(PdxLocate(h, "Store #;Employee #", Variant(std::vector<Variant>{"C", 7}), {}),
            RES_RECORDNOTFOUND);
}

}  // namespace
