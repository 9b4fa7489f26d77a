// pdxtool's command line as users of other command-line database tools
// expect it: --version, help for each command, usage errors of one line
// with a hint, files that are no tables, the values load takes and refuses,
// the names create refuses, money as currency, and progress on a terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

namespace pdxtool {
namespace {

class PdxToolCliTest : public dstest::TempDirTest {};

TEST_F(PdxToolCliTest, CommandLineCases) {
  dstest::WriteFileBytes(Path("empty.db"), "");
  dstest::WriteFileBytes(Path("short.db"), std::string(40, '\x02'));
  dstest::WriteFileBytes(Path("junk.db"), std::string(300, 'x'));
  ASSERT_EQ(Tool({"create", Path("t.db"), "--field", "Flag:L", "--field", "Day:D", "--field",
                  "When:@", "--field", "Price:$", "--field", "Name:A:30"})
                .status,
            0);
  const std::string t = Path("t.db");
  const std::string head = "Flag\tDay\tWhen\tPrice\tName\n";
  auto hint = [](const char* command) {
    return std::string("Try 'pdxtool ") + command + "--help' for more information.\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // standard error, whole
    // When set: pdxtool dump of t.db afterwards, whole.
    const char* dump_after = nullptr;
  } cases[] = {
      {{"--version"}, "", 0, "pdxtool " DS_VERSION " (Paradox tables", ""},
      {{"--help"}, "", 0, "usage: pdxtool info FILE", ""},
      {{"dump", "-h"}, "", 0, "usage: pdxtool dump FILE", ""},
      {{"dump", t, "--where", "x", "--help"}, "", 0, "usage: pdxtool dump FILE", ""},
      {{"dump", "--where", "--help"}, "", 1, "", "pdxtool: dump needs a FILE\n" + hint("dump ")},
      {{"locate", "--help"}, "", 0, "usage: pdxtool locate FILE", ""},
      {{"create", "-h", "--field"}, "", 0, "usage: pdxtool create FILE.db", ""},
      {{"load", t, "--help"}, "", 0, "usage: pdxtool load FILE", ""},
      {{"info", "-h"}, "", 0, "usage: pdxtool info FILE", ""},
      {{"codepages", "--help"}, "", 0, "usage: pdxtool codepages", ""},
      {{"help", "load"}, "", 0, "usage: pdxtool load FILE", ""},
      // A usage error: one line, and where help is.
      {{}, "", 1, "", "pdxtool: no command\n" + hint("")},
      {{"dump"}, "", 1, "", "pdxtool: dump needs a FILE\n" + hint("dump ")},
      {{"frob", t}, "", 1, "", "pdxtool: unknown command 'frob'\n" + hint("")},
      {{"--frob"}, "", 1, "", "pdxtool: unknown option '--frob'\n" + hint("")},
      {{"--version", "x"}, "", 1, "", "pdxtool: --version takes no arguments\n" + hint("")},
      {{"dump", t, "--format", "xml"}, "", 1, "",
       "pdxtool: unknown format 'xml' (tsv, csv or json)\n" + hint("dump ")},
      {{"load", t, "--exact"}, "", 1, "", "pdxtool: unknown option --exact for load\n" + hint("load ")},
      {{"create", Path("n.db")}, "", 1, "",
       "pdxtool: create needs at least one --field\n" + hint("create ")},
      // Files that are no tables.
      {{"dump", Path("empty.db")}, "", 1, "", Path("empty.db") + ": not a Paradox table: the file is empty\n"},
      {{"info", Path("short.db")}, "", 1, "",
       Path("short.db") + ": not a Paradox table: 40 bytes, fewer than a table's header has\n"},
      {{"load", Path("empty.db")}, "Flag\n1\n", 1, "",
       Path("empty.db") + ": not a Paradox table: the file is empty\n"},
      {{"dump", Path("junk.db")}, "", 1, "",
       Path("junk.db") + ": not a Paradox table, or its header is damaged (Invalid database file)\n"},
      // Logical values in the forms other tools write; dates of the years 1
      // to 9999 only.
      {{"load", t}, "Flag\tName\nTRUE\ta\nFALSE\tb\ntrue\tc\nfalse\td\n1\te\n0\tf\n", 0,
       "6 records appended\n", "",
       "Flag\tDay\tWhen\tPrice\tName\ntrue\t\\N\t\\N\t\\N\ta\nfalse\t\\N\t\\N\t\\N\tb\n"
       "true\t\\N\t\\N\t\\N\tc\nfalse\t\\N\t\\N\t\\N\td\ntrue\t\\N\t\\N\t\\N\te\n"
       "false\t\\N\t\\N\t\\N\tf\n"},
      {{"load", t}, "Flag\nyes\n", 1, "",
       t + ": line 2: field Flag: not true, false, 1 or 0\n" + t +
           ": nothing was loaded; the table is as it was\n"},
      {{"load", t}, "Day\n9999-12-31\n0001-01-01\n0000-12-31\n-0001-06-01\n10000-01-01\n", 1, "",
       t + ": line 4: field Day: not a date of the years 1 to 9999\n" + t +
           ": line 5: field Day: not a date of the years 1 to 9999\n" + t +
           ": line 6: field Day: not a date of the years 1 to 9999\n" + t +
           ": nothing was loaded; the table is as it was\n"},
      {{"load", t}, "When\n0000-12-31 23:00:00.000\n", 1, "",
       t + ": line 2: field When: not a timestamp of the years 1 to 9999\n" + t +
           ": nothing was loaded; the table is as it was\n"},
      // Names create refuses.
      {{"create", Path("x.MB"), "--field", "A:S"}, "", 1, "",
       "pdxtool: '" + Path("x.MB") +
           "' is not named as a table's data file: NAME.db (the table's other files are "
           "NAME.px, NAME.mb and NAME.val)\n" + hint("create ")},
      {{"create", Path("x"), "--field", "A:S"}, "", 1, "",
       "pdxtool: '" + Path("x") +
           "' is not named as a table's data file: NAME.db (the table's other files are "
           "NAME.px, NAME.mb and NAME.val)\n" + hint("create ")},
      {{"create", Path("UPPER.DB"), "--field", "A:S"}, "", 0, "created ", ""},
      {{"create", Path("long.db"), "--field", std::string(26, 'n') + ":S"}, "", 1, "",
       "pdxtool: field name '" + std::string(26, 'n') +
           "' is longer than 25 characters, the most a Paradox field name has\n" + hint("create ")},
      {{"create", Path("long.db"), "--field", "Дата последнего изменения записи:D"}, "", 1, "",
       "pdxtool: field name 'Дата последнего изменения записи' is longer than 25 characters, "
       "the most a Paradox field name has\n" + hint("create ")},
      {{"create", Path("long25.db"), "--field", "Дата последнего изменения:D", "--codepage", "1251"},
       "", 0, "created ", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("pdxtool" + line);
    Result r = Tool(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
    if (c.dump_after != nullptr) {
      EXPECT_EQ(Tool({"dump", t}).out, c.dump_after);
    }
  }
  // The refused loads and creations left nothing behind.
  EXPECT_EQ(Tool({"info", t}).out.find("Record count: 6\n") != std::string::npos, true);
  for (const char* name : {"x.MB", "x", "long.db"})
    EXPECT_FALSE(platform::Env::Default()->FileExists(Path(name))) << name;
}

// Money values show as the currency value, as a dataset shows them, with at
// most four decimals; --exact shows the number stored.
TEST_F(PdxToolCliTest, MoneyAsCurrency) {
  const std::string t = Path("m.db");
  ASSERT_EQ(Tool({"create", t, "--field", "Price:$", "--field", "Weight:N"}).status, 0);
  ASSERT_EQ(Tool({"load", t}, "Price\tWeight\n7.489999999999999\t7.489999999999999\n"
                              "0.30000000000000004\t0.1\n-2.5\t\\N\n").status,
            0);
  EXPECT_EQ(Tool({"dump", t}).out,
            "Price\tWeight\n7.49\t7.489999999999999\n0.3\t0.1\n-2.5\t\\N\n");
  EXPECT_EQ(Tool({"dump", t, "--exact"}).out,
            "Price\tWeight\n7.489999999999999\t7.489999999999999\n0.30000000000000004\t0.1\n"
            "-2.5\t\\N\n");
  EXPECT_EQ(Tool({"dump", t, "--format", "json"}).out,
            "[\n  {\"Price\": 7.49, \"Weight\": 7.489999999999999},\n"
            "  {\"Price\": 0.3, \"Weight\": 0.1},\n  {\"Price\": -2.5, \"Weight\": null}\n]\n");
  EXPECT_EQ(Tool({"locate", t, "--key", "Weight", "--value", "0.1"}).out, "Price\tWeight\n0.3\t0.1\n");
  EXPECT_EQ(Tool({"locate", t, "--key", "Weight", "--value", "0.1", "--exact"}).out,
            "Price\tWeight\n0.30000000000000004\t0.1\n");
}

// On a terminal, a load or dump that runs past the delay shows how far it
// is on standard error, and clears the line when done; otherwise nothing.
TEST_F(PdxToolCliTest, ProgressOnATerminal) {
  const std::string t = Path("p.db");
  ASSERT_EQ(Tool({"create", t, "--field", "N:S"}).status, 0);
  std::string input = "N\n";
  for (int i = 0; i < 3000; ++i) input += std::to_string(i % 100) + "\n";
  RunOptions terminal;
  terminal.progress = true;
  terminal.progress_after = std::chrono::milliseconds(0);
  Result load = Tool({"load", t}, input, terminal);
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out, "3000 records appended\n");
  EXPECT_EQ(load.err.rfind("\rpdxtool: 1 record loaded", 0), 0u) << load.err;
  EXPECT_NE(load.err.find("\rpdxtool: 2,049 records loaded"), std::string::npos) << load.err;
  EXPECT_EQ(load.err.back(), '\r');
  EXPECT_EQ(load.err.find('\n'), std::string::npos);

  Result dump = Tool({"dump", t}, "", terminal);
  ASSERT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out, Tool({"dump", t}).out);
  EXPECT_EQ(dump.err.rfind("\rpdxtool: 1 of 3,000 records dumped (0%)", 0), 0u) << dump.err;
  EXPECT_NE(dump.err.find("\rpdxtool: 2,049 of 3,000 records dumped (68%)"), std::string::npos);
  // The last write blanks the line and goes back to its start.
  const size_t last = dump.err.rfind('\r', dump.err.size() - 2);
  EXPECT_EQ(dump.err.find_first_not_of(' ', last + 1), dump.err.size() - 1);
  EXPECT_EQ(dump.err.back(), '\r');
  // Not a terminal, or a short run: nothing.
  EXPECT_EQ(Tool({"dump", t}).err, "");
  RunOptions slow_terminal;
  slow_terminal.progress = true;
  EXPECT_EQ(Tool({"dump", t}, "", slow_terminal).err, "");
}

}  // namespace
}  // namespace pdxtool
