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

void MakeWithEngine(const std::string& path) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(path, 7, 2048), ds::RES_OK);  // 4 records a block
  auto h = pdxtest::OpenTable(path);
  ASSERT_NE(h, nullptr);
  for (const Row& r : Rows()) {
    std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())), '\0');
    ds::PdxInitRecord(h.get(), rec.data());
    int field = 1;
    for (const char* text : {r.name, r.path, r.type}) {
      if (text != nullptr)
        ds::PdxPutField(h.get(), field, rec.data(), platform::Utf8ToAnsi(text).c_str());
      ++field;
    }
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

// --- corpus tables, opened read-only in place

class CorpusSearch : public ::testing::Test {
 protected:
  void Open(const std::string& folder, const std::string& table) {
    m_ = std::make_unique<dstest::Module>(dstest::CorpusPath(folder), table, ds::ascii_ANSI);
    m_->table->SetReadOnly(true);
    t_ = m_->table;
  }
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
    t_->Close();
  }
}

TEST_F(CorpusSearch, EmployeesLocatedAndLookedUp) {
  Open("mtdemo", "EMPLOYEE.DB");
  t_->Open();
  using platform::Variant;
  EXPECT_TRUE(t_->Locate("Store #;Employee #", Variant(std::vector<Variant>{"C", 4}), {}));
  EXPECT_EQ(t_->FieldByName("Employee Name")->AsString(), "Alice LeFurge");
  EXPECT_EQ(t_->RecNo(), 16);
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
  t_->SetFilter("(DECIMAL < 0) AND (FRAC(DECIMAL) <> 0)");
  EXPECT_EQ(Column("DECIMAL"), (std::vector<std::string>{"-1.387"}));
  t_->SetFiltered(false);
  EXPECT_TRUE(t_->Locate("DECIMAL", 1.37, {}));
  EXPECT_EQ(t_->RecNo(), 8);
  EXPECT_TRUE(t_->Locate("DECIMAL", -20, {}));
  EXPECT_EQ(t_->RecNo(), 2);
  EXPECT_FALSE(t_->Locate("DECIMAL", 1.3, {}));
  EXPECT_EQ(t_->RecNo(), 2);
  t_->Close();

  Open("fields", "logical.db");
  t_->SetFilter("BOOL = FALSE");
  t_->SetFiltered(true);
  t_->Open();
  EXPECT_EQ(t_->RecNo(), 2);
  t_->Next();
  EXPECT_TRUE(t_->Eof());
  t_->SetFiltered(false);
  EXPECT_TRUE(t_->Locate("BOOL", true, {}));
  EXPECT_EQ(t_->RecNo(), 1);
  EXPECT_TRUE(t_->FindNext());
  EXPECT_TRUE(t_->FindNext());
  EXPECT_EQ(t_->RecNo(), 3);
}

}  // namespace
}  // namespace searchtest
