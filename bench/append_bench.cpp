// Bulk append of the module registry: the engine appending every record
// under one update lock, plain writes of the same file's bytes, and pxlib
// appending the same records.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/registry_table.h"
#include "platform/env.h"

#ifdef DS_HAVE_PXLIB
extern "C" {
#include <paradox.h>
}
#endif

namespace dsbench {
namespace {

// Creates the table, then PdxInitRecord, five PdxPutField and
// PdxAppendRecord per record between PdxBeginUpdate and PdxEndUpdate.
void BM_AppendEngine(benchmark::State& state) {
  const auto& records = EncodedRegistryRecords();
  const std::string path = BenchFolder() + "/append-engine.db";
  for (auto _ : state) {
    if (LoadRegistryTable(path, records) != ds::RES_OK) return state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(records.size()) * state.iterations());
  state.SetBytesProcessed(FileSize(path) * state.iterations());
  platform::Env::Default()->DeleteFile(path);
}
BENCHMARK(BM_AppendEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One record appended at a time, without the update lock: each append is a
// change of its own, journalled and, with durability full (range 0), synced
// to the disk (the journal, the table, the folder); off (range 1) writes the
// same without a sync. Reported per append.
void BM_AppendOne(benchmark::State& state) {
  const std::string path = BenchFolder() + "/append-one.db";
  if (CreateRegistryTable(path) != ds::RES_OK) return state.SkipWithError("create failed");
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  params.Durability = state.range(0) == 0 ? ds::dsFull : ds::dsOff;
  std::unique_ptr<ds::TPdxHandle> h;
  if (ds::PdxOpenTable(path, false, true, &params, h) != ds::RES_OK)
    return state.SkipWithError("open failed");
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  const EncodedRecord e = EncodeRegistryRecord(7);
  ds::PdxInitRecord(h.get(), record.data());
  ds::PdxPutField(h.get(), 1, record.data(), e.name.c_str());
  ds::PdxPutField(h.get(), 2, record.data(), e.path.c_str());
  ds::PdxPutField(h.get(), 5, record.data(), e.description.c_str());
  for (auto _ : state) {
    if (ds::PdxAppendRecord(h.get(), record.data()) != ds::RES_OK)
      return state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
  ds::PdxCloseTable(h);
  platform::Env::Default()->DeleteFile(path);
}
BENCHMARK(BM_AppendOne)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The bytes of the registry table, written to a new file in pieces of
// range(0) bytes (424: one record per write, as the engine writes records; kBlockSize:
// one block per write; 1 MiB).
void BM_WritePlain(benchmark::State& state) {
  const std::string& source = RegistryTablePath();
  if (source.empty()) return state.SkipWithError("the registry table could not be made");
  platform::Env* env = platform::Env::Default();
  std::string bytes;
  {
    auto f = env->OpenFile(source, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    if (!f) return state.SkipWithError("cannot read the registry table");
    bytes.resize(static_cast<size_t>(f->Seek(0, platform::SeekOrigin::End)));
    f->Seek(0, platform::SeekOrigin::Begin);
    if (f->Read(bytes.data(), static_cast<int32_t>(bytes.size())) !=
        static_cast<int32_t>(bytes.size()))
      return state.SkipWithError("cannot read the registry table");
  }
  const std::string path = BenchFolder() + "/write-plain.db";
  const auto piece = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto f = env->CreateFile(path);
    if (!f) return state.SkipWithError("cannot create the file");
    for (size_t at = 0; at < bytes.size(); at += piece) {
      auto n = static_cast<int32_t>(std::min(piece, bytes.size() - at));
      if (f->Write(bytes.data() + at, n) != n) return state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
  env->DeleteFile(path);
}
BENCHMARK(BM_WritePlain)
    ->Arg(424)
    ->Arg(kBlockSize)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

#ifdef DS_HAVE_PXLIB
// pxlib creating the same table and appending the same records: the
// record built with PX_put_data_alpha and PX_put_data_byte, stored with
// PX_put_record (after the last record; PX_insert_record would search every
// block for room first). pxlib appends about 3,000 records a second, so it
// appends only the first DS_BENCH_PXLIB_RECORDS records (default 100,000);
// compare records per second.
void BM_AppendPxlib(benchmark::State& state) {
  const char* env = std::getenv("DS_BENCH_PXLIB_RECORDS");
  size_t limit =
      env != nullptr && std::atoi(env) > 0 ? static_cast<size_t>(std::atoi(env)) : 100000;
  const std::vector<EncodedRecord> records(
      EncodedRegistryRecords().begin(),
      EncodedRegistryRecords().begin() +
          static_cast<std::ptrdiff_t>(std::min(limit, EncodedRegistryRecords().size())));
  const std::string path = BenchFolder() + "/append-pxlib.db";
  for (auto _ : state) {
    pxdoc_t* px = PX_new();
    auto* fields = static_cast<pxfield_t*>(px->malloc(px, 5 * sizeof(pxfield_t), "bench fields"));
    const struct {
      const char* name;
      char type;
      int len;
    } spec[5] = {{"Name", pxfAlpha, 40},
                 {"Path", pxfAlpha, 127},
                 {"Type", pxfAlpha, 1},
                 {"Active", pxfLogical, 1},
                 {"Description", pxfAlpha, 255}};
    for (int i = 0; i < 5; ++i) {
      fields[i].px_fname = PX_strdup(px, spec[i].name);
      fields[i].px_ftype = spec[i].type;
      fields[i].px_flen = spec[i].len;
      fields[i].px_fdc = 0;
    }
    if (PX_create_file(px, fields, 5, path.c_str(), pxfFileTypNonIndexDB) < 0) {
      PX_delete(px);
      return state.SkipWithError("pxlib cannot create the table");
    }
    std::vector<char> record(static_cast<size_t>(PX_get_recordsize(px)));
    for (const EncodedRecord& e : records) {
      std::memset(record.data(), 0, record.size());
      PX_put_data_alpha(px, record.data(), 40, const_cast<char*>(e.name.c_str()));
      PX_put_data_alpha(px, record.data() + 40, 127, const_cast<char*>(e.path.c_str()));
      PX_put_data_alpha(px, record.data() + 167, 1, const_cast<char*>(e.type.c_str()));
      PX_put_data_byte(px, record.data() + 168, 1, static_cast<char>(e.active));
      PX_put_data_alpha(px, record.data() + 169, 255, const_cast<char*>(e.description.c_str()));
      if (PX_put_record(px, record.data()) < 0) {
        PX_close(px);
        PX_delete(px);
        return state.SkipWithError("PX_put_record failed");
      }
    }
    PX_close(px);
    PX_delete(px);
  }
  state.SetItemsProcessed(static_cast<int64_t>(records.size()) * state.iterations());
  platform::Env::Default()->DeleteFile(path);
}
BENCHMARK(BM_AppendPxlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

}  // namespace
}  // namespace dsbench
