// How a Paradox table reads in SQL: the column type of each field type in
// each dialect, identifiers and values written as each dialect's literals,
// and the CREATE TABLE of a table.
//
// Type mapping (SQLite / PostgreSQL / MySQL):
//   alpha A        TEXT / VARCHAR(size) / VARCHAR(size)
//   memo M         TEXT / TEXT / LONGTEXT
//   short S        INTEGER / SMALLINT / SMALLINT
//   long I, +      INTEGER / INTEGER / INT
//   number N       REAL / DOUBLE PRECISION / DOUBLE
//   money $        TEXT / NUMERIC / DECIMAL(65,30)   the stored number, exactly
//   BCD #          TEXT / NUMERIC(32,places) / DECIMAL(32,places)
//   logical L      BOOLEAN (0 or 1) / BOOLEAN / BOOLEAN
//   date D         TEXT / DATE / DATE                YYYY-MM-DD
//   time T         TEXT / TIME(3) / TIME(3)          HH:MM:SS.mmm
//   timestamp @    TEXT / TIMESTAMP(3) / DATETIME(3) YYYY-MM-DD HH:MM:SS.mmm
//   bytes Y        BLOB / BYTEA / VARBINARY(size)
//   BLOB B, formatted memo F, OLE O, graphic G
//                  BLOB / BYTEA / LONGBLOB
// A blank field is NULL. The first key-field-count fields form the PRIMARY
// KEY. In SQLite, money and BCD values are text so that no digit changes.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/pdxtool/field_codec.h"

namespace pdxtool {

enum class SqlDialect : uint8_t { kSqlite, kPostgres, kMysql };

// "sqlite", "postgresql" (or "postgres") or "mysql".
bool ParseSqlDialect(std::string_view name, SqlDialect* dialect);

// How a field's values are carried into SQL.
enum class SqlKind : uint8_t {
  kInteger,   // short, long, auto-increment
  kReal,      // number
  kDecimal,   // money, BCD: exact decimal text
  kBoolean,   // logical
  kText,      // alpha, memo
  kDate,
  kTime,
  kTimestamp,
  kBinary,    // bytes, BLOB, formatted memo, OLE, graphic, unknown types
};

SqlKind SqlKindOf(const FieldDesc& field);

// The column type of a field in a dialect (the table above).
std::string SqlColumnType(SqlDialect dialect, const FieldDesc& field);

// An identifier quoted for the dialect: "name" ("" for a quote inside), or
// `name` in MySQL.
std::string QuoteIdentifier(SqlDialect dialect, std::string_view name);

// The CREATE TABLE statement (ending with ";\n") of a table of these fields,
// whose first key_fields fields are its primary key.
std::string CreateTableSql(SqlDialect dialect, const std::string& table,
                           const std::vector<FieldDesc>& fields, int key_fields);

// Appends a cell as a literal of the dialect to an INSERT's VALUES list:
// NULL; numbers as they are (a number that is no finite value as 'NaN' or
// 'Infinity' in PostgreSQL, as text in SQLite, NULL in MySQL, which has
// none); money and BCD quoted in SQLite, bare elsewhere; logical 0 or 1
// (SQLite), TRUE or FALSE; binary X'hex' (PostgreSQL '\xhex'); text in
// apostrophes, each apostrophe doubled. SQLite text holding a line feed or
// a carriage return is written as SQLite's shell writes it in .dump,
// replace('a\nb','\n',char(10)), since its shell drops a carriage return
// that ends a line of a script; MySQL text escapes the backslash, NUL,
// line feed, carriage return and Ctrl-Z with backslashes.
void AppendSqlLiteral(SqlDialect dialect, SqlKind kind, const Cell& cell, std::string* out);

// Appends a cell as a value of PostgreSQL's COPY text format: \N for NULL,
// backslash escapes for the backslash and control characters, booleans t and
// f, binary \\x followed by hex.
void AppendCopyValue(SqlKind kind, const Cell& cell, std::string* out);

// The SQL name of a table file: its name without folder and extension.
std::string SqlTableName(const std::string& path);

}  // namespace pdxtool
