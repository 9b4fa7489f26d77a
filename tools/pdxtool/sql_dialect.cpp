/*
 * Builds the SQL text that carries table fields and cells into SQLite, PostgreSQL and MySQL.
 * SqlKindOf reduces a field type to the kind that AppendSqlLiteral and AppendCopyValue take with
 * each cell, while CreateTableSql joins QuoteIdentifier and SqlColumnType into one statement.
 * Column types and literals have to agree: where SqlColumnType gives money a TEXT column,
 * AppendSqlLiteral quotes the number. The functions keep no state between calls, and the appending
 * ones add to the end of the caller's string.
 */
#include "tools/pdxtool/sql_dialect.h"

#include <algorithm>

#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

// Meaningful for real and decimal kinds alone, where a text cell marks a number with no finite
// value. An alpha cell is kText too, so callers test the kind first.
bool NotFinite(const Cell& cell) { return cell.kind == CellKind::kText; }

// "nan", "inf", "-inf" as PostgreSQL spells them.
const char* PostgresSpecial(const std::string& text) {
  if (text == "inf") return "Infinity";
  if (text == "-inf") return "-Infinity";
  return "NaN";
}

// A text no part of the value holds, to stand for a character in the
// literal: the first of a and b the value lacks, else a with a number.
std::string UnusedMarker(std::string_view value, const std::string& a, const std::string& b) {
  if (value.find(a) == std::string_view::npos) return a;
  if (value.find(b) == std::string_view::npos) return b;
  // With both "\n" and "\012" in the value, this tries "(\n0)", "(\n1)" and so on. It ends because
  // a value of finite length cannot hold them all.
  for (unsigned i = 0;; ++i) {
    std::string m = "(" + a + std::to_string(i) + ")";
    if (value.find(m) == std::string_view::npos) return m;
  }
}

// A backslash passes through as an ordinary character, which suits SQLite and PostgreSQL's
// standard strings; MySQL reads it as an escape and so has AppendMysqlText.
void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('\'');
  for (char c : text) {
    if (c == '\'') out->push_back('\'');
    out->push_back(c);
  }
  out->push_back('\'');
}

// SQLite's .dump form: the literal with its line feeds and carriage returns
// replaced by markers, and replace() putting them back.
void AppendSqliteText(std::string_view text, std::string* out) {
  const bool lf = text.find('\n') != std::string_view::npos;
  const bool cr = text.find('\r') != std::string_view::npos;
  if (!lf && !cr) {
    AppendQuoted(text, out);
    return;
  }
  // The marker is two characters, a backslash and a letter. If the value also holds those two as
  // plain text, replace() would turn them into a line feed as well, so another marker is taken.
  const std::string nl = lf ? UnusedMarker(text, "\\n", "\\012") : std::string();
  const std::string rt = cr ? UnusedMarker(text, "\\r", "\\015") : std::string();
  // The line feed's replace() opens first and so closes last: a, CR, LF, b becomes
  // replace(replace('a\r\nb','\r',char(13)),'\n',char(10)).
  if (lf) *out += "replace(";
  if (cr) *out += "replace(";
  out->push_back('\'');
  for (char c : text) {
    if (c == '\'') *out += "''";
    else if (c == '\n') *out += nl;
    else if (c == '\r') *out += rt;
    else out->push_back(c);
  }
  out->push_back('\'');
  if (cr) *out += ",'" + rt + "',char(13))";
  if (lf) *out += ",'" + nl + "',char(10))";
}

void AppendMysqlText(std::string_view text, std::string* out) {
  out->push_back('\'');
  for (char c : text) {
    switch (c) {
      case '\'': *out += "\\'"; break;
      case '\\': *out += "\\\\"; break;
      case '\0': *out += "\\0"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\x1A': *out += "\\Z"; break;
      default: out->push_back(c);
    }
  }
  out->push_back('\'');
}

}  // namespace

// Names match exactly, in lower case; on false *dialect is left as it was.
bool ParseSqlDialect(std::string_view name, SqlDialect* dialect) {
  if (name == "sqlite") *dialect = SqlDialect::kSqlite;
  else if (name == "postgresql" || name == "postgres") *dialect = SqlDialect::kPostgres;
  else if (name == "mysql") *dialect = SqlDialect::kMysql;
  else return false;
  return true;
}

SqlKind SqlKindOf(const FieldDesc& field) {
  switch (field.type) {
    case platform::ftSmallint:
    case platform::ftWord:
    case platform::ftInteger:
    case platform::ftAutoInc:
      return SqlKind::kInteger;
    case platform::ftFloat:
      return SqlKind::kReal;
    case platform::ftCurrency:
    case platform::ftBCD:
      return SqlKind::kDecimal;
    case platform::ftBoolean:
      return SqlKind::kBoolean;
    case platform::ftString:
    case platform::ftMemo:
      return SqlKind::kText;
    case platform::ftDate:
      return SqlKind::kDate;
    case platform::ftTime:
      return SqlKind::kTime;
    case platform::ftDateTime:
      return SqlKind::kTimestamp;
    // Bytes, BLOBs and a type this switch does not name are carried as raw bytes.
    default:
      return SqlKind::kBinary;
  }
}

std::string SqlColumnType(SqlDialect dialect, const FieldDesc& field) {
  const bool sqlite = dialect == SqlDialect::kSqlite;
  const bool pg = dialect == SqlDialect::kPostgres;
  const std::string size = std::to_string(field.size);
  switch (field.type) {
    case platform::ftString:
      return sqlite ? "TEXT" : "VARCHAR(" + size + ")";
    case platform::ftMemo:
      return sqlite || pg ? "TEXT" : "LONGTEXT";
    case platform::ftSmallint:
    case platform::ftWord:
      return sqlite ? "INTEGER" : "SMALLINT";
    case platform::ftInteger:
    case platform::ftAutoInc:
      return sqlite || pg ? "INTEGER" : "INT";
    case platform::ftFloat:
      return sqlite ? "REAL" : pg ? "DOUBLE PRECISION" : "DOUBLE";
    case platform::ftCurrency:
      return sqlite ? "TEXT" : pg ? "NUMERIC" : "DECIMAL(65,30)";
    case platform::ftBCD: {
      if (sqlite) return "TEXT";
      // MySQL keeps at most 30 decimals.
      const int places = pg ? field.dec : std::min(field.dec, 30);
      // A field with 32 decimals gives NUMERIC(32,32) in PostgreSQL but DECIMAL(32,30) in MySQL.
      return std::string(pg ? "NUMERIC(32," : "DECIMAL(32,") + std::to_string(places) + ")";
    }
    case platform::ftBoolean:
      return "BOOLEAN";
    case platform::ftDate:
      return sqlite ? "TEXT" : "DATE";
    case platform::ftTime:
      return sqlite ? "TEXT" : "TIME(3)";
    case platform::ftDateTime:
      return sqlite ? "TEXT" : pg ? "TIMESTAMP(3)" : "DATETIME(3)";
    case platform::ftBytes:
      return sqlite ? "BLOB" : pg ? "BYTEA" : "VARBINARY(" + size + ")";
    default:
      return sqlite ? "BLOB" : pg ? "BYTEA" : "LONGBLOB";
  }
}

std::string QuoteIdentifier(SqlDialect dialect, std::string_view name) {
  const char q = dialect == SqlDialect::kMysql ? '`' : '"';
  std::string out(1, q);
  for (char c : name) {
    // Just the dialect's own quote is doubled: a"b becomes "a""b" in PostgreSQL and stays `a"b` in
    // MySQL.
    if (c == q) out.push_back(q);
    out.push_back(c);
  }
  out.push_back(q);
  return out;
}

std::string CreateTableSql(SqlDialect dialect, const std::string& table,
                           const std::vector<FieldDesc>& fields, int key_fields) {
  std::string sql = "CREATE TABLE " + QuoteIdentifier(dialect, table) + " (\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    sql += "  " + QuoteIdentifier(dialect, fields[i].name) + " " +
           SqlColumnType(dialect, fields[i]);
    // The last column takes a comma only when a PRIMARY KEY line follows it.
    if (i + 1 < fields.size() || key_fields > 0) sql += ",";
    sql += "\n";
  }
  if (key_fields > 0) {
    sql += "  PRIMARY KEY (";
    // Stops at the field count, so a larger key count reads no field past the end.
    for (int i = 0; i < key_fields && i < static_cast<int>(fields.size()); ++i)
      sql += (i ? ", " : "") + QuoteIdentifier(dialect, fields[static_cast<size_t>(i)].name);
    sql += ")\n";
  }
  sql += ");\n";
  return sql;
}

void AppendSqlLiteral(SqlDialect dialect, SqlKind kind, const Cell& cell, std::string* out) {
  if (cell.kind == CellKind::kNull) {
    *out += "NULL";
    return;
  }
  switch (kind) {
    case SqlKind::kInteger:
      *out += cell.text;
      return;
    case SqlKind::kReal:
    case SqlKind::kDecimal:
      if (NotFinite(cell)) {
        if (dialect == SqlDialect::kPostgres)
          AppendQuoted(PostgresSpecial(cell.text), out);
        else if (dialect == SqlDialect::kSqlite)
          AppendQuoted(cell.text, out);
        else
          *out += "NULL";
      } else if (kind == SqlKind::kDecimal && dialect == SqlDialect::kSqlite) {
        // The column is TEXT here. A bare 1.10 would pass through a floating-point value and be
        // stored as 1.1, so the digits go in quotes.
        AppendQuoted(cell.text, out);
      } else {
        *out += cell.text;
      }
      return;
    case SqlKind::kBoolean: {
      const bool v = cell.text == "true";
      *out += dialect == SqlDialect::kSqlite ? (v ? "1" : "0") : (v ? "TRUE" : "FALSE");
      return;
    }
    case SqlKind::kBinary:
      if (cell.kind == CellKind::kBytes) {
        if (dialect == SqlDialect::kPostgres) {
          *out += "'\\x";
          AppendHex(out, cell.text);
          *out += "'";
        } else {
          *out += "X'";
          AppendHex(out, cell.text);
          *out += "'";
        }
        return;
      }
      // A cell of a binary field that is not kBytes is written as text below, like dates and
      // times.
      break;
    default:
      break;
  }
  if (dialect == SqlDialect::kSqlite) AppendSqliteText(cell.text, out);
  else if (dialect == SqlDialect::kMysql) AppendMysqlText(cell.text, out);
  else AppendQuoted(cell.text, out);
}

void AppendCopyValue(SqlKind kind, const Cell& cell, std::string* out) {
  if (cell.kind == CellKind::kNull) {
    *out += "\\N";
    return;
  }
  if (kind == SqlKind::kBoolean) {
    *out += cell.text == "true" ? "t" : "f";
    return;
  }
  if ((kind == SqlKind::kReal || kind == SqlKind::kDecimal) && NotFinite(cell)) {
    *out += PostgresSpecial(cell.text);
    return;
  }
  // COPY strips one level of backslashes, so the two written here reach the bytea input as \x. The
  // cell's kind decides, not the SqlKind.
  if (cell.kind == CellKind::kBytes) {
    *out += "\\\\x";
    AppendHex(out, cell.text);
    return;
  }
  // A raw tab would end the column and a raw line feed the row. Doubling the backslash also keeps
  // the text \N from being read as NULL.
  for (char c : cell.text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\v': *out += "\\v"; break;
      default: out->push_back(c);
    }
  }
}

std::string SqlTableName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "C:\data\a.b.db" gives "a.b". A dot in first place is kept, so
  // ".db" stays ".db" instead of becoming an empty name.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace pdxtool
