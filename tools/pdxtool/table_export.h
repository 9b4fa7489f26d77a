// Exporting tables: every record of a table handed, as cells, to a sink
// that writes them somewhere (an SQL script, a SQLite database).
//
// A table is exported whole or not at all: a sink abandons a table whose
// records could not all be read, a block that cannot be read or a chain
// that holds fewer records than the header counts (the SQL script rolls it
// back, the SQLite database keeps nothing of it).

#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "tools/pdxtool/sql_dialect.h"
#include "tools/pdxtool/table.h"

namespace pdxtool {

class ExportSink {
 public:
  virtual ~ExportSink() = default;
  // Starts a table named name (replacing one of that name) with these
  // fields, the first key_fields of them its primary key. False with the
  // reason.
  virtual bool BeginTable(const std::string& name, const std::vector<FieldDesc>& fields,
                          int key_fields, std::string* error) = 0;
  // One record's cells, in field order.
  virtual bool Row(const std::vector<Cell>& cells, std::string* error) = 0;
  // Commits the table.
  virtual bool EndTable(std::string* error) = 0;
  // Gives up the table begun last, leaving nothing of it where it can.
  virtual void AbandonTable() = 0;
};

// An SQL script on a stream: per table a transaction holding DROP TABLE IF
// EXISTS, CREATE TABLE and the records, as INSERT statements of up to
// rows_per_insert rows (and about a mebibyte), or as COPY for PostgreSQL.
std::unique_ptr<ExportSink> NewSqlScriptSink(SqlDialect dialect, std::ostream* out,
                                             int rows_per_insert = 500);

// Whether this build writes SQLite databases.
bool SqliteExportAvailable();
// A SQLite database written through SQLite's library, created when it does
// not exist; one transaction per table, rows through a prepared INSERT.
// Null, with the reason, when it cannot be opened (or the build has no
// SQLite).
std::unique_ptr<ExportSink> NewSqliteSink(const std::string& path, std::string* error);

// Exports every record of an open table under the SQL name given. tick is
// called with the count of records done after each one. False with the
// reason ("the table is damaged: ..." when its chain is short); *records is
// the count exported.
bool ExportTable(Table* table, const std::string& name, ExportSink* sink,
                 const std::function<void(int64_t)>& tick, int64_t* records, std::string* error);

}  // namespace pdxtool
