// Filtering and searching the module registry through the dataset beside
// the same work at the handle level:
//   BM_HandleFilteredScan  PdxSetFilter, then PdxGetNextRecord to the end;
//   BM_DatasetFilteredWalk Filter / Filtered on a TDsPdxTable, then First
//                          and Next until Eof;
//   BM_HandleScanForLast   the handle's filtered scan for the last record's
//                          Path (every record examined, one passes);
//   BM_DatasetLocateLast   Locate of the last record's Path through the
//                          dataset (a full scan from the first record).
// Each iteration opens the table, does the work and closes it. The table is
// the registry of RecordCount() records (bench/registry_table.h); the
// filter (Type = 'S') AND (Active = TRUE) passes records i with i % 5 == 0
// and i % 4 != 0, 15 % of them.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "platform/exceptions.h"

namespace dsbench {
namespace {

constexpr char kFilter[] = "(Type = 'S') AND (Active = TRUE)";

int64_t Passing() {
  int64_t n = 0;
  for (int32_t i = 0; i < RecordCount(); ++i) n += (i % 5 == 0 && i % 4 != 0);
  return n;
}

std::string LastPath() { return MakeRegistryRecord(RecordCount() - 1).path; }

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A connection and a read-only table dataset on the registry.
struct DataSet {
  platform::TComponent owner{nullptr};
  ds::TDsDatabase* db = new ds::TDsDatabase(&owner);
  ds::TDsPdxTable* table = new ds::TDsPdxTable(&owner);
  explicit DataSet(const std::string& path) {
    db->SetDatabaseName(Folder(path));
    table->SetDatabase(db);
    table->SetTableName(Name(path));
    table->SetCodePage(ds::Pdox_ANSI_Cyrillic);
    table->SetReadOnly(true);
  }
};

void BM_HandleFilteredScan(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  const int64_t want = Passing();
  for (auto _ : state)
    if (ScanFiltered(path, kFilter, {}) != want) return state.SkipWithError("wrong records");
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
}
BENCHMARK(BM_HandleFilteredScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DatasetFilteredWalk(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  const int64_t want = Passing();
  DataSet d(path);
  d.table->SetFilter(kFilter);
  d.table->SetFiltered(true);
  for (auto _ : state) {
    d.table->Open();
    int64_t n = 0;
    for (d.table->First(); !d.table->Eof(); d.table->Next()) ++n;
    d.table->Close();
    if (n != want) return state.SkipWithError("wrong records");
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
}
BENCHMARK(BM_DatasetFilteredWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_HandleScanForLast(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  const std::string filter = "Path = '" + LastPath() + "'";
  for (auto _ : state)
    if (ScanFiltered(path, filter, platform::foNoPartialCompare) != 1)
      return state.SkipWithError("wrong records");
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
}
BENCHMARK(BM_HandleScanForLast)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DatasetLocateLast(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  const std::string last = LastPath();
  DataSet d(path);
  for (auto _ : state) {
    d.table->Open();
    const bool found = d.table->Locate("Path", last, {});
    const int recno = d.table->RecNo();
    d.table->Close();
    if (!found || recno != RecordCount()) return state.SkipWithError("the last record not found");
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
}
BENCHMARK(BM_DatasetLocateLast)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace dsbench
