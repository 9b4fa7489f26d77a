// The table dataset: definitions, record numbers, bookmarks, settings and
// the failures of opening.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace platform;
using ds::TDsPdxTable;

// Each test works in a temporary folder of its own, with a fresh reg.db of ten records whose Path
// values run from p1 to p10, so edits made by one test do not reach the next.
class Table : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Ten records at four to a block fill three blocks (4 + 4 + 2), so a full walk crosses block
    // borders and the last block is partly empty.
    dstest::MakeRegistry(Path("reg.db"), 10);  // 4 records to a 2 KiB block
  }
  // Moves the table's own cursor and leaves it at Eof, so a caller that needs a certain record
  // must position the table again afterwards.
  std::vector<std::string> Walk(TDsPdxTable* t) {
    std::vector<std::string> v;
    for (t->First(); !t->Eof(); t->Next()) v.push_back(t->FieldByName("Path")->AsString());
    return v;
  }
};

TEST_F(Table, RegistryDefinitionsAndDefaultFields) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  const std::vector<std::tuple<std::string, TFieldType, int>> want = {
      {"Name", ftString, 40}, {"Path", ftString, 127}, {"Type", ftString, 1},
      {"Active", ftBoolean, 0}, {"Description", ftString, 255}};
  // An assertion rather than an expectation, because the loop below indexes five definitions and
  // must not run with fewer.
  ASSERT_EQ(m.table->FieldDefs().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.table->FieldDefs()[i]->Name(), std::get<0>(want[static_cast<size_t>(i)]));
    EXPECT_EQ(m.table->FieldDefs()[i]->DataType(), std::get<1>(want[static_cast<size_t>(i)]));
    EXPECT_EQ(m.table->FieldDefs()[i]->Size(), std::get<2>(want[static_cast<size_t>(i)]));
  }
  EXPECT_TRUE(m.table->DefaultFields());
  EXPECT_EQ(m.table->Fields().Count(), 5);
  m.table->Close();
  EXPECT_EQ(m.table->Fields().Count(), 0);  // default fields go at close
  EXPECT_EQ(m.table->FieldDefs().Count(), 5);
}

TEST_F(Table, DuplicateFieldNamesGetACounter) {
  // Three fields named alike: the names are patched in the header after
  // creation (the engine refuses to create such a table).
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  auto h = ds::TPdxHandle::CreateNew(Path("dup.db"), &params);
  h->AddField("Name", ftString, 10, false);
  h->AddField("Namf", ftString, 10, false);
  h->AddField("Namg", ftInteger, 0, false);
  ASSERT_EQ(h->CreateTable(), ds::RES_OK);
  // Destroys the handle first, so the file is read and rewritten below without a handle still open
  // on it.
  h.reset();
  std::string bytes = dstest::ReadFileBytes(Path("dup.db"));
  for (const char* from : {"Namf", "Namg"}) {
    // The added zero byte makes the search match a whole stored name with its terminator, not the
    // start of a longer one.
    size_t at = bytes.find(std::string(from) + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "Name");
  }
  dstest::WriteFileBytes(Path("dup.db"), bytes);
  dstest::Module m(Dir(), "dup.db");
  m.table->FieldDefs().Update();  // while closed: read from the file
  ASSERT_EQ(m.table->FieldDefs().Count(), 3);
  EXPECT_EQ(m.table->FieldDefs()[0]->Name(), "Name");
  EXPECT_EQ(m.table->FieldDefs()[1]->Name(), "Name_1");
  EXPECT_EQ(m.table->FieldDefs()[2]->Name(), "Name_2");
  m.table->Open();
  // The name made up by the counter must lead to the right column: Name_2 is the third field, the
  // integer one.
  EXPECT_EQ(m.table->FieldByName("Name_2")->DataType(), ftInteger);
}

TEST_F(Table, DefinitionsOfAClosedTableWithoutItsFileStayAsTheyWere) {
  dstest::Module m(Dir(), "reg.db");
  m.table->FieldDefs().Update();
  ASSERT_EQ(m.table->FieldDefs().Count(), 5);
  m.table->SetTableName("missing.db");
  // Clears the mark left by the first Update, so the second call has a reason to look for the file
  // again.
  m.table->FieldDefs().SetUpdated(false);
  m.table->FieldDefs().Update();  // no error
  EXPECT_EQ(m.table->FieldDefs().Count(), 5);
  EXPECT_EQ(m.table->FieldDefs()[1]->Name(), "Path");
}

TEST_F(Table, RecordNumbersAndCount) {
  dstest::Module m(Dir(), "reg.db");
  EXPECT_THROW(m.table->RecordCount(), EDatabaseError);
  EXPECT_THROW(m.table->RecNo(), EDatabaseError);
  m.table->Open();
  EXPECT_EQ(m.table->RecordCount(), 10);
  // With three buffers for ten records, the walks in both directions have to move the buffer
  // window instead of holding the whole table.
  m.table->SetBufferCount(3);
  EXPECT_EQ(Walk(m.table), dstest::PathRange(1, 10));
  std::vector<std::string> back;
  // Walks backwards and inserts at the front, so the list ends in ascending order. After the first
  // insert the size is 1 and RecNo must be 11 - 1 = 10; after the tenth it is 11 - 10 = 1.
  for (m.table->Last(); !m.table->Bof(); m.table->Prior()) {
    back.insert(back.begin(), m.table->FieldByName("Path")->AsString());
    EXPECT_EQ(m.table->RecNo(), 11 - static_cast<int>(back.size()));
  }
  EXPECT_EQ(back, dstest::PathRange(1, 10));
  std::vector<std::string> log;
  // The handlers are set after the walks, so the log holds just the events of the SetRecNo calls.
  m.table->SetBeforeScroll([&](TDataSet*) { log.push_back("before"); });
  m.table->SetAfterScroll([&](TDataSet*) { log.push_back("after"); });
  m.table->SetRecNo(6);
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p6");
  EXPECT_EQ(m.table->RecNo(), 6);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
  log.clear();
  m.table->SetRecNo(11);  // beyond the last: nothing moves, no error
  // BeforeScroll fires before the target is known to be out of range; AfterScroll stays silent
  // because no move took place.
  EXPECT_EQ(log, (std::vector<std::string>{"before"}));
  EXPECT_EQ(m.table->RecNo(), 6);
  m.table->Next();  // the handle is still where the window says
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p7");
}

TEST_F(Table, Bookmarks) {
  dstest::Module m(Dir(), "reg.db");
  m.table->Open();
  std::vector<TBookmark> marks;
  // marks[i] belongs to record i + 1, which the index arithmetic below relies on.
  for (m.table->First(); !m.table->Eof(); m.table->Next()) marks.push_back(m.table->GetBookmark());
  ASSERT_EQ(marks.size(), 10u);
  EXPECT_EQ(marks[2].size(), 12u);
  EXPECT_EQ(m.table->CompareBookmarks(marks[2], marks[6]), -1);
  EXPECT_EQ(m.table->CompareBookmarks(marks[6], marks[2]), 1);
  EXPECT_EQ(m.table->CompareBookmarks(marks[2], marks[2]), 0);
  // An empty bookmark sorts before a filled one, and two empty ones are equal.
  EXPECT_EQ(m.table->CompareBookmarks(TBookmark(), marks[2]), -1);
  EXPECT_EQ(m.table->CompareBookmarks(TBookmark(), TBookmark()), 0);
  // Visits records 7, 1, 10 and 4, jumping between blocks both ways. The last stop matters: the
  // checks after the loop expect the table to stand on p4.
  for (int i : {6, 0, 9, 3}) {
    m.table->GotoBookmark(marks[static_cast<size_t>(i)]);
    EXPECT_EQ(m.table->RecNo(), i + 1);
    EXPECT_EQ(m.table->FieldByName("Path")->AsString(), std::string("p").append(std::to_string(i + 1)));
  }
  // Valid while open for a bookmark whose block loads; not for one whose
  // block does not; never while closed.
  EXPECT_TRUE(m.table->BookmarkValid(marks[8]));
  TBookmark damaged = marks[5];
  damaged[0] = 0x77;  // block 119 of a 3-block table
  EXPECT_FALSE(m.table->BookmarkValid(damaged));
  // Three bytes instead of twelve: a bookmark of the wrong length is refused with false, not with
  // an exception.
  EXPECT_FALSE(m.table->BookmarkValid(TBookmark{1, 2, 3}));
  EXPECT_THROW(m.table->GotoBookmark(damaged), EDatabaseError);
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p4");
  // BookmarkValid moved the handle; an edit still writes the active record.
  m.table->Edit();
  m.table->FieldByName("Name")->SetAsString("edited 4");
  m.table->Post();
  m.table->Close();
  EXPECT_FALSE(m.table->BookmarkValid(marks[0]));
  m.table->Open();
  m.table->SetRecNo(4);
  EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "edited 4");
  // Record 9 is the one marks[8] led the handle to. Had the post followed the handle instead of
  // the active record, its name would have changed.
  m.table->SetRecNo(9);
  EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "module 9");
}

TEST_F(Table, Settings) {
  TDsPdxTable t(nullptr);
  EXPECT_EQ(t.TableLevel(), 7);
  EXPECT_EQ(t.CodePage(), ds::ascii_ANSI);
  EXPECT_TRUE(t.CacheBlobs());
  EXPECT_TRUE(t.AutoCodePage());
  // Pairs of level set and level stored: 3, 5 and 7 are kept, while 6 and 1 both become 4.
  for (auto [set, stored] : std::vector<std::pair<int, int>>{{6, 4}, {7, 7}, {3, 3}, {5, 5}, {1, 4}}) {
    t.SetTableLevel(static_cast<uint16_t>(set));
    EXPECT_EQ(t.TableLevel(), stored) << set;
  }
  ds::TDsDatabase db(nullptr);
  t.SetDatabase(&db);
  t.SetTableName("Modules.DB");
  // Set after the table's name, which shows that FileName is worked out from the database's
  // current folder. The extension comes out in lower case; the stem keeps its case.
  db.SetDatabaseName("D");
#ifdef _WIN32
  // On Windows a single letter is taken as a drive and gains a colon; elsewhere it is an ordinary
  // folder name.
  EXPECT_EQ(t.FileName(), "D:\\Modules.db");
#else
  EXPECT_EQ(t.FileName(), "D/Modules.db");
#endif
  db.SetDatabaseName(Dir());
  t.SetTableName("noext");
  EXPECT_EQ(t.FileName(), Dir() + dstest::Delimiter() + "noext.db");
}

TEST_F(Table, CodePageChangedWhileOpenAppliesAtOnce) {
  {
    dstest::Module m(Dir(), "reg.db");
    m.table->Open();
    m.table->Edit();
    m.table->FieldByName("Name")->SetAsString("Модуль");
    m.table->Post();
    EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "Модуль");
    m.table->SetCodePage(ds::ascii_ANSI);  // the same bytes: 1251 both ways
    EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "Модуль");
    m.table->SetCodePage(ds::Paradox_Cyrr_866);  // a DOS code page: another reading
    EXPECT_NE(m.table->FieldByName("Name")->AsString(), "Модуль");
    // Plain ASCII reads alike in both code pages, so this field is unaffected by the switch.
    EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p1");
  }
}

struct OpenFailure {
  const char* name;
  bool database;
  const char* table_name;
  const char* folder;  // relative to the test folder
  const char* message;
};

// Built on TempDirTest and not on Table, so the test makes its own two-record registry.
class OpenFailures : public dstest::TempDirTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, ClearErrorNothingHeldNothingWritten) {
  const OpenFailure& c = GetParam();
  dstest::MakeRegistry(Path("reg.db"), 2);
  // A damaged copy: a header whose record size does not match its fields.
  std::string bytes = dstest::ReadFileBytes(Path("reg.db"));
  std::string damaged = bytes;
  pdxtest::Put16(&damaged, 0, 7);
  dstest::WriteFileBytes(Path("damaged.db"), damaged);
  TComponent owner(nullptr);
  auto* db = new ds::TDsDatabase(&owner);
  // An empty folder leaves the database name itself empty; "." stands for the test folder.
  db->SetDatabaseName(std::string(c.folder).empty() ? "" : Path(c.folder));
  // The component names are set because some of the expected messages begin with them.
  db->SetName("dbMV");
  auto* t = new TDsPdxTable(&owner);
  t->SetName("tblMVModules");
  if (c.database) t->SetDatabase(db);
  t->SetTableName(c.table_name);
  try {
    t->Open();
    // FAIL leaves the test at once, so the checks after the try block run just for an open that
    // raised.
    FAIL() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->Handle(), nullptr);
  EXPECT_EQ(t->Fields().Count(), 0);
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), bytes);
  EXPECT_EQ(dstest::ReadFileBytes(Path("damaged.db")), damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"no_database", false, "reg.db", ".", "tblMVModules: Missing Database property"},
        OpenFailure{"no_table_name", true, "", ".", "tblMVModules: Missing TableName property"},
        OpenFailure{"empty_folder", true, "reg.db", "", "dbMV: Database name missing"},
        OpenFailure{"missing_file", true, "none.db", ".", "Cannot open file"},
        OpenFailure{"missing_folder", true, "reg.db", "nowhere", "Cannot open file"},
        OpenFailure{"damaged_header", true, "damaged.db", ".", "Invalid database file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Table, PersistentFieldsThatDoNotMatchFailTheOpen) {
  const std::vector<std::tuple<TFieldType, const char*, int, std::string>> cases = {
      {ftString, "Pth", 127, "tblMVModules: Field 'Pth' not found"},
      {ftString, "Path", 120, "tblMVModules: Size mismatch for field 'Path', expecting: 120 actual: 127"},
      {ftInteger, "Path", 0,
       "tblMVModules: Type mismatch for field 'Path', expecting: Integer actual: String"},
      {ftString, "Active", 1,
       "tblMVModules: Type mismatch for field 'Active', expecting: String actual: Boolean"},
  };
  const std::string before = dstest::ReadFileBytes(Path("reg.db"));
  for (const auto& [type, name, size, message] : cases) {
    // A new module for each case, so the persistent field of the case before is not on the table.
    dstest::Module m(Dir(), "reg.db");
    m.table->SetName("tblMVModules");
    TField* f = CreateFieldOfType(type, m.owner.get());
    f->SetFieldName(name);
    // Size 0 in a case means the field keeps the size its type gives it, as with the integer.
    if (size > 0) f->SetSize(size);
    // Attaching the field before Open makes it persistent: Open then checks it against the table's
    // definitions instead of creating default fields.
    f->SetDataSet(m.table);
    try {
      m.table->Open();
      // Records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(m.table->Active());
    EXPECT_EQ(m.table->Handle(), nullptr);
    EXPECT_EQ(m.table->Fields().Count(), 1);  // the persistent field stays
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before);
}

}  // namespace
