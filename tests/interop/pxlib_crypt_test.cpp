// Encrypted tables: the corpus table another engine encrypted, and copies of
// plain tables scrambled here with the same scheme, read by the engine,
// by pdxtool and by pxlib (which reads encrypted tables without a
// password) alike; and every write to an encrypted table refused with the
// file left as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCrypt.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void Put32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A plain table's bytes scrambled under Key: the key goes where the
// version keeps it, every block of the file is scrambled.
std::string Encrypted(std::string bytes, uint32_t Key) {
  const int version = static_cast<uint8_t>(bytes[0x39]);
  if (version >= 5) {
    Put32(&bytes, 0x25, 0xFF00FF00u);
    Put32(&bytes, 0x5C, Key);
  } else {
    Put32(&bytes, 0x25, Key);
  }
  const size_t header = Get16(bytes, 2);
  const size_t block = static_cast<size_t>(static_cast<uint8_t>(bytes[5])) * 1024;
  for (size_t n = 1; header + n * block <= bytes.size(); ++n)
    ds::PdxEncryptBlock(Key, static_cast<int32_t>(n),
                        reinterpret_cast<uint8_t*>(bytes.data() + header + (n - 1) * block),
                        static_cast<int32_t>(block));
  return bytes;
}

std::string Dump(const std::string& path, int* status = nullptr) {
  std::string out, err;
  const int s = interop::Tool({"dump", path, "--exact"}, "", &out, &err);
  if (status != nullptr) *status = s;
  else EXPECT_EQ(s, 0) << err;
  return out;
}

class EncryptedTableTest : public dstest::TempDirTest {};

TEST_F(EncryptedTableTest, CorpusTableReadsAsPxlibReadsIt) {
  const std::string path = dstest::CorpusPath("encrypt/encrypted.db");
  interop::ExpectPxlibReadsAsEngine(path);
  std::vector<pxpeer::Field> fields;
  std::vector<pxpeer::Record> px;
  std::string error;
  ASSERT_TRUE(pxpeer::ReadTable(path, &fields, &px, &error)) << error;
  ASSERT_EQ(px.size(), 4u);
  std::string expected = "Id\tText\n";
  for (const pxpeer::Record& r : px)
    expected += interop::DumpText(fields[0], r[0], r[0].null) + "\t" +
                interop::DumpText(fields[1], r[1], r[1].null) + "\n";
  EXPECT_EQ(expected, "Id\tText\n1\tValue 1\n2\tValue 2\n3\tValue 3\n4\tLast one\n");
  EXPECT_EQ(Dump(path), expected);

  std::unique_ptr<ds::TPdxHandle> h;
  ASSERT_EQ(ds::PdxOpenTable(path, true, false, nullptr, h), ds::RES_OK);
  EXPECT_EQ(h->PdxHeader()->CryptKey(), 0x0A25E09Au);
  EXPECT_TRUE(h->PdxHeader()->IsEncrypted());
  // Backwards and by number too.
  std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  ASSERT_EQ(ds::PdxSetToEnd(h.get()), ds::RES_OK);
  ASSERT_EQ(ds::PdxGetPriorRecord(h.get(), rec.data(), nullptr), ds::RES_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 4)), "Last one");
  ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 2), ds::RES_OK);
  ASSERT_EQ(ds::PdxGetRecord(h.get(), rec.data(), nullptr), ds::RES_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 4)), "Value 2");
}

// Copies of plain tables of each version class, and a table of many blocks
// (each block is scrambled by its own number), scrambled under keys whose
// two bytes vary: pxlib and the engine read each as the plain table.
TEST_F(EncryptedTableTest, ScrambledCopiesReadAsThePlainTables) {
  std::vector<pxpeer::Record> many;
  for (int i = 0; i < 700; ++i) many.push_back(interop::MakeRecord(i));
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(Path("many.db"), interop::kAllTypes, many, &error)) << error;
  const struct {
    std::string plain;
    uint32_t key;
  } cases[] = {
      {dstest::CorpusPath("fields/long.db"), 0x0A25E09Au},
      {dstest::CorpusPath("fields/date7.db"), 0x00000001u},
      // (Not bcd.db: pxlib misreads its BCD values, encrypted or not.)
      {dstest::CorpusPath("fields/logical.db"), 0x12345678u},
      {dstest::CorpusPath("fields/timestamp.db"), 0x0000FFFFu},
      {dstest::CorpusPath("db/DECIMAL.DB"), 0xFFFFFFFFu},
      {dstest::CorpusPath("fields/date35.db"), 0x0000FF00u},
      {dstest::CorpusPath("mtdemo/EMPLOYEE.DB"), 0x00C3007Eu},
      {Path("many.db"), 0x5A5AA5A5u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string plain = dstest::ReadFileBytes(c.plain);
    ASSERT_FALSE(plain.empty());
    const std::string copy = Path("scrambled.db");
    dstest::WriteFileBytes(copy, Encrypted(plain, c.key));
    const size_t header = Get16(plain, 2);
    ASSERT_NE(dstest::ReadFileBytes(copy).substr(header), plain.substr(header));
    interop::ExpectPxlibReadsAsEngine(copy);
    const auto ours = interop::ReadWithEngine(copy);
    const auto theirs = interop::ReadWithEngine(c.plain);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t r = 0; r < ours.size(); ++r)
      for (size_t f = 0; f < ours[r].size(); ++f) {
        EXPECT_EQ(ours[r][f].blank, theirs[r][f].blank) << r << "," << f;
        EXPECT_EQ(ours[r][f].data, theirs[r][f].data) << r << "," << f;
      }
    EXPECT_EQ(Dump(copy), Dump(c.plain));
  }
}

// The memo file of an encrypted table is scrambled as well, in pieces from
// its start. (pxlib cannot attach a memo file, so only the engine reads it.)
TEST_F(EncryptedTableTest, MemoValuesOfAnEncryptedTable) {
  for (const char* name : {"memo", "fmemo", "graphic240", "ole"}) {
    SCOPED_TRACE(name);
    const std::string db = dstest::CorpusPath(std::string("fields/") + name + ".db");
    std::string mb = dstest::ReadFileBytes(dstest::CorpusPath(std::string("fields/") + name + ".mb"));
    ds::PdxEncryptMemo(0x0A25E09Au, reinterpret_cast<uint8_t*>(mb.data()),
                       static_cast<int32_t>(mb.size()));
    dstest::WriteFileBytes(Path(std::string(name) + ".db"),
                           Encrypted(dstest::ReadFileBytes(db), 0x0A25E09Au));
    dstest::WriteFileBytes(Path(std::string(name) + ".mb"), mb);
    EXPECT_EQ(Dump(Path(std::string(name) + ".db")), Dump(db));
  }
}

TEST_F(EncryptedTableTest, WritesAreRefusedAndChangeNothing) {
  const std::string path = Path("encrypted.db");
  const std::string original = dstest::ReadFileBytes(dstest::CorpusPath("encrypt/encrypted.db"));
  dstest::WriteFileBytes(path, original);
  {
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(path, false, true, nullptr, h), ds::RES_OK);
    std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
    ASSERT_EQ(ds::PdxInitRecord(h.get(), rec.data()), ds::RES_OK);
    EXPECT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_ENCRYPTEDREADONLY);
    EXPECT_EQ(ds::PdxAppendRecordAsGiven(h.get(), rec.data()), ds::RES_ENCRYPTEDREADONLY);
    EXPECT_EQ(h->PdxHeader()->TableHeader().AutoInc, 4);
    EXPECT_EQ(h->RecCount(), 4);
    ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 2), ds::RES_OK);
    ASSERT_EQ(ds::PdxGetRecord(h.get(), rec.data(), nullptr), ds::RES_OK);
    EXPECT_EQ(ds::PdxModifyRecord(h.get(), rec.data()), ds::RES_ENCRYPTEDREADONLY);
    EXPECT_EQ(ds::PdxDeleteRecord(h.get()), ds::RES_ENCRYPTEDREADONLY);
    EXPECT_EQ(ds::PdxEmptyTable(h.get()), ds::RES_ENCRYPTEDREADONLY);
    EXPECT_EQ(h->RecCount(), 4);
  }
  EXPECT_EQ(dstest::ReadFileBytes(path), original);
  EXPECT_FALSE(dstest::FileExists(path + "-journal"));
  EXPECT_EQ(Dump(path), "Id\tText\n1\tValue 1\n2\tValue 2\n3\tValue 3\n4\tLast one\n");

  // pdxtool load names the refusal and leaves the table as it was.
  std::string out, err;
  EXPECT_EQ(interop::Tool({"load", path}, "Id\tText\n5\tFive\n", &out, &err), 1);
  EXPECT_NE(err.find("encrypted"), std::string::npos) << err;
  EXPECT_EQ(dstest::ReadFileBytes(path), original);
}

}  // namespace
