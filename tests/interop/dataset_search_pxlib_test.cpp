// The dataset layer against pxlib: filtering and searching a registry that
// pxlib wrote, and tables the dataset creates (every creatable type, levels
// 3, 4, 5 and 7, several block sizes) read back by pxlib.

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "tests/dataset/registry_search_cases.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"

namespace searchtest {
namespace {

// Builds the registry from the shared Rows() in the order of fields. A failed ASSERT_TRUE returns
// from this function only, so the calling test goes on unless it checks for the failure itself.
void MakeWithPxlib(const std::string& path) {
  const std::vector<pxpeer::Field> fields = {{"Name", pxfAlpha, 40, 0},
                                             {"Path", pxfAlpha, 127, 0},
                                             {"Type", pxfAlpha, 1, 0},
                                             {"Active", pxfLogical, 1, 0},
                                             {"Description", pxfAlpha, 255, 0}};
  auto text = [](const char* utf8) {
    pxpeer::Value v;
    // Only a null pointer makes a null value; an empty string takes the other branch and is passed
    // on as zero bytes.
    if (utf8 == nullptr) {
      v.null = true;
    } else {
      const platform::AnsiString a = platform::Utf8ToAnsi(utf8);
      v.str.assign(a.data(), a.size());
    }
    return v;
  };
  std::vector<pxpeer::Record> records;
  for (const Row& r : Rows()) {
    pxpeer::Value active;
    active.null = r.active < 0;
    active.lval = r.active > 0 ? 1 : 0;
    records.push_back({text(r.name), text(r.path), text(r.type), active, text(r.description)});
  }
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(path, fields, records, &error)) << error;
}

// Runs the shared RegistrySearch tests on a table made by the function above; PrintMaker supplies
// the name suffix of the instantiated tests.
INSTANTIATE_TEST_SUITE_P(Pxlib, RegistrySearch, ::testing::Values(Maker{"pxlib", MakeWithPxlib}),
                         PrintMaker);

}  // namespace
}  // namespace searchtest

namespace {

using namespace platform;

// One row holds both sides of the check: name, type and size go to the dataset's field
// definitions, px_type and px_len are what pxlib must report for the resulting column.
struct Def {
  const char* name;
  TFieldType type;
  int size;
  int px_type;  // 0: left out of the table
  int px_len;
};

class CreatedTablesReadByPxlib : public dstest::TempDirTest {};

TEST_F(CreatedTablesReadByPxlib, EveryCreatableTypeAtEachLevelAndBlockSize) {
  // Sixteen definitions, of which Memo, Pic and Raw have px_type 0, leaving thirteen columns for
  // pxlib to find. Word is expected as a four-byte long, and Wide as a plain alpha field.
  const std::vector<Def> defs = {
      {"Name", ftString, 20, pxfAlpha, 20},     {"Short", ftSmallint, 0, pxfShort, 2},
      {"Memo", ftMemo, 20, 0, 0},               {"Long", ftInteger, 0, pxfLong, 4},
      {"Word", ftWord, 0, pxfLong, 4},          {"Flag", ftBoolean, 0, pxfLogical, 1},
      {"Num", ftFloat, 0, pxfNumber, 8},        {"Money", ftCurrency, 0, pxfCurrency, 8},
      {"Dec", ftBCD, 17, pxfBCD, 17},           {"Day", ftDate, 0, pxfDate, 4},
      {"At", ftTime, 0, pxfTime, 4},            {"When", ftDateTime, 0, pxfTimestamp, 8},
      {"Auto", ftAutoInc, 0, pxfAutoInc, 4},    {"Wide", ftWideString, 12, pxfAlpha, 12},
      {"Pic", ftGraphic, 10, 0, 0},             {"Raw", ftBytes, 6, 0, 0},
  };
  // Four levels times four block sizes give sixteen tables, each under its own name, such as
  // t3_1024.db, so no run reads another's file.
  for (uint16_t level : {3, 4, 5, 7}) {
    for (int32_t block : {1024, 2048, 4096, 8192}) {
      SCOPED_TRACE("level " + std::to_string(level) + " block " + std::to_string(block));
      const std::string name = "t" + std::to_string(level) + "_" + std::to_string(block) + ".db";
      {
        // m lives only in this block, so the dataset side is gone before pxlib reads the file.
        dstest::Module m(Dir(), name);
        ds::TDsPdxTable* t = m.table;
        for (const Def& d : defs) t->FieldDefs().Add(d.name, d.type, d.size);
        t->SetTableLevel(level);
        t->SetBlockSize(block);
        t->CreateTable();
        // Empties the list that CreateTable worked from, so those definitions are no longer there
        // when Open runs.
        t->FieldDefs().Clear();
        t->Open();
        for (int r = 1; r <= 40; ++r) {
          t->Append();
          // Records 9, 18, 27 and 36 are posted with no field set, which puts blanks among the
          // filled rows.
          if (r % 9 != 0) {  // every ninth record blank
            t->FieldByName("Name")->SetAsString("Запись " + std::to_string(r));
            t->FieldByName("Short")->SetAsInteger(-r);
            t->FieldByName("Long")->SetAsInteger(r * 100003);
            // Values run from 60001 to 60040, above the 32767 limit of a signed 16-bit field, so
            // they would not fit in a short column.
            t->FieldByName("Word")->SetAsInteger(60000 + r);
            t->FieldByName("Flag")->SetAsBoolean(r % 2 == 0);
            // Eighths, like the multiples of 1.25 below, are exact in binary, so rounding can't
            // blur a comparison.
            t->FieldByName("Num")->SetAsFloat(r / 8.0);
            t->FieldByName("Money")->SetAsFloat(r * 1.25);
            t->FieldByName("Dec")->SetAsString(std::to_string(r) + ".5");
            t->FieldByName("Day")->SetAsDateTime(43000 + r);
            // In a TDateTime the fraction is the time of day: 0.25 is 06:00, and the .75 below is
            // 18:00.
            t->FieldByName("At")->SetAsDateTime(0.25);
            t->FieldByName("When")->SetAsDateTime(43000.75 + r);
            t->FieldByName("Wide")->SetAsString("w" + std::to_string(r));
          }
          t->Post();
        }
      }
      std::vector<pxpeer::Field> fields;
      std::vector<pxpeer::Record> records;
      std::string error;
      ASSERT_TRUE(pxpeer::ReadTable(Path(name), &fields, &records, &error)) << error;
      // i counts the columns pxlib sees, while the loop walks all definitions. Memo is skipped, so
      // Long is matched with fields[2] and Word with fields[3].
      size_t i = 0;
      for (const Def& d : defs) {
        if (d.px_type == 0) continue;
        // Stops the test before fields[i] could be read past the end when columns are missing.
        ASSERT_LT(i, fields.size());
        EXPECT_EQ(fields[i].name, d.name);
        EXPECT_EQ(fields[i].type, d.px_type) << d.name;
        EXPECT_EQ(fields[i].len, d.px_len) << d.name;
        ++i;
      }
      // Catches surplus columns, which the loop alone would not notice.
      EXPECT_EQ(fields.size(), i);
      ASSERT_EQ(records.size(), 40u);
      // The space after \xfc is part of the text and also ends the escape; a digit directly after
      // it would be read as more hex.
      EXPECT_EQ(records[0][0].str, "\xc7\xe0\xef\xe8\xf1\xfc 1");  // Windows-1251
      // Index 39 is the record with r = 40, which is not a blank one, and column 3 is Word because
      // Memo takes no place: 60000 + 40.
      EXPECT_EQ(records[39][3].lval, 60040);  // Word, kept as a long
      interop::ExpectPxlibReadsAsEngine(Path(name));
    }
  }
}

}  // namespace
