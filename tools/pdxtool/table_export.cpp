/*
 * Walks a table's records and turns them into an SQL script, one transaction per table.
 * ExportTable drives whatever ExportSink it is given: BeginTable, then Row for each record, then
 * EndTable on success or AbandonTable when something fails in between. SqlScriptSink gathers rows
 * in one string and hands the stream larger pieces. Whether the table is whole is known only after
 * the last row, so the verdict comes at the end, as COMMIT or ROLLBACK.
 */
#include "tools/pdxtool/table_export.h"

#include <ostream>

#include "engine/core/DsConsts.h"

namespace pdxtool {
namespace {

// Statements stay under about this many bytes (servers limit a statement's
// size: MySQL's max_allowed_packet is 4 MiB by default in older versions).
constexpr size_t kInsertBytes = 1 << 20;

// The stream is borrowed and must outlive the sink. Between tables statement_ is empty, rows_ is 0
// and copy_open_ is false, so one sink can take several tables in turn.
class SqlScriptSink : public ExportSink {
 public:
  SqlScriptSink(SqlDialect dialect, std::ostream* out, int rows)
      : dialect_(dialect), out_(out), rows_per_insert_(rows) {
    switch (dialect_) {
      case SqlDialect::kSqlite:
        break;
      case SqlDialect::kPostgres:
        *out_ << "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
        break;
      case SqlDialect::kMysql:
        *out_ << "SET NAMES utf8mb4;\n";
        break;
    }
  }

  bool BeginTable(const std::string& name, const std::vector<FieldDesc>& fields, int key_fields,
                  std::string*) override {
    kinds_.clear();
    // Row pairs kinds_[i] with cells[i], so a record must not bring more cells than there are
    // fields here.
    for (const FieldDesc& f : fields) kinds_.push_back(SqlKindOf(f));
    const std::string table = QuoteIdentifier(dialect_, name);
    std::string columns;
    for (size_t i = 0; i < fields.size(); ++i)
      columns += (i ? ", " : "") + QuoteIdentifier(dialect_, fields[i].name);
    *out_ << (dialect_ == SqlDialect::kMysql ? "START TRANSACTION;\n" : "BEGIN;\n")
          << "DROP TABLE IF EXISTS " << table << ";\n"
          << CreateTableSql(dialect_, name, fields, key_fields);
    if (dialect_ == SqlDialect::kPostgres) {
      // Held back until the first row: an empty table then gets no COPY, and no INSERT, which
      // would be invalid without a row.
      head_ = "COPY " + table + " (" + columns + ") FROM stdin;\n";
    } else {
      head_ = "INSERT INTO " + table + " (" + columns + ") VALUES\n";
    }
    rows_ = 0;
    statement_.clear();
    return out_->good();
  }

  bool Row(const std::vector<Cell>& cells, std::string*) override {
    if (rows_ == 0 && !copy_open_) statement_ = head_;
    if (dialect_ == SqlDialect::kPostgres) {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i) statement_.push_back('\t');
        AppendCopyValue(kinds_[i], cells[i], &statement_);
      }
      statement_.push_back('\n');
      ++rows_;
      // rows_ is not reset here, so Row does not add head_ again and the whole table stays one
      // COPY, closed once by Flush or AbandonTable.
      if (statement_.size() >= kInsertBytes) {
        // COPY goes on: only the buffer is written out.
        *out_ << statement_;
        statement_.clear();
        copy_open_ = true;
      }
      return out_->good();
    }
    statement_ += rows_ == 0 ? "(" : ",\n(";
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) statement_.push_back(',');
      AppendSqlLiteral(dialect_, kinds_[i], cells[i], &statement_);
    }
    statement_.push_back(')');
    ++rows_;
    // The size is tested after the row is added, so a statement can pass the limit by its last
    // row. With 500 rows per statement, 1200 small records give statements of 500, 500 and, from
    // EndTable, 200.
    if (rows_ >= rows_per_insert_ || statement_.size() >= kInsertBytes) Flush();
    return out_->good();
  }

  bool EndTable(std::string*) override {
    Flush();
    *out_ << "COMMIT;\n";
    return out_->good();
  }

  // An open COPY has to be closed first, or ROLLBACK would be read as one more data row. Rows of a
  // statement that has not reached the stream are simply dropped.
  void AbandonTable() override {
    // What was written of the table is undone when the script runs.
    if (copy_open_) *out_ << statement_ << "\\.\n";
    statement_.clear();
    rows_ = 0;
    copy_open_ = false;
    *out_ << "ROLLBACK;\n";
  }

 private:
  void Flush() {
    if (dialect_ == SqlDialect::kPostgres) {
      if (rows_ > 0 || copy_open_) *out_ << statement_ << "\\.\n";
      copy_open_ = false;
    } else if (rows_ > 0) {
      *out_ << statement_ << ";\n";
    }
    statement_.clear();
    rows_ = 0;
  }

  SqlDialect dialect_;
  std::ostream* out_;
  int rows_per_insert_;
  std::vector<SqlKind> kinds_;
  std::string head_;
  std::string statement_;
  int rows_ = 0;
  // A COPY whose first rows are already written.
  bool copy_open_ = false;
};

}  // namespace

std::unique_ptr<ExportSink> NewSqlScriptSink(SqlDialect dialect, std::ostream* out,
                                             int rows_per_insert) {
  return std::make_unique<SqlScriptSink>(dialect, out, rows_per_insert);
}

bool ExportTable(Table* table, const std::string& name, ExportSink* sink,
                 const std::function<void(int64_t)>& tick, int64_t* records, std::string* error) {
  *records = 0;
  ds::TPdxHandle* h = table->handle();
  const int64_t count = h->RecCount();
  table->set_exact_money(true);
  // A sink that fails here is not told to abandon, nor is one whose EndTable fails: it has to
  // clear up by itself.
  if (!sink->BeginTable(name, table->fields(), table->info().KeyFields, error)) return false;
  const size_t n = table->fields().size();
  std::vector<Cell> cells(n);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  ds::IRecProps props;
  if (ds::PdxSetToBegin(h) != ds::RES_OK) {
    sink->AbandonTable();
    *error = "cannot go to the first record";
    return false;
  }
  for (;;) {
    const ds::DsResult res = ds::PdxGetNextRecord(h, record.data(), &props);
    // A chain that ends short of the header's count: said below.
    if (res == ds::RES_EOF || res == ds::RES_DAMAGEDTABLE) break;
    if (res != ds::RES_OK) {
      sink->AbandonTable();
      *error = (h->FailedBlock() > 0 ? "block " + std::to_string(h->FailedBlock()) + ": " : "") +
               ds::DsResultMessage(res);
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      if (!table->ReadCell(record.data(), i, &cells[i], error)) {
        sink->AbandonTable();
        *error = "record " + std::to_string(props.RecNum) + ", field " + table->fields()[i].name +
                 ": " + *error;
        return false;
      }
    }
    if (!sink->Row(cells, error)) {
      sink->AbandonTable();
      return false;
    }
    // Counted only once the sink has taken the row: if the third is refused, *records stays 2.
    ++*records;
    if (tick) tick(*records);
  }
  // The walk ends where the chain does: short of the header's count, the
  // table is damaged and nothing of it is kept.
  if (*records < count) {
    // With a header count of 100 and a walk that ends after 97 records, the export fails here,
    // though the sink has already taken all 97 rows.
    sink->AbandonTable();
    *error = "the table is damaged: its block chain holds " + std::to_string(*records) +
             " of the " + std::to_string(count) + " records its header counts (pdxtool check " +
             "--repair " + table->path() + " mends it)";
    return false;
  }
  // Past it, a header that lags its chain hides records: the export would
  // not be the table.
  if (const int64_t past = h->RecordsPastCount(); past > 0) {
    sink->AbandonTable();
    *error = "the table is damaged: its header counts " + std::to_string(count) +
             " records, its block chain holds " + std::to_string(past) +
             " more (pdxtool check --repair " + table->path() + " mends it)";
    return false;
  }
  return sink->EndTable(error);
}

}  // namespace pdxtool
