// pdxtool with memo and BLOB fields: create takes them with their inline
// part, load takes their values as dump prints them, and dump | load copies
// every corpus table with memo fields value for value.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

namespace pdxtool {
namespace {

using PdxToolMemoTest = dstest::TempDirTest;

TEST_F(PdxToolMemoTest, CreateTakesEveryMemoAndBlobType) {
  Result r = Tool({"create", Path("m.db"), "--field", "Id:I", "--field", "Notes:M:20", "--field",
                   "Fmt:F", "--field", "Bin:B:5", "--field", "Ole:O:0", "--field", "Pic:G:240"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Record bytes: 4, then each inline part and 10.
  EXPECT_NE(r.out.find("record size 319"), std::string::npos) << r.out;
  EXPECT_TRUE(dstest::FileExists(Path("m.mb")));
  {
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(Path("m.db"), true, false, nullptr, h), ds::RES_OK);
    ds::PdxTableInfo info;
    ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
    std::vector<int> codes, sizes;
    for (const auto& f : info.Fields) {
      codes.push_back(f.TypeCode);
      sizes.push_back(f.Size);
    }
    EXPECT_EQ(codes, (std::vector<int>{4, 12, 14, 13, 15, 16}));
    EXPECT_EQ(sizes, (std::vector<int>{4, 30, 10, 15, 10, 250}));
  }
  // Level 3 tables have no memo fields.
  Result old = Tool({"create", Path("o.db"), "--level", "3", "--field", "Notes:M:10"});
  EXPECT_NE(old.status, 0);
  EXPECT_NE(old.err.find("come with level 4"), std::string::npos) << old.err;
}

TEST_F(PdxToolMemoTest, LoadTakesValuesAsDumpPrintsThem) {
  for (const char* level : {"4", "5", "7"}) {
    SCOPED_TRACE(level);
    const std::string db = Path(std::string("l") + level + ".db");
    ASSERT_EQ(Tool({"create", db, "--level", level, "--field", "Id:N", "--field", "Notes:M:20",
                    "--field", "Bin:B:4", "--field", "Pic:G:10"})
                  .status,
              0);
    std::string tsv = "Id\tNotes\tBin\tPic\n";
    std::string hex_long;
    for (int i = 0; i < 3000; ++i) hex_long += "a5";
    tsv += "1\tshort\t00ff\t01000001020000004142\n";
    tsv += "2\t" + std::string(5000, 'x') + "\t" + hex_long + "\t\\N\n";
    tsv += "3\ttab\\there\\nnew line\t\\N\t" + hex_long + "\n";
    tsv += "4\t\\N\t\\N\t\\N\n";
    Result load = Tool({"load", db}, tsv);
    ASSERT_EQ(load.status, 0) << load.err;
    Result dump = Tool({"dump", db});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, tsv);
  }
}

// The corpus tables with memo, formatted-memo, graphic and OLE fields:
// create --like, then dump | load, gives the same dump.
TEST_F(PdxToolMemoTest, DumpAndLoadCopyEveryCorpusMemoTable) {
  for (const char* name : {"memo", "fmemo", "graphic240", "ole"}) {
    SCOPED_TRACE(name);
    const std::string from = dstest::CorpusPath(std::string("fields/") + name + ".db");
    const std::string to = Path(std::string(name) + ".db");
    Result create = Tool({"create", to, "--like", from});
    ASSERT_EQ(create.status, 0) << create.err;
    Result dump = Tool({"dump", from});
    ASSERT_EQ(dump.status, 0) << dump.err;
    Result load = Tool({"load", to}, dump.out);
    ASSERT_EQ(load.status, 0) << load.err;
    Result copy = Tool({"dump", to});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(copy.out, dump.out);
    // The fields came across with their types and sizes.
    const auto fields = [](const std::string& path) {
      std::unique_ptr<ds::TPdxHandle> h;
      EXPECT_EQ(ds::PdxOpenTable(path, true, false, nullptr, h), ds::RES_OK);
      ds::PdxTableInfo info;
      EXPECT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
      std::vector<std::pair<int, int>> out;
      for (const auto& f : info.Fields) out.emplace_back(f.TypeCode, f.Size);
      return out;
    };
    EXPECT_EQ(fields(to), fields(from));
  }
}

}  // namespace
}  // namespace pdxtool
