// Creating tables: the header laid out byte for byte, levels and block
// sizes, fields, and deleting a table's files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::Get16;
using pdxtest::Get32;

// Creates Paradox tables through the engine and compares the raw bytes on disk, and in several
// tests what the engine reads back, with hand-computed values. Some tests use the shared registry
// table helper. Others call CreateNew, AddField and CreateTable in that order and release the
// handle before reading the file. Offsets in the expected values are sums of the header's parts,
// so a change in one part moves those behind it. The delete tests need no real tables: they put
// one-byte files in place, call PdxDeleteTable and look at which names are left.
class CreateTest : public dstest::TempDirTest {};

// A block size of 0 is passed on purpose; the header must then hold the 2 KiB default. The record
// size 424 is the sum of the five field sizes, 40 + 127 + 1 + 1 + 255.
TEST_F(CreateTest, ModuleRegistryHeaderByteForByte) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("Modules.db"), 7, 0), RES_OK);
  const std::string bytes = dstest::ReadFileBytes(Path("Modules.db"));
  // Must stop the test on failure, because the comparison below indexes both strings up to the
  // size of bytes.
  ASSERT_EQ(bytes.size(), 2048u);

  // Starting from zeros makes the test strict: a byte not set below is expected to be zero in the
  // file, so a new header value fails here until it is added.
  std::string expected(2048, '\0');
  auto put16 = [&](size_t at, uint16_t v) { pdxtest::Put16(&expected, at, v); };
  put16(0, 424);   // RecordSize
  put16(2, 2048);  // HeaderSize
  expected[4] = 2;   // FileType
  expected[5] = 2;   // BlockSize: 2 KiB
  expected[33] = 5;  // NumFields
  pdxtest::Put32(&expected, 37, 0xFF00FF00u);  // Encryption1: 00 FF 00 FF
  expected[41] = static_cast<char>(SortOrderByte(Pdox_ANSI_Cyrillic));
  expected[57] = 12;  // FileVersionID
  put16(81, 466);     // HdrSize, unrounded
  put16(86, 32);      // Unknown_14
  put16(88, 0x010C);  // sub-header words of level 7
  put16(90, 0x010C);
  put16(100, 6);  // HiFieldID
  put16(102, 6);  // HiFieldID1
  put16(106, 1251);  // DOS code page: Windows-1251
  // 154 is the fixed part of 120, plus 10 bytes of field pairs, plus 6 pointers of 4 bytes.
  expected.replace(154, 10, "Modules.db");  // the table's name, after 6 pointers
  // One type and size pair for each field, in field order; 9 is the type stored for the boolean
  // field Active.
  const uint8_t pairs[] = {1, 40, 1, 127, 1, 1, 9, 1, 1, 255};
  for (int i = 0; i < 10; ++i) expected[120 + i] = static_cast<char>(pairs[i]);
  const char names[] = "Name\0Path\0Type\0Active\0Description";
  // sizeof counts the closing zero of the literal, giving 34 bytes. The start, 415, is the name
  // position 154 plus the 261 bytes reserved for the table's name at level 7.
  expected.replace(415, sizeof names, names, sizeof names);  // 415..448
  // The field numbers 1 to 5 follow the names directly, at 415 + 34 = 449, with two bytes each.
  for (int i = 0; i < 5; ++i) put16(449 + 2 * i, static_cast<uint16_t>(i + 1));
  // The driver name ends the used header: 459 + 7 = 466, the value expected as HdrSize above.
  expected.replace(459, 7, "ancyrr\0", 7);
  ASSERT_EQ(std::string(LanguageDriverName(Pdox_ANSI_Cyrillic)), "ancyrr");
  // Byte 41 was filled from SortOrderByte, so comparing with the file alone would not notice a
  // wrong result from that function. The literal pins it.
  EXPECT_EQ(static_cast<uint8_t>(expected[41]), 0x8F);

  for (size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(expected[i])) << "offset " << i;

  // The table opens with the fields it was made with and no records.
  auto h = pdxtest::OpenTable(Path("Modules.db"));
  ASSERT_NE(h, nullptr);
  PdxTableInfo info;
  ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
  EXPECT_EQ(info.RecordCount, 0);
  EXPECT_EQ(info.BlockFirst, 0);
  ASSERT_EQ(info.Fields.size(), 5u);
  EXPECT_EQ(info.Fields[4].Name, platform::AsAnsi("Description"));
  EXPECT_EQ(info.Fields[3].Type, platform::ftBoolean);
  // A 2048-byte block less its 6-byte header leaves 2042 bytes, which hold 4 whole records of 424.
  EXPECT_EQ(h->BufCapacity(), 4);
}

// Other engines read a table's text in the code page its header names and
// take the table's name from it: both are written at creation.
TEST_F(CreateTest, HeaderNamesTheCodePageAndTheTable) {
  // The cases vary level, code page and name length together. File names are given in UTF-8 and
  // must reach the header converted to the table's code page, so the Cyrillic name has different
  // bytes under 1251 and 866.
  struct Case {
    uint16_t level;
    CP_TYPE cp;
    std::string file;  // UTF-8
    int dos_code_page;  // 0: the level's header has no room for it
    std::string stored_name;
  } cases[] = {
      {7, Pdox_ANSI_Intl, "Western.db", 1252, "Western.db"},
      {7, Pdox_ANSI_Cyrillic, "Склад.db", 1251, "\xD1\xEA\xEB\xE0\xE4.db"},
      {5, Paradox_intl_850, "intl.DB", 850, "intl.DB"},
      {4, Paradox_Cyrr_866, "Склад.db", 866, "\x91\xAA\xAB\xA0\xA4.db"},
      {7, Paradox_ascii, "plain.db", 437, "plain.db"},
      {7, Paradox_japan, "j.db", 932, "j.db"},
      {3, Pdox_ANSI_Intl, "old.db", 0, "old.db"},
      // Cut to the room the name has: 79 bytes up to level 5, 261 at 7,
      // a zero byte included.
      {5, Pdox_ANSI_Intl, std::string(100, 'n') + ".db", 1252, std::string(78, 'n')},
      {7, Pdox_ANSI_Intl, std::string(200, 'n') + ".db", 1252,
       std::string(200, 'n') + ".db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    ASSERT_EQ(pdxtest::CreateRegistryTable(path, c.level, 2048, c.cp), RES_OK);
    const std::string bytes = dstest::ReadFileBytes(path);
    // At level 3 the field pairs start at 88 and there is no sub-header, so offset 0x6A falls
    // among the pointers behind them and must not be read as a code page.
    const size_t fixed = c.level == 3 ? 88 : 120;
    if (c.level != 3) {
      EXPECT_EQ(Get16(bytes, 0x6A), c.dos_code_page);
    }
    // After the 5 field pairs, the table-name pointer and 5 field-name
    // pointers; the names follow the room of the table name.
    const size_t at = fixed + 10 + 4 + 20, room = c.level == 7 ? 261 : 79;
    // The zero byte is compared too, which proves where a long name was cut: 78 letters and a zero
    // fill the 79 bytes at level 5.
    EXPECT_EQ(bytes.substr(at, c.stored_name.size() + 1), c.stored_name + std::string(1, '\0'));
    // The field names start at a fixed distance however short the table's name is: 154 + 79 = 233
    // at level 5, 154 + 261 = 415 at level 7.
    EXPECT_EQ(bytes.substr(at + room, 5), std::string("Name\0", 5));
    auto h = pdxtest::OpenTable(path);
    ASSERT_NE(h, nullptr);
    PdxTableInfo info;
    ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
    EXPECT_EQ(info.DosCodePage, c.dos_code_page);
    EXPECT_EQ(info.Fields[4].Name, platform::AsAnsi("Description"));
  }
}

TEST_F(CreateTest, LevelsChooseTheFileVersion) {
  // Versions do not rise with levels: level 6 stores version 9 like level 4, but with zero
  // sub-header words. field_info is the offset of the first field pair.
  struct Level {
    uint16_t level;
    int version;
    uint16_t words;
    int field_info;
    uint32_t encryption;
  } levels[] = {{3, 4, 0, 88, 0},
                {4, 9, 0x0109, 120, 0xFF00FF00u},
                {5, 10, 0x010B, 120, 0xFF00FF00u},
                {6, 9, 0, 120, 0xFF00FF00u},
                {7, 12, 0x010C, 120, 0xFF00FF00u}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    std::string path = Path("L" + std::to_string(l.level) + ".db");
    ASSERT_EQ(pdxtest::CreateRegistryTable(path, l.level, 4096), RES_OK);
    std::string bytes = dstest::ReadFileBytes(path);
    EXPECT_EQ(bytes[57], l.version);
    EXPECT_EQ(bytes[5], 4);
    EXPECT_EQ(Get32(bytes, 37), l.encryption);
    EXPECT_EQ(bytes[l.field_info], 1);
    EXPECT_EQ(bytes[l.field_info + 1], 40);
    if (l.field_info == 120) {
      EXPECT_EQ(Get16(bytes, 88), l.words);
      EXPECT_EQ(Get16(bytes, 90), l.words);
    }
    // The names follow the reserved stretch (4N + 83, or 4N + 265 at level 7).
    size_t names = l.field_info + 10 + 20 + (l.version == 12 ? 265 : 83);
    // 83 is the 4-byte table-name pointer plus 79 bytes for the name, and 265 is that pointer plus
    // 261. The names so start at 201 for level 3, 233 for levels 4 to 6 and 415 for level 7.
    EXPECT_EQ(bytes.substr(names, 5), std::string("Name\0", 5));
    auto h = pdxtest::OpenTable(path);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->PdxHeader()->FldCount(), 5);
    EXPECT_EQ(h->PdxHeader()->GetField(1)->FldName(), "Path");
  }
}

TEST_F(CreateTest, BlockSizes) {
  // The stored byte counts whole KiB, rounded down: 3000 gives 2 and 65535 gives 63. Requests
  // below 1024 would round to 0, so they get the default of 2.
  struct Size {
    uint16_t given;
    int stored;
  } sizes[] = {{4096, 4}, {1000, 2}, {3000, 2}, {65535, 63}, {0, 2}, {1024, 1}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.given);
    std::string path = Path("B" + std::to_string(s.given) + ".db");
    ASSERT_EQ(pdxtest::CreateRegistryTable(path, 5, s.given), RES_OK);
    EXPECT_EQ(dstest::ReadFileBytes(path)[5], s.stored);
  }
  // Without parameters: level 5, 2048-byte blocks, ascii_ANSI; the file is
  // opened, not created.
  EXPECT_EQ(TPdxHandle::CreateNew(Path("plain.db"), nullptr)->Error(), RES_CANNOTOPENFILE);
  // An empty file is enough for the open to succeed; CreateTable then writes the header into it.
  dstest::WriteFileBytes(Path("plain.db"), "");
  auto h = TPdxHandle::CreateNew(Path("plain.db"), nullptr);
  h->AddField("A", platform::ftInteger, 0, false);
  EXPECT_EQ(h->Level(), 5);
  EXPECT_EQ(h->BlockSize(), 2048);
  EXPECT_EQ(h->CodePage(), ascii_ANSI);
  ASSERT_EQ(h->CreateTable(), RES_OK);
  h.reset();
  std::string bytes = dstest::ReadFileBytes(Path("plain.db"));
  EXPECT_EQ(bytes[57], 10);
  EXPECT_NE(bytes.find("DBWINUS0"), std::string::npos);
}

TEST_F(CreateTest, FieldSizesByType) {
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 2048;
  auto h = TPdxHandle::CreateNew(Path("s.db"), &params);
  // The size argument means decimal places for this type. 40 is cut to 32, and the field takes 17
  // bytes in the record regardless.
  h->AddField("Money", platform::ftBCD, 40, false);  // places are at most 32
  h->AddField("Day", platform::ftDate, 10, false);
  h->AddField("Empty", platform::ftString, 0, false);
  h->AddField("Counter", platform::ftWord, 2, false);  // no type code: 0
  h->AddField("Wide", platform::ftString, 300, false);
  ASSERT_EQ(h->CreateTable(), RES_OK);
  TPdxHeader* header = h->PdxHeader();
  EXPECT_EQ(header->GetField(0)->FldSize(), 17);
  EXPECT_EQ(header->GetField(0)->FldDec(), 32);
  EXPECT_EQ(header->GetField(1)->FldSize(), 4);
  EXPECT_EQ(header->GetField(2)->FldSize(), 0);
  EXPECT_EQ(header->GetField(3)->FldType(), platform::ftUnknown);
  EXPECT_EQ(header->GetField(4)->FldSize(), 44);  // the low 8 bits of 300
  // The offset is the sum of the sizes before it, 23; the empty string field adds nothing but
  // keeps its place in the field list.
  EXPECT_EQ(header->GetField(4)->Offset(), 17 + 4 + 0 + 2);
  EXPECT_EQ(header->TableHeader().RecordSize, 17 + 4 + 0 + 2 + 44);
  h.reset();
  std::string bytes = dstest::ReadFileBytes(Path("s.db"));
  // The pair of the BCD field holds its places, 0x20 = 32, not its 17 bytes. The last byte 0x2c is
  // 44, that is 300 - 256. The explicit length is needed because the text contains zero bytes.
  EXPECT_EQ(bytes.substr(120, 10), std::string("\x17\x20\x02\x04\x01\x00\x00\x02\x01\x2c", 10));
}

TEST_F(CreateTest, FieldNamesAreStoredInTheTablesCodePage) {
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 2048;
  params.CodePage = Paradox_Cyrr_866;
  auto c = TPdxHandle::CreateNew(Path("c.db"), &params);
  c->AddField("Имя", platform::ftString, 20, false);
  ASSERT_EQ(c->CreateTable(), RES_OK);
  c.reset();
  // Code page 866: И 0x88, м 0xAC, я 0xEF; the driver name "cyrr".
  std::string bytes = dstest::ReadFileBytes(Path("c.db"));
  // With one field the name starts at 391: the fixed part, one pair, one field-name pointer, then
  // the table-name pointer and its room.
  EXPECT_EQ(bytes.substr(120 + 2 + 4 + 265, 4), std::string("\x88\xAC\xEF\0", 4));
  EXPECT_NE(bytes.find(std::string("cyrr\0", 5)), std::string::npos);
  IOpenParams open{};
  open.CodePage = Paradox_Cyrr_866;
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(Path("c.db"), true, false, &open, h), RES_OK);
  EXPECT_EQ(h->PdxHeader()->GetField(0)->FldName(), "Имя");
  // The lookup ignores case for Cyrillic letters as well, and returns the same field object as
  // access by index.
  EXPECT_EQ(h->PdxHeader()->FindField("ИМЯ"), h->PdxHeader()->GetField(0));
}

// CreateNew still returns a usable handle when the file fails. AddField may be called on it,
// CreateTable repeats the first error, and no missing folder is made on the way.
TEST_F(CreateTest, HandleWhoseFileCouldNotBeCreated) {
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  auto h = TPdxHandle::CreateNew(Path("no/such/folder/t.db"), &params);
  EXPECT_EQ(h->Error(), RES_CANNOTOPENFILE);
  h->AddField("Name", platform::ftString, 40, false);
  EXPECT_EQ(h->CreateTable(), RES_CANNOTOPENFILE);
  EXPECT_FALSE(platform::Env::Default()->FileExists(Path("no")));
}

TEST_F(CreateTest, CreatingOverAnExistingFileEmptiesIt) {
  // The old content is longer than a new header, so leftover bytes would show in the file size.
  dstest::WriteFileBytes(Path("t.db"), std::string(10000, 'x'));
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 7, 2048), RES_OK);
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")).size(), 2048u);
}

// ---------------------------------------------------------------------------
// Deleting a table's files

class DeleteTableTest : public dstest::TempDirTest {
 protected:
  void Touch(const std::string& name) { dstest::WriteFileBytes(Path(name), "x"); }
  bool Exists(const std::string& name) { return env_.FileExists(Path(name)); }
  // Passed to PdxDeleteTable so that a test can make deletion of chosen files fail; Exists asks
  // the same environment.
  pdxtest::FaultEnv env_;
};

TEST_F(DeleteTableTest, EveryFileOfTheTable) {
  // Other.DB is the control: it shares the folder and the extension but must survive.
  for (const char* n : {"T.DB", "T.PX", "T.VAL", "T.XG0", "T.YG0", "T.YG1", "Other.DB"}) Touch(n);
  TDsDbHandle db(Dir());
  EXPECT_EQ(PdxDeleteTable(&db, "T", &env_), RES_OK);
  for (const char* n : {"T.DB", "T.PX", "T.VAL", "T.XG0", "T.YG0", "T.YG1"}) EXPECT_FALSE(Exists(n)) << n;
  EXPECT_TRUE(Exists("Other.DB"));
}

TEST_F(DeleteTableTest, MissingCompanionsAreNoFailure) {
  Touch("t.db");
  // The folder may end in a slash and the table name may carry its extension; the test above uses
  // neither.
  TDsDbHandle db(Dir() + "/");
  EXPECT_EQ(PdxDeleteTable(&db, "t.db", &env_), RES_OK);
  EXPECT_FALSE(Exists("t.db"));
  // Nothing left to delete is no failure either.
  EXPECT_EQ(PdxDeleteTable(&db, "t.db", &env_), RES_OK);
}

TEST_F(DeleteTableTest, FileThatCannotBeDeleted) {
  for (const char* n : {"t.db", "t.px", "t.val"}) Touch(n);
  env_.undeletable_suffix = ".px";
  TDsDbHandle db(Dir());
  // Deletion stops at the first file that fails, so t.val stays although it could have been
  // deleted.
  EXPECT_EQ(PdxDeleteTable(&db, "t", &env_), RES_ACCESSDENIED);
  EXPECT_FALSE(Exists("t.db"));  // deleted before the failure
  EXPECT_TRUE(Exists("t.px"));
  EXPECT_TRUE(Exists("t.val"));

  env_.undeletable_suffix = ".yg3";
  Touch("t.yg3");
  // The data file is already gone here. The call must still go on to the numbered index files and
  // report the one that fails.
  EXPECT_EQ(PdxDeleteTable(&db, "t", &env_), RES_ACCESSDENIED);
}

}  // namespace
