// SQL literals, identifiers and column types of each dialect.

#include "tools/pdxtool/sql_dialect.h"

#include <gtest/gtest.h>

namespace pdxtool {
namespace {

// Shortens the tables below. Taking a std::string lets a case pass text with an embedded zero byte
// by giving its length.
Cell C(CellKind kind, std::string text) { return Cell{kind, std::move(text)}; }

// The literal depends on dialect, column kind and cell kind together. A single quote is doubled
// for SQLite and PostgreSQL but backslash-escaped for MySQL, which also needs its backslashes
// doubled; PostgreSQL leaves them as they are. Non-finite reals arrive as text cells: PostgreSQL
// gets its quoted spelling, such as '-Infinity', MySQL gets NULL for inf, and SQLite keeps the
// word as text.
TEST(SqlDialect, Literals) {
  // A default-constructed cell is null and gives NULL whatever the column kind.
  const Cell null;
  // SQLite line ends are written as a marker that replace() turns back into the character. The
  // marker must not occur in the value, or original text would become a line break too: a value
  // holding \n falls back to \012, and one holding both uses (\n0). SQLite decimals are quoted so
  // that 7.489999999999999 stays exact text instead of being parsed as floating point; the other
  // two dialects take the digits bare.
  struct Case {
    SqlDialect dialect;
    SqlKind kind;
    Cell cell;
    const char* literal;
  } cases[] = {
      {SqlDialect::kSqlite, SqlKind::kText, null, "NULL"},
      {SqlDialect::kMysql, SqlKind::kInteger, null, "NULL"},
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "Larry's"), "'Larry''s'"},
      {SqlDialect::kPostgres, SqlKind::kText, C(CellKind::kText, "Larry's \\n"), "'Larry''s \\n'"},
      {SqlDialect::kMysql, SqlKind::kText, C(CellKind::kText, "Larry's \\"), "'Larry\\'s \\\\'"},
      {SqlDialect::kMysql, SqlKind::kText, C(CellKind::kText, std::string("a\0b\r\n\x1A", 6)),
       "'a\\0b\\r\\n\\Z'"},
      // SQLite as its shell's .dump writes line ends.
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "a\nb"),
       "replace('a\\nb','\\n',char(10))"},
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "a\r\nb"),
       "replace(replace('a\\r\\nb','\\r',char(13)),'\\n',char(10))"},
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "x\r"),
       "replace('x\\r','\\r',char(13))"},
      // A value that already holds the marker text gets another marker.
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "\\n\n"),
       "replace('\\n\\012','\\012',char(10))"},
      {SqlDialect::kSqlite, SqlKind::kText, C(CellKind::kText, "\\n\\012\n"),
       "replace('\\n\\012(\\n0)','(\\n0)',char(10))"},
      {SqlDialect::kSqlite, SqlKind::kInteger, C(CellKind::kNumber, "-7"), "-7"},
      {SqlDialect::kSqlite, SqlKind::kReal, C(CellKind::kNumber, "1.5"), "1.5"},
      {SqlDialect::kSqlite, SqlKind::kReal, C(CellKind::kText, "nan"), "'nan'"},
      {SqlDialect::kPostgres, SqlKind::kReal, C(CellKind::kText, "-inf"), "'-Infinity'"},
      {SqlDialect::kMysql, SqlKind::kReal, C(CellKind::kText, "inf"), "NULL"},
      {SqlDialect::kSqlite, SqlKind::kDecimal, C(CellKind::kNumber, "7.489999999999999"),
       "'7.489999999999999'"},
      {SqlDialect::kPostgres, SqlKind::kDecimal, C(CellKind::kNumber, "-1.23"), "-1.23"},
      {SqlDialect::kMysql, SqlKind::kDecimal, C(CellKind::kNumber, "0.50"), "0.50"},
      {SqlDialect::kSqlite, SqlKind::kBoolean, C(CellKind::kBool, "true"), "1"},
      {SqlDialect::kSqlite, SqlKind::kBoolean, C(CellKind::kBool, "false"), "0"},
      {SqlDialect::kPostgres, SqlKind::kBoolean, C(CellKind::kBool, "true"), "TRUE"},
      {SqlDialect::kMysql, SqlKind::kBoolean, C(CellKind::kBool, "false"), "FALSE"},
      {SqlDialect::kSqlite, SqlKind::kBinary, C(CellKind::kBytes, std::string("\x00\xff", 2)),
       "X'00ff'"},
      {SqlDialect::kMysql, SqlKind::kBinary, C(CellKind::kBytes, ""), "X''"},
      {SqlDialect::kPostgres, SqlKind::kBinary, C(CellKind::kBytes, "\x01"), "'\\x01'"},
      {SqlDialect::kPostgres, SqlKind::kDate, C(CellKind::kText, "2018-01-01"), "'2018-01-01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // Starts non-empty to prove that the literal is appended and earlier output is kept.
    std::string out = "x";
    AppendSqlLiteral(c.dialect, c.kind, c.cell, &out);
    EXPECT_EQ(out, std::string("x") + c.literal);
  }
}

// These are fields of PostgreSQL's COPY text format, so no dialect is passed and nothing is
// quoted. Text that happens to read \N gets its backslash doubled, otherwise it would load as
// null. Binary values also start with two backslashes: COPY decoding removes one, leaving the
// \x01ab form that bytea input expects.
TEST(SqlDialect, CopyValues) {
  struct Case {
    SqlKind kind;
    Cell cell;
    const char* value;
  } cases[] = {
      {SqlKind::kText, Cell{}, "\\N"},
      {SqlKind::kText, C(CellKind::kText, "a\tb\\c\r\nd"), "a\\tb\\\\c\\r\\nd"},
      {SqlKind::kText, C(CellKind::kText, "\\N"), "\\\\N"},
      {SqlKind::kBoolean, C(CellKind::kBool, "true"), "t"},
      {SqlKind::kBoolean, C(CellKind::kBool, "false"), "f"},
      {SqlKind::kBinary, C(CellKind::kBytes, "\x01\xab"), "\\\\x01ab"},
      {SqlKind::kReal, C(CellKind::kText, "nan"), "NaN"},
      {SqlKind::kDecimal, C(CellKind::kNumber, "12.5"), "12.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    AppendCopyValue(c.kind, c.cell, &out);
    EXPECT_EQ(out, c.value);
  }
}

// An identifier is wrapped in the dialect's quote character, and that character is doubled inside
// the name, so a`b becomes `a``b` for MySQL.
TEST(SqlDialect, IdentifiersAndTypes) {
  EXPECT_EQ(QuoteIdentifier(SqlDialect::kSqlite, "Store #"), "\"Store #\"");
  EXPECT_EQ(QuoteIdentifier(SqlDialect::kPostgres, "say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(QuoteIdentifier(SqlDialect::kMysql, "a`b"), "`a``b`");

  // Size sets the length of string and fixed-byte columns but is ignored for memos and blobs. BCD
  // columns use a fixed precision of 32 and take their scale from dec; MySQL allows at most 30
  // fraction digits, so a dec of 32 becomes 30 there while PostgreSQL keeps it. SQLite declares
  // currency and BCD as TEXT, in line with the quoted decimal literals above. The (3) on time
  // types keeps milliseconds.
  struct Case {
    platform::TFieldType type;
    int size, dec;
    const char *sqlite, *postgres, *mysql;
  } cases[] = {
      {platform::ftString, 20, 0, "TEXT", "VARCHAR(20)", "VARCHAR(20)"},
      {platform::ftMemo, 250, 0, "TEXT", "TEXT", "LONGTEXT"},
      {platform::ftSmallint, 2, 0, "INTEGER", "SMALLINT", "SMALLINT"},
      {platform::ftInteger, 4, 0, "INTEGER", "INTEGER", "INT"},
      {platform::ftAutoInc, 4, 0, "INTEGER", "INTEGER", "INT"},
      {platform::ftFloat, 8, 0, "REAL", "DOUBLE PRECISION", "DOUBLE"},
      {platform::ftCurrency, 8, 0, "TEXT", "NUMERIC", "DECIMAL(65,30)"},
      {platform::ftBCD, 17, 2, "TEXT", "NUMERIC(32,2)", "DECIMAL(32,2)"},
      {platform::ftBCD, 17, 32, "TEXT", "NUMERIC(32,32)", "DECIMAL(32,30)"},
      {platform::ftBoolean, 1, 0, "BOOLEAN", "BOOLEAN", "BOOLEAN"},
      {platform::ftDate, 4, 0, "TEXT", "DATE", "DATE"},
      {platform::ftTime, 4, 0, "TEXT", "TIME(3)", "TIME(3)"},
      {platform::ftDateTime, 8, 0, "TEXT", "TIMESTAMP(3)", "DATETIME(3)"},
      {platform::ftBytes, 16, 0, "BLOB", "BYTEA", "VARBINARY(16)"},
      {platform::ftBlob, 10, 0, "BLOB", "BYTEA", "LONGBLOB"},
      {platform::ftFmtMemo, 10, 0, "BLOB", "BYTEA", "LONGBLOB"},
      {platform::ftGraphic, 10, 0, "BLOB", "BYTEA", "LONGBLOB"},
      {platform::ftParadoxOle, 10, 0, "BLOB", "BYTEA", "LONGBLOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postgres);
    FieldDesc f;
    f.type = c.type;
    f.size = c.size;
    f.dec = c.dec;
    EXPECT_EQ(SqlColumnType(SqlDialect::kSqlite, f), c.sqlite);
    EXPECT_EQ(SqlColumnType(SqlDialect::kPostgres, f), c.postgres);
    EXPECT_EQ(SqlColumnType(SqlDialect::kMysql, f), c.mysql);
  }

  // The last argument of CreateTableSql counts the leading fields that form the primary key. With
  // 1, the key is "Store #" alone.
  FieldDesc a, b;
  a.name = "Store #";
  a.type = platform::ftString;
  a.size = 2;
  b.name = "N";
  b.type = platform::ftSmallint;
  EXPECT_EQ(CreateTableSql(SqlDialect::kPostgres, "EMP", {a, b}, 1),
            "CREATE TABLE \"EMP\" (\n  \"Store #\" VARCHAR(2),\n  \"N\" SMALLINT,\n"
            "  PRIMARY KEY (\"Store #\")\n);\n");
  // A key count of 0 drops the PRIMARY KEY clause along with the comma before it.
  EXPECT_EQ(CreateTableSql(SqlDialect::kMysql, "t", {b}, 0),
            "CREATE TABLE `t` (\n  `N` SMALLINT\n);\n");
  // Only the last path component counts, so the dot in the directory b.c is not mistaken for an
  // extension. Letter case is kept.
  EXPECT_EQ(SqlTableName("/a/b.c/EMPLOYEE.DB"), "EMPLOYEE");
  // Backslashes separate directories too, whatever platform the test runs on.
  EXPECT_EQ(SqlTableName("C:\\x\\long.db"), "long");
}

}  // namespace
}  // namespace pdxtool
