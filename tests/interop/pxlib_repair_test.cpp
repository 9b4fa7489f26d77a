// Tables mended by pdxtool check --repair are read by pxlib as by the
// engine: the repaired header, chain and free list are what another reader
// expects.

#include <gtest/gtest.h>

#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

void Put16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

class RepairedTableTest : public dstest::TempDirTest {};

TEST_F(RepairedTableTest, PxlibReadsWhatTheRepairKept) {
  std::vector<pxpeer::Record> records;
  for (int i = 0; i < 700; ++i) records.push_back(interop::MakeRecord(i));
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(Path("t.db"), interop::kAllTypes, records, &error)) << error;
  const std::string plain = dstest::ReadFileBytes(Path("t.db"));
  const size_t header = static_cast<uint8_t>(plain[2]) | static_cast<uint8_t>(plain[3]) << 8;
  const size_t block = static_cast<size_t>(static_cast<uint8_t>(plain[5])) * 1024;
  std::string out, err;
  ASSERT_EQ(interop::Tool({"dump", Path("t.db")}, "", &out, &err), 0) << err;
  const std::string dump = out;
  const struct {
    const char* what;
    size_t at;  // offset of a 16-bit word, from the start of block 2, or in the header
    bool in_block;
    uint16_t value;
  } cases[] = {
      {"record count off", 6, false, 9},
      {"next link of block 2 broken", 0, true, 0},
      {"back link of block 2 wrong", 2, true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = plain;
    Put16(&damaged, c.in_block ? header + block + c.at : c.at, c.value);
    dstest::WriteFileBytes(Path("t.db"), damaged);
    std::remove(Path("t.db.bak").c_str());
    EXPECT_EQ(interop::Tool({"check", Path("t.db")}, "", &out, &err), 1);
    EXPECT_EQ(interop::Tool({"check", Path("t.db"), "--repair"}, "", &out, &err), 0) << out << err;
    interop::ExpectPxlibReadsAsEngine(Path("t.db"));
    std::vector<pxpeer::Field> fields;
    std::vector<pxpeer::Record> px;
    ASSERT_TRUE(pxpeer::ReadTable(Path("t.db"), &fields, &px, &error)) << error;
    EXPECT_EQ(px.size(), 700u);
    ASSERT_EQ(interop::Tool({"dump", Path("t.db")}, "", &out, &err), 0) << err;
    EXPECT_EQ(out, dump);
  }
}

}  // namespace
