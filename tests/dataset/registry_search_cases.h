// Filtering and searching a module registry through TDsPdxTable, as test
// cases over a table that a maker writes: the dataset tests make it with
// the engine, the interop tests with pxlib. Include this header in exactly
// one source file of a test program and instantiate RegistrySearch there
// with the program's makers.
//
// The registry holds the ten rows of Rows() in order, so record number n is
// row n; texts are UTF-8 here and Windows-1251 in the table (code page
// Pdox_ANSI_Cyrillic, which converts nothing).

#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace searchtest {

struct Row {
  const char* name;  // null: the field is blank
  const char* path;
  const char* type;
  int active;  // 0, 1; -1 blank
  const char* description;
};

inline const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"Склад", "sklad.dll", "A", 1, "Учёт склада"},
      {"Касса", "kassa.dll", "M", 0, "Кассовые операции"},
      {"Отчёты", "X.DLL", "A", 1, nullptr},
      {"Банк", "x.dll", "S", 1, "Банк-клиент"},
      {"Обмен", "obmen.dll", "A", 0, "Обмен данными"},
      {"Zarplata", "zarplata.dll", "M", 1, "Payroll"},
      {"Аудит", "a*b.dll", "S", -1, "Audit"},
      {"Бюджет", "budget.bpl", "A", 1, "Budget"},
      {nullptr, "x.dll", "M", 0, "second x"},
      {"Персонал", "personal.dll", "A", 1, "HR"},
  };
  return rows;
}

// Writes the registry of Rows() at path (a file "reg.db" in a fresh folder).
struct Maker {
  const char* name;
  void (*make)(const std::string& path);
};

inline void PrintTo(const Maker& m, std::ostream* os) { *os << m.name; }

inline std::string PrintMaker(const ::testing::TestParamInfo<Maker>& info) { return info.param.name; }

using platform::TFilterOptions;
using platform::TLocateOptions;
using platform::Variant;

class RegistrySearch : public dstest::TempDirTest, public ::testing::WithParamInterface<Maker> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    GetParam().make(Path("reg.db"));
    m_ = std::make_unique<dstest::Module>(Dir(), "reg.db");
    t_ = m_->table;
    t_->SetBeforeScroll([this](platform::TDataSet*) { ++before_scroll_; });
    t_->SetAfterScroll([this](platform::TDataSet*) { ++after_scroll_; });
  }
  void TearDown() override {
    m_.reset();
    TempDirTest::TearDown();
  }

  int RecNo() { return t_->RecNo(); }
  std::string FieldText(const char* name) { return t_->FieldByName(name)->AsString(); }
  // The record numbers First / Next visit.
  std::vector<int> Forwards() {
    std::vector<int> v;
    for (t_->First(); !t_->Eof(); t_->Next()) {
      v.push_back(RecNo());
      ExpectRow(RecNo());
    }
    return v;
  }
  // The record numbers Last / Prior visit, in table order.
  std::vector<int> Backwards() {
    std::vector<int> v;
    for (t_->Last(); !t_->Bof(); t_->Prior()) v.insert(v.begin(), RecNo());
    return v;
  }
  // The active record holds row n.
  void ExpectRow(int n) {
    ASSERT_GE(n, 1);
    ASSERT_LE(n, static_cast<int>(Rows().size()));
    const Row& r = Rows()[static_cast<size_t>(n - 1)];
    EXPECT_EQ(FieldText("Path"), r.path) << "record " << n;
    EXPECT_EQ(t_->FieldByName("Name")->IsNull(), r.name == nullptr) << "record " << n;
    if (r.name != nullptr) {
      EXPECT_EQ(FieldText("Name"), r.name) << "record " << n;
    }
  }
  void MoveTo(int recno) {
    t_->First();
    while (RecNo() != recno && !t_->Eof()) t_->Next();
    ASSERT_EQ(RecNo(), recno);
  }
  void ResetEvents() { before_scroll_ = after_scroll_ = 0; }

  std::unique_ptr<dstest::Module> m_;
  ds::TDsPdxTable* t_ = nullptr;
  int before_scroll_ = 0;
  int after_scroll_ = 0;
};

inline std::vector<int> All() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }

struct FilterCase {
  const char* expr;
  TFilterOptions options;
  std::vector<int> want;
};

// Every kind of condition the expression language has: comparisons, text
// patterns with and without partial compare, case-insensitive comparison,
// functions, NULL, and conditions joined.
inline const std::vector<FilterCase>& FilterCases() {
  using namespace platform;
  static const std::vector<FilterCase> cases = {
      {"Type = 'A'", {}, {1, 3, 5, 8, 10}},
      {"Type <> 'A'", {}, {2, 4, 6, 7, 9}},
      {"(Type = 'A') AND (Active = TRUE)", {}, {1, 3, 8, 10}},
      {"Active = FALSE", {}, {2, 5, 9}},
      {"(Type = 'M') OR (Path = 'a*b.dll')", {}, {2, 6, 7, 9}},
      {"Path = 'x*'", {}, {4, 9}},
      {"Path = 'x*'", foCaseInsensitive, {3, 4, 9}},
      {"Path = 'x*'", foNoPartialCompare, {}},
      {"Path = '?.dll'", {}, {4, 9}},
      {"Path = 'a*b.dll'", foNoPartialCompare, {7}},
      {"Path = '*.dll'", foNoPartialCompare, {}},
      {"Path = 'X.DLL'", {}, {3}},
      {"Path = 'X.DLL'", foCaseInsensitive, {3, 4, 9}},
      {"Path = 'X.DLL'", foCaseInsensitive | foNoPartialCompare, {3, 4, 9}},
      {"Name = 'Банк'", {}, {4}},
      {"Name = 'банк'", {}, {}},
      {"Name = 'банк'", foCaseInsensitive, {4}},
      {"UPPER(Path) = 'X.DLL'", {}, {3, 4, 9}},
      {"POS('.bpl', Path) > 0", {}, {8}},
      {"COPY(Path, 1, 1) = 'x'", {}, {4, 9}},
      {"TRIM(FIELD('Type')) = 'S'", {}, {4, 7}},
      {"Description = NULL", {}, {3}},
      {"Name = NULL", {}, {9}},
      {"Name <> NULL", {}, {1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {"Type = 'Z'", {}, {}},
  };
  return cases;
}

TEST_P(RegistrySearch, FiltersAppliedAtOpenAndWhileOpen) {
  for (const FilterCase& c : FilterCases()) {
    SCOPED_TRACE(std::string(c.expr) + " options " +
                 std::to_string(c.options.Contains(platform::foCaseInsensitive)) +
                 std::to_string(c.options.Contains(platform::foNoPartialCompare)));
    // Set while closed: applied by the open.
    t_->SetFilter(c.expr);
    t_->SetFilterOptions(c.options);
    t_->SetFiltered(true);
    t_->Open();
    EXPECT_EQ(Forwards(), c.want);
    EXPECT_EQ(Backwards(), c.want);
    EXPECT_EQ(t_->RecordCount(), 10);  // the table's count, whatever passes
    EXPECT_EQ(t_->IsEmpty(), c.want.empty());
    t_->Close();

    // Set on an open, unfiltered dataset: each change is handed over and the
    // dataset moves to the first record that passes.
    t_->SetFiltered(false);
    t_->SetFilter("");
    t_->SetFilterOptions({});
    t_->Open();
    t_->SetFilterOptions(c.options);
    t_->SetFilter(c.expr);
    EXPECT_EQ(Forwards(), All());  // not Filtered yet
    MoveTo(6);
    t_->SetFiltered(true);
    if (c.want.empty()) {
      EXPECT_TRUE(t_->Eof() && t_->Bof());
    } else {
      EXPECT_EQ(RecNo(), c.want.front());
    }
    EXPECT_EQ(Forwards(), c.want);
    EXPECT_EQ(t_->RecordCount(), 10);
    t_->Close();
    t_->SetFiltered(false);
    t_->SetFilter("");
    t_->SetFilterOptions({});
  }
}

TEST_P(RegistrySearch, FilteredToggledInTheMiddle) {
  t_->SetFilter("Type = 'A'");
  t_->Open();
  MoveTo(4);
  ResetEvents();
  t_->SetFiltered(true);  // to the first record that passes
  EXPECT_EQ(RecNo(), 1);
  EXPECT_TRUE(t_->Bof());
  EXPECT_EQ(before_scroll_, 1);
  EXPECT_EQ(after_scroll_, 1);
  t_->Next();
  t_->Next();
  EXPECT_EQ(RecNo(), 5);
  t_->Prior();
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(t_->RecordCount(), 10);
  t_->SetFiltered(false);  // every record again, from the first
  EXPECT_EQ(RecNo(), 1);
  t_->Next();
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(Forwards(), All());
  // Record numbers reach past the filter's rejects.
  t_->SetFiltered(true);
  t_->SetRecNo(8);
  EXPECT_EQ(RecNo(), 8);
  t_->Next();
  EXPECT_EQ(RecNo(), 10);
  t_->Next();
  EXPECT_TRUE(t_->Eof());
  EXPECT_EQ(RecNo(), 10);
}

TEST_P(RegistrySearch, SettingAFilterPropertyToItsValueDoesNothing) {
  t_->SetFilter("Type = 'A'");
  t_->SetFiltered(true);
  t_->Open();
  t_->Next();
  t_->Next();
  ASSERT_EQ(RecNo(), 5);
  ResetEvents();
  t_->SetFilter("Type = 'A'");
  t_->SetFiltered(true);
  t_->SetFilterOptions({});
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(before_scroll_, 0);
  EXPECT_EQ(after_scroll_, 0);
  // Filtered without a text: no expression, the first record.
  t_->SetFilter("");
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(Forwards(), All());
}

TEST_P(RegistrySearch, ChangingAFilterSettlesAPendingEdit) {
  t_->Open();
  MoveTo(2);
  t_->Edit();
  t_->FieldByName("Description")->SetAsString("Касса, версия 2");
  t_->SetFilter("Type = 'M'");  // posted first, then filtered
  EXPECT_EQ(t_->State(), platform::dsBrowse);
  t_->SetFiltered(true);
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(FieldText("Description"), "Касса, версия 2");
  t_->Close();
  t_->SetFiltered(false);
  t_->Open();
  MoveTo(2);
  EXPECT_EQ(FieldText("Description"), "Касса, версия 2");
}

TEST_P(RegistrySearch, AnInvalidFilterLeavesThePropertyTheRecordAndTheFilterInForce) {
  t_->SetFilter("Type = 'A'");
  t_->SetFiltered(true);
  t_->Open();
  t_->Next();
  ASSERT_EQ(RecNo(), 3);
  for (const char* bad : {"Type = 'A' AND", "UPPER(5) = 'A'", "Path +", "Nosuchfield = 1",
                          "INTTOSTR(Type) = '1'"}) {
    SCOPED_TRACE(bad);
    ResetEvents();
    try {
      t_->SetFilter(bad);
      ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid filter expression.");
    }
    EXPECT_EQ(t_->Filter(), "Type = 'A'");
    EXPECT_EQ(RecNo(), 3);  // the dataset did not move
    EXPECT_EQ(before_scroll_, 0);
    // The filter in force is still the old one, in the handle too.
    t_->Next();
    EXPECT_EQ(RecNo(), 5);
    t_->Prior();
    EXPECT_EQ(RecNo(), 3);
  }
  EXPECT_EQ(Forwards(), (std::vector<int>{1, 3, 5, 8, 10}));

  // Stored while not Filtered, refused when Filtered is set.
  t_->SetFiltered(false);
  t_->SetFilter("Type = ");
  EXPECT_EQ(t_->Filter(), "Type = ");
  EXPECT_EQ(Forwards(), All());
  MoveTo(4);
  EXPECT_THROW(t_->SetFiltered(true), platform::Exception);
  EXPECT_FALSE(t_->Filtered());
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(Forwards(), All());
  // And through the options: a valid text that the new options do not
  // change stays valid; the settings stay consistent.
  t_->SetFilter("Path = 'x*'");
  t_->SetFiltered(true);
  t_->SetFilterOptions(platform::foCaseInsensitive);
  EXPECT_EQ(Forwards(), (std::vector<int>{3, 4, 9}));
}

TEST_P(RegistrySearch, AnInvalidFilterEndsTheOpen) {
  t_->SetFilter("(Type = 'A') AND");
  t_->SetFiltered(true);
  try {
    t_->Open();
    ADD_FAILURE() << "opened";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid filter expression.");
  }
  EXPECT_FALSE(t_->Active());
  EXPECT_EQ(t_->Handle(), nullptr);
  EXPECT_EQ(t_->Filter(), "(Type = 'A') AND");
  // Not filtered, the same text is no filter at all.
  t_->SetFiltered(false);
  t_->Open();
  EXPECT_EQ(Forwards(), All());
  t_->Close();
  t_->SetFilter("(Type = 'A') AND (Active = FALSE)");
  t_->SetFiltered(true);
  t_->Open();
  EXPECT_EQ(Forwards(), (std::vector<int>{5}));
}

TEST_P(RegistrySearch, FindFirstNextPriorLastThroughTheFilter) {
  t_->SetFilter("Type = 'A'");
  t_->SetFiltered(true);
  t_->Open();
  MoveTo(5);
  ResetEvents();
  EXPECT_TRUE(t_->FindFirst());
  EXPECT_TRUE(t_->Found());
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(before_scroll_, 1);
  EXPECT_EQ(after_scroll_, 1);
  EXPECT_TRUE(t_->FindNext());
  EXPECT_EQ(RecNo(), 3);
  EXPECT_TRUE(t_->FindNext());
  EXPECT_EQ(RecNo(), 5);
  EXPECT_TRUE(t_->FindLast());
  EXPECT_EQ(RecNo(), 10);
  EXPECT_TRUE(t_->FindPrior());
  EXPECT_EQ(RecNo(), 8);
  ExpectRow(8);
  // The neighbours are read around the found record.
  t_->Next();
  EXPECT_EQ(RecNo(), 10);
  ResetEvents();
  EXPECT_FALSE(t_->FindNext());  // at the end
  EXPECT_FALSE(t_->Found());
  EXPECT_EQ(RecNo(), 10);
  EXPECT_EQ(before_scroll_, 1);
  EXPECT_EQ(after_scroll_, 0);
  ExpectRow(10);
  t_->Prior();
  EXPECT_EQ(RecNo(), 8);
  t_->First();
  EXPECT_FALSE(t_->FindPrior());  // at the start
  EXPECT_EQ(RecNo(), 1);
  t_->Next();
  EXPECT_EQ(RecNo(), 3);

  // Unfiltered: the next record of the table; nothing after the last.
  t_->SetFiltered(false);
  EXPECT_TRUE(t_->FindNext());
  EXPECT_EQ(RecNo(), 2);
  t_->Last();
  EXPECT_FALSE(t_->FindNext());
  EXPECT_EQ(RecNo(), 10);
  t_->Prior();
  EXPECT_EQ(RecNo(), 9);

  // No record passes: nothing found, no AfterScroll.
  t_->SetFilter("Type = 'Z'");
  t_->SetFiltered(true);
  ResetEvents();
  EXPECT_FALSE(t_->FindFirst());
  EXPECT_FALSE(t_->FindLast());
  EXPECT_FALSE(t_->Found());
  EXPECT_EQ(after_scroll_, 0);
  EXPECT_TRUE(t_->IsEmpty());
}

struct LocateCase {
  const char* keys;
  Variant values;
  TLocateOptions options;
  int want;  // the record found; 0: none
};

inline std::vector<LocateCase> LocateCases() {
  using namespace platform;
  const std::vector<Variant> x_m = {"x.dll", "M"};
  return {
      {"Path", "x.dll", {}, 4},
      {"Path", "X.DLL", {}, 3},
      {"Path", "X.dll", {}, 0},
      {"Path", "X.dll", loCaseInsensitive, 3},
      {"path", "x.dll", {}, 4},  // names without regard to case
      {" Path ", "x.dll", {}, 4},
      {"Path", "x*", {}, 0},  // "*" is text without loPartialKey
      {"Path", "x*", loPartialKey, 4},
      {"Path", "X*", loPartialKey, 3},
      {"Path", "X?DLL", loPartialKey, 3},
      {"Path", "*.BPL", loPartialKey | loCaseInsensitive, 8},
      {"Path", "a*b.dll", {}, 7},
      {"Name", "Бюджет", {}, 8},
      {"Name", "БЮДЖЕТ", {}, 0},
      {"Name", "БЮДЖЕТ", loCaseInsensitive, 8},
      {"Description", "Audit", {}, 7},
      {"Path;Type", Variant(x_m), {}, 9},
      {"Path;Type", Variant(std::vector<Variant>{"X.DLL", "a"}), loCaseInsensitive, 3},
      {"Path;Type", Variant(std::vector<Variant>{"X.DLL", "a"}), {}, 0},
      {"Path;Type", Variant(std::vector<Variant>{"x.dll", "Z"}), {}, 0},
      {"Type;Path", Variant(std::vector<Variant>{"?", "x*"}), loPartialKey, 4},
      {"Name;Path", Variant(std::vector<Variant>{"Банк", "x.dll"}), {}, 4},
      {"Path;Active", Variant(std::vector<Variant>{"x.dll", false}), {}, 9},
      {"Path;Active", Variant(std::vector<Variant>{"x.dll", true}), {}, 4},
      {"Type;Active", Variant(std::vector<Variant>{"A", 0}), {}, 5},
      {"Path;Nosuch;Type", Variant(std::vector<Variant>{"x.dll", "M"}), {}, 9},
      {"Path;Type", "x.dll", {}, 0},  // two keys, one value
      {"Path;Type", Variant(std::vector<Variant>{"x.dll"}), {}, 0},
      {"Path", "it's.dll", {}, 0},  // no apostrophe in a key text
      {"Nosuch", "x.dll", {}, 0},
      {"Path", "nothing.dll", loPartialKey | loCaseInsensitive, 0},
  };
}

TEST_P(RegistrySearch, LocateOnOneAndTwoKeysWithEachOption) {
  t_->Open();
  for (const LocateCase& c : LocateCases()) {
    std::string what;
    c.values.ToText(&what);
    SCOPED_TRACE(std::string(c.keys) + " = " + what);
    MoveTo(6);
    const int32_t handle_rec = t_->Handle()->CurrentRec();
    ResetEvents();
    const bool found = t_->Locate(c.keys, c.values, c.options);
    EXPECT_EQ(found, c.want != 0);
    EXPECT_EQ(before_scroll_, 1);
    EXPECT_EQ(after_scroll_, found ? 1 : 0);
    if (c.want != 0) {
      EXPECT_EQ(RecNo(), c.want);
      ExpectRow(c.want);
      // The window around it is readable both ways.
      if (c.want > 1) {
        t_->Prior();
        EXPECT_EQ(RecNo(), c.want - 1);
        t_->Next();
      }
      t_->Next();
      EXPECT_EQ(RecNo(), c.want < 10 ? c.want + 1 : 10);
    } else {
      // The record and the handle's position as they were.
      EXPECT_EQ(RecNo(), 6);
      EXPECT_EQ(t_->Handle()->CurrentRec(), handle_rec);
      ExpectRow(6);
      t_->Next();
      EXPECT_EQ(RecNo(), 7);
      t_->Prior();
      t_->Prior();
      EXPECT_EQ(RecNo(), 5);
    }
    EXPECT_EQ(t_->State(), platform::dsBrowse);
  }
}

TEST_P(RegistrySearch, LocateMissedLeavesTheActiveRecordOfTheHandle) {
  // The handle's active record is what its field readers and the filter
  // read: after a missed locate it is the record the handle stands on.
  t_->Open();
  MoveTo(3);
  ASSERT_FALSE(t_->Locate("Path", "nothing.dll", {}));
  ds::TPdxHandle* h = t_->Handle();
  EXPECT_EQ(h->CurrentRec(), 3);
  bool blank = true;
  char path[128] = {};
  ASSERT_EQ(ds::PdxGetField(h, 2, nullptr, path, blank), ds::RES_OK);
  EXPECT_STREQ(path, "X.DLL");
}

TEST_P(RegistrySearch, LocateSeesOnlyWhatTheFilterLetsThrough) {
  t_->SetFilter("Type = 'A'");
  t_->SetFiltered(true);
  t_->Open();
  EXPECT_FALSE(t_->Locate("Path", "x.dll", {}));  // records 4 and 9 are filtered out
  EXPECT_EQ(RecNo(), 1);
  EXPECT_TRUE(t_->Locate("Path", "x.dll", platform::loCaseInsensitive));
  EXPECT_EQ(RecNo(), 3);
  t_->Next();
  EXPECT_EQ(RecNo(), 5);
  // The filter stays in force after a locate.
  EXPECT_EQ(Forwards(), (std::vector<int>{1, 3, 5, 8, 10}));
}

TEST_P(RegistrySearch, LocateSettlesAPendingEditFirst) {
  t_->Open();
  MoveTo(2);
  t_->Edit();
  t_->FieldByName("Description")->SetAsString("изменено");
  EXPECT_TRUE(t_->Locate("Path", "budget.bpl", {}));
  EXPECT_EQ(t_->State(), platform::dsBrowse);
  EXPECT_EQ(RecNo(), 8);
  EXPECT_EQ(FieldText("Description"), "Budget");
  t_->Close();
  t_->Open();
  MoveTo(2);
  EXPECT_EQ(FieldText("Description"), "изменено");
  MoveTo(8);
  EXPECT_EQ(FieldText("Description"), "Budget");
}

TEST_P(RegistrySearch, LookupOneAndTwoResultFields) {
  t_->Open();
  ResetEvents();
  Variant v = t_->Lookup("Path", "x.dll", "Name");
  ASSERT_EQ(v.Type(), platform::VarType::String);
  EXPECT_EQ(v.AsString(), "Банк");
  EXPECT_EQ(RecNo(), 4);  // the found record stays current
  EXPECT_EQ(before_scroll_, 1);
  EXPECT_EQ(after_scroll_, 1);

  v = t_->Lookup("Path", "budget.bpl", "Name;Type");
  ASSERT_TRUE(v.IsArray());
  ASSERT_EQ(v.HighBound(), 1);
  EXPECT_EQ(v[0].AsString(), "Бюджет");
  EXPECT_EQ(v[1].AsString(), "A");
  EXPECT_EQ(RecNo(), 8);

  v = t_->Lookup("Path;Type", Variant(std::vector<Variant>{"x.dll", "M"}), "Active;Name;Path");
  ASSERT_TRUE(v.IsArray());
  ASSERT_EQ(v.HighBound(), 2);
  EXPECT_EQ(v[0].Type(), platform::VarType::Boolean);
  EXPECT_FALSE(v[0].AsBool());
  EXPECT_TRUE(v[1].IsNull());  // a blank Name
  EXPECT_EQ(v[2].AsString(), "x.dll");
  EXPECT_EQ(RecNo(), 9);

  ResetEvents();
  v = t_->Lookup("Path", "nothing.dll", "Name");  // a miss: Null, no move
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(RecNo(), 9);
  EXPECT_EQ(before_scroll_, 1);
  EXPECT_EQ(after_scroll_, 0);
  // Lookup is exact: no pattern, case counts.
  EXPECT_TRUE(t_->Lookup("Path", "X*", "Name").IsNull());
  EXPECT_TRUE(t_->Lookup("Path", "SKLAD.DLL", "Name").IsNull());
}

}  // namespace searchtest
