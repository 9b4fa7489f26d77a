// pdxtool dump --where and pdxtool locate, on the corpus table EMPLOYEE.DB
// and on a module registry the test creates and loads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/test_util.h"
#include "tools/pdxtool/commands.h"
#include "tests/tools/run_tool.h"

namespace pdxtool {
namespace {


// Runs the pdxtool command line inside the test process and compares exit status, standard output
// and standard error with expected text. Filtering with dump --where and searching with locate are
// tried first on a fixed corpus table, then on tables the tests create and load through the tool
// itself. The case tables share one scheme: fixed arguments, joined to a case's own options by
// With(), go to Tool(), and the Result is compared. The module fixture loads the same text that it
// later expects back, so its rows serve as both input and answer. A last test starts the real
// program through the shell to check its process exit status.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The header line is printed even when no record passes, so a filter that matches nothing gives
// exactly this text and status 0.
const std::string kEmployeeHeader = "Store #\tEmployee #\tEmployee Name\n";

std::string Employee() { return dstest::CorpusPath("mtdemo/EMPLOYEE.DB"); }

TEST(PdxToolWhereTest, FiltersCorpusTable) {
  struct Case {
    // The expression is passed on as one argument, so its quotes and spaces reach the filter
    // parser untouched by a shell.
    const char* expr;
    std::vector<std::string> options;
    // An empty string here means that the filter ran and let no record through, which is a success
    // and not an error.
    const char* rows;  // after the header line
  } cases[] = {
      {"FIELD('Store #') = 'D'", {}, "D\t1\tMark Wawrzyczek\nD\t2\tDonald Flynn\nD\t3\tSue Bilmes\n"},
      {"(FIELD('Store #') = 'C') AND (FIELD('Employee #') >= 5)",
       {},
       "C\t5\tJacqueline Moon\nC\t6\tEugene Fellguth\n"},
      // Text equality matches the right-hand text as a pattern...
      {"FIELD('Employee Name') = '*Fenton'", {}, "A\t2\tJoseph Fenton\nB\t3\tRichard Fenton\n"},
      {"FIELD('Employee Name') = 'Pete?Elizarde'", {}, "A\t3\tPete Elizarde\n"},
      // ... unless told not to.
      {"FIELD('Employee Name') = '*Fenton'", {"--no-partial"}, ""},
      {"FIELD('Employee Name') = 'Sue Bilmes'", {"--no-partial"}, "D\t3\tSue Bilmes\n"},
      {"FIELD('Employee Name') = '*FENTON'", {}, ""},
      {"FIELD('Employee Name') = '*FENTON'",
       {"--case-insensitive"},
       "A\t2\tJoseph Fenton\nB\t3\tRichard Fenton\n"},
      {"FIELD('Employee Name') = 'sue bilmes'",
       {"--case-insensitive", "--no-partial"},
       "D\t3\tSue Bilmes\n"},
      {"(FIELD('Store #') = 'A') AND (FIELD('Employee #') > 9)", {}, ""},
      // A filter that is no condition evaluates, and lets nothing through.
      {"FIELD('Employee #') + 1", {}, ""},
  };
  for (const Case& c : cases) {
    Result r = Tool(With({"dump", Employee(), "--where", c.expr}, c.options));
    EXPECT_EQ(r.status, 0) << c.expr << ": " << r.err;
    // The whole output is compared, so a missing row, an extra row or a changed order fails the
    // case.
    EXPECT_EQ(r.out, kEmployeeHeader + c.rows) << c.expr;
    EXPECT_EQ(r.err, "") << c.expr;
  }
}

TEST(PdxToolWhereTest, ExpressionThatDoesNotEvaluateSaysWhere) {
  // Positions in these messages count from 1, and an error at the end of the text points one past
  // it. "FIELD('Store #') =" has 18 characters, so the message says character 19, and the caret
  // stands after the two-space indent and 18 more spaces.
  const std::string head = "pdxtool: --where: Invalid filter expression: ";
  struct Case {
    const char* expr;
    // This may be just the start of the error text. The cases that end in "true or false" without
    // a line end leave open what follows.
    std::string message;
  } cases[] = {
      {"", head + "the filter is empty\n"},
      {"FIELD('Store #') =",
       head + "the filter ends where an operand or a closing bracket is expected (at "
              "character 19)\n  FIELD('Store #') =\n                    ^\n"},
      {"(FIELD('Store #') = 'A'",
       head + "the filter ends where an operand or a closing bracket is expected (at "
              "character 24)\n  (FIELD('Store #') = 'A'\n                         ^\n"},
      {"Store = 'A'", head + "'Store' is not a field of the table, nor a function (at character "
                             "1)\n  Store = 'A'\n  ^\n"},
      {"FIELD('Store #') = 'A' 'B'",
       head + "the text 'B' is out of place (at character 24)\n  FIELD('Store #') = 'A' "
              "'B'\n                         ^\n"},
      {"(FIELD('Stor') = 'A') AND TRUE",
       head + "FIELD('Stor'): the table has no such field (at character 8)\n  (FIELD('Stor') = "
              "'A') AND TRUE\n         ^\n"},
      {"FIELD('Store #') * 2", head + "it does not give true or false"},
      {"NOT FIELD('Store #')", head + "it does not give true or false"},
      {"FIELD('Employee #') > - FIELD('Employee #')",
       head + "a minus sign stands before a number, a [bracketed field name] or a (bracketed "
              "expression) (at character 25)\n  FIELD('Employee #') > - FIELD('Employee #')\n"
              "                          ^\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool({"dump", Employee(), "--where", c.expr});
    EXPECT_EQ(r.status, 1) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    // Cutting the error to the expected length compares it from its first byte, which is stricter
    // than a search, yet allows more text after the expected part.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.expr;
  }
  // The matching options have a meaning only for a filter, so giving one without --where is
  // refused rather than ignored.
  Result r = Tool({"dump", Employee(), "--no-partial"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("go with --where"), std::string::npos) << r.err;
  // The same argument form with = is fine for --where, which takes a value, and wrong for
  // --case-insensitive, which is a plain flag.
  r = Tool({"dump", Employee(), "--where=TRUE", "--case-insensitive=yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--case-insensitive takes no value"), std::string::npos) << r.err;
}

TEST(PdxToolLocateTest, FindsCorpusRecords) {
  struct Case {
    // Field names are separated by semicolons and matched without regard to case or surrounding
    // spaces. Values pair with them by position, so " employee # ; STORE # " needs 4 before C.
    const char* keys;
    // The first two entries must be "--value" and a value, because the trace message below reads
    // entry 1.
    std::vector<std::string> values_and_options;
    // Status 3 means that the search ran and found nothing; status 1 is kept for requests that
    // could not be carried out.
    int status;
    // With several matches the first record in the table wins. "Don*" fits both Donald Edwards (B
    // 1) and Donald Flynn (D 2), and the expected row is the first of them.
    const char* row;  // the record found, or the error text
  } cases[] = {
      {"Store #;Employee #", {"--value", "C", "--value", "4"}, 0, "C\t4\tAlice LeFurge\n"},
      {" employee # ; STORE # ", {"--value", "4", "--value", "C"}, 0, "C\t4\tAlice LeFurge\n"},
      {"Store #;Employee #", {"--value", "C", "--value", "7"}, 3, "Record not found\n"},
      {"Employee Name", {"--value", "Sue Bilmes"}, 0, "D\t3\tSue Bilmes\n"},
      {"Employee Name", {"--value", "sue bilmes"}, 3, "Record not found\n"},
      {"Employee Name",
       {"--value", "sue bilmes", "--case-insensitive"},
       0,
       "D\t3\tSue Bilmes\n"},
      // Exact by default; --partial makes ? and * wildcards.
      {"Employee Name", {"--value", "Don*"}, 3, "Record not found\n"},
      {"Employee Name", {"--value", "Don*", "--partial"}, 0, "B\t1\tDonald Edwards\n"},
      {"Store #;Employee Name",
       {"--value", "C", "--value", "*fel*", "--partial", "--case-insensitive"},
       0,
       "C\t3\tJonathon Fellipelli\n"},
      // A pattern may be longer than the field.
      {"Store #", {"--value", "D******", "--partial"}, 0, "D\t1\tMark Wawrzyczek\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool(With({"locate", Employee(), "--key", c.keys}, c.values_and_options));
    // The trace names the keys and first value in any failure below, since the checks themselves
    // print neither.
    SCOPED_TRACE(std::string(c.keys) + " " + c.values_and_options[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, kEmployeeHeader + c.row);
      EXPECT_EQ(r.err, "");
    } else {
      // A failed search prints no header, unlike a dump whose filter matches nothing, so a script
      // can tell the two apart by output as well as by status.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.row);
    }
  }
  // JSON output is an array even for a single record, with number fields unquoted and text fields
  // quoted.
  Result json = Tool({"locate", Employee(), "--key", "Employee Name", "--value", "Peter Essex",
                      "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n  {\"Store #\": \"B\", \"Employee #\": 5, \"Employee Name\": \"Peter Essex\"}\n]\n");
}

TEST(PdxToolLocateTest, RefusesKeysItCannotUse) {
  struct Case {
    // "Store #;" splits into two names, the second of them empty, so the complaint is about field
    // '' and not about the number of values.
    std::vector<std::string> args;  // after the file
    const char* message;
  } cases[] = {
      {{"--key", "Employee #", "--value", "x"},
       "pdxtool: key Employee #: not an integer from -32767 to 32767\n"},
      {{"--key", "Employee #", "--value", "99999"},
       "pdxtool: key Employee #: not an integer from -32767 to 32767\n"},
      {{"--key", "Store #", "--value", "ABC"},
       "pdxtool: key Store #: text of 3 bytes is longer than the field (2)\n"},
      {{"--key", "Store", "--value", "A"}, "the table has no field 'Store'"},
      {{"--key", "Store #;", "--value", "A"}, "the table has no field ''"},
      {{"--key", "Store #;Employee #", "--value", "A"}, "2 key fields but 1 value"},
      {{"--key", "Store #", "--value", "A", "--value", "B"}, "1 key field but 2 values"},
      {{"--key", "Store #"}, "locate needs --key and --value"},
      {{"--value", "A"}, "locate needs --key and --value"},
      {{"--key", "Store #", "--value", "A", "--no-partial"}, "unknown option --no-partial"},
  };
  for (const Case& c : cases) {
    Result r = Tool(With({"locate", Employee()}, c.args));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // The message is searched for anywhere in the error text, because some of the cases give only
    // the telling part of it.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Holds a small module registry with text, logical, number, date, timestamp and byte fields. It is
// built anew for each test, and a fatal failure in SetUp keeps the test body from running on a
// half-made table.
class PdxToolSearchTableTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, so that the test's directory is ready before Path() names a file
    // in it.
    TempDirTest::SetUp();
    table_ = Path("Modules.DB");
    // The Cyrillic code page is set at creation because the load below names none, and the Russian
    // names must still be stored and read back.
    Result created = Tool({"create", table_, "--field", "Name:A:40", "--field", "Path:A:127",
                           "--field", "Type:A:1", "--field", "Active:L", "--field", "Size:I",
                           "--field", "Price:$", "--field", "Built:D", "--field", "Stamp:@",
                           "--field", "Hash:Y:2", "--codepage", "Pdox_ANSI_Cyrillic"});
    ASSERT_EQ(created.status, 0) << created.err;
    // The second argument of Tool() is the text the command reads as its standard input.
    Result loaded = Tool({"load", table_}, kHeader + kRows);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
  }

  static const std::string kHeader;
  static const std::string kRows;
  std::string table_;
};

const std::string PdxToolSearchTableTest::kHeader =
    "Name\tPath\tType\tActive\tSize\tPrice\tBuilt\tStamp\tHash\n";
// Since this text is both loaded and expected back, it must be spelled as dump spells it: 10.5 and
// not 10.50, milliseconds in full, a doubled backslash for one stored backslash and \N for null.
// Tests refer to the rows by number from 0, so new rows belong at the end.
const std::string PdxToolSearchTableTest::kRows =
    "Склад\tModules\\\\Sklad.dll\tA\ttrue\t120\t10.5\t2023-04-01\t2023-04-01 10:00:00.000\t0102\n"
    "Касса\tModules\\\\Kassa.dll\tM\ttrue\t80\t0\t2023-05-02\t2023-05-02 11:30:00.500\t0304\n"
    "Отчёты\tModules\\\\Reports.dll\tA\tfalse\t300\t-2.25\t2024-01-31\t\\N\t\\N\n"
    "СКЛАД-2\tModules\\\\Sklad2.dll\tA\ttrue\t\\N\t\\N\t\\N\t2024-02-29 23:59:59.999\t\\N\n";

TEST_F(PdxToolSearchTableTest, DumpWhere) {
  struct Case {
    // The filter takes a backslash as it is, so the path has one here where the TSV text has two.
    // Null fields fail ordinary comparisons: row 3, with no Size and no Price, is not let through
    // by (Size >= 100) OR (Price < 0), but Size = NULL picks it.
    const char* expr;
    std::vector<std::string> options;
    // List the numbers in ascending order, because the expected text is built in this order and
    // dump keeps the order of the table.
    std::vector<int> rows;  // of kRows, from 0
  } cases[] = {
      {"(Type = 'A') AND (Active = TRUE)", {}, {0, 3}},
      {"(Type = 'A') AND (Active = FALSE)", {}, {2}},
      {"Name = 'Склад*'", {}, {0}},
      {"Name = 'склад*'", {"--case-insensitive"}, {0, 3}},
      {"Name = 'склад'", {"--case-insensitive", "--no-partial"}, {0}},
      {"Path = 'Modules\\Kassa.dll'", {}, {1}},
      {"(Size >= 100) OR (Price < 0)", {}, {0, 2}},
      {"Size = NULL", {}, {3}},
      {"Price <> NULL", {}, {0, 1, 2}},
  };
  std::vector<std::string> lines;
  std::istringstream rows(kRows);
  // getline() drops the line end, so it is put back to let the rows be joined into the expected
  // output directly.
  for (std::string line; std::getline(rows, line);) lines.push_back(line + "\n");
  for (const Case& c : cases) {
    std::string want = kHeader;
    for (int i : c.rows) want += lines[static_cast<size_t>(i)];
    Result r = Tool(With({"dump", table_, "--where", c.expr}, c.options));
    EXPECT_EQ(r.status, 0) << c.expr << ": " << r.err;
    EXPECT_EQ(r.out, want) << c.expr;
  }
}

// Text in a DOS code page is compared after conversion, as it is shown.
TEST_F(PdxToolSearchTableTest, TextInADosCodePage) {
  const std::string dos = Path("dos.db");
  // The code page is named on each command in this test, so storing, filtering and searching work
  // with the same one.
  ASSERT_EQ(Tool({"create", dos, "--field", "Word:A:10", "--codepage", "Paradox_Cyrr_866"}).status,
            0);
  ASSERT_EQ(Tool({"load", dos, "--codepage", "Paradox_Cyrr_866"}, "Word\nПривет\nМир\nмирок\n")
                .status,
            0);
  // Ignoring case has to work on Cyrillic letters here: the small-letter pattern must find both
  // "Мир" and "мирок", but not "Привет".
  Result r = Tool({"dump", dos, "--codepage", "Paradox_Cyrr_866", "--where", "Word = 'мир*'",
                   "--case-insensitive"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Word\nМир\nмирок\n");
  r = Tool({"locate", dos, "--codepage", "Paradox_Cyrr_866", "--key", "word", "--value", "ПРИВЕТ",
            "--case-insensitive"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Word\nПривет\n");
}

// Values with apostrophes (one, two, at either end) are found by locate as
// given, and by a filter that writes each apostrophe twice.
class PdxToolQuotesTest : public dstest::TempDirTest {};

TEST_F(PdxToolQuotesTest, QuotesInValues) {
  const std::string table = Path("q.db");
  // The second field has an apostrophe in its own name, which tests the naming of fields in --key
  // and in filters as well as the values.
  ASSERT_EQ(Tool({"create", table, "--field", "Name:A:30", "--field", "Owner's:A:10"}).status, 0);
  // The index is stored beside each name, so the expected row also shows which of the look-alike
  // values was found.
  const std::vector<std::string> names = {"Larry's Diving School", "'lead", "trail'", "''",
                                          "O''Neil", "'"};
  std::string input = "Name\tOwner's\n";
  for (size_t i = 0; i < names.size(); ++i) input += names[i] + "\t" + std::to_string(i) + "\n";
  ASSERT_EQ(Tool({"load", table}, input).status, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string row = names[i] + "\t" + std::to_string(i) + "\n";
    Result r = Tool({"locate", table, "--key", "Name", "--value", names[i]});
    EXPECT_EQ(r.status, 0) << names[i] << ": " << r.err;
    EXPECT_EQ(r.out, "Name\tOwner's\n" + row);
    // The keys come in the opposite order to the table's fields, with "name" in small letters, so
    // the values must follow the order of the keys.
    r = Tool({"locate", table, "--key", "Owner's;name", "--value", std::to_string(i), "--value",
              names[i]});
    EXPECT_EQ(r.out, "Name\tOwner's\n" + row) << r.err;
    std::string literal;
    // Doubles each apostrophe for use inside a quoted literal. The name made of a single
    // apostrophe becomes two, and with the enclosing quotes the filter reads Name = ''''.
    for (char c : names[i]) literal += c == '\'' ? std::string("''") : std::string(1, c);
    r = Tool({"dump", table, "--where", "Name = '" + literal + "'"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name\tOwner's\n" + row);
    // Square brackets let a filter name a field whose apostrophe would otherwise open a text
    // literal.
    r = Tool({"dump", table, "--where", "[Owner's] = '" + std::to_string(i) + "'"});
    EXPECT_EQ(r.out, "Name\tOwner's\n" + row) << r.err;
  }
  // The table holds O''Neil with two apostrophes. locate takes its value as given, so one
  // apostrophe must not match two.
  Result r = Tool({"locate", table, "--key", "Name", "--value", "O'Neil"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  r = Tool({"locate", table, "--key", "Name", "--value", "LARRY'S*", "--partial",
            "--case-insensitive"});
  EXPECT_EQ(r.out, "Name\tOwner's\nLarry's Diving School\t0\n") << r.err;
  // The literal stands for the pattern *', any text that ends in an apostrophe. That fits rows 2,
  // 3 and 5, but not "'lead" or "O''Neil".
  r = Tool({"dump", table, "--where", "Name = '*'''"});
  EXPECT_EQ(r.out, "Name\tOwner's\ntrail'\t2\n''\t3\n'\t5\n") << r.err;
}

TEST_F(PdxToolSearchTableTest, LocateByEveryKeyType) {
  std::vector<std::string> lines;
  std::istringstream rows(kRows);
  for (std::string line; std::getline(rows, line);) lines.push_back(line + "\n");
  struct Case {
    const char* keys;
    // One value for each key, in key order, written as the user types it: the backslash is single,
    // unlike in kRows.
    std::vector<std::string> values;
    std::vector<std::string> options;
    // Numbers are compared by value and not by spelling, so 10.50 finds the row loaded as 10.5.
    int row;  // of kRows, or -1 for none
  } cases[] = {
      {"Path", {"Modules\\Reports.dll"}, {}, 2},
      {"Path", {"modules\\reports.DLL"}, {}, -1},
      {"Path", {"modules\\reports.DLL"}, {"--case-insensitive"}, 2},
      {"Name", {"склад-2"}, {"--case-insensitive"}, 3},
      {"Type;Active", {"A", "false"}, {}, 2},
      {"Type;Active", {"M", "false"}, {}, -1},
      {"Active;Type;Size", {"true", "A", "120"}, {}, 0},
      {"Size", {"80"}, {}, 1},
      {"Price", {"-2.25"}, {}, 2},
      {"Price", {"10.50"}, {}, 0},
      {"Built", {"2024-01-31"}, {}, 2},
      {"Built", {"2024-01-30"}, {}, -1},
      {"Stamp", {"2023-05-02 11:30:00.500"}, {}, 1},
      {"Stamp;Type", {"2024-02-29 23:59:59.999", "A"}, {}, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"locate", table_, "--key", c.keys};
    // Each value gets its own --value, placed right after the keys so that the order of the case
    // is kept.
    for (const std::string& v : c.values) args.insert(args.end(), {"--value", v});
    Result r = Tool(With(args, c.options));
    SCOPED_TRACE(std::string(c.keys) + " = " + c.values[0]);
    if (c.row < 0) {
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Record not found\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, kHeader + lines[static_cast<size_t>(c.row)]);
    }
  }
  // Row 0 does hold these bytes. The refusal must therefore come from the type of the field, with
  // status 1, and not look like a search that found nothing.
  Result bytes = Tool({"locate", table_, "--key", "Hash", "--value", "0102"});
  EXPECT_EQ(bytes.status, 1);
  EXPECT_EQ(bytes.err, "pdxtool: key Hash: a field of type ftBytes cannot be searched\n");
  // Dates are accepted in the form that dump prints and in no local form, so a day-first date is
  // an error and not a miss.
  Result date = Tool({"locate", table_, "--key", "Built", "--value", "31.01.2024"});
  EXPECT_EQ(date.status, 1);
  EXPECT_EQ(date.err, "pdxtool: key Built: not a date YYYY-MM-DD\n");
}

#if defined(PDXTOOL_PATH) && !defined(_WIN32)
// The exit status of the program itself.
TEST_F(PdxToolSearchTableTest, ProgramExitStatus) {
  const std::string tool = PDXTOOL_PATH;
  // Both streams go to files that the next call overwrites, so they must be read before run() is
  // called again. The exit code sits in the second byte of what system() returns: exit 3 gives
  // 0x0300, and the shift makes it 3. A result of -1 means that no process could be started.
  auto run = [&](const std::string& args) {
    int status = std::system((tool + " " + args + " >'" + Path("out") + "' 2>'" + Path("err") +
                              "'")
                                 .c_str());
    return status == -1 ? -1 : (status >> 8) & 0xFF;
  };
  EXPECT_EQ(run("locate '" + table_ + "' --key Type --value Z"), 3);
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")), "");
  EXPECT_EQ(dstest::ReadFileBytes(Path("err")), "Record not found\n");
  EXPECT_EQ(run("locate '" + table_ + "' --key Type --value M"), 0);
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")).substr(0, kHeader.size()), kHeader);
  // "Type =" has six characters, so the end of the text is reported as character 7.
  EXPECT_EQ(run("dump '" + table_ + "' --where 'Type ='"), 1);
  EXPECT_EQ(dstest::ReadFileBytes(Path("err")),
            "pdxtool: --where: Invalid filter expression: the filter ends where an operand or a "
            "closing bracket is expected (at character 7)\n  Type =\n        ^\n");
  // Only the Касса row has type M, so the filter and the search must print the same bytes, one
  // from the separate program and one in process.
  EXPECT_EQ(run("dump '" + table_ + "' --where \"Type = 'M'\""), 0);
  EXPECT_EQ(dstest::ReadFileBytes(Path("out")), Tool({"locate", table_, "--key", "Type",
                                                      "--value", "M"}).out);
}
#endif

}  // namespace
}  // namespace pdxtool
