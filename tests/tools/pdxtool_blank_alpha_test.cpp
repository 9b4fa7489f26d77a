// pdxtool writes an alpha field whose first byte is zero as blank, whatever
// bytes follow it, in the blank notation of every format: dump (TSV, CSV,
// JSON, with and without a filter), locate, export to SQL in each dialect
// and to SQLite. The table is patched as other programs leave their files
// (stale_alpha_table.h).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/paradox/stale_alpha_table.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

#ifdef DS_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace pdxtool {
namespace {

using staletest::NameCase;
using staletest::NameCases;

// One line per record of the table, from its Id and its case, joined.
std::string Lines(const std::function<std::string(int, const NameCase&)>& line,
                  const std::string& between) {
  std::string out;
  for (size_t i = 0; i < NameCases().size(); ++i) {
    if (i > 0) out += between;
    // Ids count from 1 and cases from 0, so the case at index 1 is the record with Id 2. The
    // literal Ids in the filter and locate cases below rest on this order.
    out += line(static_cast<int>(i + 1), NameCases()[i]);
  }
  return out;
}

class PdxtoolBlankAlpha : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    // The base makes the folder that Path points into, so it has to run first.
    TempDirTest::SetUp();
    staletest::MakeStaleAlphaTable(Path("stale.db"));
  }
};

TEST_F(PdxtoolBlankAlpha, DumpAndExportWriteEachFormatsBlank) {
  const std::string table = Path("stale.db");
  // One command line and the whole output it must give; label only names the case in a failure.
  struct FormatCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<FormatCase> formats = {
      {"tsv",
       {"dump", table},
       "Id\tName\n" +
           Lines([](int id, const NameCase& c) {
             return std::to_string(id) + "\t" + (c.blank ? "\\N" : c.text) + "\n";
           }, "")},
      {"csv: blank is an empty field, unquoted",
       {"dump", table, "--format", "csv"},
       "Id,Name\r\n" +
           Lines([](int id, const NameCase& c) {
             return std::to_string(id) + "," + (c.blank ? "" : c.text) + "\r\n";
           }, "")},
      {"json",
       {"dump", table, "--format", "json"},
       "[\n" +
           Lines([](int id, const NameCase& c) {
             return "  {\"Id\": " + std::to_string(id) +
                    ", \"Name\": " + (c.blank ? "null" : "\"" + c.text + "\"") + "}";
           }, ",\n") +
           "\n]\n"},
      {"filtered dump: the blanks and nothing else",
       {"dump", table, "--where", "Name = NULL"},
       "Id\tName\n2\t\\N\n3\t\\N\n4\t\\N\n"},
      {"filtered dump: a pattern the leftovers would match",
       {"dump", table, "--where", "Name = '*LD*'"},
       "Id\tName\n5\tOLD\n7\tOLDVALUE\n"},
      {"locate the first blank",
       {"locate", table, "--key", "Name", "--value", ""},
       "Id\tName\n2\t\\N\n"},
      {"locate a pattern the leftovers would match",
       {"locate", table, "--key", "Name", "--value", "OL*", "--partial", "--format", "json"},
       "[\n  {\"Id\": 5, \"Name\": \"OLD\"}\n]\n"},
  };
  for (const FormatCase& f : formats) {
    SCOPED_TRACE(f.label);
    Result r = Tool(f.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The output is compared whole, so a leftover byte, a missing row or one row too many fails.
    // The filter '*LD*', for example, may give only records 5 and 7, not the blanks 2 to 4.
    EXPECT_EQ(r.out, f.out);
  }
  // Leftovers are no text to find.
  Result none = Tool({"locate", table, "--key", "Name", "--value", "LD*", "--partial"});
  // Status 3 is how locate says that no record matched.
  EXPECT_EQ(none.status, 3) << none.err;
  EXPECT_EQ(none.out, "");

  // The rows as the sqlite and mysql scripts share them, with ",\n" between rows and none after
  // the last. Texts go between the quotes unescaped, so a new NameCase holding a quote would need
  // escaping here, and one with a tab or backslash would need it in the other formats.
  const std::string values = Lines(
      [](int id, const NameCase& c) {
        return "(" + std::to_string(id) + "," + (c.blank ? "NULL" : "'" + c.text + "'") + ")";
      },
      ",\n");
  struct SqlCase {
    const char* dialect;
    std::string rows;  // as the script holds them
  };
  // The postgresql script loads rows with COPY instead of INSERT: tabs between fields, \N for a
  // null and a line with \. at the end.
  const std::vector<SqlCase> scripts = {
      {"sqlite", "INSERT INTO \"stale\" (\"Id\", \"Name\") VALUES\n" + values + ";\n"},
      {"mysql", "INSERT INTO `stale` (`Id`, `Name`) VALUES\n" + values + ";\n"},
      {"postgresql", "COPY \"stale\" (\"Id\", \"Name\") FROM stdin;\n" +
                         Lines([](int id, const NameCase& c) {
                           return std::to_string(id) + "\t" + (c.blank ? "\\N" : c.text) + "\n";
                         }, "") +
                         "\\.\n"},
  };
  for (const SqlCase& s : scripts) {
    SCOPED_TRACE(s.dialect);
    Result r = Tool({"export", table, "--to", "sql", "--dialect", s.dialect, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A script may hold other statements too, so the rows are looked for inside it, as one
    // unbroken piece.
    EXPECT_NE(r.out.find(s.rows), std::string::npos) << r.out;
  }
}

#ifdef DS_HAVE_SQLITE
TEST_F(PdxtoolBlankAlpha, ExportToSqliteStoresNull) {
  Result r = Tool({"export", Path("stale.db"), "--to", "sqlite", Path("stale.sqlite"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  sqlite3* db = nullptr;
  // Opened read-only, a missing file is an error; SQLite would not create an empty database in its
  // place.
  ASSERT_EQ(sqlite3_open_v2(Path("stale.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The order by Id lets row i be held against case i.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT \"Id\", \"Name\" FROM \"stale\" ORDER BY \"Id\"", -1,
                               &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  size_t i = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Stops at a surplus row before it indexes past the end of the cases.
    ASSERT_LT(i, NameCases().size());
    const NameCase& c = NameCases()[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sqlite3_column_int(st, 0), static_cast<int>(i + 1));
    if (c.blank) {
      // The stored type is asked for, since an empty string in place of NULL would be a different
      // value to SQL.
      EXPECT_EQ(sqlite3_column_type(st, 1), SQLITE_NULL);
    } else {
      // Must hold before the text is read: for a NULL, sqlite3_column_text returns a null pointer,
      // which cannot be compared with a string.
      ASSERT_EQ(sqlite3_column_type(st, 1), SQLITE_TEXT);
      EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), c.text);
    }
    ++i;
  }
  // The loop ends on an error or on too few rows just as it does after the last one; the count
  // tells these apart.
  EXPECT_EQ(i, NameCases().size());
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}
#endif

}  // namespace
}  // namespace pdxtool
