// pdxtool's commands, run in process on the shared corpus and on tables the
// tests create, and the program itself run as a separate process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/core/DsConsts.h"
#include "engine/paradox/DsPdxApi.h"
#include "platform/env.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/test_util.h"
#include "tools/pdxtool/commands.h"
#include "tests/tools/run_tool.h"
#include "tools/pdxtool/code_pages.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table.h"

namespace pdxtool {
namespace {


// Exercises pdxtool's info, dump, load, create and codepages commands by running them in process
// and checking status, streams and, where it matters, the raw bytes of the table files. The corpus
// tests read fixed tables and compare with known values. The table tests build their own files in
// a temporary directory through create and load, then look at the result with dump, info or a byte
// comparison. Several of them save the file's bytes before a load that must fail and require the
// same bytes afterwards. Dump output doubles as load input, which the round-trip tests rely on.
std::string Corpus(const std::string& rel) { return dstest::CorpusPath(rel); }

// The values of one TSV dump, unescaped, header line first.
std::vector<std::vector<std::optional<std::string>>> ParseTsv(const std::string& text) {
  // Uses the tool's own record reader, so escapes and \N are undone as they would be for a load,
  // and a null arrives as an empty optional and not as empty text.
  std::istringstream in(text);
  auto reader = NewRecordReader(TextFormat::kTsv, &in);
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::vector<std::optional<std::string>> values;
  std::string error;
  while (reader->Next(&values, &error)) rows.push_back(values);
  // Next() returns false at the end of the text and on a bad line alike; the error text tells them
  // apart. This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(error.empty()) << error;
  return rows;
}

TEST(PdxToolCorpusTest, DumpsKnownValues) {
  struct Case {
    const char* table;
    // The full dump, header line included. Null fields must show as \N, so that they differ from
    // empty text.
    const char* tsv;
  } cases[] = {
      {"fields/date7.db",
       "DATE\tTIME\n2018-01-01\t10:00:00.000\n2018-02-01\t10:30:00.000\n2018-01-02\t09:25:25.000\n"
       "\\N\t10:00:00.000\n2018-01-01\t\\N\n"},
      {"fields/date35.db", "DATE\n2018-01-01\n2018-02-01\n2018-01-02\n"},
      {"fields/long.db", "Id\tLONG\n1\t1\n2\t2\n3\t\\N\n"},
      {"fields/logical.db", "BOOL\ntrue\nfalse\ntrue\ntrue\n"},
      {"fields/time.db", "Time\n01:00:01.000\n\\N\n03:00:03.000\n"},
      {"fields/timestamp.db", "Timestamp\n\\N\n2020-02-01 01:00:01.000\n"},
      {"db/DECIMAL.DB", "DECIMAL\n-200\n-20\n-1\n1\n20\n200\n200.36\n1.37\n-1.387\n"},
      // Field C has 32 places; its stored digits turn invalid after the
      // twentieth place, and the dump stops the digits there.
      {"fields/bcd.db",
       "A\tB\tC\n1.23\t1\t0.12299999999999999800000000000000\n"
       "-1.23\t-1\t-0.12299999999999999800000000000000\n"
       "0.00\t\\N\t0.99990000000000001180000000000000\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool({"dump", Corpus(c.table)});
    EXPECT_EQ(r.status, 0) << c.table << ": " << r.err;
    EXPECT_EQ(r.out, c.tsv) << c.table;
  }
  Result r = Tool({"dump", Corpus("mtdemo/EMPLOYEE.DB")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = ParseTsv(r.out);
  // The 21 records and the header line. Row 0 is the header, so a record's number in the table is
  // also its index here.
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0],
            (std::vector<std::optional<std::string>>{"Store #", "Employee #", "Employee Name"}));
  EXPECT_EQ(rows[1], (std::vector<std::optional<std::string>>{"A", "1", "Cynthia Elkins"}));
  EXPECT_EQ(rows[21], (std::vector<std::optional<std::string>>{"D", "3", "Sue Bilmes"}));
}

TEST(PdxToolCorpusTest, MemoAndBlobValues) {
  // Memo text through the memo file and inline; BLOB values as stored.
  Result memo = Tool({"dump", Corpus("fields/memo.db")});
  ASSERT_EQ(memo.status, 0) << memo.err;
  auto rows = ParseTsv(memo.out);
  ASSERT_EQ(rows.size(), 3u);
  // The length is that of the unescaped value, so escapes in the dump do not count towards it.
  EXPECT_EQ(rows[1][1]->size(), 555u);
  EXPECT_EQ(rows[1][1]->substr(0, 22), "0123456789001234567890");
  // This memo ends in a line break. The dump has to escape it, or the record would be split in two
  // and the row count above would be wrong.
  EXPECT_EQ(rows[2][1], "01234567890\n");

  struct Case {
    const char* table;
    // One entry for each record, so its length also tells how many rows the dump must have.
    std::vector<size_t> lengths;  // bytes of each value
    const char* prefix;           // hex of the first record's first bytes
  } cases[] = {
      {"fields/graphic240.db", {20086}, "010000016e4e0000424d"},
      {"fields/ole.db", {365928}, "0100000260950500"},
      {"fields/fmemo.db", {169, 726}, "0700000004000000"},
  };
  for (const Case& c : cases) {
    Result r = Tool({"dump", Corpus(c.table)});
    ASSERT_EQ(r.status, 0) << c.table << ": " << r.err;
    rows = ParseTsv(r.out);
    // The added one is the header line. The check is fatal because the loop below indexes the
    // rows.
    ASSERT_EQ(rows.size(), c.lengths.size() + 1) << c.table;
    for (size_t i = 0; i < c.lengths.size(); ++i)
      EXPECT_EQ(rows[i + 1][1]->size(), 2 * c.lengths[i]) << c.table;
    // BLOBs are dumped as hex, two digits for a byte, so 20086 bytes give 40172 characters. Only
    // the start of the first record's value is compared with known content.
    EXPECT_EQ(rows[1][1]->substr(0, std::string(c.prefix).size()), c.prefix) << c.table;
  }
  // The formatted memo holds bytes above 0x7F; read in its DOS code page
  // (850, from the header) it still shows them as stored.
  EXPECT_EQ(Tool({"dump", Corpus("fields/fmemo.db")}).out,
            Tool({"dump", Corpus("fields/fmemo.db"), "--codepage", "ascii_ANSI"}).out);

  // JSON carries BLOB bytes as base64 instead of hex. Comparing the first 36 characters covers the
  // opening of the array, the field names and the start of the value.
  Result json = Tool({"dump", Corpus("fields/graphic240.db"), "--format", "json"});
  EXPECT_EQ(json.out.substr(0, 36), "[\n  {\"Id\": 1, \"Graph\": \"AQAAAW5OAABC");
}

TEST(PdxToolCorpusTest, InfoShowsHeaderAndFields) {
  Result r = Tool({"info", Corpus("fields/memo.db")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The report is compared whole, so any change to its wording, order or column widths has to be
  // made here too. The numbers hang together: the 4 bytes of Id and the 250 of MEMO make the
  // record size of 254.
  EXPECT_EQ(r.out, "File: " + Corpus("fields/memo.db") +
                       "\n"
                       "Format: Paradox 5\n"
                       "Version class: 4\n"
                       "FileVersionID: 11\n"
                       "Record size: 254\n"
                       "Header size: 2048\n"
                       "Block size: 2048\n"
                       "Record count: 2\n"
                       "Blocks used: 1\n"
                       "Blocks total: 1\n"
                       "First block: 1\n"
                       "Last block: 1\n"
                       "First free block: 0\n"
                       "Max blocks: 1\n"
                       "Auto-increment counter: 2\n"
                       "DOS code page: 850\n"
                       "Language driver: ascii\n"
                       "Sort order: 0x00\n"
                       "Code page: Paradox_intl_850 (850, from the DOS code page 850; the "
                       "language driver ascii is for 437)\n"
                       "Encrypted: no\n"
                       "Key fields: 1 (Id)\n"
                       "Memo file: " + Corpus("fields/memo.mb") + "\n"
                       "Index files: " + Corpus("fields/memo.px") + "\n"
                       "Fields: 2\n"
                       "  #  Name  Code  Type          Size\n"
                       "  1  Id    22 +  ftAutoInc        4\n"
                       "  2  MEMO  12 M  ftMemo         250\n"
                       "Key fields: 1 (Id)\n"
                       "Primary index: memo.px, 1 level, 1 entry (1 for the data blocks)\n"
                       "Secondary index files: none\n");
  // A code page named on the command line is shown together with that reason, in place of one
  // worked out from the header.
  Result bcd = Tool({"info", Corpus("fields/bcd.db"), "--codepage", "Pdox_ANSI_Cyrillic"});
  EXPECT_NE(bcd.out.find("Code page: Pdox_ANSI_Cyrillic (1251, named on the command line)\n"),
            std::string::npos);
  // For a BCD field the size column gives the 17 stored bytes, and the number of decimal places
  // follows in brackets.
  EXPECT_NE(bcd.out.find("  3  C     23 #  ftBCD           17  (32 decimal places)\n"),
            std::string::npos)
      << bcd.out;
}

TEST(PdxToolCorpusTest, CodePageChoice) {
  struct Case {
    // In order: the language driver's name, the sort-order byte and the DOS code-page word.
    HeaderCodePage header;
    ds::CP_TYPE want;
    // The reason given for the choice, in the words that info prints in brackets on its "Code
    // page" line.
    const char* why;
  } cases[] = {
      // The language driver first, its sort-order byte among members of
      // one name, then the DOS code-page word, then the default.
      {{"intl850", 0x54, 850}, ds::Paradox_intl_850, "language driver intl850"},
      {{"INTL850", 0x00, 850}, ds::Paradox_intl_850, "language driver INTL850"},
      {{"ascii", 0x00, 437}, ds::Paradox_ascii, "language driver ascii"},
      {{"ascii", 0x00, 0}, ds::Paradox_ascii, "language driver ascii"},
      // Where the driver's code page and the DOS code-page word disagree,
      // the word decides (pxlib writes ANSIINTL whatever its text).
      {{"ascii", 0x00, 850}, ds::Paradox_intl_850,
       "DOS code page 850; the language driver ascii is for 437"},
      {{"ANSIINTL", 0x62, 866}, ds::Paradox_Cyrr_866,
       "DOS code page 866; the language driver ANSIINTL is for 1252"},
      {{"ANSII850", 0x11, 1252}, ds::Pdox_ANSI_Intl850, "language driver ANSII850"},
      {{"cyrr", 0xC0, 0}, ds::Paradox_Cyrr_866, "language driver cyrr"},
      {{"ancyrr", 0x8F, 0}, ds::Pdox_ANSI_Cyrillic, "language driver ancyrr"},
      {{"DB850FR0", 0xEB, 850}, ds::dBASE_FRA_cp850, "language driver DB850FR0"},
      {{"", 0, 850}, ds::Paradox_intl_850, "DOS code page 850"},
      {{"", 0, 866}, ds::Paradox_Cyrr_866, "DOS code page 866"},
      {{"", 0, 1252}, ds::Pdox_ANSI_Intl, "DOS code page 1252"},
      {{"", 0, 1251}, ds::Pdox_ANSI_Cyrillic, "DOS code page 1251"},
      {{"", 0, 4711}, ds::ascii_ANSI, "default"},
      {{"", 0, 0}, ds::ascii_ANSI, "default"},
  };
  for (const Case& c : cases) {
    std::string why;
    // With nullopt no code page has been asked for, so the choice rests on the header alone.
    EXPECT_EQ(ChooseCodePage(std::nullopt, c.header, &why), c.want) << c.header.driver;
    EXPECT_EQ(why, c.why);
  }
  // A code page asked for by the user wins even over a driver and a DOS word that agree with each
  // other. The reason is optional and is left out here.
  EXPECT_EQ(ChooseCodePage(ds::Paradox_Cyrr_866, {"intl850", 0x54, 850}), ds::Paradox_Cyrr_866);

  // What the corpus headers record.
  HeaderCodePage memo, employee;
  std::string error;
  ASSERT_TRUE(ReadHeaderCodePage(platform::Env::Default(), Corpus("fields/memo.db"), &memo, &error));
  // These two values are the "ascii" with 850 case from above, where the DOS word overrules the
  // driver.
  EXPECT_EQ(memo.driver, "ascii");
  EXPECT_EQ(memo.dos_code_page, 850);
  ASSERT_TRUE(ReadHeaderCodePage(platform::Env::Default(), Corpus("mtdemo/EMPLOYEE.DB"), &employee,
                                 &error));
  // With neither a driver name nor a DOS word to go by, a table like this one falls through to the
  // default.
  EXPECT_EQ(employee.driver, "");
  EXPECT_EQ(employee.dos_code_page, 0);
}

TEST(PdxToolCorpusTest, CodePageNamesAndList) {
  struct Case {
    // A code page can be given by its full member name, by its number, or by its number after "cp"
    // in either case. A bare number picks one member among those that share it: 850 gives
    // Paradox_intl_850, while dBASE_DEU_cp850 has to be named in full.
    const char* text;
    ds::CP_TYPE want;
  } cases[] = {
      {"Paradox_Cyrr_866", ds::Paradox_Cyrr_866}, {"866", ds::Paradox_Cyrr_866},
      {"cp866", ds::Paradox_Cyrr_866},           {"CP1251", ds::Pdox_ANSI_Cyrillic},
      {"cp850", ds::Paradox_intl_850},           {"1252", ds::Pdox_ANSI_Intl},
      {"437", ds::Paradox_ascii},                {"cp932", ds::Paradox_japan},
      {"dBASE_DEU_cp850", ds::dBASE_DEU_cp850},
  };
  for (const Case& c : cases) {
    // The start value is none of the expected results, so a parser that reports success without
    // setting cp fails the case.
    ds::CP_TYPE cp = ds::ascii_ANSI;
    EXPECT_TRUE(ParseCodePageName(c.text, &cp)) << c.text;
    EXPECT_EQ(cp, c.want) << c.text;
  }
  // The whole text must be used up and the number must be known: "850x" has a letter left over and
  // "cp" has no digits. Member names must match in case, which is why "paradox_cyrr_866" is
  // refused.
  for (const char* bad : {"", "cp", "cp9999", "850x", "paradox_cyrr_866", "-850"}) {
    ds::CP_TYPE cp = ds::ascii_ANSI;
    EXPECT_FALSE(ParseCodePageName(bad, &cp)) << bad;
  }
  // Every member, with its code page and driver, one line each.
  Result r = Tool({"codepages"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 118 members on a line each, and two lines that are not members. Adding a member to the list
  // means raising this count.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 118 + 1);
  EXPECT_NE(r.out.find(" 74  Paradox_Cyrr_866             866* cyrr      0xC0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 29  dBASE_DEU_cp850              850  DB850DE0  0xDC\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  5  ascii_ANSI                  1252  DBWINUS0  0x4C\n"),
            std::string::npos);
  EXPECT_NE(r.out.find(" 24  dBASE_CHT_cp950              950  DB950TW0  0xFF\n"),
            std::string::npos);
}

TEST(PdxToolCorpusTest, FailuresGoToTheErrorStream) {
  // The message goes to the error stream and begins with the path as given, while standard output
  // stays empty so that a pipe gets no stray text.
  Result missing = Tool({"dump", Corpus("fields/no-such-table.db")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, Corpus("fields/no-such-table.db") + ": no such file\n");

  // An encrypted table is read (its key is in the header).
  Result crypted = Tool({"dump", Corpus("encrypt/encrypted.db")});
  EXPECT_EQ(crypted.status, 0) << crypted.err;
  EXPECT_EQ(crypted.out, "Id\tText\n1\tValue 1\n2\tValue 2\n3\tValue 3\n4\tLast one\n");
  EXPECT_EQ(crypted.err, "");

  // The test does not create x.db, so these messages have to come from checking the arguments and
  // not from opening a table. The formats depend on the command: json is accepted by dump but not
  // by load.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } usage[] = {
      {{}, "no command"},
      {{"frobnicate", "x.db"}, "unknown command"},
      {{"dump"}, "needs a FILE"},
      {{"dump", "x.db", "--format", "xml"}, "unknown format"},
      {{"load", "x.db", "--format", "json"}, "unknown format"},
      {{"dump", "x.db", "--codepage", "cp1251x"}, "unknown code page"},
      {{"dump", "x.db", "--codepage", "cp9999"}, "unknown code page"},
      {{"dump", "x.db", "--level", "7"}, "unknown option --level"},
      {{"dump", "x.db", "--format"}, "needs a value"},
      {{"dump", "x.db", "y.db"}, "unexpected argument"},
  };
  for (const auto& c : usage) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Asking for help counts as success, whereas giving no command at all is an error with status 1.
  EXPECT_EQ(Tool({"--help"}).status, 0);
}

namespace pdxtool_keyed {
// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  // A line end that closes the text adds no empty line, so a dump of 3000 records gives 3001 lines
  // with the header.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
}  // namespace pdxtool_keyed

class PdxToolTableTest : public dstest::TempDirTest {
 protected:
  // Creates a table and checks that creation succeeded.
  void Create(const std::string& name, std::vector<std::string> fields,
              std::vector<std::string> options = {}) {
    // The arguments are built in the order of command, path, fields and other options. The order
    // of the fields is the order of the columns in the new table.
    std::vector<std::string> args = {"create", Path(name)};
    for (const std::string& f : fields) {
      args.push_back("--field");
      args.push_back(f);
    }
    args.insert(args.end(), options.begin(), options.end());
    Result r = Tool(args);
    // A fatal failure here ends Create() and not the test that called it; the test goes on to its
    // next statement.
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

// The specifications read NAME:TYPE or NAME:TYPE:NUMBER. The number is a size for A and Y, but the
// count of decimal places for #. The expected texts below list their columns in this order, so the
// two must change together.
const std::vector<std::string> kAllTypes = {"Name:A:20", "Num:N",  "Money:$", "Day:D",
                                            "Short:S",   "Long:I", "Dec:#:2", "Flag:L",
                                            "At:T",      "When:@", "Auto:+",  "Raw:Y:4"};

TEST_F(PdxToolTableTest, LoadThenDumpGivesTheSameText) {
  Create("all.db", kAllTypes, {"--codepage", "1251"});
  // The first record has ordinary values along with the limits of the integer fields, the second
  // is null but for its auto-increment number, and the third has escapes, very large and very
  // small values. The numbers are written in dump's own spelling, because the dump must give back
  // this very text.
  const std::string tsv =
      "Name\tNum\tMoney\tDay\tShort\tLong\tDec\tFlag\tAt\tWhen\tAuto\tRaw\n"
      "Привет, мир\t0.1\t-12.5\t2018-01-02\t-32767\t2147483647\t-1.23\ttrue\t09:25:25.000\t"
      "2020-02-01 01:00:01.000\t1\t0001feff\n"
      "\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t2\t\\N\n"
      "tab\\there\\\\\\x01\t0\t1e+300\t0001-01-01\t0\t-2147483647\t0.00\tfalse\t00:00:00.000\t"
      "0001-01-01 00:00:00.000\t3\tff000000\n";
  Result load = Tool({"load", Path("all.db")}, tsv);
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out, "3 records appended\n");
  // Equality in both directions is the point: what load reads, dump must write, character for
  // character.
  EXPECT_EQ(Tool({"dump", Path("all.db")}).out, tsv);

  // The same records through CSV, into a second table.
  Create("csv.db", kAllTypes, {"--codepage", "cp1251"});
  // "Привет, мир" contains a comma, so the CSV form has to quote it. Nulls, control characters and
  // backslashes must come through this second format as well, since the final dump is compared
  // with the same text.
  std::string csv = Tool({"dump", Path("all.db"), "--format", "csv"}).out;
  Result load_csv = Tool({"load", Path("csv.db"), "--format", "csv"}, csv);
  ASSERT_EQ(load_csv.status, 0) << load_csv.err;
  EXPECT_EQ(Tool({"dump", Path("csv.db")}).out, tsv);

  // In JSON the numbers and logical values stand bare, dates and times are quoted, and the bytes
  // of Raw are written as base64.
  Result json = Tool({"dump", Path("all.db"), "--format", "json"});
  EXPECT_NE(
      json.out.find("{\"Name\": \"Привет, мир\", \"Num\": 0.1, \"Money\": -12.5, \"Day\": "
                    "\"2018-01-02\", \"Short\": -32767, \"Long\": 2147483647, \"Dec\": -1.23, "
                    "\"Flag\": true, \"At\": \"09:25:25.000\", \"When\": \"2020-02-01 "
                    "01:00:01.000\", \"Auto\": 1, \"Raw\": \"AAH+/w==\"}"),
      std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"Name\": null, \"Num\": null"), std::string::npos);
}

TEST_F(PdxToolTableTest, LoadTakesAnySubsetOfFieldsInAnyOrder) {
  Create("t.db", {"A:A:5", "B:I", "C:L"});
  // The first line decides which column goes to which field, in any order and without regard to
  // case. B is not named there, so it becomes null in both records.
  Result r = Tool({"load", Path("t.db")}, "c\tA\ntrue\txy\n\\N\t\\N\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, "A\tB\tC\nxy\t\\N\ttrue\n\\N\t\\N\t\\N\n");
}

TEST_F(PdxToolTableTest, LoadWithABadLineChangesNothing) {
  Create("t.db", {"Name:A:5", "Flag:L"});
  ASSERT_EQ(Tool({"load", Path("t.db")}, "Name\tFlag\nzero\tfalse\n").status, 0);
  // Taken with one good record in the table, so the comparison below covers stored data and not
  // just an empty file.
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  // The third line is bad, and so are the fifth and sixth: every one is
  // named, and the lines before them are not kept.
  Result r = Tool({"load", Path("t.db")},
                  "Name\tFlag\none\ttrue\nthree\tyes\nfour\ttrue\ntoolong\ttrue\nx\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string file = Path("t.db") + ": ";
  EXPECT_EQ(r.err, file + "line 3: field Flag: not true, false, 1 or 0\n" + file +
                       "line 5: field Name: text of 7 bytes is longer than the field (5)\n" +
                       file + "line 6: expected 2 values, found 1\n" + file +
                       "nothing was loaded; the table is as it was\n");
  // A comparison of raw bytes also catches changes that a dump would not show, such as a counter
  // in the header or an added block.
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), before);
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, "Name\tFlag\nzero\tfalse\n");
  EXPECT_NE(Tool({"info", Path("t.db")}).out.find("Record count: 1\n"), std::string::npos);
  // The table takes the next load as usual.
  ASSERT_EQ(Tool({"load", Path("t.db")}, "Name\tFlag\none\ttrue\n").status, 0);
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, "Name\tFlag\nzero\tfalse\none\ttrue\n");

  struct Case {
    // Each input has a single problem, either in the line of field names or in the one record
    // after it. "Name" and "name" count as the same field, so naming both is a repeat.
    const char* input;
    const char* message;
  } cases[] = {
      {"", "line 1: no line of field names"},
      {"Name\tOther\n", "line 1: the table has no field Other"},
      {"Name\tname\n", "line 1: field name named twice"},
      {"Name\tFlag\nx\n", "line 2: expected 2 values, found 1"},
      {"Name\tFlag\ntoolong\ttrue\n", "line 2: field Name: text of 7 bytes is longer"},
      {"Name\tFlag\nx\\q\ttrue\n", "line 2: bad escape in value 1"},
  };
  // The table holds two records by now, and each refused load must leave exactly these bytes.
  const std::string two = dstest::ReadFileBytes(Path("t.db"));
  for (const Case& c : cases) {
    Result bad = Tool({"load", Path("t.db")}, c.input);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.input << ": " << bad.err;
    EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), two) << c.input;
  }
}

// Many bad lines: the first twenty are named, then only counted.
TEST_F(PdxToolTableTest, LoadNamesBadLinesUpToALimit) {
  Create("t.db", {"N:S"});
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  std::string tsv = "N\n";
  for (int i = 0; i < 30; ++i) tsv += "1\nx\n";
  Result r = Tool({"load", Path("t.db")}, tsv);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: field N: not an integer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 41: field N"), std::string::npos);
  EXPECT_EQ(r.err.find("line 43: field N"), std::string::npos);
  EXPECT_NE(r.err.find("and 10 more bad lines\n"), std::string::npos) << r.err;
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), before);
}

// A load into a table with records in blocks and a free block in its
// chain (left by a deletion) that fails at the end of the input leaves
// every byte as it was, the reused free block included.
TEST_F(PdxToolTableTest, FailedLoadPutsBackReusedBlocks) {
  // A record takes 2 + 200 = 202 bytes, so the small block size spreads even 30 records over
  // several blocks.
  Create("t.db", {"Id:S", "Text:A:200"}, {"--block-size", "1024"});
  std::string tsv = "Id\tText\n";
  for (int i = 1; i <= 30; ++i) tsv += std::to_string(i) + "\t" + std::string(150, 'a') + "\n";
  ASSERT_EQ(Tool({"load", Path("t.db")}, tsv).status, 0);
  // Delete the records of the second block through the engine, so that the
  // block goes to the free list.
  {
    // The tool's commands in this document do not delete records, so the table is opened with the
    // engine's own calls.
    std::unique_ptr<ds::TPdxHandle> h;
    ds::IOpenParams params;
    ASSERT_EQ(ds::PdxOpenTable(Path("t.db"), false, true, &params, h), ds::RES_OK);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 6), ds::RES_OK);
      ASSERT_EQ(ds::PdxDeleteRecord(h.get()), ds::RES_OK);
    }
    // The table must be closed before its bytes are read and before the tool opens the same file.
    ds::PdxCloseTable(h);
  }
  // Saved after the deletions, because this is the state that the failed load must restore.
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  const std::string dump = Tool({"dump", Path("t.db")}).out;
  ASSERT_NE(Tool({"info", Path("t.db")}).out.find("First free block: "), std::string::npos);
  std::string more = "Id\tText\n";
  for (int i = 100; i < 140; ++i) more += std::to_string(i) + "\tbbb\n";
  // The one bad line comes last, after 40 good ones. By then the load has the most work to take
  // back, which is what the test is after.
  more += "oops\tccc\n";
  Result r = Tool({"load", Path("t.db")}, more);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), before);
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, dump);
}

TEST_F(PdxToolTableTest, LoadSkipsAByteOrderMarkAndRefusesNotANumber) {
  Create("t.db", {"Name:A:10", "Num:N"});
  // The three bytes before "Name" are a UTF-8 byte order mark. If they were taken as text, the
  // first field name would match no field of the table.
  Result r = Tool({"load", Path("t.db")}, "\xEF\xBB\xBFName\tNum\nx\t33000000\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The CSV input has the mark too, and ends its lines with a carriage return and a line feed,
  // which must not become part of the last value.
  Result csv = Tool({"load", Path("t.db"), "--format", "csv"}, "\xEF\xBB\xBFName,Num\r\ny,0.5\r\n");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The C library's number parsing accepts these words, so turning them away needs a check of its
  // own.
  for (const char* value : {"nan", "inf", "-inf", "NaN"}) {
    Result bad = Tool({"load", Path("t.db")}, std::string("Num\n") + value + "\n");
    EXPECT_EQ(bad.status, 1) << value;
    EXPECT_NE(bad.err.find("line 2: field Num: not a"), std::string::npos) << bad.err;
  }
  // Whole numbers print without an exponent in every format.
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, "Name\tNum\nx\t33000000\ny\t0.5\n");
  // CSV output ends its lines with a carriage return and a line feed, unlike the tab-separated
  // dump.
  EXPECT_NE(Tool({"dump", Path("t.db"), "--format", "csv"}).out.find("x,33000000\r\n"),
            std::string::npos);
  EXPECT_NE(Tool({"dump", Path("t.db"), "--format", "json"}).out.find("\"Num\": 33000000}"),
            std::string::npos);
}

// Auto-increment values are kept as given, so that records that refer to
// them still do; a blank one takes the next number, and the counter moves
// past the largest. --renumber gives every record the table's own number.
TEST_F(PdxToolTableTest, LoadKeepsAutoIncrementValues) {
  Create("t.db", {"Id:+", "Name:A:10"});
  // 9 is kept and the blank takes 10. Then 11 is kept, and 3 is kept as well without pulling the
  // counter back, so the counter ends at the largest value, 11.
  Result r = Tool({"load", Path("t.db")}, "Id\tName\n9\ta\n\\N\tb\n11\tc\n3\td\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4 records appended\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out, "Id\tName\n9\ta\n10\tb\n11\tc\n3\td\n");
  EXPECT_NE(Tool({"info", Path("t.db")}).out.find("Auto-increment counter: 11\n"),
            std::string::npos);
  // The Id column is not named at all here, which works like a blank: the record gets 12.
  ASSERT_EQ(Tool({"load", Path("t.db")}, "Name\ne\n").status, 0);
  // With --renumber the given 9 is dropped for the next number, 13, and the blank takes 14.
  r = Tool({"load", Path("t.db"), "--renumber"}, "Id\tName\n9\tf\n\\N\tg\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The notice goes to the error stream although the load succeeds, because values that other
  // records may refer to have been changed.
  EXPECT_EQ(r.err, Path("t.db") +
                       ": values given for the auto-increment field Id were replaced by the "
                       "table's own numbers (--renumber)\n");
  EXPECT_EQ(Tool({"dump", Path("t.db")}).out,
            "Id\tName\n9\ta\n10\tb\n11\tc\n3\td\n12\te\n13\tf\n14\tg\n");
  EXPECT_NE(Tool({"info", Path("t.db")}).out.find("Auto-increment counter: 14\n"),
            std::string::npos);
}

// A keyed table (here one written by another engine, keyed on its
// auto-increment field) takes no key twice: a load that would store one
// again fails whole, whether the key is in the table or earlier in the load.
TEST_F(PdxToolTableTest, LoadRefusesDuplicateKeys) {
  const std::string path = Path("long.db");
  // The test works on a copy, since its last case does change the table. The index is copied under
  // the matching name so that the table and its .px file stay a pair.
  dstest::WriteFileBytes(path, dstest::ReadFileBytes(dstest::CorpusPath("fields/long.db")));
  dstest::WriteFileBytes(Path("long.px"), dstest::ReadFileBytes(dstest::CorpusPath("fields/long.px")));
  const std::string before = dstest::ReadFileBytes(path);
  const std::string index_before = dstest::ReadFileBytes(Path("long.px"));
  struct Case {
    const char* input;
    // The expected problem, or nullptr for a load that must succeed. The successful case has to
    // stay last, because it changes the files that the others compare with their saved bytes.
    const char* problem;
  } cases[] = {
      {"Id\tLONG\n2\t5\n", ": line 2: duplicate key (Id 2): the table is keyed on its first field\n"},
      {"Id\tLONG\n7\t5\n8\t6\n7\t7\n",
       ": line 4: duplicate key (Id 7): the table is keyed on its first field\n"},
      {"LONG\n5\n\\N\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result r = Tool({"load", path}, c.input);
    if (c.problem == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + c.problem), std::string::npos) << r.err;
    EXPECT_EQ(dstest::ReadFileBytes(path), before);
    // The index is checked along with the table, since a load that put back one and not the other
    // would leave keys pointing at the wrong blocks.
    EXPECT_EQ(dstest::ReadFileBytes(Path("long.px")), index_before);
  }
  // The new records have the numbers 4 and 5. The refused loads, though they gave 7 and 8, have
  // not moved the counter.
  EXPECT_EQ(Tool({"dump", path}).out, "Id\tLONG\n1\t1\n2\t2\n3\t\\N\n4\t5\n5\t\\N\n");
  // The checker returns a description of the first problem, and an empty text when the table and
  // its index agree.
  EXPECT_EQ(pdxtest::CheckKeyedTable(path, Path("long.px")), "");
}

// create --key makes a keyed table and its index; info names both; load
// puts lines given in any order in key order, and a duplicate key anywhere
// fails the whole load, naming its line.
TEST_F(PdxToolTableTest, KeyedTableCreatedLoadedInAnyOrderAndDescribed) {
  // The key is the first two fields, Code and Num, so a Code may repeat as long as its Num
  // differs.
  Create("k.db", {"Code:A:6", "Num:I", "Note:A:20"}, {"--key", "2", "--block-size", "1024"});
  EXPECT_EQ(pdxtest::CheckKeyedTable(Path("k.db"), Path("k.px")), "");
  // The columns are named in the reverse of the table's order, so the key values are not even the
  // first ones on the line.
  std::string tsv = "Note\tNum\tCode\n";
  std::vector<std::string> sorted;
  for (int i = 0; i < 3000; ++i) {
    // 7919 has no factor in common with 3000, so the products run through every remainder from 0
    // to 2999 exactly once. The largest product is below 24 million, well within an int.
    const int n = (i * 7919) % 3000;  // every number once, in a scrambled order
    // The letter follows from the number: remainders 0 to 4 give A to E, 600 records for each
    // letter.
    const std::string code = std::string(1, static_cast<char>('A' + n % 5));
    tsv += "note " + std::to_string(n) + "\t" + std::to_string(n) + "\t" + code + "\n";
  }
  Result load = Tool({"load", Path("k.db")}, tsv);
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(pdxtool_keyed::Lines(Tool({"dump", Path("k.db")}).out).size(), 3001u);
  EXPECT_EQ(pdxtest::CheckKeyedTable(Path("k.db"), Path("k.px")), "");
  // Key order: by Code, then Num.
  const std::vector<std::string> lines = pdxtool_keyed::Lines(Tool({"dump", Path("k.db")}).out);
  // The letter A goes with multiples of 5, so the first two records in key order have the numbers
  // 0 and 5.
  EXPECT_EQ(lines[1], "A\t0\tnote 0");
  EXPECT_EQ(lines[2], "A\t5\tnote 5");
  EXPECT_EQ(lines[3000], "E\t2999\tnote 2999");
  Result info = Tool({"info", Path("k.db")});
  EXPECT_NE(info.out.find("Key fields: 2 (Code, Num)\n"), std::string::npos) << info.out;
  // There are enough records at this block size for the index to need a second level, so the test
  // covers more than a single-level index.
  EXPECT_NE(info.out.find("Primary index: k.px, 2 levels, "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Secondary index files: none\n"), std::string::npos) << info.out;

  const std::string db_before = dstest::ReadFileBytes(Path("k.db"));
  const std::string px_before = dstest::ReadFileBytes(Path("k.px"));
  Result dup = Tool({"load", Path("k.db")}, "Code\tNum\nZ\t1\nZ\t2\nC\t7\nZ\t3\n");
  EXPECT_EQ(dup.status, 1);
  EXPECT_NE(dup.err.find(Path("k.db") + ": line 4: duplicate key (Code C, Num 7): the table is keyed on its first 2 fields\n"),
            std::string::npos)
      << dup.err;
  EXPECT_EQ(dstest::ReadFileBytes(Path("k.db")), db_before);
  EXPECT_EQ(dstest::ReadFileBytes(Path("k.px")), px_before);

  // A table without a key says so; a bad key count is refused.
  Create("plain.db", {"Code:A:6"});
  EXPECT_NE(Tool({"info", Path("plain.db")}).out.find("Key fields: none\n"), std::string::npos);
  // A key of two fields cannot be made from a table of one. Neither the table nor its index may be
  // left on disk.
  Result bad = Tool({"create", Path("bad.db"), "--field", "Code:A:6", "--key", "2"});
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_FALSE(dstest::FileExists(Path("bad.db")));
  EXPECT_FALSE(dstest::FileExists(Path("bad.px")));
}

// A secondary-index file beside a table is named by info and stops writes.
TEST_F(PdxToolTableTest, SecondaryIndexFilesAreNamedAndRefuseWrites) {
  Create("s.db", {"Code:A:6"}, {"--key", "1"});
  // The content is plain text and no index at all, so the files must be recognised by their names
  // beside the table.
  dstest::WriteFileBytes(Path("s.X02"), "not maintained");
  dstest::WriteFileBytes(Path("s.Y02"), "not maintained");
  Result info = Tool({"info", Path("s.db")});
  EXPECT_NE(info.out.find("Secondary index files: s.X02, s.Y02 (not kept up to date"), std::string::npos)
      << info.out;
  // The line itself is good. The load is refused because writing a record would leave the
  // secondary indexes out of step with the table.
  Result load = Tool({"load", Path("s.db")}, "Code\nA\n");
  EXPECT_EQ(load.status, 1);
  EXPECT_NE(load.err.find("secondary indexes"), std::string::npos) << load.err;
}

// A table whose blocks are all used takes no more records: the load says
// how many fit and what to do, and keeps none of its lines.
TEST_F(PdxToolTableTest, FullTableNamesTheCure) {
  // 1000-byte records, one to a 1024-byte block: 65,535 records. The file
  // is made by the engine; the load then fails on the first record too many.
  Create("t.db", {"Text:A:250", "More:A:250", "Rest:A:250", "Last:A:250"},
         {"--block-size", "0"});
  // With a size of 0 the tool settles on a block size itself, which for these 1000-byte records is
  // 2048.
  ASSERT_NE(Tool({"info", Path("t.db")}).out.find("Block size: 2048\n"), std::string::npos);
  Create("full.db", {"Text:A:250", "More:A:250", "Rest:A:250", "Last:A:250"},
         {"--block-size", "1024"});
  std::string tsv = "Text\n";
  // Each line adds two bytes, so the reserved space is more than the text needs and the string
  // does not grow again in the loop.
  tsv.reserve(65536 * 3);
  for (int i = 0; i < 65535; ++i) tsv += "x\n";
  // This load must succeed: it fills the last block that the table can have, and the next record
  // is the first one too many.
  ASSERT_EQ(Tool({"load", Path("full.db")}, tsv).status, 0);
  const std::string before = dstest::ReadFileBytes(Path("full.db"));
  Result r = Tool({"load", Path("full.db")}, "Text\na\nb\n");
  EXPECT_EQ(r.status, 1);
  // The figures follow from 65,535 blocks. A block of 1024 bytes holds one record of 1000, and a
  // block of 32768 holds 32, which gives 65,535 * 32 = 2,097,120. The line named is 2, the first
  // record of the input.
  EXPECT_NE(r.err.find("line 2: the table is full: with blocks of 1024 bytes it holds at most "
                       "65,535 records of 1000 bytes; create the table with a larger "
                       "--block-size (up to 32768 bytes: 2,097,120 records)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dstest::ReadFileBytes(Path("full.db")), before);
}

TEST_F(PdxToolTableTest, LoadsManyBlocks) {
  Create("big.db", {"Id:S", "Name:A:100"}, {"--block-size", "1024", "--level", "4"});
  std::string tsv = "Id\tName\n";
  for (int i = 1; i <= 2000; ++i)
    tsv += std::to_string(i) + "\tRecord number " + std::to_string(i) + "\n";
  Result r = Tool({"load", Path("big.db")}, tsv);
  ASSERT_EQ(r.status, 0) << r.err;
  // The table has no key, so records stay in the order in which they were loaded and the dump
  // equals the input.
  EXPECT_EQ(Tool({"dump", Path("big.db")}).out, tsv);
  // 102-byte records, 9 to a 1024-byte block: 223 blocks.
  Result info = Tool({"info", Path("big.db")});
  // Level 4 was asked for, and 9 is the file version that goes with it.
  EXPECT_NE(info.out.find("FileVersionID: 9\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Block size: 1024\n"), std::string::npos);
  EXPECT_NE(info.out.find("Blocks used: 223\n"), std::string::npos) << info.out;
}

TEST_F(PdxToolTableTest, CreateRefusesWhatItCannotMake) {
  struct Case {
    std::vector<std::string> args;
    // For the size limit, four fields of 255 bytes make a record of 1020. That is less than 1024,
    // but a block also holds its own header, so not even one record fits.
    const char* message;
  } cases[] = {
      {{"--field", "Notes:M"}, "needs a size (1 to 240)"},
      {{"--field", "Notes:M:0"}, "is not from 1 to 240"},
      {{"--field", "Pic:G:241"}, "is not from 0 to 240"},
      {{"--field", "X:Q"}, "unknown type 'Q'"},
      {{"--field", "Name:A"}, "needs a size"},
      {{"--field", "Name:A:256"}, "is not from 1 to 255"},
      {{"--field", "Id:I:4"}, "takes no size"},
      {{"--field", "Dec:#:33"}, "is not from 0 to 32"},
      {{"--field", "nocolon"}, "is not NAME:TYPE"},
      {{"--field", "A:I", "--field", "a:S"}, "given twice"},
      {{"--field", "A:+", "--field", "B:+"}, "at most one auto-increment"},
      {{"--field", "A:I", "--level", "6"}, "is not 3, 4, 5 or 7"},
      {{"--field", "A:I", "--block-size", "3000"}, "multiple of 1024"},
      {{"--field", "A:I", "--codepage", "nope"}, "unknown code page"},
      {{}, "at least one --field"},
      {{"--field", "A:A:255", "--field", "B:A:255", "--field", "C:A:255", "--field", "D:A:255",
        "--block-size", "1024"},
       "do not fit in blocks of 1024"},
  };
  for (const Case& c : cases) {
    // All cases use the same path. A table left behind by one would make the following ones fail
    // for another reason, with "already exists".
    std::vector<std::string> args = {"create", Path("t.db")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Reading a file that is not there gives empty text, so this one check covers both a missing
    // file and an empty one.
    EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), "") << "left a table behind: " << c.message;
  }
  Create("t.db", {"A:I"});
  // The fields are the same as those of the existing table, and create still refuses, so it does
  // not overwrite data.
  Result again = Tool({"create", Path("t.db"), "--field", "A:I"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos);
}

TEST_F(PdxToolTableTest, CreateHonoursLevelBlockSizeAndCodePage) {
  Create("m.db", {"Name:A:40", "Path:A:127", "Type:A:1", "Active:L", "Description:A:255"},
         {"--codepage", "Pdox_ANSI_Cyrillic"});
  std::string info = Tool({"info", Path("m.db")}).out;
  // The record size is the sum of the fields, 40 + 127 + 1 + 1 + 255 = 424, since a logical value
  // takes one byte. No level is given, and version 12 shows that the default is the one that
  // --level 7 gives.
  EXPECT_NE(info.find("FileVersionID: 12\nRecord size: 424\nHeader size: 2048\nBlock size: 2048\n"),
            std::string::npos)
      << info;
  // Pairs a level asked for with the file version that info must then report. The block size is
  // set as well, to show that neither option disturbs the other.
  for (auto [level, version] : {std::pair{"3", "4"}, {"4", "9"}, {"5", "10"}, {"7", "12"}}) {
    std::string name = std::string("l") + level + ".db";
    Create(name, {"A:S"}, {"--level", level, "--block-size", "4096"});
    info = Tool({"info", Path(name)}).out;
    EXPECT_NE(info.find(std::string("FileVersionID: ") + version + "\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Block size: 4096\n"), std::string::npos);
  }
  // Text in a DOS code page: stored in it, shown in UTF-8 when read in it.
  Create("dos.db", {"Word:A:10"}, {"--codepage", "Paradox_Cyrr_866"});
  ASSERT_EQ(
      Tool({"load", Path("dos.db"), "--codepage", "Paradox_Cyrr_866"}, "Word\nПривет\n").status, 0);
  EXPECT_EQ(Tool({"dump", Path("dos.db"), "--codepage", "Paradox_Cyrr_866"}).out, "Word\nПривет\n");
  // The raw bytes are checked too, because the dump alone would look right even if load and dump
  // both used the same wrong code page.
  EXPECT_NE(dstest::ReadFileBytes(Path("dos.db")).find("\x8f\xe0\xa8\xa2\xa5\xe2"),
            std::string::npos);
  // A character the table's code page lacks is refused, not replaced.
  Create("us.db", {"Word:A:10"}, {"--codepage", "dBASE_ENU_cp437"});
  // The message names the line, the field and the character itself, both by its code and as text,
  // so the user can find what to change.
  Result r = Tool({"load", Path("us.db"), "--codepage", "dBASE_ENU_cp437"}, "Word\nДом\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2: field Word: text has a character code page 437 lacks: U+0414 'Д'"),
            std::string::npos)
      << r.err;
}

// A field whose size byte is smaller than its type's value (found by the
// fuzzer: a number field of size 1 at the end of a 5-byte record) makes the
// table unreadable rather than read past the record.
TEST_F(PdxToolTableTest, FieldSmallerThanItsTypeIsRefused) {
  struct Case {
    uint16_t record_size;
    uint8_t number_size;
  } cases[] = {{5, 1}, {8, 4}, {12, 0}};
  // The proper record is 4 + 8 = 12 bytes. The first two cases shrink the record along with the
  // number field, so the sizes still add up (4 + 1 = 5, 4 + 4 = 8). The third keeps 12 bytes but
  // gives the field a size of 0.
  for (const Case& c : cases) {
    Create("t.db", {"A:A:4", "N:N"});
    // A record is stored first, so that a dump that accepted the damaged header would have data to
    // read.
    ASSERT_EQ(Tool({"load", Path("t.db")}, "A\tN\nab\t1.5\n").status, 0);
    std::string bytes = dstest::ReadFileBytes(Path("t.db"));
    // Confirms where the field descriptions lie before anything is changed: a type byte and a size
    // byte for each field, 1 and 4 for the text, 6 and 8 for the number. If the layout moved, the
    // edits below would hit other parts of the header.
    ASSERT_EQ(bytes.substr(120, 4), std::string("\x01\x04\x06\x08", 4));  // the field pairs
    // The record size fills the first two bytes of the file, low byte first, so 5 is written as 05
    // 00.
    bytes[0] = static_cast<char>(c.record_size & 0xFF);
    bytes[1] = static_cast<char>(c.record_size >> 8);
    // Offset 123 is the last of the four bytes checked above, the size of the number field.
    bytes[123] = static_cast<char>(c.number_size);
    dstest::WriteFileBytes(Path("t.db"), bytes);
    Result r = Tool({"dump", Path("t.db")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Path("t.db") + ": not a Paradox table, or its header is damaged (" +
                         ds::DsResultMessage(ds::RES_INVALIDDATABASEFILE) + ")\n");
    // Create() refuses an existing file, so the damaged table has to go before the next case.
    std::remove(Path("t.db").c_str());
  }
}

// pdxtool dump T | pdxtool load U, with U created with T's fields, gives a
// table whose dump equals T's: the corpus tables whose types can be created.
TEST_F(PdxToolTableTest, DumpAndLoadRoundTripCorpusTables) {
  for (const char* rel :
       {"fields/date7.db", "fields/date35.db", "fields/long.db", "fields/logical.db",
        "fields/time.db", "fields/timestamp.db", "fields/bytes.db", "fields/bcd.db",
        "db/DECIMAL.DB", "mtdemo/EMPLOYEE.DB"}) {
    SCOPED_TRACE(rel);
    std::unique_ptr<Table> t;
    std::string error;
    ASSERT_TRUE(Table::Open(Corpus(rel), false, std::nullopt, &t, &error)) << error;
    std::vector<std::string> fields;
    for (const FieldDesc& f : t->fields()) {
      // Turns the description of an open table back into the NAME:TYPE form that create takes.
      std::string spec = f.name + ":" + PdxTypeLetter(f.pdx_type);
      // Only text and byte fields get a size here, because create refuses one for types whose size
      // is fixed, as with Id:I:4.
      if (f.type == platform::ftString || f.type == platform::ftBytes)
        spec += ":" + std::to_string(f.size);
      // For BCD the number after the type is the count of decimal places and not the stored size,
      // so it comes from a different member.
      if (f.type == platform::ftBCD) spec += ":" + std::to_string(f.dec);
      fields.push_back(spec);
    }
    // Closes the corpus table before the tool opens the same file for the dump.
    t.reset();
    // The relative path contains a slash, so its hash is used to get a plain file name that
    // differs from table to table.
    std::string copy =
        Path(std::string("copy-") + std::to_string(std::hash<std::string>()(rel)) + ".db");
    std::vector<std::string> args = {"create", copy};
    for (const std::string& f : fields) {
      args.push_back("--field");
      args.push_back(f);
    }
    Result created = Tool(args);
    ASSERT_EQ(created.status, 0) << created.err;
    std::string dump = Tool({"dump", Corpus(rel)}).out;
    Result load = Tool({"load", copy}, dump);
    ASSERT_EQ(load.status, 0) << load.err;
    // The copy is created without a key, so its records stay in the order of the dump even where
    // the source table is keyed.
    EXPECT_EQ(Tool({"dump", copy}).out, dump);
  }
}

#if defined(PDXTOOL_PATH) && !defined(_WIN32)
// The program itself: exit status, and the streams it writes.
TEST_F(PdxToolTableTest, ProgramExitStatusAndPipes) {
  const std::string tool = PDXTOOL_PATH;
  // Takes a whole command line, because pipes and redirections are part of what is tested. The
  // exit code is the second byte of the result of system(): exit 1 arrives as 0x0100.
  auto run = [&](const std::string& command) {
    int status = std::system(command.c_str());
    return status == -1 ? -1 : (status >> 8) & 0xFF;
  };
  EXPECT_EQ(run(tool + " dump '" + Path("missing.db") + "' >'" + Path("out") + "' 2>'" +
                Path("err") + "'"),
            1);
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")), "");
  EXPECT_EQ(dstest::ReadFileBytes(Path("err")), Path("missing.db") + ": no such file\n");

  const std::string source = Corpus("mtdemo/EMPLOYEE.DB");
  // The quotes are for the shell, which would otherwise split the field names at their spaces.
  ASSERT_EQ(
      run(tool + " create '" + Path("emp.db") +
          "' --field 'Store #:A:2' --field 'Employee #:S' --field 'Employee Name:A:20' >/dev/null"),
      0);
  // A pipeline returns the status of its last command, so the 0 here speaks for load. That dump
  // did its part is shown by the record count and the comparison that follow.
  EXPECT_EQ(run(tool + " dump '" + source + "' | " + tool + " load '" + Path("emp.db") + "' >'" +
                Path("out") + "'"),
            0);
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")), "21 records appended\n");
  EXPECT_EQ(run(tool + " dump '" + Path("emp.db") + "' >'" + Path("out") + "'"), 0);
  // The output of the separate program for the copy must equal the in-process dump of the source,
  // which ties the two ways of running the tool together.
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")), Tool({"dump", source}).out);
}
#endif

}  // namespace
}  // namespace pdxtool
