// pdxtool as a new user meets it: tables in other code pages read without
// --codepage, dates in filters as dump prints them, tables cut short,
// output that cannot be written, files that cannot be opened, and what
// create refuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>

#include "engine/core/DsConsts.h"
#include "platform/env.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"
#include "tools/pdxtool/commands.h"

namespace pdxtool {
namespace {

class PdxToolIssueTest : public dstest::TempDirTest {
 protected:
  void Create(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"create", Path(name)});
    Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

// A table created in a DOS code page is read in it without --codepage:
// the header's language driver says which.
TEST_F(PdxToolIssueTest, DosTableReadsWithoutNamingItsCodePage) {
  Create("dos.db", {"--field", "Word:A:10", "--field", "N:S", "--codepage", "Paradox_Cyrr_866"});
  ASSERT_EQ(Tool({"load", Path("dos.db")}, "Word\tN\nПривет\t1\nМир\t2\nмирок\t3\n").status, 0);
  EXPECT_NE(dstest::ReadFileBytes(Path("dos.db")).find("\x8f\xe0\xa8\xa2\xa5\xe2"),
            std::string::npos);
  EXPECT_EQ(Tool({"dump", Path("dos.db")}).out, "Word\tN\nПривет\t1\nМир\t2\nмирок\t3\n");
  EXPECT_NE(Tool({"info", Path("dos.db")})
                .out.find("Language driver: cyrr\nSort order: 0xC0\n"
                          "Code page: Paradox_Cyrr_866 (866, from the language driver cyrr)\n"),
            std::string::npos);
  Result where = Tool({"dump", Path("dos.db"), "--where", "Word = 'мир*'", "--case-insensitive"});
  EXPECT_EQ(where.status, 0) << where.err;
  EXPECT_EQ(where.out, "Word\tN\nМир\t2\nмирок\t3\n");
  Result locate = Tool({"locate", Path("dos.db"), "--key", "Word", "--value", "Мир"});
  EXPECT_EQ(locate.out, "Word\tN\nМир\t2\n");
  // --codepage takes a plain number for the common member of a page.
  EXPECT_EQ(Tool({"dump", Path("dos.db"), "--codepage", "866"}).out,
            Tool({"dump", Path("dos.db")}).out);
}

// Western accents in a DOS Latin table: kept, shown, searched.
TEST_F(PdxToolIssueTest, WesternTextInA850Table) {
  // Field names are kept in the table's code page too, also where the
  // engine's conversion from the ANSI code page would change them.
  Create("n.db", {"--field", "Größe:S", "--field", "Ærø:A:3", "--field", "Plain:S", "--codepage",
                  "cp850"});
  ASSERT_EQ(Tool({"load", Path("n.db")}, "Größe\tÆrø\n2\tæ\n3\tø\n").status, 0);
  EXPECT_EQ(Tool({"dump", Path("n.db")}).out, "Größe\tÆrø\tPlain\n2\tæ\t\\N\n3\tø\t\\N\n");
  EXPECT_NE(dstest::ReadFileBytes(Path("n.db")).find(std::string("Gr\x94\xE1" "e\0\x92r\x9B\0", 10)),
            std::string::npos);
  Result by_name = Tool({"dump", Path("n.db"), "--where", "FIELD('Größe') = 3"});
  EXPECT_EQ(by_name.out, "Größe\tÆrø\tPlain\n3\tø\t\\N\n") << by_name.err;
  Result key = Tool({"locate", Path("n.db"), "--key", "ærø", "--value", "æ"});
  EXPECT_EQ(key.out, "Größe\tÆrø\tPlain\n2\tæ\t\\N\n") << key.err;
  Create("w.db", {"--field", "Text:A:30", "--field", "Size:S", "--codepage", "cp850"});
  const std::string tsv = "Text\tSize\nCafé, Ärger, Øre\t1\ncafé\t2\nCafe\t3\n";
  ASSERT_EQ(Tool({"load", Path("w.db")}, tsv).status, 0);
  EXPECT_EQ(Tool({"dump", Path("w.db")}).out, tsv);
  EXPECT_NE(dstest::ReadFileBytes(Path("w.db")).find("Caf\x82, \x8Erger, \x9Dre"),
            std::string::npos);
  Result r = Tool({"dump", Path("w.db"), "--where", "Text = 'CAFÉ*'", "--case-insensitive"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The engine compares through Windows-1251, which has no é: "Cafe" is
  // compared as the same text.
  EXPECT_EQ(r.out, tsv);
  r = Tool({"dump", Path("w.db"), "--where", "Text = 'café'", "--no-partial"});
  EXPECT_EQ(r.out, "Text\tSize\ncafé\t2\n") << r.err;
  r = Tool({"locate", Path("w.db"), "--key", "Text", "--value", "Café, Ärger, Øre"});
  EXPECT_EQ(r.out, "Text\tSize\nCafé, Ärger, Øre\t1\n") << r.err;
  r = Tool({"dump", Path("w.db"), "--where", "Text = 'Дом'"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the text 'Дом' has a character the table's code page (850) lacks: "
                       "U+0414 'Д'"),
            std::string::npos)
      << r.err;
}

// Filters read dates, times and timestamps as dump prints them; the
// engine's own form still works.
TEST_F(PdxToolIssueTest, WhereTakesDatesAsDumpPrintsThem) {
  Create("d.db", {"--field", "Purge_Date:D", "--field", "At:T", "--field", "Stamp:@"});
  ASSERT_EQ(Tool({"load", Path("d.db")},
                 "Purge_Date\tAt\tStamp\n1996-06-30\t09:25:25.000\t1996-06-30 09:25:25.500\n"
                 "1989-12-31\t23:00:00.000\t1989-12-31 23:00:00.000\n")
                .status,
            0);
  const std::string first = "Purge_Date\tAt\tStamp\n1996-06-30\t09:25:25.000\t1996-06-30 09:25:25.500\n";
  const std::string header = "Purge_Date\tAt\tStamp\n";
  struct Case {
    const char* expr;
    std::string out;
  } cases[] = {
      {"Purge_Date = '1996-06-30'", first},
      {"Purge_Date > '1990-01-01'", first},
      {"Purge_Date = '30.06.1996'", first},
      {"(Purge_Date >= '1996-06-30') AND (At = '09:25:25.000')", first},
      {"At < '10:00'", first},
      {"Stamp = '1996-06-30 09:25:25.500'", first},
      {"Stamp > '1990-01-01'", first},
      {"Stamp < '1996-06-30'", header + "1989-12-31\t23:00:00.000\t1989-12-31 23:00:00.000\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool({"dump", Path("d.db"), "--where", c.expr});
    EXPECT_EQ(r.status, 0) << c.expr << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.expr;
  }
  // A text that is no date makes the filter invalid, not silently empty.
  Result bad = Tool({"dump", Path("d.db"), "--where", "Purge_Date = '1996-13-45'"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // Key values too.
  Result key = Tool({"locate", Path("d.db"), "--key", "Purge_Date;At", "--value", "1996-06-30",
                     "--value", "09:25:25.000"});
  EXPECT_EQ(key.out, first) << key.err;
  // The date of a corpus table, as dump prints it.
  Result corpus = Tool({"dump", dstest::CorpusPath("fields/date7.db"), "--where",
                        "(DATE = '2018-01-01') AND (TIME <> NULL)"});
  EXPECT_EQ(corpus.out, "DATE\tTIME\n2018-01-01\t10:00:00.000\n") << corpus.err;
}

// A corpus table cut short: what can be read is written, then exit 2 with
// the counts; info shows the same.
TEST_F(PdxToolIssueTest, TableCutShortExits2WithTheCounts) {
  const std::string whole = dstest::ReadFileBytes(dstest::CorpusPath("mtdemo/EMPLOYEE.DB"));
  ASSERT_EQ(whole.size(), 1246u);
  // Header 222 bytes, block header 6, records of 24: 600 bytes hold 15.
  dstest::WriteFileBytes(Path("cut.db"), whole.substr(0, 600));
  Result r = Tool({"dump", Path("cut.db")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, Path("cut.db") + ": the table ends after 15 of 21 records (pdxtool check "
                   "--repair " + Path("cut.db") + " mends it)\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 16);
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "C\t3\tJonathon Fellipelli\n");
  // With a filter: the records that pass, then the same end.
  Result where = Tool({"dump", Path("cut.db"), "--where", "FIELD('Store #') = 'C'"});
  EXPECT_EQ(where.status, 2);
  EXPECT_EQ(where.out, "Store #\tEmployee #\tEmployee Name\nC\t1\tSharon Govea\nC\t2\tDonald "
                       "Elliot\nC\t3\tJonathon Fellipelli\n");
  EXPECT_EQ(where.err, r.err);
  Result info = Tool({"info", Path("cut.db")});
  EXPECT_EQ(info.status, 2);
  EXPECT_NE(info.out.find("Record count: 21\nReadable records: 15 (the table ends after 15 of 21 "
                          "records)\n"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(info.err, r.err);
  // The whole table: exit 0 and no such line.
  dstest::WriteFileBytes(Path("whole.db"), whole);
  EXPECT_EQ(Tool({"dump", Path("whole.db")}).status, 0);
  EXPECT_EQ(Tool({"info", Path("whole.db")}).out.find("Readable"), std::string::npos);
}

// A stream that takes the first `room` bytes and then refuses.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(size_t room) : room_(room) {}

 protected:
  int overflow(int c) override {
    if (room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
    room_ -= static_cast<size_t>(take);
    return take;
  }

 private:
  size_t room_;
};

TEST_F(PdxToolIssueTest, OutputThatCannotBeWrittenExits1) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", dstest::CorpusPath("mtdemo/EMPLOYEE.DB")},
        {"dump", dstest::CorpusPath("mtdemo/EMPLOYEE.DB"), "--format", "json"},
        {"info", dstest::CorpusPath("mtdemo/EMPLOYEE.DB")},
        {"codepages"}}) {
    for (size_t room : {size_t{0}, size_t{100}}) {
      FullBuffer full(room);
      std::ostream out(&full);
      std::istringstream in;
      std::ostringstream err;
      EXPECT_EQ(RunPdxTool(args, in, out, err), 1) << args[0] << " " << room;
      EXPECT_NE(err.str().find("pdxtool: cannot write to standard output"), std::string::npos)
          << err.str();
    }
  }
#if defined(PDXTOOL_PATH) && !defined(_WIN32)
  if (platform::Env::Default()->FileExists("/dev/full")) {
    const std::string command = std::string(PDXTOOL_PATH) + " dump '" +
                                dstest::CorpusPath("mtdemo/EMPLOYEE.DB") + "' >/dev/full 2>'" +
                                Path("err") + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ((status >> 8) & 0xFF, 1);
    EXPECT_EQ(dstest::ReadFileBytes(Path("err")),
              "pdxtool: cannot write to standard output: No space left on device\n");
  }
#endif
}

TEST_F(PdxToolIssueTest, FileErrorsNameTheFileAndTheCause) {
  dstest::WriteFileBytes(Path("junk.db"), std::string(300, 'x'));
  Create("t.db", {"--field", "A:A:5"});
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"dump", Path("none.db")}, Path("none.db") + ": no such file\n"},
      {{"info", Dir()}, Dir() + ": is a folder, not a table\n"},
      {{"load", Dir()}, Dir() + ": is a folder, not a table\n"},
      {{"dump", Path("junk.db")},
       Path("junk.db") + ": not a Paradox table, or its header is damaged (" +
           ds::DsResultMessage(ds::RES_INVALIDDATABASEFILE) + ")\n"},
      {{"create", Path("t.db"), "--field", "A:S"}, Path("t.db") + ": already exists\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool(c.args, "A\nx\n");
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // Held exclusively by another opener: in use, for reading and writing.
  {
    auto held = platform::Env::Default()->OpenFile(Path("t.db"), platform::FileAccess::ReadWrite,
                                                   platform::FileShare::Exclusive);
    ASSERT_TRUE(held);
    for (const char* command : {"dump", "load"}) {
      Result r = Tool({command, Path("t.db")}, "A\nx\n");
      EXPECT_EQ(r.status, 1);
      // (Windows cannot tell a file in use from one the user may not open.)
      EXPECT_EQ(r.err.find(Path("t.db") + ": in use by another process"), 0u) << r.err;
    }
  }
  EXPECT_EQ(Tool({"load", Path("t.db")}, "A\nx\n").status, 0);
}

TEST_F(PdxToolIssueTest, CreateRefusesTypesTheLevelLacks) {
  struct Case {
    const char* level;
    const char* field;
    const char* message;
  } cases[] = {
      {"3", "L:I", "field L: level 3 tables have no long integer fields (type I); they come with "
                   "level 5"},
      {"3", "T:@", "level 3 tables have no timestamp fields (type @); they come with level 5"},
      {"4", "B:L", "level 4 tables have no logical fields (type L); they come with level 5"},
      {"4", "A:+", "no auto-increment fields"},
      {"3", "Y:Y:4", "no bytes fields"},
      {"4", "D:#:2", "no BCD fields"},
      {"4", "T:T", "no time fields"},
  };
  for (const Case& c : cases) {
    Result r = Tool({"create", Path("t.db"), "--level", c.level, "--field", "Name:A:10",
                     "--field", c.field});
    EXPECT_EQ(r.status, 1) << c.field;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(platform::Env::Default()->FileExists(Path("t.db")));
  }
  for (const char* level : {"3", "4", "5", "7"})
    Create(std::string("ok") + level + ".db",
           {"--level", level, "--field", "A:A:5", "--field", "N:N", "--field", "M:$", "--field",
            "D:D", "--field", "S:S"});
  Create("l5.db", {"--level", "5", "--field", "I:I", "--field", "T:@", "--field", "L:L"});
}

}  // namespace
}  // namespace pdxtool
