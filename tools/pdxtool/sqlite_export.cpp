// The SQLite sink, built where the build found SQLite's library
// (DS_HAVE_SQLITE); elsewhere NewSqliteSink says the build has none.

#include <charconv>

#include "tools/pdxtool/table_export.h"

#ifdef DS_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace pdxtool {

#ifdef DS_HAVE_SQLITE
namespace {

// Writes each table into the database inside one transaction, through a single prepared INSERT.
// BeginTable comes first, then a Row per record, then EndTable or AbandonTable; until the COMMIT,
// the DROP of an earlier table of the same name can still be rolled back.
class SqliteSink : public ExportSink {
 public:
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // one.
  ~SqliteSink() override {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    if (db_ != nullptr) sqlite3_close(db_);
  }

  bool Open(const std::string& path, std::string* error) {
    // SQLite hands back a connection even when opening fails, unless memory runs out, so its
    // message can be read and the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      *error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
      return false;
    }
    path_ = path;
    // Fails at once on a file that is no SQLite database.
    return Exec("PRAGMA schema_version", error);
  }

  bool BeginTable(const std::string& name, const std::vector<FieldDesc>& fields, int key_fields,
                  std::string* error) override {
    kinds_.clear();
    for (const FieldDesc& f : fields) kinds_.push_back(SqlKindOf(f));
    const std::string table = QuoteIdentifier(SqlDialect::kSqlite, name);
    if (!Exec("BEGIN", error)) return false;
    in_transaction_ = true;
    std::string params;
    for (size_t i = 0; i < fields.size(); ++i) params += i ? ",?" : "?";
    if (!Exec("DROP TABLE IF EXISTS " + table, error) ||
        !Exec(CreateTableSql(SqlDialect::kSqlite, name, fields, key_fields), error) ||
        !Prepare("INSERT INTO " + table + " VALUES (" + params + ")", error)) {
      // The error text is already in place, so the ROLLBACK cannot replace SQLite's message.
      AbandonTable();
      return false;
    }
    return true;
  }

  bool Row(const std::vector<Cell>& cells, std::string* error) override {
    for (size_t i = 0; i < cells.size(); ++i) {
      const int col = static_cast<int>(i) + 1;
      const Cell& c = cells[i];
      int rc = SQLITE_OK;
      if (c.kind == CellKind::kNull) {
        rc = sqlite3_bind_null(insert_, col);
      } else if (kinds_[i] == SqlKind::kInteger && c.kind == CellKind::kNumber) {
        int64_t v = 0;
        std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
        rc = sqlite3_bind_int64(insert_, col, v);
      } else if (kinds_[i] == SqlKind::kReal && c.kind == CellKind::kNumber) {
        // from_chars takes '.' as the decimal point whatever the locale.
        double v = 0;
        std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
        rc = sqlite3_bind_double(insert_, col, v);
      } else if (kinds_[i] == SqlKind::kBoolean) {
        rc = sqlite3_bind_int(insert_, col, c.text == "true" ? 1 : 0);
      } else if (c.kind == CellKind::kBytes) {
        // SQLITE_STATIC makes SQLite read the cell's bytes where they lie, without a copy. They
        // have to outlive sqlite3_step, which runs before this call returns.
        rc = sqlite3_bind_blob64(insert_, col, c.text.data(), c.text.size(), SQLITE_STATIC);
      } else {
        // Money and BCD digits, dates, times and numbers with no finite value arrive here and are
        // bound as text.
        rc = sqlite3_bind_text64(insert_, col, c.text.data(), c.text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return Failed(error);
    }
    const int rc = sqlite3_step(insert_);
    // Without the reset the next row could not bind its values; the result of the step stays in rc
    // for the test below.
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return Failed(error);
    return true;
  }

  bool EndTable(std::string* error) override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (!Exec("COMMIT", error)) {
      // in_transaction_ is still true here, so a refused COMMIT is rolled back.
      AbandonTable();
      return false;
    }
    in_transaction_ = false;
    return true;
  }

  // A second call does nothing, as both members are cleared. The ROLLBACK's result is ignored:
  // after some errors SQLite has already rolled back by itself.
  void AbandonTable() override {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
  }

 private:
  // Returns false so that Exec and Prepare can put it after ||.
  bool Failed(std::string* error) {
    *error = path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }

  bool Exec(const std::string& sql, std::string* error) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Failed(error);
  }

  bool Prepare(const std::string& sql, std::string* error) {
    return sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) == SQLITE_OK ||
           Failed(error);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::string path_;
  std::vector<SqlKind> kinds_;
  bool in_transaction_ = false;
};

}  // namespace

bool SqliteExportAvailable() { return true; }

std::unique_ptr<ExportSink> NewSqliteSink(const std::string& path, std::string* error) {
  auto sink = std::make_unique<SqliteSink>();
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

#else

bool SqliteExportAvailable() { return false; }

std::unique_ptr<ExportSink> NewSqliteSink(const std::string&, std::string* error) {
  *error = "this pdxtool was built without SQLite: export --to sql writes an SQL script instead";
  return nullptr;
}

#endif

}  // namespace pdxtool
