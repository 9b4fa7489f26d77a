// pdxtool info's format, key, memo, index and encryption lines, and create
// --like copying a table's structure.

#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

namespace pdxtool {
namespace {

// The value of one "Key: value" line of info's output.
std::string InfoLine(const std::string& path, const std::string& key) {
  // A non-zero exit is recorded without ending the test, so the lookup below still runs and the
  // caller's comparison is reported too.
  Result r = Tool({"info", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading newline ties the key to the start of a line, so text inside another line's value
  // cannot match. The very first line of the output has no newline before it and cannot be found
  // this way.
  const size_t at = r.out.find("\n" + key + ": ");
  // A marker that shows up in the failed comparison, where passing npos on to substr would throw.
  if (at == std::string::npos) return "<missing>";
  // Skips the newline, the key, the colon and the space: for "Format", 6 + 3 = 9 characters past
  // the match.
  const size_t start = at + key.size() + 3;
  // If the value ends the output without a newline, find gives npos and substr takes the rest.
  return r.out.substr(start, r.out.find('\n', start) - start);
}

TEST(InfoLines, FormatKeyMemoIndexAndEncryption) {
  struct Case {
    const char* table;
    const char* key;
    const char* value;  // with {dir} for the table's folder
  } cases[] = {
      {"mtdemo/EMPLOYEE.DB", "Format", "Paradox 3"},
      {"fields/date35.db", "Format", "Paradox 3.5"},
      {"fields/date4.db", "Format", "Paradox 4"},
      {"fields/long.db", "Format", "Paradox 5"},
      {"db/DECIMAL.DB", "Format", "Paradox 7"},
      {"mtdemo/EMPLOYEE.DB", "Key fields", "2 (Store #, Employee #)"},
      {"fields/date7.db", "Key fields", "none (not keyed)"},
      {"mtdemo/EMPLOYEE.DB", "Index files", "{dir}/EMPLOYEE.PX"},
      {"fields/long.db", "Index files", "{dir}/long.px"},
      {"fields/date7.db", "Index files", "none"},
      {"fields/ole.db", "Memo file", "{dir}/ole.mb"},
      {"fields/long.db", "Memo file", "none"},
      {"fields/long.db", "Encrypted", "no"},
      {"encrypt/encrypted.db", "Encrypted",
       "yes (key 0x0A25E09A in the header; read, never written)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.key);
    const std::string path = dstest::CorpusPath(c.table);
    std::string value = c.value;
    const size_t dir = value.find("{dir}");
    // The 5 is the length of "{dir}". The folder is the path up to its last slash, so a table at
    // x/mtdemo/EMPLOYEE.DB turns "{dir}/EMPLOYEE.PX" into "x/mtdemo/EMPLOYEE.PX".
    if (dir != std::string::npos) value.replace(dir, 5, path.substr(0, path.rfind('/')));
    EXPECT_EQ(InfoLine(path, c.key), value);
  }
}

class InfoLikeTest : public dstest::TempDirTest {};

TEST_F(InfoLikeTest, MissingMemoFileIsNamed) {
  // Only the .db is copied, which leaves the table without its memo file in the temporary folder.
  dstest::WriteFileBytes(Path("memo.db"), dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.db")));
  EXPECT_EQ(InfoLine(Path("memo.db"), "Memo file"),
            Path("memo.mb") + " (missing: memo and BLOB values cannot be read)");
}

TEST_F(InfoLikeTest, CreateLikeCopiesTheStructure) {
  // Fields, level, block size and code page of each source.
  struct Case {
    const char* source;
    const char* format;
  } cases[] = {
      {"fields/date5.db", "Paradox 5"},
      {"fields/timestamp.db", "Paradox 5"},
      {"fields/bytes.db", "Paradox 5"},
      {"fields/logical.db", "Paradox 5"},
      {"fields/date4.db", "Paradox 4"},
      {"db/DECIMAL.DB", "Paradox 7"},
      {"fields/date35.db", "Paradox 3.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = dstest::CorpusPath(c.source);
    const std::string copy = Path("copy.db");
    // Each round reuses copy.db, and create refuses a path that already exists. In the first round
    // there is nothing to remove, and the failure is ignored.
    std::remove(copy.c_str());
    Result r = Tool({"create", copy, "--like", source});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The same columns, types and sizes (the CREATE TABLE line names the
    // table).
    auto columns = [](const std::string& path) {
      // Drops the first line, then cuts from the comma before PRIMARY KEY and puts the closing
      // bracket back, so a keyed and an unkeyed table with the same columns give equal text. The
      // key itself is therefore not compared here.
      std::string sql = Tool({"schema", path, "--dialect", "postgresql"}).out;
      sql = sql.substr(sql.find('\n') + 1);
      const size_t key = sql.find(",\n  PRIMARY KEY");
      return key == std::string::npos ? sql : sql.substr(0, key) + "\n);\n";
    };
    EXPECT_EQ(columns(copy), columns(source));
    // Compared with a literal, not with the source's own line, so a level misreported alike for
    // both tables still fails.
    EXPECT_EQ(InfoLine(copy, "Format"), c.format);
    for (const char* key : {"Block size", "Record size", "Fields"})
      EXPECT_EQ(InfoLine(copy, key), InfoLine(source, key)) << key;
    // The same member; the copy's header names it in its own way.
    const std::string cp = InfoLine(source, "Code page");
    // Both lines are cut to the length of the source's name before " (": "Paradox_Cyrr_866 (866,
    // ...)" would be compared by its first 16 characters.
    EXPECT_EQ(InfoLine(copy, "Code page").substr(0, cp.find(" (")), cp.substr(0, cp.find(" (")));
    // Only the source's heading line is expected, since the copy has its columns but no records.
    EXPECT_EQ(Tool({"dump", copy}).out, Tool({"dump", source}).out.substr(
                                            0, Tool({"dump", source}).out.find('\n') + 1));
  }
}

TEST_F(InfoLikeTest, CreateLikeOptionsAndRefusals) {
  const std::string emp = dstest::CorpusPath("mtdemo/EMPLOYEE.DB");
  // The three options override what the source would give; the key still comes from it.
  Result r = Tool({"create", Path("e.db"), "--like", emp, "--block-size", "4096", "--level", "7",
                   "--codepage", "1251"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(InfoLine(Path("e.db"), "Block size"), "4096");
  EXPECT_EQ(InfoLine(Path("e.db"), "Format"), "Paradox 7");
  // The key too, with its primary index.
  EXPECT_EQ(InfoLine(Path("e.db"), "Key fields"), InfoLine(emp, "Key fields"));
  // The comparison above would also hold if both lines were missing; the 2 rules that out.
  EXPECT_NE(InfoLine(Path("e.db"), "Key fields").find("2"), std::string::npos)
      << InfoLine(Path("e.db"), "Key fields");
  EXPECT_TRUE(dstest::FileExists(Path("e.px")));
  const std::string dump = Tool({"dump", emp}).out;
  // Must run before the load below, while the new table still dumps as its heading line alone.
  EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), Tool({"dump", Path("e.db")}).out);
  // The copy takes the source's records.
  Result load = Tool({"load", Path("e.db")}, Tool({"dump", emp}).out);
  EXPECT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(Tool({"dump", Path("e.db")}).out, Tool({"dump", emp}).out);

  // A memo field comes across with its inline part, and the memo file is
  // made with the table.
  Result memo = Tool({"create", Path("m.db"), "--like", dstest::CorpusPath("fields/memo.db")});
  EXPECT_EQ(memo.status, 0) << memo.err;
  EXPECT_TRUE(dstest::FileExists(Path("m.mb")));
  // A memo field takes its inline part plus 10 bytes of the record, 30 for M:20, so a lost inline
  // length would change this size.
  EXPECT_EQ(InfoLine(Path("m.db"), "Record size"),
            InfoLine(dstest::CorpusPath("fields/memo.db"), "Record size"));
  Result both = Tool({"create", Path("b.db"), "--like", emp, "--field", "X:S"});
  EXPECT_EQ(both.status, 1);
  // Only the first line of the error text is compared; whatever follows it is left open.
  EXPECT_EQ(both.err.substr(0, both.err.find('\n')),
            "pdxtool: --like and --field do not go together");
  Result missing = Tool({"create", Path("c.db"), "--like", Path("none.db")});
  EXPECT_EQ(missing.status, 1);
  // The error names the source that is missing, not the table to be created.
  EXPECT_EQ(missing.err, Path("none.db") + ": no such file\n");
}

}  // namespace
}  // namespace pdxtool
