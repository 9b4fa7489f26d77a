// UnicodeText on the table dataset: field names and string values in UTF-8,
// stored in the table's own code page byte for byte and read back after
// reopening; a value longer in UTF-8 than the field's bytes fits when its
// code-page form does; a character the code page lacks raises and changes
// nothing; the property is set while closed; ANSI text stays the default.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace ds;
using namespace platform;

class UnicodeText : public dstest::TempDirTest {};

struct Case {
  CP_TYPE member;
  const char* name;    // the text field's name
  const char* value;   // 10 characters: more than 10 bytes of UTF-8
  const char* native;  // its bytes in the code page
  const char* lacks;
};

const Case kCases[] = {
    {Paradox_intl_850, "Café", "Ærø Café ß", "\x92r\x9B Caf\x82 \xE1", "Дом"},
    {Paradox_Cyrr_866, "Имя", "Привет мир", "\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0", "é"},
};

// Id and the case's text field of 10 bytes, the dataset's text in UTF-8.
void CreateCaseTable(TDsPdxTable* t, const Case& c) {
  t->SetUnicodeText(true);
  t->FieldDefs().Add("Id", ftInteger);
  t->FieldDefs().Add(c.name, ftString, 10);
  t->CreateTable();
}

TEST_F(UnicodeText, WritesAndReadsTheTablesCodePage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(CpTypeName(c.member));
    const std::string file = std::string("u") + std::to_string(c.member) + ".db";
    {
      dstest::Module m(Path(""), file, c.member);
      TDsPdxTable* t = m.table;
      CreateCaseTable(t, c);
      EXPECT_TRUE(t->UnicodeText());
      t->Open();
      // The field's size is the table's byte count.
      EXPECT_EQ(t->FieldByName(c.name)->Size(), 10);
      t->Append();
      t->FieldByName("Id")->SetAsInteger(1);
      t->FieldByName(c.name)->SetAsString(c.value);
      EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
      t->Post();
      t->Append();
      t->FieldByName("Id")->SetAsInteger(2);
      // Longer than the field: cut to its 10 bytes, as ANSI text is.
      t->FieldByName(c.name)->SetAsString(std::string(c.value) + " and more");
      t->Post();
      EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
      t->Close();
    }
    // Reopened: names and values as written.
    dstest::Module m(Path(""), file, c.member);
    TDsPdxTable* t = m.table;
    t->SetUnicodeText(true);
    t->Open();
    ASSERT_NE(t->FindField(c.name), nullptr);
    EXPECT_EQ(t->Fields()[1]->FieldName(), c.name);
    EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
    std::string text;
    ASSERT_TRUE(t->FieldByName(c.name)->AsVariant().ToText(&text));
    EXPECT_EQ(text, c.value);
    t->Next();
    EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
    t->Last();
    t->Prior();
    EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 1);
    // Locate takes the name and the value in UTF-8.
    t->Last();
    EXPECT_TRUE(t->Locate(c.name, Variant(std::string(c.value)), {}));
    EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 1);
    t->Last();
    EXPECT_FALSE(t->Locate(c.name, Variant(std::string(c.lacks)), {}));
    EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 2);
    t->Close();
    // On disk: the code page's bytes.
    auto h = pdxtest::OpenTable(Path(file), nullptr, RES_OK, false);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), 2u);
    // The handle opens in ascii_ANSI, which converts nothing.
    EXPECT_EQ(pdxtest::TextValue(h.get(), 2, records[0]), c.native);
    EXPECT_EQ(pdxtest::TextValue(h.get(), 2, records[1]), c.native);
  }
}

TEST_F(UnicodeText, CharacterTheCodePageLacksRaisesAndChangesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(CpTypeName(c.member));
    const std::string file = std::string("u") + std::to_string(c.member) + ".db";
    {
      dstest::Module m(Path(""), file, c.member);
      TDsPdxTable* t = m.table;
      CreateCaseTable(t, c);
      t->Open();
      t->AppendRecord({Variant(1), Variant(std::string(c.value))});
      t->Close();
    }
    const std::string before = dstest::ReadFileBytes(Path(file));
    dstest::Module m(Path(""), file, c.member);
    TDsPdxTable* t = m.table;
    t->SetUnicodeText(true);
    t->Open();
    t->Edit();
    dstest::ExpectDbError([&] { t->FieldByName(c.name)->SetAsString(c.lacks); },
                          std::string("tbl: Field '") + c.name +
                              "' cannot hold the text: a character is not in the table's code page");
    dstest::ExpectDbError([&] { t->FieldByName(c.name)->SetAsString("\xC3"); },
                          std::string("tbl: Field '") + c.name + "' cannot hold the text: it is not valid UTF-8");
    // The edit holds the value it had; posted, the table is as it was.
    EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
    t->Post();
    t->Close();
    EXPECT_EQ(dstest::ReadFileBytes(Path(file)).size(), before.size());
    t->Open();
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName(c.name)->AsString(), c.value);
  }
}

TEST_F(UnicodeText, MemoTextReadsInUtf8) {
  // Made through the access functions, in code page 866.
  const std::string memo = "Съешь же ещё этих мягких булок,\nда выпей чаю";
  {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.CodePage = Paradox_Cyrr_866;
    params.UnicodeText = true;
    auto h = TPdxHandle::CreateNew(Path("m.db"), &params);
    h->AddField("Id", ftSmallint, 0, false);
    h->AddField("Заметки", ftMemo, 20, false);
    ASSERT_EQ(h->CreateTable(), RES_OK);
  }
  {
    IOpenParams params{};
    params.CodePage = Paradox_Cyrr_866;
    params.UnicodeText = true;
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(Path("m.db"), false, true, &params, h), RES_OK);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
    ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 2, 0, static_cast<int32_t>(memo.size()), memo.data()),
              RES_OK);
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  }
  dstest::Module m(Path(""), "m.db", Paradox_Cyrr_866);
  TDsPdxTable* t = m.table;
  t->SetUnicodeText(true);
  t->Open();
  EXPECT_EQ(t->FieldByName("Заметки")->AsString(), memo);
  // Written back: stored in 866; a character 866 lacks is refused and the
  // value stays.
  t->Edit();
  t->FieldByName("Заметки")->SetAsString("Ёлка, ещё");
  t->Post();
  t->Edit();
  EXPECT_THROW(t->FieldByName("Заметки")->SetAsString("Café"), EDatabaseError);
  t->Cancel();
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Заметки")->AsString(), "Ёлка, ещё");
  t->Close();
  {
    auto h = pdxtest::OpenTable(Path("m.db"), nullptr, RES_OK, false);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(pdxtest::BlobValue(h.get(), 2, records[0]), "\xF0\xAB\xAA\xA0, \xA5\xE9\xF1");
  }
  t->Open();
  t->Edit();
  t->FieldByName("Заметки")->SetAsString(memo);
  t->Post();
  t->Close();
  // In ANSI text (the default) the same memo reads through Windows-1251,
  // which holds these letters too.
  t->SetUnicodeText(false);
  t->Open();
  EXPECT_EQ(t->FieldByName("Заметки")->AsString(), memo);
}

TEST_F(UnicodeText, SetOnlyWhileClosedAndOffByDefault) {
  dstest::MakeRegistry(Path("r.db"), 2);
  dstest::Module m(Path(""), "r.db");
  TDsPdxTable* t = m.table;
  EXPECT_FALSE(t->UnicodeText());
  t->Open();
  dstest::ExpectDbError([&] { t->SetUnicodeText(true); },
                        "tbl: Cannot perform this operation on an open dataset");
  EXPECT_FALSE(t->UnicodeText());
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "module 1");
  t->Close();
  t->SetUnicodeText(true);
  t->Open();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "module 1");
}

}  // namespace
