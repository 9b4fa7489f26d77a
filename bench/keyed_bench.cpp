// Keyed tables of RecordCount() records (Id long integer key, Name A40,
// Value number; 52-byte records in 4 KiB blocks):
// - Locate of the last key, through the primary index, beside the scan
//   that finds the same record (a filter on the key and a read of every
//   record it lets through, and a Locate on a field that is no key);
// - loading the records in random key order under one update lock into a
//   keyed table, beside the same load into a table without a key.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "platform/env.h"

namespace dsbench {
namespace {

constexpr uint16_t kKeyedBlockSize = 4096;

ds::DsResult CreateKeyedTable(const std::string& path, uint16_t key_fields) {
  platform::Env::Default()->DeleteFile(path);
  const std::string px = path.substr(0, path.size() - 3) + ".px";
  platform::Env::Default()->DeleteFile(px);
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = kKeyedBlockSize;
  auto h = ds::TPdxHandle::CreateNew(path, &params);
  if (h->Error() != ds::RES_OK) return h->Error();
  h->AddField("Id", platform::ftInteger, 0, false);
  h->AddField("Name", platform::ftString, 40, false);
  h->AddField("Value", platform::ftFloat, 0, false);
  h->SetIdxCount(key_fields);
  return h->CreateTable();
}

// The keys 1..RecordCount() in a random order, the same each run.
const std::vector<int32_t>& ShuffledKeys() {
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(static_cast<size_t>(RecordCount()));
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<int32_t>(i + 1);
    std::shuffle(k.begin(), k.end(), std::mt19937(2026));
    return k;
  }();
  return keys;
}

// Appends the records of `keys` under one update lock: Id, a Name made
// from it, a Value.
ds::DsResult LoadKeys(const std::string& path, const std::vector<int32_t>& keys) {
  ds::IOpenParams params{};
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  params.Durability = ds::dsOff;
  std::unique_ptr<ds::TPdxHandle> h;
  ds::DsResult res = ds::PdxOpenTable(path, false, true, &params, h);
  if (res != ds::RES_OK) return res;
  std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  if ((res = ds::PdxBeginUpdate(h.get())) != ds::RES_OK) return res;
  for (int32_t id : keys) {
    ds::PdxInitRecord(h.get(), rec.data());
    const std::string name = "module " + std::to_string(id);
    const double value = id * 0.5;
    ds::PdxPutField(h.get(), 1, rec.data(), &id);
    ds::PdxPutField(h.get(), 2, rec.data(), name.c_str());
    ds::PdxPutField(h.get(), 3, rec.data(), &value);
    if ((res = ds::PdxAppendRecord(h.get(), rec.data())) != ds::RES_OK) return res;
  }
  return ds::PdxEndUpdate(h.get());
}

// The keyed table the Locate benchmarks read, made once.
const std::string& KeyedTablePath() {
  static const std::string path = [] {
    const std::string p = BenchFolder() + "/keyed-locate.db";
    if (CreateKeyedTable(p, 1) != ds::RES_OK || LoadKeys(p, ShuffledKeys()) != ds::RES_OK)
      return std::string();
    return p;
  }();
  return path;
}

std::unique_ptr<ds::TPdxHandle> OpenShared(const std::string& path) {
  ds::IOpenParams params{};
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  std::unique_ptr<ds::TPdxHandle> h;
  if (ds::PdxOpenTable(path, true, false, &params, h) != ds::RES_OK) return nullptr;
  return h;
}

// Locate of the last key: the index descended to its block (the index is
// read by the first locate, before the timing).
void BM_KeyedLocateLastKey(benchmark::State& state) {
  const std::string& path = KeyedTablePath();
  if (path.empty()) return state.SkipWithError("the keyed table could not be made");
  auto h = OpenShared(path);
  if (h == nullptr) return state.SkipWithError("open failed");
  const platform::Variant last(static_cast<int>(RecordCount()));
  if (ds::PdxLocate(h.get(), "Id", last, {}) != ds::RES_OK) return state.SkipWithError("not found");
  for (auto _ : state) {
    if (ds::PdxLocate(h.get(), "Id", last, {}) != ds::RES_OK) return state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedLocateLastKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The same record found by a scan: a filter on the key, and every record
// read (the whole table is scanned, as a filtered scan does).
void BM_KeyedFilteredScan(benchmark::State& state) {
  const std::string& path = KeyedTablePath();
  if (path.empty()) return state.SkipWithError("the keyed table could not be made");
  auto h = OpenShared(path);
  if (h == nullptr) return state.SkipWithError("open failed");
  const std::string filter = "Id = " + std::to_string(RecordCount());
  if (ds::PdxSetFilter(h.get(), filter, platform::TFilterOptions()) != ds::RES_OK)
    return state.SkipWithError("filter refused");
  for (auto _ : state) {
    int64_t seen = 0;
    ds::PdxSetToBegin(h.get());
    while (ds::PdxGetNextRecord(h.get(), nullptr, nullptr) == ds::RES_OK) ++seen;
    if (seen != 1) return state.SkipWithError("the filter did not find the record once");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedFilteredScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Locate of the last record by its Name, which is no key: the scan.
void BM_KeyedLocateByScan(benchmark::State& state) {
  const std::string& path = KeyedTablePath();
  if (path.empty()) return state.SkipWithError("the keyed table could not be made");
  auto h = OpenShared(path);
  if (h == nullptr) return state.SkipWithError("open failed");
  const platform::Variant name("module " + std::to_string(ShuffledKeys().back()));
  for (auto _ : state) {
    if (ds::PdxLocate(h.get(), "Name", name, {}) != ds::RES_OK) return state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedLocateByScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// RecordCount() records in random key order under one update lock, into a
// keyed table (range 1) or the same table without a key (range 0).
void BM_LoadRandomOrder(benchmark::State& state) {
  const uint16_t keys = static_cast<uint16_t>(state.range(0));
  const std::string path = BenchFolder() + (keys ? "/load-keyed.db" : "/load-plain.db");
  for (auto _ : state) {
    state.PauseTiming();
    if (CreateKeyedTable(path, keys) != ds::RES_OK) return state.SkipWithError("create failed");
    state.ResumeTiming();
    if (LoadKeys(path, ShuffledKeys()) != ds::RES_OK) return state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(ShuffledKeys().size()) * state.iterations());
  state.SetLabel(keys ? "keyed" : "no key");
}
BENCHMARK(BM_LoadRandomOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace dsbench
