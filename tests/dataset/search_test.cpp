// Filtering and searching through the dataset: the registry cases on a
// table the engine writes, and filters, finds, Locate and Lookup on corpus
// tables written by other engines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "tests/dataset/registry_search_cases.h"

namespace searchtest {
namespace {

// Appends the rows in order, which is what makes record number n equal row n for the shared cases.
// The handle is released on return, before the fixture opens its own module on the same file.
void MakeWithEngine(const std::string& path) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(path, 7, 2048), ds::RES_OK);  // 4 records a block
  auto h = pdxtest::OpenTable(path);
  ASSERT_NE(h, nullptr);
  for (const Row& r : Rows()) {
    // Each row gets a fresh buffer, sized from the open handle and initialised before any field is
    // put. A field that is skipped below keeps its initial state, and the cases rely on that
    // reading back as blank.
    std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())), '\0');
    ds::PdxInitRecord(h.get(), rec.data());
    int field = 1;
    // The field number advances for a null text too. Row 9 has no name, yet its path must still
    // land in field 2 and its type in field 3.
    for (const char* text : {r.name, r.path, r.type}) {
      if (text != nullptr)
        ds::PdxPutField(h.get(), field, rec.data(), platform::Utf8ToAnsi(text).c_str());
      ++field;
    }
    // Row 7 has -1 and so stays blank instead of false, which is why "Active = FALSE" expects
    // records 2, 5 and 9 without 7.
    if (r.active >= 0) {
      const int16_t active = static_cast<int16_t>(r.active);
      ds::PdxPutField(h.get(), 4, rec.data(), &active);
    }
    if (r.description != nullptr)
      ds::PdxPutField(h.get(), 5, rec.data(), platform::Utf8ToAnsi(r.description).c_str());
    ASSERT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, RegistrySearch, ::testing::Values(Maker{"engine", MakeWithEngine}),
                         PrintMaker);

// --- values with apostrophes

class QuotedValuesSearch : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(pdxtest::CreateRegistryTable(Path("q.db"), 7, 2048), ds::RES_OK);
    auto h = pdxtest::OpenTable(Path("q.db"));
    ASSERT_NE(h, nullptr);
    for (const char* name : kNames) {
      std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())), '\0');
      ds::PdxInitRecord(h.get(), rec.data());
      ds::PdxPutField(h.get(), 1, rec.data(), platform::Utf8ToAnsi(name).c_str());
      ds::PdxPutField(h.get(), 2, rec.data(), platform::Utf8ToAnsi(std::string(name) + ".dll").c_str());
      ASSERT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
    }
    // Closes the writing handle before the module opens the same table.
    h.reset();
    m_ = std::make_unique<dstest::Module>(Dir(), "q.db");
    m_->table->Open();
  }
  void TearDown() override {
    m_.reset();
    TempDirTest::TearDown();
  }
  // The order matters: the test counts through this array to get the expected record number. The
  // values put apostrophes inside, at the start, at the end and alone, with one name free of them.
  static constexpr const char* kNames[] = {"Larry's Diving School", "'lead", "trail'",
                                           "''",  "д'Артаньян", "plain"};
  std::unique_ptr<dstest::Module> m_;
};

TEST_F(QuotedValuesSearch, LocateLookupAndFilterFindEveryValue) {
  ds::TDsPdxTable* t = m_->table;
  int recno = 0;
  for (const char* name : kNames) {
    ++recno;
    SCOPED_TRACE(name);
    // Going back to record 1 makes the search move for every name after the first, as the previous
    // round left the cursor elsewhere.
    t->First();
    EXPECT_TRUE(t->Locate("Name", Variant(name), {}));
    EXPECT_EQ(t->RecNo(), recno);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), name);
    t->First();
    Variant path = t->Lookup("Name;Path", Variant(std::vector<Variant>{name, std::string(name) + ".dll"}),
                             "Path");
    EXPECT_EQ(path.AsString(), std::string(name) + ".dll");
    EXPECT_EQ(t->RecNo(), recno);  // the record found becomes current
    // Builds a filter literal by doubling each apostrophe; the closing quote is added in
    // SetFilter. The name of two apostrophes becomes six: one opening, four doubled, one closing.
    // Going byte by byte is fine for UTF-8, where an apostrophe byte never occurs inside a longer
    // character.
    std::string literal = "'";
    for (const char* c = name; *c != '\0'; ++c) literal += *c == '\'' ? std::string("''") : std::string(1, *c);
    t->SetFilter("Name = " + literal + "'");
    t->SetFiltered(true);
    std::vector<int> seen;
    for (t->First(); !t->Eof(); t->Next()) seen.push_back(t->RecNo());
    EXPECT_EQ(seen, std::vector<int>{recno});
    // Locate sees only records that pass the filter, so leaving it on would hide the next name.
    t->SetFiltered(false);
  }
  // Case and patterns apply to the rest of the text as usual; a value
  // that differs by its quotes is not found, and the position stays.
  t->First();
  // Starts from record 2, so the match at record 1 lies behind the cursor.
  t->Next();
  EXPECT_TRUE(t->Locate("Name", Variant("LARRY'S*"), platform::loCaseInsensitive | platform::loPartialKey));
  EXPECT_EQ(t->RecNo(), 1);
  EXPECT_FALSE(t->Locate("Name", Variant("'trail'"), {}));
  EXPECT_FALSE(t->Locate("Name", Variant("'"), {}));
  EXPECT_EQ(t->RecNo(), 1);
  // Doubling belongs to filter literals only. Here both apostrophes are part of the value, so it
  // differs from the stored name.
  EXPECT_TRUE(t->Lookup("Name", Variant("Larry''s Diving School"), "Path").IsNull());
}

// --- corpus tables, opened read-only in place

class CorpusSearch : public ::testing::Test {
 protected:
  // Leaves the table closed so that a test can set its filter before opening. t_ points into the
  // module m_ owns; a second call replaces both, and filter settings have to be made again.
  void Open(const std::string& folder, const std::string& table) {
    m_ = std::make_unique<dstest::Module>(dstest::CorpusPath(folder), table, ds::ascii_ANSI);
    m_->table->SetReadOnly(true);
    t_ = m_->table;
  }
  // Reads in table order, through whatever filter is in force, and leaves the cursor at the end.
  std::vector<std::string> Column(const char* field) {
    std::vector<std::string> v;
    for (t_->First(); !t_->Eof(); t_->Next()) v.push_back(t_->FieldByName(field)->AsString());
    return v;
  }
  std::unique_ptr<dstest::Module> m_;
  ds::TDsPdxTable* t_ = nullptr;
};

TEST_F(CorpusSearch, EmployeesFilteredByFieldsWithBlanksInTheirNames) {
  Open("mtdemo", "EMPLOYEE.DB");
  struct Case {
    const char* expr;
    platform::TFilterOptions options;
    std::vector<std::string> names;
  };
  // The "> 1" on POS demands a match past the first character, so a name that begins with "Fell"
  // would not pass.
  const std::vector<Case> cases = {
      {"FIELD('Store #') = 'D'", {}, {"Mark Wawrzyczek", "Donald Flynn", "Sue Bilmes"}},
      {"(FIELD('Employee #') > 4) AND (FIELD('Store #') <> 'A')",
       {},
       {"Peter Essex", "Winnie Govea", "Jacqueline Moon", "Eugene Fellguth"}},
      {"FIELD('Employee Name') = '*fenton'", {}, {}},
      {"FIELD('Employee Name') = '*fenton'",
       platform::foCaseInsensitive,
       {"Joseph Fenton", "Richard Fenton"}},
      {"POS('Fell', FIELD('Employee Name')) > 1",
       {},
       {"Elizabeth Feller", "Jonathon Fellipelli", "Eugene Fellguth"}},
      {"UPPER(COPY(FIELD('Employee Name'), 1, 3)) = 'DON'",
       {},
       {"Donald Edwards", "Donald Elliot", "Donald Flynn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    t_->SetFilter(c.expr);
    t_->SetFilterOptions(c.options);
    t_->SetFiltered(true);
    t_->Open();
    EXPECT_EQ(Column("Employee Name"), c.names);
    EXPECT_EQ(t_->RecordCount(), 21);
    // Closing here means each case's filter is applied by the next open.
    t_->Close();
  }
}

TEST_F(CorpusSearch, EmployeesLocatedAndLookedUp) {
  Open("mtdemo", "EMPLOYEE.DB");
  t_->Open();
  using platform::Variant;
  // Values pair with the keys by position: "C" with "Store #", 4 with "Employee #".
  EXPECT_TRUE(t_->Locate("Store #;Employee #", Variant(std::vector<Variant>{"C", 4}), {}));
  EXPECT_EQ(t_->FieldByName("Employee Name")->AsString(), "Alice LeFurge");
  EXPECT_EQ(t_->RecNo(), 16);
  // The cursor stands on 16 and the match is record 2, so the search is not limited to the records
  // ahead.
  EXPECT_TRUE(t_->Locate("Employee Name", "*FENTON", platform::loPartialKey | platform::loCaseInsensitive));
  EXPECT_EQ(t_->RecNo(), 2);
  EXPECT_FALSE(t_->Locate("Store #;Employee #", Variant(std::vector<Variant>{"D", 4}), {}));
  EXPECT_EQ(t_->RecNo(), 2);
  Variant v = t_->Lookup("Store #;Employee #", Variant(std::vector<Variant>{"D", 3}),
                         "Employee Name;Employee #");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v[0].AsString(), "Sue Bilmes");
  EXPECT_EQ(v[1].AsInteger(), 3);
  EXPECT_EQ(t_->RecNo(), 21);
  // Finds step through the table.
  EXPECT_TRUE(t_->FindFirst());
  EXPECT_EQ(t_->RecNo(), 1);
  EXPECT_TRUE(t_->FindLast());
  EXPECT_EQ(t_->RecNo(), 21);
  EXPECT_FALSE(t_->FindNext());
  EXPECT_EQ(t_->RecNo(), 21);
}

TEST_F(CorpusSearch, NumbersAndLogicalsFilteredAndLocated) {
  Open("db", "DECIMAL.DB");
  t_->SetFilter("DECIMAL > 100");
  t_->SetFiltered(true);
  t_->Open();
  EXPECT_EQ(Column("DECIMAL"), (std::vector<std::string>{"200", "200.36"}));
  // Changed while open and filtered, so it takes effect at once. FRAC drops whole negatives such
  // as the -20 located below, while -1.387 keeps a fraction and passes.
  t_->SetFilter("(DECIMAL < 0) AND (FRAC(DECIMAL) <> 0)");
  EXPECT_EQ(Column("DECIMAL"), (std::vector<std::string>{"-1.387"}));
  // Neither 1.37 nor -20 passes the last filter, so it must be off before they can be located.
  t_->SetFiltered(false);
  EXPECT_TRUE(t_->Locate("DECIMAL", 1.37, {}));
  EXPECT_EQ(t_->RecNo(), 8);
  EXPECT_TRUE(t_->Locate("DECIMAL", -20, {}));
  EXPECT_EQ(t_->RecNo(), 2);
  // Numbers match by whole value: 1.3 does not find 1.37, and the cursor stays on record 2.
  EXPECT_FALSE(t_->Locate("DECIMAL", 1.3, {}));
  EXPECT_EQ(t_->RecNo(), 2);
  t_->Close();

  Open("fields", "logical.db");
  t_->SetFilter("BOOL = FALSE");
  t_->SetFiltered(true);
  t_->Open();
  EXPECT_EQ(t_->RecNo(), 2);
  t_->Next();
  // One step from record 2 reaches the end, so it is the sole false record.
  EXPECT_TRUE(t_->Eof());
  t_->SetFiltered(false);
  EXPECT_TRUE(t_->Locate("BOOL", true, {}));
  EXPECT_EQ(t_->RecNo(), 1);
  // With the filter off, the finds step through neighbouring records, from 1 to 2 to 3, including
  // the false one.
  EXPECT_TRUE(t_->FindNext());
  EXPECT_TRUE(t_->FindNext());
  EXPECT_EQ(t_->RecNo(), 3);
}

}  // namespace
}  // namespace searchtest
