// pdxtool export and schema: every corpus table, and a table of awkward
// values, carried into SQLite (through the library and through SQLite's
// own shell running the SQL script) and read back equal to pdxtool dump;
// the PostgreSQL and MySQL scripts decoded by their own rules and their
// CREATE TABLE statements parsed by SQLite; a folder export with a damaged
// table among the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/test_util.h"
#include "tests/tools/run_tool.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table_export.h"
#include "tools/pdxtool/value_text.h"

#ifdef DS_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace pdxtool {
namespace {

// EveryCorpusTableReadsBackFromSqliteAsDumpWritesIt exports these folders one after another into a
// single SQLite database, so table names have to differ across all of them. A table added to one
// of the folders changes the 17 asserted there, and one added to "fields" also changes the "table
// 1 of 14" in the progress test.
const char* const kCorpusFolders[] = {"fields", "mtdemo", "db", "encrypt"};

// Every table of the corpus, as paths.
[[maybe_unused]] std::vector<std::string> CorpusTables() {
  // A folder that lists nothing simply adds nothing here, so a test that needs the whole corpus
  // has to check the count itself.
  std::vector<std::string> tables;
  for (const char* folder : kCorpusFolders) {
    std::vector<platform::DirEntry> entries;
    const std::string dir = dstest::CorpusPath(folder);
    platform::Env::Default()->ListDirectory(dir, "*", &entries);
    for (const auto& e : entries) {
      std::string lower = e.name;
      // Without the cast to unsigned char, a byte above 127 in a file name could reach tolower as
      // a negative number, for which its behaviour is undefined.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only the lowercased copy is compared, so EMPLOYEE.DB and long.db both match while the path
      // keeps the case on disk. Companion files such as .px and .mb are left out.
      if (lower.size() > 3 && lower.substr(lower.size() - 3) == ".db")
        tables.push_back(dir + "/" + e.name);
    }
  }
  // Sorting makes the order independent of how the file system lists a directory.
  std::sort(tables.begin(), tables.end());
  return tables;
}

// The reference text for the round trips. It asks for --exact because a plain dump rounds money to
// the currency value, which would hide a difference in the stored number. A failing dump is
// recorded with EXPECT_EQ, since the ASSERT_ macros work only in functions that return void.
[[maybe_unused]] std::string DumpOf(const std::string& path) {
  Result r = Tool({"dump", path, "--exact"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A table with a value of every kind that text export could garble.
[[maybe_unused]] void MakeAwkwardTable(const std::string& path) {
  // The last field's name holds a double quote and a backtick, the two characters the dialects
  // quote identifiers with, so each script has to escape one of them in its own column lists. Code
  // page 1251 is needed for the Cyrillic text below.
  Result c = Tool({"create", path, "--field", "Id:+", "--field", "Name:A:100", "--field", "N:S",
                   "--field", "I:I", "--field", "F:N", "--field", "Money:$", "--field", "B:#:2",
                   "--field", "L:L", "--field", "D:D", "--field", "T:T", "--field", "TS:@",
                   "--field", "Y:Y:4", "--field", "Order \"quoted\" `tick`:A:5", "--codepage",
                   "1251"});
  // A fatal failure here leaves only this helper; the calling test goes on with whatever table
  // there is.
  ASSERT_EQ(c.status, 0) << c.err;
  // Backslashes are doubled once for C++, so load receives \r, \n and \N as two characters each.
  // The fourth record holds real backslashes followed by n, r or 012, which must not come back as
  // line breaks. In the fifth, Y is empty rather than \N, so an empty value and a null must stay
  // apart. Its Name has quotes, a semicolon and comment marks that would break badly quoted SQL.
  const std::string records =
      "Name\tN\tI\tF\tMoney\tB\tL\tD\tT\tTS\tY\tOrder \"quoted\" `tick`\n"
      "Larry's\t1\t-2147483647\t0.1\t7.49\t1.23\ttrue\t1996-06-30\t09:25:25.000\t"
      "1996-06-30 09:25:25.123\t00ff10ab\t'\n"
      "a\\r\\nb\t-32767\t0\t-1e+300\t-0.01\t-99.50\tfalse\t0001-01-01\t23:59:59.999\t"
      "9999-12-31 23:59:59.999\t01\t\\\\\n"
      "x\\r\t0\t7\t1.7976931348623157e+308\t150400000\t0.00\tfalse\t2018-01-01\t00:00:00.000\t"
      "\\N\t\\N\t;\n"
      "back\\\\slash \\\\n \\\\r \\\\012 (\\\\n0)\\n\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t"
      "\\N\t\\N\n"
      "tab\\there; Привет, мир «ёлка» 'q' \"dq\" -- not a comment /* nor this */\t2\t3\t"
      "4.5\t1e-05\t12345678901234.56\ttrue\t2020-02-29\t12:00:00.000\t2020-02-29 12:00:00.000\t"
      "\t\\N\n";
  Result l = Tool({"load", path}, records);
  ASSERT_EQ(l.status, 0) << l.err;
}

#ifdef DS_HAVE_SQLITE

// Owns one SQLite connection for its lifetime. Helpers take it by pointer, because a copy would
// close the same handle twice. Each statement prepared on it must be finalized before it is
// destroyed, since sqlite3_close refuses to close a connection that still has open statements.
class Db {
 public:
  // The file is created when missing, so the same constructor opens an exported database, starts a
  // new one, or with ":memory:" makes one that vanishes with the object.
  explicit Db(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
  }
  ~Db() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }

  // Runs every statement in sql and stops at the first that fails, so a whole script can be passed
  // at once. *error is written only when SQLite gives a message; it is copied before sqlite3_free
  // releases the original, and sqlite3_free accepts null.
  bool Exec(const std::string& sql, std::string* error = nullptr) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (error != nullptr && message != nullptr) *error = message;
    sqlite3_free(message);
    return rc == SQLITE_OK;
  }

  // The declared type and name of each column.
  std::vector<std::pair<std::string, std::string>> Columns(const std::string& table) {
    std::vector<std::pair<std::string, std::string>> cols;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, ("PRAGMA table_info(\"" + table + "\")").c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    sqlite3_finalize(st);
    return cols;
  }

  // The table as pdxtool dump writes a table (TSV): its values read back
  // by their storage class, booleans by their column's declared type.
  std::string AsDump(const std::string& table) {
    // The column list supplies both the header line and the declared types needed below to tell
    // booleans from integers.
    const auto cols = Columns(table);
    std::string text;
    for (size_t i = 0; i < cols.size(); ++i) text += (i ? "\t" : "") + EscapeTsv(cols[i].first);
    text += "\n";
    sqlite3_stmt* st = nullptr;
    // SQL promises no row order without ORDER BY, and the result is compared with the dump as one
    // string, so the rows are read by rowid.
    EXPECT_EQ(sqlite3_prepare_v2(db_, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(),
                                 -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        if (i) text += "\t";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL:
            text += "\\N";
            break;
          case SQLITE_INTEGER: {
            // SQLite has no boolean storage class: a stored 1 reads as "true" in a column declared
            // BOOLEAN and as "1" in any other.
            const int64_t v = sqlite3_column_int64(st, i);
            if (cols[static_cast<size_t>(i)].second == "BOOLEAN")
              text += v ? "true" : "false";
            else
              text += std::to_string(v);
            break;
          }
          case SQLITE_FLOAT:
            // Using the tool's own FormatDouble means that a difference in the text is a
            // difference in the value, not in the formatting.
            text += FormatDouble(sqlite3_column_double(st, i));
            break;
          case SQLITE_TEXT:
            // The length comes from sqlite3_column_bytes, so a text with a zero byte inside is not
            // cut short there.
            text += EscapeTsv(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          static_cast<size_t>(sqlite3_column_bytes(st, i))));
            break;
          default:
            // The one storage class left is BLOB, which is shown as hex digits: the bytes 00 FF 10
            // AB become 00ff10ab, as in the awkward table's Y field.
            text += HexEncode(std::string(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                          static_cast<size_t>(sqlite3_column_bytes(st, i))));
        }
      }
      text += "\n";
    }
    sqlite3_finalize(st);
    return text;
  }

  std::vector<std::string> Tables() {
    // The names come back in SQLite's default byte order, capitals before small letters, and the
    // expected lists in the tests follow it.
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1,
                       &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
  }

 private:
  sqlite3* db_ = nullptr;
};

class ExportTest : public dstest::TempDirTest {};

// The four exports share one output file, so each must leave the tables of the earlier ones in
// place.
TEST_F(ExportTest, EveryCorpusTableReadsBackFromSqliteAsDumpWritesIt) {
  const std::string out = Path("corpus.sqlite");
  for (const char* folder : kCorpusFolders) {
    Result r = Tool({"export", dstest::CorpusPath(folder), "--to", "sqlite", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  Db db(out);
  const auto tables = CorpusTables();
  // The fixed count keeps the test from passing on an absent or partial corpus. The next check
  // would show a table that had replaced one of the same name from another folder.
  ASSERT_EQ(tables.size(), 17u);
  EXPECT_EQ(db.Tables().size(), tables.size());
  for (const std::string& path : tables) {
    SCOPED_TRACE(path);
    // SqlTableName is the tool's own function from path to table name, so the test looks a table
    // up without repeating the naming rule.
    EXPECT_EQ(db.AsDump(SqlTableName(path)), DumpOf(path));
  }
  // The declared types and the key: EMPLOYEE's two key fields.
  EXPECT_EQ(db.Columns("EMPLOYEE"),
            (std::vector<std::pair<std::string, std::string>>{
                {"Store #", "TEXT"}, {"Employee #", "INTEGER"}, {"Employee Name", "TEXT"}}));
  std::string error;
  // The table already has a record with the key ('A', 1), so the insert can fail with a UNIQUE
  // error only if the primary key was carried over.
  EXPECT_FALSE(db.Exec("INSERT INTO EMPLOYEE VALUES ('A', 1, 'twice')", &error));
  EXPECT_NE(error.find("UNIQUE"), std::string::npos) << error;
  // Exact values: the numbers of DECIMAL.DB as doubles, BCD and money as
  // text, memo and BLOB bytes whole.
  sqlite3_stmt* st = nullptr;
  // typeof is checked as well as the value because sqlite3_column_double converts: a text "1.37"
  // would also read as 1.37.
  ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                               "SELECT typeof(DECIMAL), DECIMAL FROM DECIMAL WHERE rowid = 8", -1,
                               &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "real");
  EXPECT_EQ(sqlite3_column_double(st, 1), 1.37);
  sqlite3_finalize(st);
  // The join of the two tables lets one row serve both checks; only the first row is read.
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT typeof(A), A, length(OLE) FROM bcd, ole", -1,
                               &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "text");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "1.23");
  EXPECT_EQ(sqlite3_column_int(st, 2), 365928);
  sqlite3_finalize(st);
}

TEST_F(ExportTest, AwkwardValuesThroughTheLibraryAndEachScript) {
  MakeAwkwardTable(Path("awk.db"));
  const std::string dump = DumpOf(Path("awk.db"));
  // Makes sure the line break really is in the table. Had load dropped it, the comparisons below
  // would still agree and prove nothing.
  ASSERT_NE(dump.find("a\\r\\nb"), std::string::npos);

  // Through the library.
  Result lib = Tool({"export", Path("awk.db"), "--to", "sqlite", Path("lib.sqlite")});
  ASSERT_EQ(lib.status, 0) << lib.err;
  EXPECT_EQ(lib.out, "exported " + Path("awk.db") + " as awk: 5 records\n");
  // The temporary Db closes at the end of this statement, so the file is free when it is opened
  // again below.
  EXPECT_EQ(Db(Path("lib.sqlite")).AsDump("awk"), dump);

  // The SQLite script, run by SQLite's own shell.
  Result sql = Tool({"export", Path("awk.db"), "--to", "sql", Path("awk.sql")});
  ASSERT_EQ(sql.status, 0) << sql.err;
  const std::string script = dstest::ReadFileBytes(Path("awk.sql"));
  // At least one value has to be written as a call of SQL's replace() function instead of a plain
  // literal.
  EXPECT_NE(script.find("replace("), std::string::npos);
  // Where no sqlite3 shell is installed this part is skipped. With -bail the shell stops at the
  // first error and returns a nonzero status, which the assertion needs to notice a bad statement.
  // The paths stand in single quotes, so they must not contain one.
  if (std::system("sqlite3 -version > /dev/null 2>&1") == 0) {
    const std::string cmd =
        "sqlite3 -bail '" + Path("shell.sqlite") + "' < '" + Path("awk.sql") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Db(Path("shell.sqlite")).AsDump("awk"), dump);
  }
  // The same script on standard output, the summary on standard error.
  Result stdout_sql = Tool({"export", Path("awk.db"), "--to", "sql"});
  // The script must be byte for byte the one written to the file. With the script on standard
  // output, the summary has to go to standard error, or it would end up inside the SQL.
  EXPECT_EQ(stdout_sql.out, script);
  EXPECT_EQ(stdout_sql.err, "exported " + Path("awk.db") + " as awk: 5 records\n");
  // Loaded through the library as well (a second run replaces the table).
  {
    // lib.sqlite already holds awk with its five records, so rows that were kept would show up
    // twice in the comparison.
    Db again(Path("lib.sqlite"));
    std::string error;
    ASSERT_TRUE(again.Exec(script, &error)) << error;
    EXPECT_EQ(again.AsDump("awk"), dump);
  }
}

// The CREATE TABLE statements of a script, executed in SQLite: the
// PostgreSQL and MySQL types and quoting parse there too.
void ExpectCreatesParse(const std::string& script, Db* db) {
  // Besides checking the syntax, this leaves the created tables in db, and CopyAsDump and
  // MysqlAsDump read their column names and types from there. It therefore has to run before
  // either of them on the same db.
  size_t at = 0;
  int creates = 0;
  while ((at = script.find("CREATE TABLE", at)) != std::string::npos) {
    // The statement is taken to end at the first ");" before a line break; end + 2 keeps those two
    // characters and drops the line break.
    const size_t end = script.find(");\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string error;
    EXPECT_TRUE(db->Exec(script.substr(at, end + 2 - at), &error)) << error;
    at = end;
    ++creates;
  }
  // A script without any CREATE TABLE would pass the loop untouched, so at least one is demanded.
  EXPECT_GT(creates, 0);
}

// PostgreSQL's COPY text: the rows of each COPY block, decoded, as dump's
// TSV.
std::map<std::string, std::string> CopyAsDump(const std::string& script, Db* db) {
  // Reads the script line by line; a non-empty table means that the current line is a row of that
  // table's COPY block. The tables must already exist in db, because types[col] is indexed by the
  // columns found there.
  std::map<std::string, std::string> tables;
  std::istringstream in(script);
  std::string line, table;
  std::vector<std::string> types;
  while (std::getline(in, line)) {
    if (line.rfind("COPY \"", 0) == 0) {
      // The name starts after the six characters of COPY and its opening quote and ends before the
      // closing one: in COPY "EMPLOYEE" ("Store #" the quote is at 14, and 14 - 6 gives the eight
      // letters of EMPLOYEE.
      table = line.substr(6, line.find("\" (") - 6);
      std::string header;
      types.clear();
      for (const auto& [name, type] : db->Columns(table)) {
        header += (header.empty() ? "" : "\t") + EscapeTsv(name);
        types.push_back(type);
      }
      tables[table] = header + "\n";
      continue;
    }
    // Outside a block the lines are ordinary SQL, such as SET, BEGIN and CREATE TABLE.
    if (table.empty()) continue;
    // A line of just \. ends the data of a COPY block.
    if (line == "\\.") {
      table.clear();
      continue;
    }
    std::string row;
    // A tab inside a value is written as an escape, so a real tab always separates fields. The
    // loop ends after the field that has no tab behind it, which means that an empty line still
    // gives one empty field, as a table of one column needs.
    size_t col = 0, start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      const std::string raw = line.substr(start, tab == std::string::npos ? std::string::npos
                                                                           : tab - start);
      std::string value;
      // Null has to be recognised before unescaping: a value that really consists of \N is written
      // \\N and would look the same afterwards.
      if (raw == "\\N") {
        value = "\\N";
      } else {
        std::string text;
        for (size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] != '\\' || i + 1 == raw.size()) {
            text.push_back(raw[i]);
            continue;
          }
          const char e = raw[++i];
          text.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b'
                         : e == 'f' ? '\f' : e == 'v' ? '\v' : e);
        }
        const std::string& type = types[col];
        // The decoded value is brought to dump's form by column type: t becomes true, the \x in
        // front of BYTEA digits is dropped, and text is escaped again by TSV rules. Numbers, dates
        // and times are compared as PostgreSQL would receive them.
        if (type == "BOOLEAN") value = text == "t" ? "true" : "false";
        else if (type == "BYTEA") value = text.substr(2);
        else if (type == "TEXT" || type.rfind("VARCHAR", 0) == 0) value = EscapeTsv(text);
        else value = text;
      }
      row += (col ? "\t" : "") + value;
      ++col;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    tables[table] += row + "\n";
  }
  return tables;
}

// MySQL's INSERT ... VALUES rows, decoded, as dump's TSV.
std::map<std::string, std::string> MysqlAsDump(const std::string& script, Db* db) {
  // A small parser that moves the index i through the script character by character, since text
  // values may contain commas, brackets and semicolons. As with CopyAsDump, the tables must
  // already have been created in db.
  std::map<std::string, std::string> tables;
  size_t at = 0;
  while ((at = script.find("INSERT INTO `", at)) != std::string::npos) {
    const std::string table = script.substr(at + 13, script.find('`', at + 13) - at - 13);
    std::vector<std::string> types;
    // A long table is spread over several INSERT statements; only the first writes the header, and
    // the later ones add their rows below.
    if (tables.count(table) == 0) {
      std::string header;
      for (const auto& [name, type] : db->Columns(table)) {
        header += (header.empty() ? "" : "\t") + EscapeTsv(name);
      }
      tables[table] = header + "\n";
    }
    for (const auto& col : db->Columns(table)) types.push_back(col.second);
    // Skips the nine characters of ") VALUES" and its line break, which puts i on the opening
    // bracket of the first row.
    size_t i = script.find(") VALUES\n", at) + 9;
    // Rows: (v,v,...) separated by ",\n", ending with ";".
    for (;;) {
      EXPECT_EQ(script[i], '(');
      ++i;
      std::string row;
      for (size_t col = 0;; ++col) {
        std::string value;
        if (script[i] == '\'') {
          std::string text;
          // The literal ends at the first quote without a backslash before it, so this relies on
          // quotes being written as \'. A doubled quote would end the value early and fail the
          // comma check below.
          for (++i; script[i] != '\''; ++i) {
            if (script[i] != '\\') {
              text.push_back(script[i]);
              continue;
            }
            const char e = script[++i];
            text.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e == 'Z' ? '\x1A'
                                                                                           : e);
          }
          ++i;
          value = EscapeTsv(text);
        } else if (script[i] == 'X' && script[i + 1] == '\'') {
          // The digits between the quotes of a hex literal are already what dump prints, so they
          // are copied as they are.
          const size_t end = script.find('\'', i + 2);
          value = script.substr(i + 2, end - i - 2);
          i = end + 1;
        } else {
          // An unquoted value is a number or a keyword and contains neither a comma nor a bracket.
          // NULL, TRUE and FALSE are translated only here, so a quoted text 'NULL' remains text.
          const size_t end = script.find_first_of(",)", i);
          value = script.substr(i, end - i);
          i = end;
          if (value == "NULL") value = "\\N";
          else if (value == "TRUE") value = "true";
          else if (value == "FALSE") value = "false";
        }
        row += (col ? "\t" : "") + value;
        if (script[i] == ')') break;
        EXPECT_EQ(script[i], ',');
        ++i;
      }
      tables[table] += row + "\n";
      // After a row's closing bracket comes either the semicolon that ends the statement or a
      // comma and line break before the next row.
      ++i;
      if (script[i] == ';') break;
      EXPECT_EQ(script.substr(i, 2), ",\n");
      i += 2;
    }
    // Searching on from behind the rows keeps the words INSERT INTO inside a text value from being
    // taken for a statement.
    at = i;
  }
  return tables;
}

TEST_F(ExportTest, PostgresqlAndMysqlScriptsDecodeToTheDump) {
  MakeAwkwardTable(Path("awk.db"));
  std::vector<std::string> tables = CorpusTables();
  tables.push_back(Path("awk.db"));
  for (const char* dialect : {"postgresql", "mysql"}) {
    for (const std::string& path : tables) {
      SCOPED_TRACE(std::string(dialect) + " " + path);
      Result r = Tool({"export", path, "--to", "sql", "--dialect", dialect, "--quiet"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string name = SqlTableName(path);
      // Each script gets a fresh database in memory, so no table from another dialect or path can
      // stand in for one the script failed to create.
      Db db(":memory:");
      ExpectCreatesParse(r.out, &db);
      const auto decoded = std::string(dialect) == "mysql" ? MysqlAsDump(r.out, &db)
                                                           : CopyAsDump(r.out, &db);
      // Asserted before at(), which throws when the name is absent.
      ASSERT_EQ(decoded.count(name), 1u);
      EXPECT_EQ(decoded.at(name), DumpOf(path));
    }
  }
  // Each table is one transaction; PostgreSQL data goes through COPY.
  Result pg = Tool({"export", dstest::CorpusPath("mtdemo/EMPLOYEE.DB"), "--to", "sql",
                    "--dialect", "postgresql", "--quiet"});
  // 75 is the length of the three expected lines together, 30 + 38 + 7, so a change to the text
  // needs a new number. The 11 used for the end of the script below is counted the same way.
  EXPECT_EQ(pg.out.substr(0, 75),
            "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\nBEGIN;\n");
  EXPECT_NE(pg.out.find("COPY \"EMPLOYEE\" (\"Store #\", \"Employee #\", \"Employee Name\") FROM "
                        "stdin;\nA\t1\tCynthia Elkins\n"),
            std::string::npos);
  EXPECT_EQ(pg.out.substr(pg.out.size() - 11), "\\.\nCOMMIT;\n");
  Result my = Tool({"export", dstest::CorpusPath("mtdemo/EMPLOYEE.DB"), "--to", "sql",
                    "--dialect", "mysql", "--quiet"});
  EXPECT_NE(my.out.find("START TRANSACTION;\nDROP TABLE IF EXISTS `EMPLOYEE`;\n"),
            std::string::npos);
}

TEST_F(ExportTest, InsertsCarryManyRowsEach) {
  // 1,200 records: three INSERT statements of up to 500 rows.
  ASSERT_EQ(Tool({"create", Path("many.db"), "--field", "N:I"}).status, 0);
  std::string records = "N\n";
  for (int i = 0; i < 1200; ++i) records += std::to_string(i) + "\n";
  ASSERT_EQ(Tool({"load", Path("many.db")}, records).status, 0);
  Result r = Tool({"export", Path("many.db"), "--to", "sql", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t inserts = 0;
  // Moving on by one character keeps find from returning the same statement again. The table holds
  // only integers, so the words cannot occur in its data.
  for (size_t at = 0; (at = r.out.find("INSERT INTO", at)) != std::string::npos; ++at) ++inserts;
  // 1,200 rows split into 500, 500 and 200.
  EXPECT_EQ(inserts, 3u);
  Db db(":memory:");
  std::string error;
  ASSERT_TRUE(db.Exec(r.out, &error)) << error;
  EXPECT_EQ(db.AsDump("many"), DumpOf(Path("many.db")));
}

// A folder of tables, one of them damaged (its header counts more records
// than its chain holds) and one not a table at all: the others are
// exported, the two are named, the exit status is 1.
TEST_F(ExportTest, FolderWithADamagedTable) {
  const std::string dir = Path("tables");
  ASSERT_EQ(std::system(("mkdir '" + dir + "'").c_str()), 0);
  // The .px and .mb files travel with their tables but are not tables themselves; the "3 of 5"
  // below counts the .db files alone.
  for (const char* name : {"long.db", "long.px", "memo.db", "memo.mb", "memo.px", "date7.db"})
    dstest::WriteFileBytes(dir + "/" + name,
                           dstest::ReadFileBytes(dstest::CorpusPath(std::string("fields/") + name)));
  std::string damaged = dstest::ReadFileBytes(dstest::CorpusPath("mtdemo/EMPLOYEE.DB"));
  // Changes only the low byte of the count in the header, which is enough for 30. The rest stays
  // intact, so the file is still recognised as a table and fails on its record count instead of on
  // its header.
  damaged[6] = 30;  // 30 records counted, 21 in the chain
  dstest::WriteFileBytes(dir + "/EMPLOYEE.DB", damaged);
  dstest::WriteFileBytes(dir + "/notes.db", "not a table, only some text in a file");

  Result r = Tool({"export", dir, "--to", "sqlite", Path("out.sqlite")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "exported 3 of 5 tables, 10 records, to " + Path("out.sqlite") + "\n"
            "2 tables failed:\n"
            "  " + dir + "/EMPLOYEE.DB: the table is damaged: its block chain holds 21 of the 30 "
            "records its header counts (pdxtool check --repair " + dir + "/EMPLOYEE.DB mends it)\n"
            "  " + dir + "/notes.db: not a Paradox table: 37 bytes, fewer than a table's header "
            "has\n");
  Db db(Path("out.sqlite"));
  // No EMPLOYEE table may remain, not even one with the 21 records that could be read.
  EXPECT_EQ(db.Tables(), (std::vector<std::string>{"date7", "long", "memo"}));
  for (const char* name : {"date7", "long", "memo"})
    EXPECT_EQ(db.AsDump(name), DumpOf(dir + "/" + name + ".db"));

  // As an SQL script: the damaged table's transaction is rolled back, the
  // others load.
  Result script = Tool({"export", dir, "--to", "sql", Path("out.sql"), "--quiet"});
  EXPECT_EQ(script.status, 1);
  {
    Db loaded(Path("script.sqlite"));
    std::string error;
    // Exec stops at the first error, so the script has to run without one from start to end,
    // including the transaction that is rolled back.
    ASSERT_TRUE(loaded.Exec(dstest::ReadFileBytes(Path("out.sql")), &error)) << error;
    EXPECT_EQ(loaded.Tables(), (std::vector<std::string>{"date7", "long", "memo"}));
  }

  // --quiet: only the failures, on standard error.
  Result quiet = Tool({"export", dir, "--to", "sqlite", Path("q.sqlite"), "--quiet"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("EMPLOYEE.DB: the table is damaged"), std::string::npos);
  // Without the damaged ones: exit 0.
  std::remove((dir + "/EMPLOYEE.DB").c_str());
  std::remove((dir + "/notes.db").c_str());
  // Writes to the same q.sqlite as the run before, so a repeated export into an existing database
  // has to succeed as well.
  Result good = Tool({"export", dir, "--to", "sqlite", Path("q.sqlite"), "--quiet"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out + good.err, "");
}

// --codepage reads the text as dump --codepage does, for a table whose
// header names the wrong code page.
TEST_F(ExportTest, CodePageNamedOnTheCommandLine) {
  ASSERT_EQ(Tool({"create", Path("cyr.db"), "--field", "Word:A:20", "--codepage", "1251"}).status,
            0);
  ASSERT_EQ(Tool({"load", Path("cyr.db")}, "Word\nПривет\nёлка\n").status, 0);
  // The header now says 866: read as it says, the text is other letters.
  std::string bytes = dstest::ReadFileBytes(Path("cyr.db"));
  // The header keeps the code page low byte first: 866 is 0x0362, so 0x62 goes to offset 0x6A and
  // 0x03 to 0x6B. The text bytes stay in 1251.
  bytes[0x6A] = static_cast<char>(866 & 0xFF);
  bytes[0x6B] = static_cast<char>(866 >> 8);
  dstest::WriteFileBytes(Path("cyr.db"), bytes);
  // Under 866 the words come out wrong, but export and dump must get them wrong alike. Both rounds
  // write the same database, so the second must replace the table of the first.
  for (const char* cp : {"1251", "866"}) {
    SCOPED_TRACE(cp);
    Result r = Tool({"export", Path("cyr.db"), "--to", "sqlite", Path("cyr.sqlite"), "--codepage",
                     cp, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    Result dump = Tool({"dump", Path("cyr.db"), "--codepage", cp});
    EXPECT_EQ(Db(Path("cyr.sqlite")).AsDump("cyr"), dump.out);
  }
  Result right = Tool({"dump", Path("cyr.db"), "--codepage", "1251"});
  // The loop only shows that the two commands agree; this ties the agreement to the text
  // originally loaded.
  EXPECT_EQ(right.out, "Word\nПривет\nёлка\n");
}

// Progress on a terminal: a line rewritten in place and cleared at the end.
TEST_F(ExportTest, ProgressOnATerminalAndQuiet) {
  RunOptions terminal;
  terminal.progress = true;
  // With no delay, even a table of three records reports progress, which makes the output
  // predictable.
  terminal.progress_after = std::chrono::milliseconds(0);
  Result r = Tool({"export", dstest::CorpusPath("fields"), "--to", "sqlite", Path("p.sqlite")}, "",
                  terminal);
  ASSERT_EQ(r.status, 0);
  // The percentage is of the current table's records, not of the folder: 1 of 3 is 33, although
  // this is only the first of 14 tables.
  EXPECT_NE(r.err.find("\rpdxtool: 1 of 3 records exported from bcd (table 1 of 14) (33%)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.back(), '\r');
  Result quiet = Tool(
      {"export", dstest::CorpusPath("fields"), "--to", "sqlite", Path("p.sqlite"), "--quiet"}, "",
      terminal);
  // The same zero delay applies here, so the silence comes from --quiet and not from a run too
  // short to report.
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
}

#endif  // DS_HAVE_SQLITE

TEST(ExportCommandLine, Refusals) {
  const std::string emp = dstest::CorpusPath("mtdemo/EMPLOYEE.DB");
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"export", emp}, "pdxtool: export needs --to sqlite or --to sql"},
      {{"export", emp, "--to", "csv"}, "pdxtool: export needs --to sqlite or --to sql"},
      {{"export", emp, "--to", "sql", "--dialect", "oracle"},
       "pdxtool: unknown dialect 'oracle' (sqlite, postgresql or mysql)"},
      {{"export", emp, "--to", "sqlite", "x", "--dialect", "mysql"},
       "pdxtool: --dialect goes with --to sql"},
      {{"schema", emp, "--dialect", "db2"},
       "pdxtool: unknown dialect 'db2' (sqlite, postgresql or mysql)"},
      {{"export", emp, "--to", "sql", "a.sql", "b.sql"}, "pdxtool: unexpected argument 'b.sql'"},
      {{"export", emp, "--to", "sql", "a.sql", "--output", "b.sql"},
       "pdxtool: the output is named twice: --output and a.sql"},
  };
  // These cases run with and without SQLite built in, so a wrong argument has to be reported ahead
  // of missing SQLite support, as in the case that combines --to sqlite with --dialect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the first line is compared. If there is no line break, find returns npos and substr
    // takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
  }
#ifdef DS_HAVE_SQLITE
  Result missing = Tool({"export", emp, "--to", "sqlite"});
  EXPECT_EQ(missing.err.substr(0, missing.err.find('\n')),
            "pdxtool: --to sqlite needs the database to write: OUT.sqlite");
#else
  // The command line itself is complete here, so the refusal comes from the build and not from the
  // arguments.
  Result none = Tool({"export", emp, "--to", "sqlite", "x.sqlite"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("built without SQLite"), std::string::npos);
#endif
}

TEST(SchemaCommand, CreateTableOfEachDialect) {
  const std::string emp = dstest::CorpusPath("mtdemo/EMPLOYEE.DB");
  // The same table is printed for two dialects to show the type mapping: SQLite gets plain TEXT
  // and INTEGER, while PostgreSQL keeps the field lengths and the narrower SMALLINT. The key of
  // two fields is one PRIMARY KEY clause after the columns, in field order.
  EXPECT_EQ(Tool({"schema", emp}).out,
            "CREATE TABLE \"EMPLOYEE\" (\n  \"Store #\" TEXT,\n  \"Employee #\" INTEGER,\n"
            "  \"Employee Name\" TEXT,\n  PRIMARY KEY (\"Store #\", \"Employee #\")\n);\n");
  EXPECT_EQ(Tool({"schema", emp, "--dialect", "postgresql"}).out,
            "CREATE TABLE \"EMPLOYEE\" (\n  \"Store #\" VARCHAR(2),\n  \"Employee #\" SMALLINT,\n"
            "  \"Employee Name\" VARCHAR(20),\n  PRIMARY KEY (\"Store #\", \"Employee #\")\n);\n");
  EXPECT_EQ(Tool({"schema", dstest::CorpusPath("fields/graphic240.db"), "--dialect", "mysql"}).out,
            "CREATE TABLE `graphic240` (\n  `Id` INT,\n  `Graph` LONGBLOB,\n"
            "  PRIMARY KEY (`Id`)\n);\n");
  // An error about a file starts with its path, not with "pdxtool:" as the usage errors above do.
  Result missing = Tool({"schema", "/no/such.db"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "/no/such.db: no such file\n");
}

}  // namespace
}  // namespace pdxtool
