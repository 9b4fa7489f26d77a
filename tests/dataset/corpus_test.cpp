// Corpus tables written by other engines, opened as datasets: their field
// definitions, and every value the corpus README lists read through the
// field components walking forwards and backwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace platform;

// Opens each table in its list read-only, compares the field definitions, then reads the records
// as rows of text. The parameterized test takes an entry of Cases() by index, opens it through
// dstest::Module and collects rows with Row() in both directions; an entry without values stops
// after its definitions. Two separate tests check sizes, precision, memo and byte data, and a
// table from the encrypt folder.
struct CorpusCase {
  const char* folder;
  const char* table;
  std::vector<std::pair<std::string, TFieldType>> defs;
  std::vector<std::vector<std::string>> values;  // AsString of each field; "\\N" null
};

const std::vector<CorpusCase>& Cases() {
  static const std::vector<CorpusCase> cases = {
      {"mtdemo", "EMPLOYEE.DB",
       {{"Store #", ftString}, {"Employee #", ftSmallint}, {"Employee Name", ftString}},
       {{"A", "1", "Cynthia Elkins"},      {"A", "2", "Joseph Fenton"},
        {"A", "3", "Pete Elizarde"},       {"A", "4", "Steven Raineri"},
        {"A", "5", "Anna Maria Harding"},  {"A", "6", "Francine Wilden"},
        {"B", "1", "Donald Edwards"},      {"B", "2", "Yvonne Farias"},
        {"B", "3", "Richard Fenton"},      {"B", "4", "Elizabeth Feller"},
        {"B", "5", "Peter Essex"},         {"B", "6", "Winnie Govea"},
        {"C", "1", "Sharon Govea"},        {"C", "2", "Donald Elliot"},
        {"C", "3", "Jonathon Fellipelli"}, {"C", "4", "Alice LeFurge"},
        {"C", "5", "Jacqueline Moon"},     {"C", "6", "Eugene Fellguth"},
        {"D", "1", "Mark Wawrzyczek"},     {"D", "2", "Donald Flynn"},
        {"D", "3", "Sue Bilmes"}}},
      {"db", "DECIMAL.DB",
       {{"DECIMAL", ftFloat}},
       {{"-200"}, {"-20"}, {"-1"}, {"1"}, {"20"}, {"200"}, {"200.36"}, {"1.37"}, {"-1.387"}}},
      {"fields", "logical.db", {{"BOOL", ftBoolean}}, {{"True"}, {"False"}, {"True"}, {"True"}}},
      {"fields", "long.db",
       {{"Id", ftAutoInc}, {"LONG", ftInteger}},
       {{"1", "1"}, {"2", "2"}, {"3", "\\N"}}},
      {"fields", "date35.db", {{"DATE", ftDate}}, {{"01.01.2018"}, {"01.02.2018"}, {"02.01.2018"}}},
      {"fields", "date4.db", {{"DATE", ftDate}}, {{"01.01.2018"}, {"01.02.2018"}, {"02.01.2018"}}},
      {"fields", "date5.db",
       {{"DATE", ftDate}, {"TIME", ftTime}},
       {{"01.01.2018", "10:00:00"}, {"01.02.2018", "10:30:00"}, {"02.01.2018", "09:25:25"}}},
      {"fields", "date7.db",
       {{"DATE", ftDate}, {"TIME", ftTime}},
       {{"01.01.2018", "10:00:00"},
        {"01.02.2018", "10:30:00"},
        {"02.01.2018", "09:25:25"},
        {"\\N", "10:00:00"},
        {"01.01.2018", "\\N"}}},
      {"fields", "time.db", {{"Time", ftTime}}, {{"01:00:01"}, {"\\N"}, {"03:00:03"}}},
      {"fields", "timestamp.db", {{"Timestamp", ftDateTime}}, {{"\\N"}, {"01.02.2020 01:00:01"}}},
      {"fields", "bcd.db",
       {{"A", ftBCD}, {"B", ftBCD}, {"C", ftBCD}},
       // C: the writer stored 19 places of the double nearest the value
       // and no decimal digits after them.
       {{"1.23", "1", "0.1229999999999999980"},
        {"-1.23", "-1", "-0.1229999999999999980"},
        {"0.00", "\\N", "0.9999000000000000118"}}},
      {"fields", "memo.db", {{"Id", ftAutoInc}, {"MEMO", ftMemo}}, {}},
      {"fields", "fmemo.db", {{"Id", ftAutoInc}, {"FMEMO", ftFmtMemo}}, {}},
      {"fields", "graphic240.db", {{"Id", ftAutoInc}, {"Graph", ftGraphic}}, {}},
      {"fields", "ole.db", {{"Id", ftAutoInc}, {"OLE", ftParadoxOle}}, {}},
      {"fields", "bytes.db", {{"BYTES", ftBytes}}, {}},
  };
  return cases;
}

// Reads only the current record and does not move the cursor. A null becomes the two characters
// \N, which keeps it apart from an empty string: the third record of long.db gives 3 and \N.
std::vector<std::string> Row(TDataSet* t) {
  std::vector<std::string> row;
  for (int i = 0; i < t->Fields().Count(); ++i) {
    TField* f = t->Fields()[i];
    row.push_back(f->IsNull() ? "\\N" : f->AsString());
  }
  return row;
}

class Corpus : public ::testing::TestWithParam<size_t> {};

TEST_P(Corpus, DefinitionsAndEveryValueBothWays) {
  const CorpusCase& c = Cases()[GetParam()];
  dstest::Module m(dstest::CorpusDir() + "/" + c.folder, c.table, ds::ascii_ANSI);
  m.table->SetReadOnly(true);  // the corpus is never written
  m.table->Open();
  // Fatal on a mismatch, because the loop below indexes FieldDefs by the size of the expected
  // list.
  ASSERT_EQ(m.table->FieldDefs().Count(), static_cast<int>(c.defs.size()));
  for (size_t i = 0; i < c.defs.size(); ++i) {
    const TFieldDef* d = m.table->FieldDefs()[static_cast<int>(i)];
    EXPECT_EQ(d->Name(), c.defs[i].first);
    EXPECT_EQ(d->DataType(), c.defs[i].second) << d->Name();
    EXPECT_EQ(d->FieldNo(), static_cast<int>(i) + 1);
    EXPECT_FALSE(d->Required());
    // Comparing two booleans checks both directions: an ftAutoInc field must be read-only and any
    // other must not. In long.db that means Id but not LONG.
    EXPECT_EQ((d->Attributes() & faReadonly) != 0, d->DataType() == ftAutoInc);
    EXPECT_EQ(m.table->Fields()[static_cast<int>(i)]->ReadOnly(), d->DataType() == ftAutoInc);
  }
  // An empty list means that the values are not checked, not that the table has no records: the
  // memo.db entry has none, yet a test below reads a record from it.
  if (c.values.empty()) return;
  EXPECT_EQ(m.table->RecordCount(), static_cast<int>(c.values.size()));
  std::vector<std::vector<std::string>> forwards, backwards;
  for (m.table->First(); !m.table->Eof(); m.table->Next()) {
    forwards.push_back(Row(m.table));
    EXPECT_EQ(m.table->RecNo(), static_cast<int>(forwards.size()));
  }
  EXPECT_EQ(forwards, c.values);
  // Each row goes in at the front, so the walk from last to first ends up in forward order and can
  // be compared with the same list.
  for (m.table->Last(); !m.table->Bof(); m.table->Prior()) backwards.insert(backwards.begin(), Row(m.table));
  EXPECT_EQ(backwards, c.values);
}

// Range leaves out its end, so indexes 0 to 15 run, one for each of the 16 entries. Change the
// bound with the list: too low skips entries, too high reads past the end. Test names must be
// unique and without dots, so date35.db becomes date35_db.
INSTANTIATE_TEST_SUITE_P(Tables, Corpus, ::testing::Range<size_t>(0, 16), [](const auto& info) {
  std::string name = Cases()[info.param].table;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(CorpusDefinitions, SizesPrecisionAndBlobs) {
  dstest::Module m(dstest::CorpusDir() + "/fields", "bcd.db", ds::ascii_ANSI);
  m.table->SetReadOnly(true);
  m.table->Open();
  // A BCD field reports its decimal places as Size: 1.23 in A has two, 1 in B has none. C declares
  // 32, although its text in Cases() shows 19.
  const int places[] = {2, 0, 32};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.table->FieldDefs()[i]->Size(), places[i]);
    EXPECT_EQ(m.table->FieldDefs()[i]->Precision(), 32);
  }
  EXPECT_NEAR(m.table->FieldByName("C")->AsFloat(), 0.123, 1e-9);
  m.table->Close();
  dstest::Module memo(dstest::CorpusDir() + "/fields", "memo.db", ds::ascii_ANSI);
  memo.table->SetReadOnly(true);
  memo.table->Open();
  EXPECT_EQ(memo.table->FieldDefs()[1]->Size(), 250);
  EXPECT_FALSE(memo.table->FieldByName("MEMO")->IsNull());
  EXPECT_EQ(memo.table->FieldByName("Id")->AsInteger(), 1);
  memo.table->Close();
  dstest::Module bytes(dstest::CorpusDir() + "/fields", "bytes.db", ds::ascii_ANSI);
  bytes.table->SetReadOnly(true);
  bytes.table->Open();
  EXPECT_EQ(bytes.table->FieldDefs()[0]->Size(), 255);
  std::string b = bytes.table->FieldByName("BYTES")->AsString();
  ASSERT_EQ(b.size(), 255u);
  // The literal is split because \02 would be read as one octal escape. The length 6 is given
  // because the constructor would otherwise stop at the first zero byte.
  EXPECT_EQ(b.substr(0, 6), std::string("1\0" "2\0" "3\0", 6));
}

// The test supplies no password, and the records must still read as plain text.
TEST(CorpusDefinitions, EncryptedTableReads) {
  dstest::Module m(dstest::CorpusDir() + "/encrypt", "encrypted.db", ds::ascii_ANSI);
  m.table->SetReadOnly(true);
  m.table->Open();
  std::vector<std::string> texts;
  for (m.table->First(); !m.table->Eof(); m.table->Next())
    texts.push_back(m.table->FieldByName("Id")->AsString() + " " +
                    m.table->FieldByName("Text")->AsString());
  // The outer parentheses keep the macro from taking the commas in the braces as argument
  // separators.
  EXPECT_EQ(texts, (std::vector<std::string>{"1 Value 1", "2 Value 2", "3 Value 3", "4 Last one"}));
}

}  // namespace
