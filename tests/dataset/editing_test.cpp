// Editing and posting on registry tables: in-place rewrites, appends,
// Cancel writing nothing, null values, auto-increment values, bulk updates,
// text refused at the field, and a merge as the installer does it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace platform;
using ds::TDsPdxTable;

// Each test starts from its own reg.db of ten records, paths p1 to p10 and names module 1 to
// module 10. Record number and path number agree until a test appends or deletes, and the expected
// values below rely on that.
class Editing : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    dstest::MakeRegistry(Path("reg.db"), 10);
  }
  // Collects one field over the whole table in cursor order. It leaves the cursor at Eof, so a
  // test that goes on to look at a particular record has to position again first.
  std::vector<std::string> Walk(TDsPdxTable* t, const char* field = "Path") {
    std::vector<std::string> v;
    for (t->First(); !t->Eof(); t->Next()) v.push_back(t->FieldByName(field)->AsString());
    return v;
  }
  // Reopens the table and reads its paths with the dataset.
  std::vector<std::string> Reread(const char* field = "Path") {
    // A second module with its own dataset. Callers close their table first, so the values come
    // from the file and not from buffers the first dataset still holds.
    dstest::Module m(Dir(), "reg.db");
    m.table->Open();
    return Walk(m.table, field);
  }
};

TEST_F(Editing, EditPostRewritesThatRecordInPlace) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  // Searches by value; the break leaves the cursor on p7, which is record 7 and therefore index 6
  // in the vectors checked below.
  for (m.table->First(); !m.table->Eof(); m.table->Next())
    if (m.table->FieldByName("Path")->AsString() == "p7") break;
  m.table->Edit();
  m.table->FieldByName("Name")->SetAsString("Модуль семь");
  m.table->FieldByName("Active")->SetAsBoolean(false);
  m.table->Post();
  // Same number and same count after Post: the record was neither moved nor added a second time.
  EXPECT_EQ(m.table->RecNo(), 7);
  EXPECT_EQ(m.table->RecordCount(), 10);
  EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "Модуль семь");
  m.table->Close();
  std::vector<std::string> names = Reread("Name");
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names[6], "Модуль семь");
  // The record just before the edited one, to catch a write that lands at the wrong offset in the
  // block.
  EXPECT_EQ(names[5], "module 6");
  EXPECT_EQ(Reread(), dstest::PathRange(1, 10));
  // As stored: Windows-1251 bytes.
  auto h = pdxtest::OpenTable(Path("reg.db"));
  auto recs = pdxtest::ReadAll(h.get());
  // The handle-level helpers number fields from 1 in table order (Name 1, Path 2, Type 3, Active
  // 4, Description 5), while recs counts records from 0.
  EXPECT_EQ(pdxtest::TextValue(h.get(), 1, recs[6]), "\xCC\xEE\xE4\xF3\xEB\xFC \xF1\xE5\xEC\xFC");
  EXPECT_EQ(pdxtest::FieldValue<int16_t>(h.get(), 4, recs[6]), 0);
}

TEST_F(Editing, AppendPostAddsAtTheEndAndIsCurrent) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  // Starts in the middle, so that ending on record 11 can only come from the append and not from
  // where the cursor already was.
  m.table->SetRecNo(3);
  m.table->Append();
  EXPECT_EQ(m.table->State(), dsInsert);
  // The new record has no position in the table until it is posted.
  EXPECT_EQ(m.table->RecNo(), -1);
  m.table->FieldByName("Path")->SetAsString("p11");
  m.table->FieldByName("Name")->SetAsString("module 11");
  m.table->Post();
  EXPECT_EQ(m.table->RecNo(), 11);
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p11");
  EXPECT_EQ(m.table->RecordCount(), 11);
  // Called without closing, so the appended record has to be visible to the dataset that wrote it.
  // The walk ends at Eof, hence the SetRecNo that follows.
  EXPECT_EQ(Walk(m.table), dstest::PathRange(1, 11));
  // Insert in the middle: the record goes to the end as well.
  m.table->SetRecNo(5);
  m.table->Insert();
  m.table->FieldByName("Path")->SetAsString("p12");
  m.table->Post();
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p5");  // stays where it was inserted
  m.table->Close();
  // p12 was inserted while record 5 was current, yet it is the twelfth record on disk: the
  // position of an Insert affects the cursor and not the place in the file.
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), dstest::PathRange(1, 12));
}

TEST_F(Editing, CancelWritesNothing) {
  // The whole file is kept, header included, so even a changed counter or flag would show in the
  // comparison at the end.
  const std::string before = dstest::ReadFileBytes(Path("reg.db"));
  {
    dstest::Module m(Dir(), "reg.db");
    m.table->Open();
    m.table->SetRecNo(2);
    m.table->Edit();
    m.table->FieldByName("Path")->SetAsString("changed");
    m.table->Cancel();
    // The buffer must show the stored value again as soon as the edit is cancelled, without a
    // refetch by the test.
    EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p2");
    m.table->Append();
    m.table->FieldByName("Path")->SetAsString("dropped");
    m.table->Cancel();
    // Append had moved to the end of the table, so cancelling it lands on the last record and not
    // back on record 2.
    EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p10");
    EXPECT_EQ(m.table->RecordCount(), 10);
    // An insert cancelled before any field is set must not leave an empty record in the walk
    // either.
    m.table->Insert();
    m.table->Cancel();
    EXPECT_EQ(Walk(m.table), dstest::PathRange(1, 10));
  }
  // Compared after the inner block has ended, so anything written while the module is torn down
  // would count too.
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before);
}

TEST_F(Editing, NullAssignmentMakesTheFieldBlank) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  // No positioning: Open leaves the first record current, which is why recs[0] is examined below.
  m.table->Edit();
  // Two routes to null, Clear on a text field and a null variant on a boolean one; both must end
  // as blank bytes in the record.
  m.table->FieldByName("Name")->Clear();
  m.table->FieldByName("Active")->SetAsVariant(Variant::Null());
  m.table->Post();
  EXPECT_TRUE(m.table->FieldByName("Name")->IsNull());
  m.table->Close();
  auto h = pdxtest::OpenTable(Path("reg.db"));
  auto recs = pdxtest::ReadAll(h.get());
  EXPECT_TRUE(pdxtest::IsBlank(h.get(), 1, recs[0]));
  EXPECT_TRUE(pdxtest::IsBlank(h.get(), 4, recs[0]));
  // Path was not touched and serves as the control: blanking two fields must not blank their
  // neighbours.
  EXPECT_FALSE(pdxtest::IsBlank(h.get(), 2, recs[0]));
}

TEST_F(Editing, DeleteRemovesTheRecord) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  m.table->SetRecNo(4);
  m.table->Delete();
  // The record after the deleted one becomes current.
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p5");
  m.table->Last();
  m.table->Delete();
  // The last record has no successor, so the cursor falls back to the one before it. With p4 and
  // p10 gone, eight of the ten remain.
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p9");
  EXPECT_EQ(m.table->RecordCount(), 8);
  m.table->Close();
  std::vector<std::string> want = {"p1", "p2", "p3", "p5", "p6", "p7", "p8", "p9"};
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), want);
}

TEST_F(Editing, ThreeAppendsInABulkUpdateAreSeenBeforeItEnds) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  // Everything up to EndDataUpdate belongs to one batch. Reads through the same dataset must
  // already include the batch's own appends.
  m.table->BeginDataUpdate();
  for (int i = 11; i <= 13; ++i) {
    m.table->Append();
    m.table->FieldByName("Path")->SetAsString(std::string("p").append(std::to_string(i)));
    m.table->Post();
  }
  EXPECT_EQ(Walk(m.table), dstest::PathRange(1, 13));
  EXPECT_EQ(m.table->RecordCount(), 13);
  m.table->EndDataUpdate();
  m.table->Close();
  // Closing gave up the table's handle, so there is nothing left to start a batch on.
  EXPECT_THROW(m.table->BeginDataUpdate(), EDatabaseError);
  try {
    m.table->EndDataUpdate();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Invalid handle");
  }
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), dstest::PathRange(1, 13));
  ds::PdxTableInfo info;
  auto h = pdxtest::OpenTable(Path("reg.db"));
  ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  // The count kept in the table's own information is checked apart from the scan: records could
  // all be present while the stored count lagged behind.
  EXPECT_EQ(info.RecordCount, 13);
}

TEST_F(Editing, AutoIncrementValuesHandedOut) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  auto h = ds::TPdxHandle::CreateNew(Path("auto.db"), &params);
  h->AddField("Id", ftAutoInc, 0, false);
  h->AddField("Text", ftString, 10, false);
  ASSERT_EQ(h->CreateTable(), ds::RES_OK);
  // The creating handle is released before the dataset opens the same file.
  h.reset();
  TComponent owner(nullptr);
  dstest::Module m(Dir(), "auto.db");
  // A persistent field that is not read-only, assigned before posting.
  auto* id = new TAutoIncField(m.owner.get());
  id->SetFieldName("Id");
  id->SetDataSet(m.table);
  auto* text = new TStringField(m.owner.get());
  text->SetFieldName("Text");
  text->SetSize(10);
  text->SetDataSet(m.table);
  m.table->Open();
  // The table's counter decides the value, not the field: the passes give 1, 2 and 3, and the 99
  // assigned in the second pass is replaced by 2 on Post.
  for (int i = 0; i < 3; ++i) {
    m.table->Append();
    text->SetAsString(std::string("r").append(std::to_string(i)));
    if (i == 1) id->SetAsInteger(99);
    m.table->Post();
    EXPECT_EQ(id->AsInteger(), i + 1);
  }
  // Values go in by position; the empty variant for Id leaves the number to the table, which
  // carries on with 4.
  m.table->AppendRecord({Variant(), Variant("r3")});
  EXPECT_EQ(id->AsInteger(), 4);
  EXPECT_EQ(text->AsString(), "r3");
  EXPECT_EQ(Walk(m.table, "Id"), (std::vector<std::string>{"1", "2", "3", "4"}));
  // A default auto-increment field is read-only.
  m.table->Close();
  m.table->Fields();
  // With the persistent fields gone, the next Open builds default fields. Both pointers are
  // invalid from here on, so the checks look the field up by name.
  delete id;
  delete text;
  m.table->Open();
  EXPECT_TRUE(m.table->FieldByName("Id")->ReadOnly());
  // The record itself can be edited; the refusal comes from the Id field when it is assigned.
  m.table->Edit();
  EXPECT_THROW(m.table->FieldByName("Id")->SetAsInteger(5), EDatabaseError);
}

TEST_F(Editing, TextTheCodePageCannotHoldIsRefusedAndNothingStored) {
  const std::string before = dstest::ReadFileBytes(Path("reg.db"));
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  m.table->Edit();
  try {
    // Windows-1251 has no code for these characters. The assignment itself has to fail, before
    // Post is reached.
    m.table->FieldByName("Description")->SetAsString("日本語");
    FAIL() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 "tbl: Field 'Description' cannot hold the text: a character is not in the ANSI code page");
  }
  EXPECT_TRUE(m.table->FieldByName("Description")->IsNull());
  // A refused assignment must not mark the record as changed, or the Post below would rewrite it.
  EXPECT_FALSE(m.table->Modified());
  m.table->Post();  // unmodified: nothing is written
  m.table->Close();
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before);
}

// A text field reads the same UTF-8 whichever way the value reaches it:
// the record in place (browsing), the edited buffer before Post and after
// Cancel, the value being validated, a value that fills the field to its
// last byte, and a table in a DOS code page whose stored bytes need
// converting before they are ANSI text.
TEST_F(Editing, TextReadsTheSameFromEveryBuffer) {
  // Name is 40 bytes wide, so this leaves no room for a terminator.
  const std::string full(40, 'x');
  // The width counts stored bytes: the first letter takes two bytes in UTF-8 but one in
  // Windows-1251, so 41 bytes of UTF-8 fill the 40-byte field exactly.
  const std::string full_cyrillic = "Ж" + std::string(39, 'y');
  struct Case {
    const char* what;
    ds::CP_TYPE cp;
    std::string text;
    std::string stored;  // the Name bytes on disk
  } cases[] = {
      {"ANSI", ds::Pdox_ANSI_Cyrillic, "Модуль №5", "\xCC\xEE\xE4\xF3\xEB\xFC \xB9\x35"},
      {"full width", ds::Pdox_ANSI_Cyrillic, full, full},
      {"full width Cyrillic", ds::Pdox_ANSI_Cyrillic, full_cyrillic, "\xC6" + std::string(39, 'y')},
      {"DOS 866", ds::Paradox_Cyrr_866, "Модуль пять", "\x8C\xAE\xA4\xE3\xAB\xEC \xAF\xEF\xE2\xEC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dstest::MakeRegistry(Path("text.db"), 3);
    {
      dstest::Module m(Dir(), "text.db", c.cp);
      // The code page handed to the module is to apply as given. The records made above are plain
      // ASCII and read the same under either page.
      m.table->SetAutoCodePage(false);
      m.table->Open();
      TField* name = m.table->FieldByName("Name");
      std::string seen_in_validate;
      // Runs inside SetAsString. Reading the field here must give the value under validation and
      // not the one still in the record.
      name->SetOnValidate([&](TField* f) { seen_in_validate = f->AsString(); });
      m.table->First();
      m.table->Next();
      m.table->Edit();
      name->SetAsString(c.text);
      EXPECT_EQ(seen_in_validate, c.text);
      EXPECT_EQ(name->AsString(), c.text);  // the edited buffer
      m.table->Cancel();
      EXPECT_EQ(name->AsString(), "module 2");
      m.table->Edit();
      name->SetAsString(c.text);
      m.table->Post();
      // Starts with other content to show that GetText replaces the string and does not append to
      // it.
      std::string text = "left over";
      name->GetText(text);
      EXPECT_EQ(text, c.text);
      // Moves off the record and back, so the text is read while browsing and not straight after
      // Post.
      m.table->First();
      EXPECT_EQ(name->AsString(), "module 1");
      m.table->Next();
      EXPECT_EQ(name->AsString(), c.text);
    }
    auto h = pdxtest::OpenTable(Path("text.db"));
    ASSERT_NE(h, nullptr);
    auto recs = pdxtest::ReadAll(h.get());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(pdxtest::TextValue(h.get(), 1, recs[1]), c.stored);
    h.reset();
    dstest::Module m(Dir(), "text.db", c.cp);
    m.table->SetAutoCodePage(false);
    m.table->Open();
    // Reaches record 2 of 3 from the far end, so the text is also read after backward movement.
    m.table->Last();
    m.table->Prior();
    EXPECT_EQ(m.table->FieldByName("Name")->AsString(), c.text);
    m.table->Close();
    // The next case creates text.db again under the same name.
    std::filesystem::remove(Path("text.db"));
  }
}

TEST_F(Editing, ReadOnlyTable) {
  dstest::Module m(Dir(), "reg.db");
  m.table->SetReadOnly(true);
  m.table->Open();
  // The four calls that would start a change. Each must be refused at once, before the dataset
  // leaves browsing.
  for (auto op : std::vector<std::function<void()>>{[&] { m.table->Edit(); }, [&] { m.table->Append(); },
                                                    [&] { m.table->Insert(); }, [&] { m.table->Delete(); }}) {
    try {
      op();
      // Records the failure without leaving the test, so the remaining operations are still tried.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "tbl: Cannot modify a read-only dataset");
    }
  }
}

// A calculated field in the calculated-fields area of the table's buffers:
// computed after each fetch, set and cleared while editing (its flag byte
// 1, then 0), never written to the table.
TEST_F(Editing, CalculatedFieldLivesInTheBuffers) {
  const std::string before = dstest::ReadFileBytes(Path("reg.db"));
  dstest::Module m(Dir(), "reg.db");
  // Once persistent fields exist no default ones are made, so the fields that the calculation
  // reads must be listed here. Active is simply not bound.
  for (auto [name, size] : std::vector<std::pair<const char*, int>>{
           {"Name", 40}, {"Path", 127}, {"Type", 1}, {"Description", 255}}) {
    auto* f = new TStringField(m.owner.get());
    f->SetFieldName(name);
    f->SetSize(size);
    f->SetDataSet(m.table);
  }
  auto* label = new TStringField(m.owner.get());
  label->SetFieldName("Label");
  label->SetSize(60);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(m.table);
  m.table->SetOnCalcFields([](TDataSet* d) {
    d->FieldByName("Label")->SetAsString(d->FieldByName("Path")->AsString() + ": " +
                                         d->FieldByName("Name")->AsString());
  });
  m.table->Open();
  // Three buffers for ten records force them to be reused during the walk; a label left over from
  // an earlier record would show up in the list.
  m.table->SetBufferCount(3);
  std::vector<std::string> labels;
  for (m.table->First(); !m.table->Eof(); m.table->Next()) labels.push_back(label->AsString());
  ASSERT_EQ(labels.size(), 10u);
  EXPECT_EQ(labels[0], "p1: module 1");
  EXPECT_EQ(labels[9], "p10: module 10");
  m.table->SetRecNo(5);
  m.table->Edit();
  label->SetAsString("set");
  EXPECT_EQ(label->AsString(), "set");
  label->Clear();
  EXPECT_TRUE(label->IsNull());
  m.table->FieldByName("Name")->SetAsString("Пятый");  // recomputed on change
  EXPECT_EQ(label->AsString(), "p5: Пятый");
  m.table->Cancel();
  // Cancel restores Name, and the label has to be worked out again from the restored value.
  EXPECT_EQ(label->AsString(), "p5: module 5");
  m.table->Close();
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before);
}

// The installer's merge: the source walked, each record found by Path in
// the host or appended, fields copied by position with Assign.
TEST_F(Editing, MergeAsTheInstallerDoes) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("src")));
  dstest::MakeRegistry(Path("src/Modules.DB"), 0);
  {
    auto h = pdxtest::OpenTable(Path("src/Modules.DB"));
    // Records 3 and 5 exist in the host and are updated; 12 does not and is appended. Its second
    // copy must then find the first, still inside the batch, so the host ends with 11 records and
    // not 12.
    for (int i : {3, 12, 12, 5}) {
      std::string rec = pdxtest::RegistryRecord(h.get(), i);
      std::string name = std::string("new ").append(std::to_string(i));
      ds::PdxPutField(h.get(), 1, rec.data(), name.c_str());
      ASSERT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
    }
  }
  std::rename(Path("reg.db").c_str(), Path("Modules.DB").c_str());
  TComponent module(nullptr);
  // Builds one side of the merge: a connection and an exclusively opened table with persistent
  // fields. The module owns all of them. A size of 0 in the list marks the boolean field, which
  // takes no size.
  auto make = [&](const std::string& folder, const char* name) {
    auto* db = new ds::TDsDatabase(&module);
    db->SetDatabaseName(folder);
    auto* t = new TDsPdxTable(&module);
    t->SetName(name);
    t->SetDatabase(db);
    t->SetCodePage(ds::Pdox_ANSI_Cyrillic);
    t->SetExclusive(true);
    for (auto [fname, size] : std::vector<std::pair<const char*, int>>{
             {"Name", 40}, {"Path", 127}, {"Type", 1}, {"Active", 0}, {"Description", 255}}) {
      TField* f = size == 0 ? static_cast<TField*>(new TBooleanField(&module)) : new TStringField(&module);
      f->SetFieldName(fname);
      if (size) f->SetSize(size);
      f->SetDataSet(t);
    }
    db->SetConnected(true);
    t->SetTableName("Modules.DB");
    t->SetActive(true);
    return t;
  };
  TDsPdxTable* src = make(Path("src"), "tblCoping");
  TDsPdxTable* host = make(Dir(), "tblMVModules");
  host->BeginDataUpdate();
  for (src->First(); !src->Eof(); src->Next()) {
    const std::string path = src->FieldByName("Path")->AsString();
    bool found = false;
    // Scans the host from its first record for every source record, which also picks up records
    // appended earlier in this batch.
    for (host->First(); !host->Eof(); host->Next())
      if (host->FieldByName("Path")->AsString() == path) {
        found = true;
        break;
      }
    if (found)
      host->Edit();
    else
      host->Append();
    try {
      // Fields are paired by index and not by name. That works because make gives both tables the
      // same fields in the same order.
      for (int i = 0; i < host->Fields().Count(); ++i) host->Fields()[i]->Assign(src->Fields()[i]);
      host->Post();
    } catch (...) {
      // Puts the host back to browsing so the loop can go on with the next source record; the
      // failed one is left out.
      host->Cancel();
    }
  }
  host->EndDataUpdate();
  // The host was opened exclusively and has to be released before the file is read again below.
  host->SetActive(false);
  src->SetActive(false);
  std::vector<std::string> want = dstest::PathRange(1, 10);
  want.push_back("p12");
  EXPECT_EQ(dstest::PathsOnDisk(Path("Modules.DB")), want);
  dstest::Module m(Dir(), "Modules.DB");
  m.table->Open();
  std::vector<std::string> names = Walk(m.table, "Name");
  // Names are in file order: updated records kept their places (p3 at index 2, p5 at index 4), and
  // p12 follows the original ten at index 10.
  EXPECT_EQ(names[2], "new 3");
  EXPECT_EQ(names[4], "new 5");
  EXPECT_EQ(names[10], "new 12");
  EXPECT_EQ(names[3], "module 4");
}

}  // namespace
