// pdxtool run as a program (its own process, as a user runs it) on a keyed
// table of RecordCount() records (Id long integer key, Name A40, Value
// number; 52-byte records in 4 KiB blocks, loaded in random key order, so
// that the blocks are split as appends split them):
// - `locate` of one key, which descends the primary index to its block,
//   beside `dump --where` of the same key, which reads every block;
// - `info`, which reads the headers, beside `--version`, which opens no
//   table: the cost of starting the program.
// BM_Ratios times the four in turn and reports the locate's speed-up over
// the filtered dump and info's cost over --version, both net of starting
// the program (the --version time subtracted).
//
// The table takes a while to load, so it is kept between runs in the build
// folder (DS_BENCH_DATA_DIR) and made again only when it is missing or
// holds another count of records.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "platform/env.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench/registry_table.h"
#include "tools/pdxtool/commands.h"

namespace dsbench {
namespace {

constexpr uint16_t kKeyedBlockSize = 4096;

std::string CachedTablePath() {
  return std::string(DS_BENCH_DATA_DIR) + "/keyed-" + std::to_string(RecordCount()) + ".db";
}

ds::DsResult CreateKeyedTable(const std::string& path) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = kKeyedBlockSize;
  auto h = ds::TPdxHandle::CreateNew(path, &params);
  if (h->Error() != ds::RES_OK) return h->Error();
  h->AddField("Id", platform::ftInteger, 0, false);
  h->AddField("Name", platform::ftString, 40, false);
  h->AddField("Value", platform::ftFloat, 0, false);
  h->SetIdxCount(1);
  return h->CreateTable();
}

// The records 1..RecordCount() in a random order (the same each time), under
// one update lock.
ds::DsResult LoadShuffled(const std::string& path) {
  std::vector<int32_t> keys(static_cast<size_t>(RecordCount()));
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int32_t>(i + 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(2026));
  ds::IOpenParams params{};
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

// Whether the table at path opens and counts RecordCount() records.
bool HoldsTheRecords(const std::string& path) {
  if (!platform::Env::Default()->FileExists(path)) return false;
  std::unique_ptr<ds::TPdxHandle> h;
  if (ds::PdxOpenTable(path, true, false, nullptr, h) != ds::RES_OK) return false;
  int32_t count = 0;
  return ds::PdxGetRecordCount(h.get(), count) == ds::RES_OK && count == RecordCount() &&
         h->IsKeyed();
}

// The keyed table, made on the first run; empty when it could not be made.
const std::string& KeyedTable() {
  static const std::string path = [] {
    const std::string p = CachedTablePath();
    if (HoldsTheRecords(p)) return p;
    std::error_code ec;
    std::filesystem::create_directories(DS_BENCH_DATA_DIR, ec);
    platform::Env::Default()->DeleteFile(p);
    platform::Env::Default()->DeleteFile(p.substr(0, p.size() - 3) + ".px");
    if (CreateKeyedTable(p) != ds::RES_OK || LoadShuffled(p) != ds::RES_OK) return std::string();
    return p;
  }();
  return path;
}

// Runs pdxtool with args, its output thrown away; its exit status, or -1
// when it could not be started.
int RunTool(const std::vector<std::string>& args) {
#if defined(_WIN32)
  (void)args;
  return -1;
#else
  std::vector<std::string> all{DS_PDXTOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

// The command lines timed: the last key, found by the index and by a
// filtered dump.
std::vector<std::string> VersionArgs() { return {"--version"}; }
std::vector<std::string> InfoArgs() { return {"info", KeyedTable()}; }
std::vector<std::string> LocateArgs() {
  return {"locate", KeyedTable(), "--key", "Id", "--value", std::to_string(RecordCount())};
}
std::vector<std::string> DumpWhereArgs() {
  return {"dump", KeyedTable(), "--where", "Id = " + std::to_string(RecordCount())};
}

void TimeTool(benchmark::State& state, const std::vector<std::string>& args) {
  if (KeyedTable().empty()) return state.SkipWithError("the keyed table could not be made");
  if (RunTool(args) != 0) return state.SkipWithError("pdxtool failed");
  for (auto _ : state) {
    if (RunTool(args) != 0) return state.SkipWithError("pdxtool failed");
  }
}

void BM_PdxToolVersion(benchmark::State& state) { TimeTool(state, VersionArgs()); }
void BM_PdxToolInfoKeyed(benchmark::State& state) { TimeTool(state, InfoArgs()); }
void BM_PdxToolLocateKey(benchmark::State& state) { TimeTool(state, LocateArgs()); }
void BM_PdxToolDumpWhereKey(benchmark::State& state) { TimeTool(state, DumpWhereArgs()); }
BENCHMARK(BM_PdxToolVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PdxToolInfoKeyed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PdxToolLocateKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PdxToolDumpWhereKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The same commands run in this process: what the command itself costs,
// without starting a program.
void TimeInProcess(benchmark::State& state, const std::vector<std::string>& args) {
  if (KeyedTable().empty()) return state.SkipWithError("the keyed table could not be made");
  for (auto _ : state) {
    std::ostringstream out, err;
    std::istringstream in;
    if (pdxtool::RunPdxTool(args, in, out, err) != 0) return state.SkipWithError(err.str().c_str());
  }
}
void BM_InProcessInfoKeyed(benchmark::State& state) { TimeInProcess(state, InfoArgs()); }
void BM_InProcessLocateKey(benchmark::State& state) { TimeInProcess(state, LocateArgs()); }
void BM_InProcessDumpWhereKey(benchmark::State& state) { TimeInProcess(state, DumpWhereArgs()); }
BENCHMARK(BM_InProcessInfoKeyed)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_InProcessLocateKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_InProcessDumpWhereKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The median of `runs` runs of a command, in seconds.
double MedianSeconds(const std::vector<std::string>& args, int runs, bool* ok) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (RunTool(args) != 0) *ok = false;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The four commands in turn, each the median of its runs: the counters are
// the ratios (net of --version) and the net times in microseconds.
void BM_Ratios(benchmark::State& state) {
  if (KeyedTable().empty()) return state.SkipWithError("the keyed table could not be made");
  double version = 0, info = 0, locate = 0, dump = 0;
  bool ok = RunTool(LocateArgs()) == 0 && RunTool(DumpWhereArgs()) == 0;
  for (auto _ : state) {
    version = MedianSeconds(VersionArgs(), 41, &ok);
    info = MedianSeconds(InfoArgs(), 41, &ok);
    locate = MedianSeconds(LocateArgs(), 41, &ok);
    dump = MedianSeconds(DumpWhereArgs(), 9, &ok);
  }
  if (!ok) return state.SkipWithError("pdxtool failed");
  // A net time below a microsecond is taken as one: the ratio stays finite.
  const double floor = 1e-6;
  const double net_locate = std::max(locate - version, floor);
  const double net_dump = std::max(dump - version, floor);
  state.counters["version_us"] = version * 1e6;
  state.counters["info_us"] = info * 1e6;
  state.counters["locate_net_us"] = (locate - version) * 1e6;
  state.counters["dump_where_net_us"] = (dump - version) * 1e6;
  state.counters["dump_over_locate"] = net_dump / net_locate;
  state.counters["info_over_version"] = info / version;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace dsbench
