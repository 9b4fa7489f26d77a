// An alpha field whose first byte is zero is blank, whatever bytes follow
// it: read through the access functions (converted to ANSI, as stored, as
// UTF-8), through the field on the active record, by filters and by
// locates. The table is patched as other programs leave their files
// (stale_alpha_table.h).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "platform/variant.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/engine/paradox/stale_alpha_table.h"

namespace {

using namespace ds;
using platform::Variant;
using staletest::NameCase;
using staletest::NameCases;

class PdxBlankAlphaTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    staletest::MakeStaleAlphaTable(Path("stale.db"));
  }
  std::unique_ptr<TPdxHandle> Open(CP_TYPE cp, bool unicode) {
    IOpenParams params{};
    params.CodePage = cp;
    params.UnicodeText = unicode;
    std::unique_ptr<TPdxHandle> h;
    EXPECT_EQ(PdxOpenTable(Path("stale.db"), true, false, &params, h), RES_OK);
    return h;
  }
  // The Ids of the records the handle yields from the start.
  static std::vector<int32_t> VisibleIds(TPdxHandle* h) {
    std::vector<int32_t> ids;
    for (const std::string& rec : pdxtest::ReadAll(h))
      ids.push_back(pdxtest::FieldValue<int32_t>(h, 1, rec));
    return ids;
  }
};

TEST_F(PdxBlankAlphaTest, AZeroFirstByteReadsBlankOnEveryHandle) {
  struct HandleCase {
    const char* label;
    CP_TYPE cp;
    bool unicode;
  };
  const HandleCase handles[] = {
      {"converted to ANSI", Pdox_ANSI_Cyrillic, false},
      {"as stored", ascii_ANSI, false},
      {"UTF-8", Pdox_ANSI_Cyrillic, true},
  };
  for (const HandleCase& hc : handles) {
    SCOPED_TRACE(hc.label);
    std::unique_ptr<TPdxHandle> h = Open(hc.cp, hc.unicode);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), NameCases().size());
    // Backwards the same records.
    EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), records);
    TPdxField* name = h->PdxHeader()->PdxField(1);
    for (size_t i = 0; i < records.size(); ++i) {
      const NameCase& c = NameCases()[i];
      SCOPED_TRACE(c.label);
      const std::string& rec = records[i];
      ASSERT_EQ(rec.substr(static_cast<size_t>(name->Offset()), staletest::kNameSize), c.stored);
      EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 1, rec), static_cast<int32_t>(i + 1));
      // With a destination: the text up to the first zero byte, and the
      // blank flag (the destination is filled past the text with a mark, to
      // see the text ends where it should).
      std::vector<char> out(64, '?');
      bool blank = !c.blank;
      ASSERT_EQ(PdxGetField(h.get(), 2, rec.data(), out.data(), blank), RES_OK);
      EXPECT_EQ(std::string(out.data()), c.text);
      EXPECT_EQ(blank, c.blank);
      // Without one, only the blank flag.
      blank = !c.blank;
      ASSERT_EQ(PdxGetField(h.get(), 2, rec.data(), nullptr, blank), RES_OK);
      EXPECT_EQ(blank, c.blank);
      // The field itself on the active record, reached by number.
      ASSERT_EQ(PdxSetToRecNo(h.get(), static_cast<int32_t>(i + 1)), RES_OK);
      ASSERT_EQ(PdxGetRecord(h.get(), nullptr, nullptr), RES_OK);
      EXPECT_EQ(name->IsEmpty(), c.blank);
    }
  }
}

TEST_F(PdxBlankAlphaTest, FiltersAndLocatesSeeNoLeftovers) {
  std::unique_ptr<TPdxHandle> h = Open(Pdox_ANSI_Cyrillic, false);
  ASSERT_NE(h, nullptr);
  auto blank = [](const NameCase& c) { return c.blank; };
  auto text_is = [](const char* t) { return [t](const NameCase& c) { return c.text == t; }; };
  struct FilterCase {
    const char* expr;
    platform::TFilterOptions options;
    std::vector<int32_t> ids;
  };
  const std::vector<FilterCase> filters = {
      {"Name = NULL", {}, staletest::IdsWhere(blank)},
      {"Name <> NULL", {}, staletest::IdsWhere([](const NameCase& c) { return !c.blank; })},
      // FIELD() reads a blank as the empty text, which equals NULL.
      {"FIELD('Name') = NULL", {}, staletest::IdsWhere(blank)},
      {"FIELD('Name') <> ''", {}, staletest::IdsWhere([](const NameCase& c) { return !c.blank; })},
      {"Name = 'OLD'", {}, staletest::IdsWhere(text_is("OLD"))},
      {"Name = 'old'", platform::foCaseInsensitive, staletest::IdsWhere(text_is("OLD"))},
      {"FIELD('Name') = 'OLD'", {}, staletest::IdsWhere(text_is("OLD"))},
      // NULL is unequal to every text: the blanks are there, whatever
      // follows their zero byte.
      {"Name <> 'OLD'", {}, staletest::IdsWhere([](const NameCase& c) { return c.text != "OLD"; })},
      {"Name = 'OLD*'", {}, {5, 7}},
      {"Name = '*LD*'", {}, {5, 7}},
      {"Name = 'LDVALUE'", {}, {}},
      {"POS('LD', FIELD('Name')) > 0", {}, {5, 7}},
      {"COPY(FIELD('Name'), 2, 3) = 'OLD'", {}, {}},
  };
  for (const FilterCase& f : filters) {
    SCOPED_TRACE(f.expr);
    ASSERT_EQ(PdxSetFilter(h.get(), f.expr, f.options), RES_OK);
    EXPECT_EQ(VisibleIds(h.get()), f.ids);
    ASSERT_EQ(PdxDropFilter(h.get()), RES_OK);
  }
  struct LocateCase {
    const char* value;
    platform::TLocateOptions options;
    int32_t id;  // 0: none
  };
  const std::vector<LocateCase> locates = {
      {"OLD", {}, 5},
      {"OL*", platform::loPartialKey, 5},
      {"*LD*", platform::loPartialKey, 5},
      {"LD*", platform::loPartialKey, 0},
      // The first blank: the empty text is what FIELD() reads there.
      {"", {}, 2},
      {"LDVALUE", {}, 0},
      {"OLDVALUE", {}, 7},
      {"A", {}, 6},
  };
  for (const LocateCase& l : locates) {
    SCOPED_TRACE(l.value);
    const DsResult res = PdxLocate(h.get(), "Name", Variant(l.value), l.options);
    if (l.id == 0) {
      EXPECT_EQ(res, RES_RECORDNOTFOUND);
      continue;
    }
    ASSERT_EQ(res, RES_OK);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 1, rec), l.id);
  }
}

}  // namespace
