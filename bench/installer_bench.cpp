// The installer's merge, in process through its data module: a source
// registry of 1,000 records merged into a host registry of 2,000, 20,000 and
// 100,000 records, half of the source paths already in the host (spread over
// the whole table) and carrying a newer version, as an upgrade does, so that
// each of their records is rewritten; the other half appended. No module files: only the
// registries. Beside it, the same two registries read once at the handle
// level (every record, every field decoded): the merge reads the host table
// once to see where each Path stands, then reaches each record it overwrites
// directly, so its time should stay a small multiple of that read.
//
// Each iteration merges into a fresh copy of the host registry (the copy is
// not timed). Reported in milliseconds per run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "installer/InstallerTexts.h"
#include "installer/dm_Main.h"
#include "platform/ansi.h"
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

// A registry of the given records; `upgrade` gives each a newer version.
bool MakeTable(const std::string& path, const std::vector<int32_t>& indices, bool upgrade) {
  std::vector<dsbench::EncodedRecord> records;
  records.reserve(indices.size());
  for (int32_t i : indices) {
    records.push_back(dsbench::EncodeRegistryRecord(i));
    if (upgrade)
      records.back().description =
          platform::Utf8ToAnsi(dsbench::MakeRegistryRecord(i).description + ".1, обновление");
  }
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  bool made = dsbench::CreateRegistryTable(path) == ds::RES_OK &&
              ds::PdxOpenTable(path, false, true, &params, h) == ds::RES_OK &&
              dsbench::AppendRegistryRecords(h.get(), records) == ds::RES_OK;
  ds::PdxCloseTable(h);
  return made;
}

// The registries of one size: the host's master copy and the source, made
// once per size.
struct Registries {
  std::string master, dist, data, program_files;
  bool made = false;
};

const Registries& RegistriesFor(int32_t host_records) {
  namespace fs = std::filesystem;
  static std::map<int32_t, Registries> made;
  auto found = made.find(host_records);
  if (found != made.end()) return found->second;
  Registries& r = made[host_records];
  const std::string base = dsbench::BenchFolder() + "/merge-" + std::to_string(host_records);
  r.dist = base + "/dist";
  r.program_files = base + "/pf";
  r.data = r.program_files + "/Marvenda/MarvBases";
  fs::create_directories(r.dist);
  fs::create_directories(r.data);
  // Host: records 0 .. N-1. Source: every other record matches a host record
  // (spread evenly over the host table), the others are new.
  std::vector<int32_t> host(static_cast<size_t>(host_records));
  for (int32_t i = 0; i < host_records; ++i) host[static_cast<size_t>(i)] = i;
  std::vector<int32_t> source;
  const int32_t step = host_records / (kSourceRecords / 2);
  for (int32_t k = 0; k < kSourceRecords; ++k)
    source.push_back(k % 2 == 0 ? (k / 2) * step + step / 2 : host_records + k);
  r.master = base + "/host-master.db";
  r.made = MakeTable(r.master, host, false) && MakeTable(r.dist + "/Modules.DB", source, true);
  return r;
}

// Both registries read once, every field of every record decoded, at the
// handle level: what the merge is measured against.
void BM_ReadBothRegistries(benchmark::State& state) {
  const int32_t host_records = static_cast<int32_t>(state.range(0));
  const Registries& r = RegistriesFor(host_records);
  if (!r.made) {
    state.SkipWithError("could not make the registries");
    return;
  }
  for (auto _ : state) {
    int64_t n = dsbench::ScanDecodingEveryField(r.master, true) +
                dsbench::ScanDecodingEveryField(r.dist + "/Modules.DB", false);
    if (n != host_records + kSourceRecords) {
      state.SkipWithError("the registries did not read whole");
      break;
    }
  }
  state.counters["host_records"] = host_records;
}

BENCHMARK(BM_ReadBothRegistries)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_InstallerMerge(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int32_t host_records = static_cast<int32_t>(state.range(0));
  const Registries& r = RegistriesFor(host_records);
  if (!r.made) {
    state.SkipWithError("could not make the registries");
    return;
  }
  const std::string &master = r.master, &dist = r.dist, &data = r.data,
                    &program_files = r.program_files;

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
    // On the disk before the run, as a host's registry is: the merge's own
    // syncs are timed, not the write-back of this copy.
    if (auto copy = platform::Env::Default()->OpenFile(
            data + "/Modules.DB", platform::FileAccess::ReadWrite, platform::FileShare::Exclusive))
      copy->Sync();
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
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
