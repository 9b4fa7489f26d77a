// A keyed table whose records were out of key order and whose primary
// index was stale, after pdxtool check --repair, read by pxlib with and
// without the index: every record, in key order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

namespace {

using pdxtool::Result;
using pdxtool::Tool;

class RepairPxlibTest : public dstest::TempDirTest {};

TEST_F(RepairPxlibTest, RepairedKeyedTableReadsInKeyOrder) {
  const std::string path = Path("k.db");
  ASSERT_EQ(Tool({"create", path, "--field", "N:I", "--field", "Name:A:40", "--key", "1",
                  "--block-size", "1024"})
                .status,
            0);
  std::string input = "N\tName\n";
  for (int i = 1; i <= 200; ++i) input += std::to_string(i) + "\tname " + std::to_string(i) + "\n";
  ASSERT_EQ(Tool({"load", path}, input).status, 0);
  std::string db = dstest::ReadFileBytes(path);
  std::string px = dstest::ReadFileBytes(Path("k.px"));
  const size_t header = static_cast<uint8_t>(db[2]) | static_cast<uint8_t>(db[3]) << 8;
  // The last record of block 2 and the first of block 3 change places, and
  // the index's count of block 2 goes wrong.
  const size_t a = header + 1024 + 6 + 22 * 44, b = header + 2 * 1024 + 6;
  for (size_t i = 0; i < 44; ++i) std::swap(db[a + i], db[b + i]);
  const size_t px_header = static_cast<uint8_t>(px[2]) | static_cast<uint8_t>(px[3]) << 8;
  px[px_header + 6 + 10 + 4 + 3] ^= 1;
  dstest::WriteFileBytes(path, db);
  dstest::WriteFileBytes(Path("k.px"), px);
  ASSERT_EQ(Tool({"check", path}).status, 1);
  Result repair = Tool({"check", path, "--repair"});
  ASSERT_EQ(repair.status, 0) << repair.out << repair.err;

  std::vector<pxpeer::Field> fields;
  std::vector<pxpeer::Record> plain, indexed;
  std::string error;
  ASSERT_TRUE(pxpeer::ReadTable(path, &fields, &plain, &error)) << error;
  ASSERT_TRUE(pxpeer::ReadTableWithIndex(path, Path("k.px"), &fields, &indexed, &error)) << error;
  for (const auto* records : {&plain, &indexed}) {
    ASSERT_EQ(records->size(), 200u);
    for (int i = 0; i < 200; ++i) {
      const pxpeer::Record& r = (*records)[static_cast<size_t>(i)];
      ASSERT_EQ(r.size(), 2u);
      EXPECT_EQ(r[0].lval, i + 1);
      EXPECT_EQ(r[1].str, "name " + std::to_string(i + 1));
    }
  }
}

}  // namespace
