// Table maintenance through the dataset: CreateTable, EmptyTable,
// DeleteTable and PackTable, with their failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/dataset/dataset_test_util.h"
#include "tests/engine/paradox/pdx_keyed_check.h"

namespace {

using dstest::ExpectDbError;

using namespace platform;
using ds::TDsPdxTable;

// Clears the list first, so it can be used on a table that already has definitions. The order
// matters: keys take the leading fields, and the header checks below count on it.
void AddRegistryDefs(TDsPdxTable* t) {
  t->FieldDefs().Clear();
  t->FieldDefs().Add("Name", ftString, 40);
  t->FieldDefs().Add("Path", ftString, 127);
  t->FieldDefs().Add("Type", ftString, 1);
  t->FieldDefs().Add("Active", ftBoolean);
  t->FieldDefs().Add("Description", ftString, 255);
}

bool Exists(const std::string& path) { return Env::Default()->FileExists(path); }

class Maintenance : public dstest::TempDirTest {};

TEST_F(Maintenance, CreateTableOfTheRegistryGivesItsHeaderByteForByte) {
  dstest::Module m(Dir(), "Modules.DB");
  TDsPdxTable* t = m.table;
  AddRegistryDefs(t);
  t->SetTableLevel(7);
  // Zero leaves the block size to the engine; the header checked further down shows that it
  // settled on 2 KiB.
  t->SetBlockSize(0);
  t->CreateTable();
  EXPECT_FALSE(t->Active());
  // The table was named Modules.DB, but the file and the name inside its header carry the
  // extension in lower case.
  const std::string bytes = dstest::ReadFileBytes(Path("Modules.db"));
  // An empty table is its header alone, with no data block yet.
  ASSERT_EQ(bytes.size(), 2048u);
  // The same table made at the handle level, field by field, under the same
  // name (the header holds it).
  std::filesystem::create_directory(Path("handle"));
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("handle/Modules.db"), 7, 0), ds::RES_OK);
  EXPECT_EQ(bytes, dstest::ReadFileBytes(Path("handle/Modules.db")));
  // Ten characters and the terminating zero. The explicit length is needed, since the literal
  // would otherwise end at the zero.
  EXPECT_EQ(bytes.substr(154, 11), std::string("Modules.db\0", 11));
  // The facts of the registry header.
  EXPECT_EQ(pdxtest::Get16(bytes, 0), 424);   // RecordSize
  EXPECT_EQ(pdxtest::Get16(bytes, 2), 2048);  // HeaderSize
  EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 2);  // BlockSize in KiB
  EXPECT_EQ(pdxtest::Get32(bytes, 6), 0u);  // no records
  // A type byte and a size byte for each field in table order, starting at offset 120. The fourth
  // pair is Active, the only field here that is not text.
  const std::vector<std::pair<int, int>> pairs = {{1, 40}, {1, 127}, {1, 1}, {9, 1}, {1, 255}};
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(bytes[120 + 2 * i]), pairs[i].first) << i;
    EXPECT_EQ(static_cast<uint8_t>(bytes[121 + 2 * i]), pairs[i].second) << i;
  }
  // The names follow each other with a zero after each: 5 + 5 + 5 + 7 + 12 = 34 bytes, so the next
  // part starts at 415 + 34 = 449.
  EXPECT_EQ(bytes.substr(415, 34), std::string("Name\0Path\0Type\0Active\0Description\0", 34));
  // Field numbers from 1, two bytes each: 449 + 2 * 5 = 459, where the language driver name
  // begins.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pdxtest::Get16(bytes, 449 + 2 * static_cast<size_t>(i)), i + 1);
  const std::string ld = ds::LanguageDriverName(ds::Pdox_ANSI_Cyrillic);
  EXPECT_EQ(bytes.substr(459, ld.size() + 1), ld + std::string(1, '\0'));
  // All the rest of the header has to be zero, so no stray memory contents reach the file.
  EXPECT_EQ(bytes.substr(459 + ld.size() + 1), std::string(2048 - 459 - ld.size() - 1, '\0'));
  std::unique_ptr<ds::TPdxHandle> h = pdxtest::OpenTable(Path("Modules.db"));
  ds::PdxTableInfo info;
  ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  EXPECT_EQ(info.FileVersionID, 12);
  EXPECT_EQ(info.RecordCount, 0);
  h.reset();

  // Opened afterwards: the same five definitions, no records.
  t->FieldDefs().Clear();
  t->Open();
  // The list was emptied before Open, so these definitions can only have been read from the file.
  ASSERT_EQ(t->FieldDefs().Count(), 5);
  const std::vector<std::tuple<std::string, TFieldType, int>> want = {
      {"Name", ftString, 40}, {"Path", ftString, 127}, {"Type", ftString, 1},
      {"Active", ftBoolean, 0}, {"Description", ftString, 255}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t->FieldDefs()[i]->Name(), std::get<0>(want[static_cast<size_t>(i)]));
    EXPECT_EQ(t->FieldDefs()[i]->DataType(), std::get<1>(want[static_cast<size_t>(i)]));
    EXPECT_EQ(t->FieldDefs()[i]->Size(), std::get<2>(want[static_cast<size_t>(i)]));
  }
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(t->RecordCount(), 0);
  // Values are taken by position, in the order of the definitions.
  t->AppendRecord({Variant("Склад"), Variant("sklad.dll"), Variant("A"), Variant(true), Variant("")});
  EXPECT_EQ(t->RecordCount(), 1);
  t->Close();
  EXPECT_EQ(dstest::PathsOnDisk(Path("Modules.db")), (std::vector<std::string>{"sklad.dll"}));
}

// KeyFieldCount makes a keyed table: records posted in any order read back
// in key order, the posted record is the current one, a key is taken once,
// and the table and its index are valid.
TEST_F(Maintenance, KeyedTableCreatedThroughTheDataset) {
  dstest::Module m(Dir(), "Keyed.db");
  TDsPdxTable* t = m.table;
  AddRegistryDefs(t);
  // The first two fields, Name and Path, form the key. All records below share one Name, so Path
  // alone decides their order.
  t->SetKeyFieldCount(2);
  t->CreateTable();
  // The key needs a primary index, which is created as a second file beside the table.
  ASSERT_TRUE(Exists(Path("Keyed.px")));
  t->FieldDefs().Clear();
  t->Open();
  // Out of order on purpose: 1 goes before 5, and 3 and 7 go between records already there.
  for (int i : {5, 1, 9, 3, 7}) {
    t->Append();
    t->FieldByName("Name")->SetAsString("module");
    t->FieldByName("Path")->SetAsString("p" + std::to_string(i));
    t->Post();
    // The dataset shows the record posted.
    EXPECT_EQ(t->FieldByName("Path")->AsString(), "p" + std::to_string(i));
  }
  t->Append();
  t->FieldByName("Name")->SetAsString("module");
  t->FieldByName("Path")->SetAsString("p3");
  ExpectDbError([&] { t->Post(); }, "Key violation");
  // The refused record is still pending and is dropped before the cursor moves.
  t->Cancel();
  t->First();
  std::vector<std::string> paths;
  for (; !t->Eof(); t->Next()) paths.push_back(t->FieldByName("Path")->AsString());
  EXPECT_EQ(paths, (std::vector<std::string>{"p1", "p3", "p5", "p7", "p9"}));
  // A key-changing edit moves the record.
  t->First();
  // The first record is p1. As p8 it belongs between p7 and p9, so the change has to remove it
  // from one place in the order and put it in another.
  t->Edit();
  t->FieldByName("Path")->SetAsString("p8");
  t->Post();
  t->First();
  paths.clear();
  for (; !t->Eof(); t->Next()) paths.push_back(t->FieldByName("Path")->AsString());
  EXPECT_EQ(paths, (std::vector<std::string>{"p3", "p5", "p7", "p8", "p9"}));
  t->Close();
  // Checks the data file against its index; an empty string means no problem was found.
  EXPECT_EQ(pdxtest::CheckKeyedTable(Path("Keyed.db"), Path("Keyed.px")), "");
  // A key of more fields than the table has is refused.
  dstest::Module bad(Dir(), "Bad.db");
  AddRegistryDefs(bad.table);
  // One more than the five fields defined.
  bad.table->SetKeyFieldCount(6);
  ExpectDbError([&] { bad.table->CreateTable(); }, ds::DsResultMessage(ds::RES_INVALIDPARAMETER));
}

// One row of the type table: what is asked for on creation, then the type and size expected when
// the finished table is read back.
struct TypeDef {
  const char* name;
  TFieldType type;
  int size;
  TFieldType read_as;  // ftUnknown: left out of the table
  int read_size;
};

// Every type the format creates, and those it does not (left out). A word
// holds values up to 65535: it becomes a long integer; a wide string becomes
// alpha text of its size.
const std::vector<TypeDef>& AllTypes() {
  // Built once and returned by reference. The tests walk it both to create the table and to
  // compare, so the order of the rows is the order of the fields.
  static const std::vector<TypeDef> defs = {
      {"Name", ftString, 20, ftString, 20},     {"Memo", ftMemo, 20, ftUnknown, 0},
      {"Short", ftSmallint, 0, ftSmallint, 0},  {"Long", ftInteger, 0, ftInteger, 0},
      {"Word", ftWord, 0, ftInteger, 0},        {"Flag", ftBoolean, 0, ftBoolean, 0},
      {"Num", ftFloat, 0, ftFloat, 0},          {"Money", ftCurrency, 0, ftCurrency, 0},
      {"Blob", ftBlob, 10, ftUnknown, 0},       {"Dec", ftBCD, 2, ftBCD, 2},
      {"Day", ftDate, 0, ftDate, 0},            {"At", ftTime, 0, ftTime, 0},
      {"When", ftDateTime, 0, ftDateTime, 0},   {"Auto", ftAutoInc, 0, ftAutoInc, 0},
      {"Pic", ftGraphic, 10, ftUnknown, 0},     {"Wide", ftWideString, 12, ftString, 12},
      {"Raw", ftBytes, 6, ftUnknown, 0},        {"Fmt", ftFmtMemo, 10, ftUnknown, 0},
      {"Ole", ftParadoxOle, 10, ftUnknown, 0},
  };
  return defs;
}

// Sixteen tables, four levels by four block sizes, each checked three ways: block size and
// version, definitions read back, and thirty records written and reread.
TEST_F(Maintenance, TablesOfEveryCreatableTypeAtEachLevelAndBlockSize) {
  for (uint16_t level : {3, 4, 5, 7}) {
    for (int32_t block : {1024, 2048, 4096, 16384}) {
      SCOPED_TRACE("level " + std::to_string(level) + " block " + std::to_string(block));
      const std::string name = "t" + std::to_string(level) + "_" + std::to_string(block);
      dstest::Module m(Dir(), name + ".db");
      TDsPdxTable* t = m.table;
      // The types that cannot be created are added too: CreateTable must skip them quietly and not
      // fail.
      for (const TypeDef& d : AllTypes()) t->FieldDefs().Add(d.name, d.type, d.size);
      t->SetTableLevel(level);
      t->SetBlockSize(block);
      t->CreateTable();
      std::unique_ptr<ds::TPdxHandle> h = pdxtest::OpenTable(Path(name + ".db"));
      ASSERT_NE(h, nullptr);
      ds::PdxTableInfo info;
      ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
      EXPECT_EQ(info.BlockSize, block);
      EXPECT_EQ(info.FileVersionID, level == 3 ? 4 : level == 4 ? 9 : level == 5 ? 10 : 12);
      h.reset();

      t->FieldDefs().Clear();
      t->Open();
      // Counts only the definitions that made it into the table. It advances past a row only when
      // that row was kept, so at the end it must equal the number of definitions, with none extra.
      int i = 0;
      for (const TypeDef& d : AllTypes()) {
        if (d.read_as == ftUnknown) {
          EXPECT_EQ(t->FieldDefs().IndexOf(d.name), -1) << d.name;
          continue;
        }
        ASSERT_LT(i, t->FieldDefs().Count());
        const TFieldDef* def = t->FieldDefs()[i++];
        EXPECT_EQ(def->Name(), d.name);
        EXPECT_EQ(def->DataType(), d.read_as) << d.name;
        EXPECT_EQ(def->Size(), d.read_size) << d.name;
      }
      EXPECT_EQ(t->FieldDefs().Count(), i);
      // Records go in and come back.
      for (int r = 1; r <= 30; ++r) {
        t->Append();
        t->FieldByName("Name")->SetAsString("Запись " + std::to_string(r));
        t->FieldByName("Short")->SetAsInteger(-r);
        // From 100000 upward, beyond what 16 bits can hold.
        t->FieldByName("Long")->SetAsInteger(r * 100000);
        // 60001 to 60030 lie above 32767, so they would come back negative from a signed 16-bit
        // field. This is why a word is kept as a long integer.
        t->FieldByName("Word")->SetAsInteger(60000 + r);
        t->FieldByName("Flag")->SetAsBoolean(r % 2 == 0);
        // Quarters are exact in binary floating point, so the values can be expected back
        // unchanged; the same goes for the multiples of 1.25 below.
        t->FieldByName("Num")->SetAsFloat(r / 4.0);
        t->FieldByName("Money")->SetAsFloat(r * 1.25);
        t->FieldByName("Dec")->SetAsString(std::to_string(r) + ".25");
        t->FieldByName("Day")->SetAsDateTime(43000 + r);
        t->FieldByName("At")->SetAsDateTime(0.5);
        // The fraction .25 is six in the morning, so the time part has to survive along with the
        // date.
        t->FieldByName("When")->SetAsDateTime(43000.25 + r);
        t->FieldByName("Wide")->SetAsString("w" + std::to_string(r));
        t->Post();
      }
      // Closed and opened again so that the values below come from the file and not from the
      // buffers they were entered in.
      t->Close();
      t->Open();
      EXPECT_EQ(t->RecordCount(), 30);
      int r = 0;
      for (t->First(); !t->Eof(); t->Next()) {
        ++r;
        EXPECT_EQ(t->FieldByName("Name")->AsString(), "Запись " + std::to_string(r));
        EXPECT_EQ(t->FieldByName("Short")->AsInteger(), -r);
        EXPECT_EQ(t->FieldByName("Long")->AsInteger(), r * 100000);
        EXPECT_EQ(t->FieldByName("Word")->AsInteger(), 60000 + r);
        EXPECT_EQ(t->FieldByName("Flag")->AsBoolean(), r % 2 == 0);
        EXPECT_DOUBLE_EQ(t->FieldByName("Num")->AsFloat(), r / 4.0);
        EXPECT_DOUBLE_EQ(t->FieldByName("Money")->AsFloat(), r * 1.25);
        EXPECT_EQ(t->FieldByName("Dec")->AsString(), std::to_string(r) + ".25");
        EXPECT_DOUBLE_EQ(t->FieldByName("Day")->AsDateTime(), 43000 + r);
        EXPECT_DOUBLE_EQ(t->FieldByName("At")->AsDateTime(), 0.5);
        EXPECT_DOUBLE_EQ(t->FieldByName("When")->AsDateTime(), 43000.25 + r);
        // Auto was never assigned; the table numbered the records 1 to 30 in the order they were
        // posted.
        EXPECT_EQ(t->FieldByName("Auto")->AsInteger(), r);
        EXPECT_EQ(t->FieldByName("Wide")->AsString(), "w" + std::to_string(r));
      }
      // Guards against a walk that ends early, which would pass every check inside the loop.
      EXPECT_EQ(r, 30);
    }
  }
}

TEST_F(Maintenance, HiddenDefinitionsAreLeftOutUnlessHiddenFieldsIsSet) {
  // Both passes use h.db, the second replacing the table of the first. Without hidden fields two
  // definitions remain and Secret is not found; with them there are three, and Secret keeps index
  // 1.
  for (bool hidden_fields : {false, true}) {
    dstest::Module m(Dir(), "h.db");
    TDsPdxTable* t = m.table;
    t->FieldDefs().Add("Name", ftString, 10);
    TFieldDef* secret = t->FieldDefs().Add("Secret", ftInteger);
    secret->SetAttributes(faHiddenCol);
    t->FieldDefs().Add("Count", ftSmallint, 0, /*Required=*/true);
    t->FieldDefs().SetHiddenFields(hidden_fields);
    t->CreateTable();
    t->FieldDefs().Clear();
    // Marks the list as out of date, so that Update reads the definitions from the file just
    // created. The table is never opened here.
    t->FieldDefs().SetUpdated(false);
    t->FieldDefs().Update();
    ASSERT_EQ(t->FieldDefs().Count(), hidden_fields ? 3 : 2);
    EXPECT_EQ(t->FieldDefs().IndexOf("Secret"), hidden_fields ? 1 : -1);
    // No required mark is stored.
    EXPECT_FALSE(t->FieldDefs().Find("Count")->Required());
  }
}

TEST_F(Maintenance, CreateTableFromThePersistentFieldsWhenThereAreNoDefinitions) {
  dstest::Module m(Dir(), "p.db");
  TDsPdxTable* t = m.table;
  auto* name = new TStringField(m.owner.get());
  name->SetFieldName("Name");
  name->SetSize(30);
  name->SetDataSet(t);
  auto* count = new TIntegerField(m.owner.get());
  count->SetFieldName("Count");
  count->SetDataSet(t);
  auto* calc = new TIntegerField(m.owner.get());
  calc->SetFieldName("Twice");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(t);
  auto* memo = new TMemoField(m.owner.get());
  memo->SetFieldName("Notes");
  memo->SetSize(20);
  memo->SetDataSet(t);
  // The precondition of the test: with the definition list empty, CreateTable has only the fields
  // to work from.
  ASSERT_EQ(t->FieldDefs().Count(), 0);
  t->CreateTable();
  std::unique_ptr<ds::TPdxHandle> h = pdxtest::OpenTable(Path("p.db"));
  ds::PdxTableInfo info;
  ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  ASSERT_EQ(info.Fields.size(), 2u);  // no calculated field, no memo
  EXPECT_EQ(info.Fields[0].Type, ftString);
  EXPECT_EQ(info.Fields[0].Size, 30);
  EXPECT_EQ(info.Fields[1].Type, ftInteger);
  h.reset();
  // The memo field is not in the table: it no longer binds.
  memo->SetDataSet(nullptr);
  // The field is detached before it is deleted, so the dataset does not keep a pointer to it.
  delete memo;
  // Twice exists only in the dataset, so it is filled by this handler: 21 in Count gives 42.
  t->SetOnCalcFields([&](TDataSet*) { calc->SetAsInteger(count->AsInteger() * 2); });
  t->Open();
  // Two values for three fields: the calculated field comes last and needs none.
  t->AppendRecord({Variant("one"), Variant(21)});
  EXPECT_EQ(calc->AsInteger(), 42);
}

TEST_F(Maintenance, CreateTableReplacesAnExistingFile) {
  dstest::MakeRegistry(Path("reg.db"), 10);
  dstest::Module m(Dir(), "REG.db");  // found whatever the case of its name
  TDsPdxTable* t = m.table;
  // A single integer field, unlike any in the registry table, so finding just one definition
  // proves that the old structure is gone.
  t->FieldDefs().Add("Only", ftInteger);
  t->CreateTable();
  t->FieldDefs().Clear();
  t->Open();
  EXPECT_EQ(t->FieldDefs().Count(), 1);
  EXPECT_EQ(t->RecordCount(), 0);
  // Both ends at once is how a dataset without records reports itself.
  EXPECT_TRUE(t->Eof() && t->Bof());
}

TEST_F(Maintenance, CreateTableFailures) {
  {
    TComponent owner(nullptr);
    // No database is assigned, and that is reported even though the table name is set.
    auto* t = new TDsPdxTable(&owner);
    t->SetName("tbl");
    t->SetTableName("x.db");
    ExpectDbError([&] { t->CreateTable(); }, "tbl: Missing Database property");
  }
  dstest::Module m(Dir(), "reg.db");
  TDsPdxTable* t = m.table;
  t->SetTableName("");
  ExpectDbError([&] { t->CreateTable(); }, "tbl: Missing TableName property");
  dstest::MakeRegistry(Path("reg.db"), 3);
  t->SetTableName("reg.db");
  t->Open();
  ExpectDbError([&] { t->CreateTable(); }, "tbl: Cannot perform this operation on an open dataset");
  t->Close();
  // The refused call must not have touched the file, since creating a table otherwise replaces an
  // existing one.
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), dstest::PathRange(1, 3));

  // A folder that does not exist: the file cannot be created.
  dstest::Module missing(Path("no/such/folder"), "x.db");
  missing.table->FieldDefs().Add("A", ftInteger);
  ExpectDbError([&] { missing.table->CreateTable(); }, "Cannot open file");

  // Writing the header fails.
  pdxtest::FaultEnv env;
  dstest::Module w(Dir(), "w.db");
  w.table->SetEnv(&env);
  w.table->FieldDefs().Add("A", ftInteger);
  // Fails the first write after this call. The environment has to be attached to the table before
  // CreateTable for its writes to pass through it.
  env.FailAt(pdxtest::FaultEnv::Op::kWrite, 1);
  try {
    w.table->CreateTable();
    ADD_FAILURE() << "created";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message() == "Cannot write file" || e.Message() == "Cannot seek file") << e.Message();
  }
  // Confirms that the error came from the failure set up here and not from some other cause.
  EXPECT_TRUE(env.Failed());
}

// --- EmptyTable

class Emptying : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    dstest::MakeRegistry(Path("reg.db"), 10);
    // Kept for the tests in which emptying is refused, where the file must stay identical.
    before_ = dstest::ReadFileBytes(Path("reg.db"));
  }
  std::string before_;
};

TEST_F(Emptying, TenRecordsGoneAndTheFileAsLongAsItsHeader) {
  dstest::Module m(Dir(), "reg.db");
  TDsPdxTable* t = m.table;
  // Emptying needs sole use of the file, and the mode has to be chosen before the table is opened.
  t->SetExclusive(true);
  t->Open();
  // Moves to record 3, so the cursor stands on a record that is about to disappear and has to be
  // reset.
  t->Next();
  t->Next();
  t->EmptyTable();
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(t->Bof());
  EXPECT_TRUE(t->IsEmpty());
  // Moving in an empty table must neither fail nor leave a stale record current.
  t->First();
  EXPECT_TRUE(t->Eof());
  t->Last();
  EXPECT_TRUE(t->Bof());
  // The file as long as its header (read once closed: an exclusive file has
  // no second reader on Windows).
  t->Close();
  // Ten records at four to a block took three blocks; these are cut off the file, not just marked
  // as free.
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")).size(), 2048u);
  t->Open();
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(t->RecordCount(), 0);
  // Appending after emptying.
  t->AppendRecord({Variant("n"), Variant("new.dll"), Variant("A"), Variant(true), Variant("")});
  // The first append after emptying has to start a new block, since none is left.
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("Path")->AsString(), "new.dll");
  t->Close();
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), (std::vector<std::string>{"new.dll"}));
}

TEST_F(Emptying, APendingEditIsPostedFirst) {
  dstest::Module m(Dir(), "reg.db");
  TDsPdxTable* t = m.table;
  t->SetExclusive(true);
  t->Open();
  int posted = 0;
  // Counts posts, because the edited record itself is gone afterwards and could not show whether
  // it was posted.
  t->SetAfterPost([&](TDataSet*) { ++posted; });
  t->Edit();
  t->FieldByName("Path")->SetAsString("edited.dll");
  t->EmptyTable();
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(Emptying, RefusedUnlessExclusiveAndWritableAndNothingWhenClosed) {
  dstest::Module m(Dir(), "reg.db");
  TDsPdxTable* t = m.table;
  t->EmptyTable();  // closed: nothing
  EXPECT_FALSE(t->Active());
  t->Open();
  t->Next();
  // Opened for shared use, which is enough to refuse the call even though nobody else has the
  // table open here.
  ExpectDbError([&] { t->EmptyTable(); }, "Table is busy");
  EXPECT_EQ(t->RecordCount(), 10);
  // A refusal also leaves the cursor where it was.
  EXPECT_EQ(t->RecNo(), 2);
  t->Close();
  t->SetExclusive(true);
  // Exclusive this time, so the call gets past the sharing check and is refused for being
  // read-only.
  t->SetReadOnly(true);
  t->Open();
  ExpectDbError([&] { t->EmptyTable(); }, "Table is read only");
  EXPECT_EQ(t->RecordCount(), 10);
  t->Close();
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before_);
}

// --- DeleteTable

TEST_F(Maintenance, DeleteTableRemovesTheDataFileAndItsCompanions) {
  dstest::MakeRegistry(Path("reg.db"), 3);
  // Companions share the base name of the table. Their contents do not matter here, only whether
  // the files exist.
  for (const char* f : {"reg.px", "reg.val", "reg.xg0", "reg.yg1"})
    dstest::WriteFileBytes(Path(f), "x");
  dstest::MakeRegistry(Path("other.db"), 2);
  // Begins with the same letters but belongs to reg2: matching on the bare prefix reg would
  // wrongly take it along.
  dstest::WriteFileBytes(Path("reg2.xg0"), "x");
  dstest::Module m(Dir(), "reg.db");
  m.db->Open();
  // The handle is captured when a connected database is assigned, and the module had assigned it
  // before the connection was open. Setting null first makes the second assignment a real change.
  m.table->SetDatabase(nullptr);
  m.table->SetDatabase(m.db);  // the connection's handle captured
  m.table->Open();
  ExpectDbError([&] { m.table->DeleteTable(); }, "tbl: Cannot perform this operation on an open dataset");
  EXPECT_TRUE(Exists(Path("reg.db")));
  m.table->Close();
  m.table->DeleteTable();
  EXPECT_FALSE(m.table->Active());
  for (const char* f : {"reg.db", "reg.px", "reg.val", "reg.xg0", "reg.yg1"})
    EXPECT_FALSE(Exists(Path(f))) << f;
  EXPECT_TRUE(Exists(Path("other.db")));
  EXPECT_TRUE(Exists(Path("reg2.xg0")));
  // Opening now fails with the engine's message.
  ExpectDbError([&] { m.table->Open(); }, "Cannot open file");
}

TEST_F(Maintenance, DeleteTableWithoutACapturedHandleIsInvalidHandle) {
  dstest::MakeRegistry(Path("reg.db"), 3);
  // Database assigned while the connection was disconnected: no handle, even
  // once it connects.
  dstest::Module m(Dir(), "reg.db");
  m.db->Open();
  // The connection is open by now, but the table still has no handle from it, so nothing may be
  // deleted.
  ExpectDbError([&] { m.table->DeleteTable(); }, "Invalid handle");
  EXPECT_TRUE(Exists(Path("reg.db")));
  // Captured, then freed by a disconnect.
  m.table->SetDatabase(nullptr);
  m.table->SetDatabase(m.db);
  // A handle captured earlier must not outlive its connection: after the disconnect the result is
  // the same as never having had one.
  m.db->Close();
  ExpectDbError([&] { m.table->DeleteTable(); }, "Invalid handle");
  EXPECT_TRUE(Exists(Path("reg.db")));
  EXPECT_EQ(dstest::PathsOnDisk(Path("reg.db")), dstest::PathRange(1, 3));
}

TEST_F(Maintenance, DeleteTableStopsAtAFileItCannotDelete) {
  dstest::MakeRegistry(Path("reg.db"), 3);
  dstest::WriteFileBytes(Path("reg.px"), "x");
  dstest::WriteFileBytes(Path("reg.val"), "x");
  pdxtest::FaultEnv env;
  // Deleting any name with this ending fails. The data file goes first and the index after it, so
  // the failure comes in the middle of the sequence.
  env.undeletable_suffix = ".px";
  dstest::Module m(Dir(), "reg.db");
  m.table->SetEnv(&env);
  m.db->Open();
  m.table->SetDatabase(nullptr);
  m.table->SetDatabase(m.db);
  ExpectDbError([&] { m.table->DeleteTable(); }, "Access denied");
  EXPECT_FALSE(Exists(Path("reg.db")));  // deleted before stays deleted
  EXPECT_TRUE(Exists(Path("reg.px")));
  // Files are deleted one by one and the first failure ends the run, so the companion after the
  // index is never reached.
  EXPECT_TRUE(Exists(Path("reg.val")));
}

// --- PackTable

TEST_F(Maintenance, PackTableChangesNothingAndNeedsExclusiveUse) {
  dstest::MakeRegistry(Path("reg.db"), 10);
  const std::string before = dstest::ReadFileBytes(Path("reg.db"));
  dstest::Module m(Dir(), "reg.db");
  TDsPdxTable* t = m.table;
  // Unlike EmptyTable, which does nothing on a closed table, packing one is an error.
  ExpectDbError([&] { t->PackTable(); }, "Invalid handle");
  t->Open();
  ExpectDbError([&] { t->PackTable(); }, "Table is busy");
  t->Close();
  t->SetExclusive(true);
  t->Open();
  // Off the first record, so a pack that reset the cursor would be noticed.
  t->Next();
  t->PackTable();
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_EQ(t->RecordCount(), 10);
  t->Close();
  // Read after Close, because the table was held exclusively until then.
  EXPECT_EQ(dstest::ReadFileBytes(Path("reg.db")), before);
}

}  // namespace
