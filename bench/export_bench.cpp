// pdxtool export --to sqlite of the 1,000,000-record module registry, run in
// process, beside SQLite's own bulk insert of the same values: one
// transaction, one prepared INSERT bound and stepped per record, into a
// table of the same columns. Both write a new database file in the same
// folder with SQLite's default settings.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "platform/env.h"
#include "tools/pdxtool/commands.h"

namespace dsbench {
namespace {

void BM_PdxToolExportRegistryToSqlite(benchmark::State& state) {
  const std::string& table = RegistryTablePath();
  if (table.empty()) return state.SkipWithError("the table could not be made");
  const std::string out = BenchFolder() + "/export.sqlite";
  platform::Env* env = platform::Env::Default();
  // The old output is deleted with the clock stopped, so each run writes a new file and the
  // deletion is not measured.
  for (auto _ : state) {
    state.PauseTiming();
    env->DeleteFile(out);
    state.ResumeTiming();
    std::istringstream in;
    std::ostringstream o, e;
    if (pdxtool::RunPdxTool({"export", table, "--to", "sqlite", out, "--quiet"}, in, o, e) != 0)
      return state.SkipWithError(e.str().c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
  env->DeleteFile(out);
}
BENCHMARK(BM_PdxToolExportRegistryToSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The records are built before the timed loop, so the time covers SQLite's work and not the making
// of the values.
void BM_SqliteBulkInsertRegistry(benchmark::State& state) {
  const int32_t n = RecordCount();
  std::vector<RegistryRecord> records;
  records.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) records.push_back(MakeRegistryRecord(i));
  const std::string out = BenchFolder() + "/bulk.sqlite";
  platform::Env* env = platform::Env::Default();
  for (auto _ : state) {
    state.PauseTiming();
    env->DeleteFile(out);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Without this, SQLite would commit each INSERT as a transaction of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE \"registry\" (\"Name\" TEXT, \"Path\" TEXT, \"Type\" TEXT, "
                 "\"Active\" BOOLEAN, \"Description\" TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"registry\" VALUES (?,?,?,?,?)", -1, &st, nullptr);
    for (const RegistryRecord& r : records) {
      // Empty text is stored as NULL. SQLITE_STATIC makes SQLite keep the pointer without copying,
      // so the string must stay unchanged until the step is done; records outlives the statement.
      auto text = [&](int col, const std::string& s) {
        if (s.empty()) sqlite3_bind_null(st, col);
        else sqlite3_bind_text64(st, col, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
      };
      text(1, r.name);
      text(2, r.path);
      text(3, r.type);
      sqlite3_bind_int(st, 4, r.active ? 1 : 0);
      text(5, r.description);
      // An INSERT returns no rows, so success is SQLITE_DONE. The statement is finalized first
      // because sqlite3_close refuses a connection that still has one; closing then rolls the open
      // transaction back.
      if (sqlite3_step(st) != SQLITE_DONE) {
        sqlite3_finalize(st);
        sqlite3_close(db);
        return state.SkipWithError("an insert failed");
      }
      // A stepped statement must be reset before it can be bound again. Reset keeps the old
      // bindings, so every column is bound for each record, NULL included.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The commit and close stay inside the timed part, so writing the transaction out is counted.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  env->DeleteFile(out);
}
BENCHMARK(BM_SqliteBulkInsertRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace dsbench
