// A module registry written by pxlib, edited through the dataset layer
// (rewrites, appends, a cancelled edit, a null value, a bulk update), then
// read back by pxlib: exactly the expected records.

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include <string>
#include <vector>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "platform/ansi.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using namespace platform;

const std::vector<pxpeer::Field> kRegistry = {{"Name", pxfAlpha, 40},
                                              {"Path", pxfAlpha, 127},
                                              {"Type", pxfAlpha, 1},
                                              {"Active", pxfLogical, 1},
                                              {"Description", pxfAlpha, 255}};

// Text members hold UTF-8, and an empty string stands for a null field, so this test can't tell a
// null text from an empty one.
struct Rec {
  std::string name, path, type;
  int active;  // -1 null
  std::string description;
};

// Values are returned in the column order of kRegistry; reordering the fields there means changing
// this function and the indexes in FromPx too.
pxpeer::Record ToPx(const Rec& r) {
  auto text = [](const std::string& utf8) {
    pxpeer::Value v;
    v.null = utf8.empty();
    v.str = AsBytes(Utf8ToAnsi(utf8));
    return v;
  };
  pxpeer::Value active;
  // Three states fit in one int: -1 becomes a null, 0 false and 1 true. For a null, lval is still
  // set, to 0.
  active.null = r.active < 0;
  active.lval = r.active > 0 ? 1 : 0;
  return {text(r.name), text(r.path), text(r.type), active, text(r.description)};
}

// Reverses ToPx, so a record that went through both compares equal to its source. A null text
// becomes an empty string, and a nonzero logical becomes exactly 1.
Rec FromPx(const pxpeer::Record& p) {
  auto text = [](const pxpeer::Value& v) { return v.null ? std::string() : AnsiToUtf8(AsAnsi(v.str)); };
  return {text(p[0]), text(p[1]), text(p[2]), p[3].null ? -1 : (p[3].lval != 0 ? 1 : 0), text(p[4])};
}

// EXPECT_EQ on two vectors of Rec needs this operator, and gtest finds PrintTo to show the records
// readably when they differ.
bool operator==(const Rec& a, const Rec& b) {
  return a.name == b.name && a.path == b.path && a.type == b.type && a.active == b.active &&
         a.description == b.description;
}
void PrintTo(const Rec& r, std::ostream* os) {
  *os << "{" << r.name << "|" << r.path << "|" << r.type << "|" << r.active << "|" << r.description << "}";
}

class DatasetOnPxlibTable : public dstest::TempDirTest {};

TEST_F(DatasetOnPxlibTable, EditsAndAppendsReadBackByPxlib) {
  std::vector<Rec> recs = {{"Склад", "sklad.dll", "M", 1, "Учёт товаров"},
                           {"Kassa", "kassa.dll", "M", 0, "Cash desk"},
                           {"Отчёты", "reports.dll", "S", 1, ""}};
  std::vector<pxpeer::Record> px;
  for (const Rec& r : recs) px.push_back(ToPx(r));
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(Path("Modules.db"), kRegistry, px, &error)) << error;

  {
    // The inner block ends the dataset side before pxlib opens the same file; module is the owner
    // passed to both components, and nothing here deletes them by hand.
    TComponent module(nullptr);
    auto* db = new ds::TDsDatabase(&module);
    db->SetDatabaseName(Dir());
    auto* t = new ds::TDsPdxTable(&module);
    t->SetDatabase(db);
    // The extension differs in case from the file created above, so on a case-sensitive file
    // system the name must be matched without regard to case.
    t->SetTableName("Modules.DB");
    t->SetCodePage(ds::Pdox_ANSI_Cyrillic);
    t->SetExclusive(true);
    t->Open();
    ASSERT_EQ(t->RecordCount(), 3);
    // Read what pxlib wrote.
    std::vector<std::string> names;
    for (t->First(); !t->Eof(); t->Next()) names.push_back(t->FieldByName("Name")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Склад", "Kassa", "Отчёты"}));
    // Rewrite record 2 in place, blank the description of record 1.
    t->SetRecNo(2);
    t->Edit();
    t->FieldByName("Name")->SetAsString("Касса");
    t->FieldByName("Active")->SetAsBoolean(true);
    t->Post();
    t->First();
    t->Edit();
    // Clear stores a null, which FromPx later turns into the empty string expected in recs[0].
    t->FieldByName("Description")->Clear();
    t->Post();
    // A cancelled edit and a cancelled append write nothing.
    t->Last();
    // The last record has Type "S", and recs keeps that value, so a leaked "X" would fail the
    // final comparison.
    t->Edit();
    t->FieldByName("Type")->SetAsString("X");
    t->Cancel();
    t->Append();
    t->FieldByName("Path")->SetAsString("never.dll");
    t->Cancel();
    // Three appends in a bulk update.
    t->BeginDataUpdate();
    for (int i = 1; i <= 3; ++i) {
      t->Append();
      t->FieldByName("Name")->SetAsString("Модуль " + std::to_string(i));
      t->FieldByName("Path")->SetAsString("m" + std::to_string(i) + ".dll");
      t->FieldByName("Type")->SetAsString("M");
      // The second module is explicitly false, which must read back as 0 and not as the -1 of a
      // null.
      t->FieldByName("Active")->SetAsBoolean(i != 2);
      t->FieldByName("Description")->SetAsString("№ " + std::to_string(i));
      t->Post();
    }
    t->EndDataUpdate();
    t->Close();
  }
  // The input list is turned into the expected one by repeating the edits: three changed or
  // untouched rows, then the three appended ones, six in all.
  recs[1].name = "Касса";
  recs[1].active = 1;
  recs[0].description = "";
  for (int i = 1; i <= 3; ++i)
    recs.push_back({"Модуль " + std::to_string(i), "m" + std::to_string(i) + ".dll", "M", i != 2 ? 1 : 0,
                    "№ " + std::to_string(i)});
  std::vector<pxpeer::Field> fields;
  std::vector<pxpeer::Record> back;
  ASSERT_TRUE(pxpeer::ReadTable(Path("Modules.db"), &fields, &back, &error)) << error;
  // Must come before the conversion, since FromPx indexes p[0] to p[4] without checking.
  ASSERT_EQ(fields.size(), 5u);
  std::vector<Rec> got;
  for (const auto& p : back) got.push_back(FromPx(p));
  // Compares count and order as well as contents, so an extra record from the cancelled append
  // would show up here.
  EXPECT_EQ(got, recs);
}

}  // namespace
