/*
 * Runs record filters and key lookups against a small fake table and checks which records they
 * yield, what they refuse and where the position ends up. The fixture gives each record a Count
 * equal to its record number, so a list of Counts names the records found; number 3 is appended as
 * deleted and is never expected. SetFilter decides what GetNextRecord and GetPriorRecord yield,
 * and LocateRecord searches among those same records. Field values come from Header(), which shows
 * the record last read or located, so one of those has to happen before CurrentCount.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "platform/exceptions.h"
#include "platform/locale.h"
#include "platform/variant.h"
#include "tests/engine/fake_table.h"
#include "tests/test_util.h"

namespace {

using namespace ds;
using dstest::FakeColumn;
using dstest::FakeHandle;
using platform::Variant;

// Append takes its values by position, so this order and the value lists in SetUp must change
// together. Values left off the end stay blank.
std::vector<FakeColumn> Columns() {
  return {{"Name", platform::ftString, 40}, {"Path", platform::ftString, 127},
          {"Type", platform::ftString, 1},  {"Active", platform::ftBoolean},
          {"Count", platform::ftInteger},   {"Price", platform::ftFloat},
          {"Born", platform::ftDate},       {"At", platform::ftTime},
          {"Stamp", platform::ftDateTime},  {"Notes", platform::ftMemo}};
}

class FilterTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Taken before any test changes the process-wide settings, so that TearDown can put them back
    // for the tests that follow.
    saved_ = platform::GetFormatSettings();
    table_ = std::make_unique<FakeHandle>(Columns(), Path("t.dat"));
    ASSERT_EQ(table_->Error(), RES_OK);
    platform::TDateTime d, t;
    platform::EncodeDate(2024, 3, 5, &d);
    // The 250 milliseconds matter: a search value that lost its fraction would no longer equal At
    // or Stamp.
    platform::EncodeTime(14, 30, 15, 250, &t);
    ASSERT_EQ(table_->Append({"Tools", "x.dll", "A", true, 1, 2.5, d, t, d + t}), RES_OK);
    ASSERT_EQ(table_->Append({"Games", "y.dll", "B", false, 2, -0.75}), RES_OK);
    ASSERT_EQ(table_->Append({"Gone", "z.dll", "A", true, 3}, /*deleted=*/true), RES_OK);
    // Path differs from record 1 in letter case only, which tells exact from case-insensitive
    // searches. The prices 1e10 here and 0.1 below test number literals that are large or have no
    // exact binary form.
    ASSERT_EQ(table_->Append({"Toys", "X.DLL", "A", false, 4, 1e10, d + 1}), RES_OK);
    ASSERT_EQ(table_->Append({"Tea", "t.dll", "C", true, 5, 0.1}), RES_OK);
    table_->SetToBeginData();
  }
  void TearDown() override {
    platform::SetFormatSettings(saved_);
    table_.reset();
    TempDirTest::TearDown();
  }

  // The Count values of the records the handle yields from the start.
  std::vector<int> Visible() {
    std::vector<int> counts;
    // Starts over whatever the position was and leaves it at the end, so a test that checks the
    // position must set it again after this call.
    table_->SetToBeginData();
    while (table_->GetNextRecord(nullptr, nullptr) == RES_OK)
      counts.push_back(table_->Header()->FindField("Count")->AsInteger());
    return counts;
  }
  int CurrentCount() { return table_->Header()->FindField("Count")->AsInteger(); }

  std::unique_ptr<FakeHandle> table_;
  platform::FormatSettings saved_;
};

TEST_F(FilterTest, FilterRestrictsTheReaders) {
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5}));
  // Gone has type A as well but is deleted, hence 1 and 4 without 3.
  EXPECT_EQ(table_->SetFilter("Type = 'A'", {}), RES_OK);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 4}));
  // Wildcards work in filter text by default: 'a' takes records 1 and 4, and 'te?' adds Tea once
  // case is ignored.
  EXPECT_EQ(table_->SetFilter("(Type = 'a') OR (Name = 'te?')", platform::foCaseInsensitive),
            RES_OK);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 4, 5}));
  // With this option "*" is an ordinary character and no name is literally "T*". As a wildcard it
  // would have matched Tools, Toys and Tea.
  EXPECT_EQ(table_->SetFilter("Name = 'T*'", platform::foNoPartialCompare), RES_OK);
  EXPECT_EQ(Visible(), (std::vector<int>{}));
  // Backward too.
  EXPECT_EQ(table_->SetFilter("Active", {}), RES_OK);
  std::vector<int> back;
  table_->SetToEndData();
  while (table_->GetPriorRecord(nullptr, nullptr) == RES_OK) back.push_back(CurrentCount());
  // The active records are 1, 3 and 5, and 3 is deleted, so going backward yields 5 and then 1.
  EXPECT_EQ(back, (std::vector<int>{5, 1}));
  EXPECT_EQ(table_->DeleteFilter(), RES_OK);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_TRUE(table_->Parser()->Options().Empty());
}

TEST_F(FilterTest, InvalidFilterRaisesAndRejectsEveryRecord) {
  // An unfinished comparison, an unknown field, a dangling AND, comparisons joined without
  // parentheses (the filters that install in these tests put each one in its own) and a division
  // that parses but fails when evaluated.
  for (const char* bad : {"Type = ", "Cost = 1", "A = 1 AND", "Count = 1 AND Type = 'A'", "1/0"}) {
    try {
      table_->SetFilter(bad, {});
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid filter expression.");
    }
    // The refused text stays installed after the exception. Readers then reach the end at once
    // instead of falling back to the unfiltered records, until DeleteFilter is called.
    EXPECT_EQ(table_->Parser()->Expression(), bad);
    table_->SetToBeginData();
    EXPECT_EQ(table_->GetNextRecord(nullptr, nullptr), RES_EOF) << bad;
  }
  table_->DeleteFilter();
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(FilterTest, NonBooleanFilterRejectsEveryRecord) {
  EXPECT_EQ(table_->SetFilter("Count", {}), RES_OK);  // evaluates, so it installs
  // Count is nonzero in each record, yet a number does not pass for true.
  EXPECT_EQ(Visible(), (std::vector<int>{}));
  // A filter that is invalid only for some records rejects those.
  EXPECT_EQ(table_->SetFilter("Price > 1", {}), RES_OK);
  // Prices 2.5 and 1e10 pass; -0.75 and 0.1 do not.
  EXPECT_EQ(Visible(), (std::vector<int>{1, 4}));
}

// The trial evaluation of a new filter judges the text, not the record that
// happens to be active: a blank field there (NULL, which orders against
// nothing) does not make a sound condition invalid.
TEST_F(FilterTest, BlankFieldsOfTheActiveRecordDoNotRejectAFilter) {
  for (const char* expr : {"Price > 1", "(Count >= 4) OR (Price < 0)", "Name + 'x' = 'Toolsx'"}) {
    // Makes a record with no values at all the active one, so each field the expression names is
    // blank during the trial evaluation.
    table_->MakeActive({});
    EXPECT_NO_THROW(table_->SetFilter(expr, {})) << expr;
  }
  // The last filter of the loop is still installed, and only Tools with an 'x' added equals
  // 'Toolsx'.
  EXPECT_EQ(Visible(), (std::vector<int>{1}));
  table_->MakeActive({});
  EXPECT_EQ(table_->SetFilter("(Count >= 4) OR (Price < 0)", {}), RES_OK);
  // Records 4 and 5 pass by Count, record 2 by its price of -0.75.
  EXPECT_EQ(Visible(), (std::vector<int>{2, 4, 5}));
  // What the text itself gets wrong is still refused.
  for (const char* bad : {"Price > 'abc'", "Name * 2", "(Price > 1) AND Name"}) {
    // The active record is blank again, so a refusal has to come from the operand types: a number
    // against text, text in a product, text as an operand of AND.
    table_->MakeActive({});
    EXPECT_THROW(table_->SetFilter(bad, {}), platform::Exception) << bad;
  }
}

TEST_F(FilterTest, LocateByOneKey) {
  EXPECT_EQ(table_->LocateRecord("Path", Variant("x.dll"), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  EXPECT_EQ(table_->CurrentRec(), 1);
  // Blanks around a key name are ignored, and the exact comparison passes over "x.dll" in record
  // 1.
  EXPECT_EQ(table_->LocateRecord(" Path ", Variant("X.DLL"), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 4);
  // Field names ignore case even without the option. Records 1 and 4 both match now, and the
  // result is 1 although the position was at 4: a search begins at the first record, not at the
  // current one.
  EXPECT_EQ(table_->LocateRecord("path", Variant("X.dll"), platform::loCaseInsensitive), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  // Without partial keys "*" is an ordinary character.
  EXPECT_EQ(table_->LocateRecord("Name", Variant("To*"), {}), RES_RECORDNOTFOUND);
  // Tools and Toys both fit; the earlier record wins.
  EXPECT_EQ(table_->LocateRecord("Name", Variant("To*"), platform::loPartialKey), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  EXPECT_EQ(table_->LocateRecord("Name", Variant("t?a"),
                                 platform::loPartialKey | platform::loCaseInsensitive),
            RES_OK);
  EXPECT_EQ(CurrentCount(), 5);
  // Deleted records and records the filter rejects are not found.
  EXPECT_EQ(table_->LocateRecord("Name", Variant("Gone"), {}), RES_RECORDNOTFOUND);
  table_->SetFilter("Type = 'A'", {});
  EXPECT_EQ(table_->LocateRecord("Name", Variant("Games"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table_->LocateRecord("Name", Variant("Toys"), {}), RES_OK);
  EXPECT_EQ(table_->Parser()->Expression(), "Type = 'A'");  // the filter stays
}

TEST_F(FilterTest, LocateByKeyLists) {
  using V = std::vector<Variant>;
  // All keys must match in the same record: record 1 is also of type A but is active.
  EXPECT_EQ(table_->LocateRecord("Type;Active", Variant(V{"A", false}), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 4);
  // An unknown name is dropped and uses up no value, so "t.dll" pairs with Path although it is
  // second in the list and Path is third.
  EXPECT_EQ(table_->LocateRecord("Name;Nosuch;Path", Variant(V{"Tea", "t.dll"}), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 5);
  // Each value exists, but in different records, 5 and 1.
  EXPECT_EQ(table_->LocateRecord("Name;Path", Variant(V{"Tea", "x.dll"}), {}),
            RES_RECORDNOTFOUND);
  // Values that do not suit the fields.
  table_->SetToRecNo(2);
  // Two fields need a list of two values; a single value or a shorter list is refused before the
  // position moves. The next three values cannot be converted to the type of their field.
  EXPECT_EQ(table_->LocateRecord("Type;Active", Variant("A"), {}), RES_INVALIDPARAMETER);
  EXPECT_EQ(table_->LocateRecord("Type;Active", Variant(V{"A"}), {}), RES_INVALIDPARAMETER);
  EXPECT_EQ(table_->LocateRecord("Active", Variant("perhaps"), {}), RES_INVALIDPARAMETER);
  EXPECT_EQ(table_->LocateRecord("Count", Variant("many"), {}), RES_INVALIDPARAMETER);
  EXPECT_EQ(table_->LocateRecord("Born", Variant("someday"), {}), RES_INVALIDPARAMETER);
  EXPECT_EQ(table_->CurrentRec(), 2);
  // No key names a field: nothing is found.
  EXPECT_EQ(table_->LocateRecord("Nosuch", Variant("x"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table_->LocateRecord("", Variant("x"), {}), RES_RECORDNOTFOUND);
  // A type without a literal matches nothing.
  EXPECT_EQ(table_->LocateRecord("Notes", Variant("x"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table_->CurrentRec(), 2);
}

TEST_F(FilterTest, LocateThatFindsNothingKeepsThePosition) {
  table_->SetToRecNo(2);
  // Reads record 2, so that the next read can show whether the failed search disturbed the
  // sequence. It must go on to 4, since 3 is deleted.
  ASSERT_EQ(table_->GetRecord(nullptr, nullptr), RES_OK);
  EXPECT_EQ(table_->LocateRecord("Name", Variant("Nobody"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table_->CurrentRec(), 2);
  ASSERT_EQ(table_->GetNextRecord(nullptr, nullptr), RES_OK);
  EXPECT_EQ(CurrentCount(), 4);
  table_->SetToBeginData();
  EXPECT_EQ(table_->LocateRecord("Name", Variant("Nobody"), {}), RES_RECORDNOTFOUND);
  // Zero is the position before the first record, and a failed search restores that too.
  EXPECT_EQ(table_->CurrentRec(), 0);
}

TEST_F(FilterTest, LocateNumbersWhateverTheDecimalSeparator) {
  platform::FormatSettings fs = saved_;
  for (char sep : {'.', ','}) {
    fs.DecimalSeparator = sep;
    // The setting is changed with the table already open, so the separator in force at the time of
    // each search is what counts.
    platform::SetFormatSettings(fs);
    EXPECT_EQ(table_->LocateRecord("Price", Variant(-0.75), {}), RES_OK) << sep;
    EXPECT_EQ(CurrentCount(), 2);
    EXPECT_EQ(table_->LocateRecord("Price", Variant(1e10), {}), RES_OK) << sep;
    EXPECT_EQ(CurrentCount(), 4);
    EXPECT_EQ(table_->LocateRecord("Price", Variant(0.1), {}), RES_OK) << sep;
    EXPECT_EQ(CurrentCount(), 5);
    // A number passed as text has to use the current separator, while the Variant doubles above
    // work under either.
    EXPECT_EQ(table_->LocateRecord("Price", Variant(sep == ',' ? "2,5" : "2.5"), {}), RES_OK);
    EXPECT_EQ(CurrentCount(), 1);
    EXPECT_EQ(table_->LocateRecord("Count", Variant(4), {}), RES_OK);
    EXPECT_EQ(CurrentCount(), 4);
    // Beyond the range of a 32-bit integer: this is a miss, not the RES_INVALIDPARAMETER that the
    // text "many" gives for the same field.
    EXPECT_EQ(table_->LocateRecord("Count", Variant(int64_t{1} << 40), {}), RES_RECORDNOTFOUND);
  }
}

TEST_F(FilterTest, LocateDatesAndTimes) {
  platform::TDateTime d, t;
  platform::EncodeDate(2024, 3, 5, &d);
  platform::EncodeTime(14, 30, 15, 250, &t);
  EXPECT_EQ(table_->LocateRecord("Born", Variant::FromDateTime(d + 1), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 4);
  EXPECT_EQ(table_->LocateRecord("Born", Variant("05.03.2024"), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  // Times and date-times are written in full, milliseconds included.
  EXPECT_EQ(table_->LocateRecord("At", Variant::FromDateTime(t), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  EXPECT_EQ(table_->LocateRecord("Stamp", Variant::FromDateTime(d + t), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
  // The date alone means midnight, and the stored stamp is at 14:30:15.250.
  EXPECT_EQ(table_->LocateRecord("Stamp", Variant::FromDateTime(d), {}), RES_RECORDNOTFOUND);
  // Under other formats the literal still reads back.
  platform::FormatSettings fs = saved_;
  // Date, time and decimal separators all change together. The searches below succeed only if a
  // literal is written and read under the same settings.
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  platform::SetFormatSettings(fs);
  EXPECT_EQ(table_->LocateRecord("Stamp", Variant::FromDateTime(d + t), {}), RES_OK);
  EXPECT_EQ(table_->LocateRecord("Born", Variant::FromDateTime(d + 1), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 4);
  EXPECT_EQ(table_->LocateRecord("At", Variant::FromDateTime(t), {}), RES_OK);
  EXPECT_EQ(CurrentCount(), 1);
}

// Key values with apostrophes anywhere are found like any other text, in
// fields whose names hold apostrophes too; the position stays where it was
// when nothing matches.
class LocateQuotesTest : public dstest::TempDirTest {};

TEST_F(LocateQuotesTest, LocateValuesWithApostrophes) {
  FakeHandle table({{"Name", platform::ftString, 40},
                    {"Count", platform::ftInteger},
                    {"Owner's name", platform::ftString, 40}},
                   Path("q.dat"));
  ASSERT_EQ(table.Error(), RES_OK);
  // Apostrophes inside, leading, trailing, doubled and alone. The doubled ones are stored as two
  // characters and are not an escaped single one.
  const char* names[] = {"Larry's Diving School", "'lead", "trail'", "''", "O''Neil", "'",
                         "plain"};
  int count = 0;
  // Braced values are evaluated left to right, so Count is the record number, and the last field
  // repeats the name.
  for (const char* n : names) ASSERT_EQ(table.Append({n, ++count, n}), RES_OK);
  auto found = [&] { return table.Header()->FindField("Count")->AsInteger(); };
  count = 0;
  for (const char* n : names) {
    ++count;
    SCOPED_TRACE(n);
    ASSERT_EQ(table.LocateRecord("Name", Variant(n), {}), RES_OK);
    EXPECT_EQ(found(), count);
    ASSERT_EQ(table.LocateRecord("Owner's name;Count", Variant(std::vector<Variant>{n, count}), {}),
              RES_OK);
    EXPECT_EQ(found(), count);
    ASSERT_EQ(table.LocateRecord("name", Variant(n), platform::loCaseInsensitive), RES_OK);
    EXPECT_EQ(found(), count);
  }
  // The apostrophe stays ordinary text next to a working wildcard.
  EXPECT_EQ(table.LocateRecord("Name", Variant("larry's*"),
                               platform::loPartialKey | platform::loCaseInsensitive),
            RES_OK);
  EXPECT_EQ(found(), 1);
  // Records 3, 4 and 6 all end in an apostrophe; the first of them is found.
  EXPECT_EQ(table.LocateRecord("Name", Variant("*'"), platform::loPartialKey), RES_OK);
  EXPECT_EQ(found(), 3);
  table.SetToRecNo(5);
  // Doubling is not undone in the key: two apostrophes do not find the one in record 1, and below,
  // one does not find the two in record 5.
  EXPECT_EQ(table.LocateRecord("Name", Variant("Larry''s Diving School"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table.LocateRecord("Name", Variant("O'Neil"), {}), RES_RECORDNOTFOUND);
  EXPECT_EQ(table.CurrentRec(), 5);
}

}  // namespace
