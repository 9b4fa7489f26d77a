// Filtered scans of the module registry: the record loop with the filter
// (Type = 'A') AND (Active = TRUE) installed beside the same loop without
// one, `pdxtool dump --where` beside `pdxtool dump`, and a count of the heap
// allocations a filtered scan and `pdxtool dump --where` make per record.
//
// The table holds RecordCount() registry records whose Type cycles through
// A, M and S and whose Active flag is false for every fourth record, so the
// filter passes a quarter of them. Allocations are counted by the program's
// own operator new (this program is built apart from pdx_bench for that
// reason); each benchmark reports the allocations it made per record
// examined.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "bench/allocation_count.h"
#include "bench/registry_table.h"
#include "platform/exceptions.h"
#include "tools/pdxtool/commands.h"

namespace dsbench {
namespace {

constexpr char kFilter[] = "(Type = 'A') AND (Active = TRUE)";

bool Passes(int32_t i) { return i % 3 == 0 && i % 4 != 0; }

int64_t PassingRecords(int32_t count) {
  int64_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += Passes(i);
  return n;
}

// A registry table of `count` records with the types A, M and S in turn,
// made once per count.
std::string MakeTable(int32_t count) {
  std::string path = BenchFolder() + "/filter-" + std::to_string(count) + ".db";
  std::vector<EncodedRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    EncodedRecord e = EncodeRegistryRecord(i);
    e.type = platform::AsAnsi(i % 3 == 0 ? "A" : i % 3 == 1 ? "M" : "S");
    e.active = i % 4 != 0 ? 1 : 0;
    records.push_back(std::move(e));
  }
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  bool made = CreateRegistryTable(path) == ds::RES_OK &&
              ds::PdxOpenTable(path, false, true, &params, h) == ds::RES_OK &&
              AppendRegistryRecords(h.get(), records) == ds::RES_OK;
  ds::PdxCloseTable(h);
  return made ? path : std::string();
}

const std::string& FilterTablePath() {
  static const std::string path = MakeTable(RecordCount());
  return path;
}

// The handle-level scan with or without the filter.
int64_t Scan(const std::string& path, bool filtered) {
  return ScanFiltered(path, filtered ? kFilter : std::string(), platform::TFilterOptions());
}

// The record loop over the whole table; range(0) = 1 installs the filter.
void BM_Scan(benchmark::State& state) {
  const bool filtered = state.range(0) != 0;
  const std::string& path = FilterTablePath();
  if (path.empty()) return state.SkipWithError("the table could not be made");
  const int64_t want = filtered ? PassingRecords(RecordCount()) : RecordCount();
  int64_t allocations = 0;
  for (auto _ : state) {
    int64_t before = Allocations();
    int64_t n = Scan(path, filtered);
    allocations += Allocations() - before;
    if (n != want) return state.SkipWithError("the scan returned the wrong records");
  }
  const double examined = static_cast<double>(RecordCount()) * state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(examined));
  state.counters["allocs/record"] = static_cast<double>(allocations) / examined;
}
BENCHMARK(BM_Scan)
    ->ArgName("filtered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Discards what is written to it.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// pdxtool dump TABLE [--where FILTER], run in process with the output
// discarded; false when it fails.
bool Dump(const std::string& path, bool filtered, std::string* error) {
  std::vector<std::string> args = {"dump", path, "--codepage", "Pdox_ANSI_Cyrillic"};
  if (filtered) args.insert(args.end(), {"--where", kFilter});
  NullBuffer discard;
  std::ostream out(&discard);
  std::istringstream in;
  std::ostringstream err;
  if (pdxtool::RunPdxTool(args, in, out, err) == 0) return true;
  *error = "pdxtool failed: " + err.str();
  return false;
}

// Allocations, open to close, of a filtered scan and of pdxtool dump
// --where over N and over 2N records (N = range(0)): their difference
// divided by N is what one more record costs, whatever the work allocates
// once.
void BM_FilterAllocationsPerRecord(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  static std::string small, large;
  if (small.empty()) small = MakeTable(n);
  if (large.empty()) large = MakeTable(2 * n);
  if (small.empty() || large.empty()) return state.SkipWithError("the tables could not be made");
  int64_t scan_n = 0, scan_2n = 0, dump_n = 0, dump_2n = 0;
  std::string error;
  for (auto _ : state) {
    int64_t before = Allocations();
    if (Scan(small, true) != PassingRecords(n)) return state.SkipWithError("wrong records");
    scan_n = Allocations() - before;
    before = Allocations();
    if (Scan(large, true) != PassingRecords(2 * n)) return state.SkipWithError("wrong records");
    scan_2n = Allocations() - before;
    before = Allocations();
    if (!Dump(small, true, &error)) return state.SkipWithError(error.c_str());
    dump_n = Allocations() - before;
    before = Allocations();
    if (!Dump(large, true, &error)) return state.SkipWithError(error.c_str());
    dump_2n = Allocations() - before;
  }
  state.counters["scan(N)"] = static_cast<double>(scan_n);
  state.counters["scan(2N)"] = static_cast<double>(scan_2n);
  state.counters["dump(N)"] = static_cast<double>(dump_n);
  state.counters["dump(2N)"] = static_cast<double>(dump_2n);
  state.counters["scan/record"] = static_cast<double>(scan_2n - scan_n) / n;
  state.counters["dump/record"] = static_cast<double>(dump_2n - dump_n) / n;
  // The scan allocates nothing after it is set up. The dump's line and
  // cells keep their storage from row to row and grow only when a longer
  // text comes (a record number with one digit more): a few allocations in
  // all, never one per record.
  if (scan_2n != scan_n) state.SkipWithError("the filtered scan allocates per record");
  if (dump_2n - dump_n > n / 1000)
    state.SkipWithError("pdxtool dump --where allocates per record");
}
BENCHMARK(BM_FilterAllocationsPerRecord)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// `pdxtool dump TABLE` (range(0) = 0) and `pdxtool dump TABLE --where
// FILTER` (range(0) = 1), run in process with the output discarded.
void BM_PdxToolDump(benchmark::State& state) {
  const bool filtered = state.range(0) != 0;
  const std::string& path = FilterTablePath();
  if (path.empty()) return state.SkipWithError("the table could not be made");
  int64_t allocations = 0;
  std::string error;
  for (auto _ : state) {
    int64_t before = Allocations();
    bool ok = Dump(path, filtered, &error);
    allocations += Allocations() - before;
    if (!ok) return state.SkipWithError(error.c_str());
  }
  const double examined = static_cast<double>(RecordCount()) * state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(examined));
  state.counters["allocs/record"] = static_cast<double>(allocations) / examined;
}
BENCHMARK(BM_PdxToolDump)
    ->ArgName("where")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace dsbench
