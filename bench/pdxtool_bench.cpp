// pdxtool on the 1,000,000-record module registry, run in process: `dump`
// of the whole table to a stream that counts what it is given, and `load`
// of the same records (the dump's TSV text) into a new table with blocks
// large enough to hold them.

#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "platform/env.h"
#include "tools/pdxtool/commands.h"

namespace dsbench {
namespace {

// Counts the bytes written to it and keeps none.
class CountingBuffer : public std::streambuf {
 public:
  int64_t bytes = 0;

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
};

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::string* error) {
  std::ostringstream err;
  int status = pdxtool::RunPdxTool(args, in, out, err);
  *error = err.str();
  return status;
}

// The TSV text pdxtool dump writes for the registry table, made once.
const std::string& RegistryTsv() {
  static const std::string text = [] {
    const std::string& path = RegistryTablePath();
    if (path.empty()) return std::string();
    std::ostringstream out;
    std::istringstream in;
    std::string error;
    if (Run({"dump", path}, in, out, &error) != 0) return std::string();
    return out.str();
  }();
  return text;
}

void BM_PdxToolDumpRegistry(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the table could not be made");
  int64_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer counter;
    std::ostream out(&counter);
    std::istringstream in;
    std::string error;
    if (Run({"dump", path}, in, out, &error) != 0) return state.SkipWithError(error.c_str());
    bytes += counter.bytes;
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PdxToolDumpRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What cat does with the same table: its file read in 128 KiB pieces and
// written to the same counting stream. The floor under dump.
void BM_CatRegistry(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the table could not be made");
  int64_t bytes = 0;
  std::vector<char> piece(128 * 1024);
  for (auto _ : state) {
    CountingBuffer counter;
    std::ostream out(&counter);
    auto file = platform::Env::Default()->OpenFile(path, platform::FileAccess::ReadOnly,
                                                   platform::FileShare::Shared);
    if (!file) return state.SkipWithError("the table does not open");
    for (;;) {
      const int32_t got = file->Read(piece.data(), static_cast<int32_t>(piece.size()));
      if (got <= 0) break;
      out.write(piece.data(), got);
    }
    bytes += counter.bytes;
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CatRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PdxToolLoadRegistry(benchmark::State& state) {
  const std::string& tsv = RegistryTsv();
  if (tsv.empty()) return state.SkipWithError("the records could not be dumped");
  const std::string path = BenchFolder() + "/load-registry.db";
  platform::Env* env = platform::Env::Default();
  for (auto _ : state) {
    state.PauseTiming();
    env->DeleteFile(path);
    std::istringstream none;
    std::ostringstream created;
    std::string error;
    int status = Run({"create", path, "--field", "Name:A:40", "--field", "Path:A:127", "--field",
                      "Type:A:1", "--field", "Active:L", "--field", "Description:A:255",
                      "--codepage", "Pdox_ANSI_Cyrillic", "--block-size",
                      std::to_string(kBlockSize)},
                     none, created, &error);
    if (status != 0) return state.SkipWithError(error.c_str());
    std::istringstream in(tsv);
    state.ResumeTiming();
    std::ostringstream out;
    if (Run({"load", path}, in, out, &error) != 0) return state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(tsv.size()) * state.iterations());
  env->DeleteFile(path);
}
BENCHMARK(BM_PdxToolLoadRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace dsbench
