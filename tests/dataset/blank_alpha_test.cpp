// Through the dataset, an alpha field whose first byte is zero is null,
// whatever bytes follow it: IsNull, AsString, AsVariant, a filter and a
// locate, with text converted to ANSI and as UTF-8 (stale_alpha_table.h
// makes the table).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"
#include "tests/engine/paradox/stale_alpha_table.h"

namespace {

using platform::Variant;
using staletest::NameCase;
using staletest::NameCases;

class BlankAlpha : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    staletest::MakeStaleAlphaTable(Path("stale.db"));
  }
  static std::vector<int32_t> Ids(ds::TDsPdxTable* t) {
    std::vector<int32_t> ids;
    for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("Id")->AsInteger());
    return ids;
  }
};

TEST_F(BlankAlpha, AZeroFirstByteIsNull) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-8 text" : "ANSI text");
    dstest::Module m(Dir(), "stale.db");
    m.table->SetUnicodeText(unicode);
    m.table->SetReadOnly(true);
    m.table->Open();
    platform::TField* name = m.table->FieldByName("Name");
    ASSERT_NE(name, nullptr);
    size_t i = 0;
    for (m.table->First(); !m.table->Eof(); m.table->Next(), ++i) {
      ASSERT_LT(i, NameCases().size());
      const NameCase& c = NameCases()[i];
      SCOPED_TRACE(c.label);
      EXPECT_EQ(m.table->FieldByName("Id")->AsInteger(), static_cast<int32_t>(i + 1));
      EXPECT_EQ(name->IsNull(), c.blank);
      EXPECT_EQ(name->AsString(), c.text);
      const Variant v = name->AsVariant();
      EXPECT_EQ(v.IsNull(), c.blank);
      if (!c.blank) {
        EXPECT_EQ(v.AsString(), c.text);
      }
    }
    EXPECT_EQ(i, NameCases().size());

    struct FilterCase {
      const char* expr;
      std::vector<int32_t> ids;
    };
    const std::vector<FilterCase> filters = {
        {"Name = NULL", staletest::IdsWhere([](const NameCase& c) { return c.blank; })},
        {"Name <> NULL", staletest::IdsWhere([](const NameCase& c) { return !c.blank; })},
        {"Name = 'OLD'", {5}},
        {"Name = '*LD*'", {5, 7}},
    };
    for (const FilterCase& f : filters) {
      SCOPED_TRACE(f.expr);
      m.table->SetFilter(f.expr);
      m.table->SetFiltered(true);
      EXPECT_EQ(Ids(m.table), f.ids);
      m.table->SetFiltered(false);
    }
    // A pattern that the leftovers would match finds the text.
    m.table->First();
    EXPECT_TRUE(m.table->Locate("Name", Variant("OL*"), platform::loPartialKey));
    EXPECT_EQ(m.table->FieldByName("Id")->AsInteger(), 5);
    EXPECT_FALSE(m.table->Locate("Name", Variant("LD*"), platform::loPartialKey));
    EXPECT_EQ(m.table->FieldByName("Id")->AsInteger(), 5);  // the position stays
  }
}

}  // namespace
