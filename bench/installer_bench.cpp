// The installer's merge, in process through its data module: a source
// registry of 1,000 records merged into a host registry of 2,000, 10,000 and
// 20,000 records, half of the source paths already in the host (spread over
// the whole table), the other half appended. The merge searches the host
// table from its first record for every source record, so the time grows
// with the product of the two sizes. No module files: only the registries.
//
// Each iteration merges into a fresh copy of the host registry (the copy is
// not timed). Reported in seconds per run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "installer/InstallerTexts.h"
#include "installer/dm_Main.h"
#include "platform/application.h"
#include "platform/env.h"

namespace {

constexpr int32_t kSourceRecords = 1000;

// The installer's view of the system: a distribution folder and a Program
// Files folder inside the benchmark's folder.
class BenchEnv : public platform::EnvWrapper {
 public:
  BenchEnv(std::string dist, std::string program_files)
      : platform::EnvWrapper(platform::Env::Default()),
        dist_(std::move(dist)),
        program_files_(std::move(program_files)) {}
  std::string ExecutablePath() override { return dist_ + "/MVDllInstaller"; }
  bool ProgramFilesX86(std::string* folder) override {
    *folder = program_files_;
    return true;
  }

 private:
  std::string dist_, program_files_;
};

bool MakeTable(const std::string& path, const std::vector<int32_t>& indices) {
  std::vector<dsbench::EncodedRecord> records;
  records.reserve(indices.size());
  for (int32_t i : indices) records.push_back(dsbench::EncodeRegistryRecord(i));
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  bool made = dsbench::CreateRegistryTable(path) == ds::RES_OK &&
              ds::PdxOpenTable(path, false, true, &params, h) == ds::RES_OK &&
              dsbench::AppendRegistryRecords(h.get(), records) == ds::RES_OK;
  ds::PdxCloseTable(h);
  return made;
}

void BM_InstallerMerge(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int32_t host_records = static_cast<int32_t>(state.range(0));
  const std::string base = dsbench::BenchFolder() + "/merge-" + std::to_string(host_records);
  const std::string dist = base + "/dist";
  const std::string program_files = base + "/pf";
  const std::string data = program_files + "/Marvenda/MarvBases";
  fs::create_directories(dist);
  fs::create_directories(data);

  // Host: records 0 .. N-1. Source: every other record matches a host record
  // (spread evenly over the host table), the others are new.
  std::vector<int32_t> host(static_cast<size_t>(host_records));
  for (int32_t i = 0; i < host_records; ++i) host[static_cast<size_t>(i)] = i;
  std::vector<int32_t> source;
  const int32_t step = host_records / (kSourceRecords / 2);
  for (int32_t k = 0; k < kSourceRecords; ++k)
    source.push_back(k % 2 == 0 ? (k / 2) * step + step / 2 : host_records + k);
  const std::string master = base + "/host-master.db";
  if (!MakeTable(master, host) || !MakeTable(dist + "/Modules.DB", source)) {
    state.SkipWithError("could not make the registries");
    return;
  }

  BenchEnv env(dist, program_files);
  std::string shown;
  installer::TInstallerSite site;
  site.env = &env;
  site.show_message = [&](const std::string&, const std::string& text, platform::MessageIcon) {
    shown = text;
  };
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(master, data + "/Modules.DB", fs::copy_options::overwrite_existing);
    shown.clear();
    state.ResumeTiming();

    installer::TdmMain dm(nullptr, site);
    dm.AfterConstruction();

    if (shown != installer::kInstalledPrefix) {
      state.SkipWithError(("the run failed: " + shown).c_str());
      break;
    }
  }
  state.counters["host_records"] = host_records;
  state.counters["source_records"] = kSourceRecords;
}

BENCHMARK(BM_InstallerMerge)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace
