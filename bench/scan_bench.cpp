// Sequential scan of the module registry: the engine's record loop with
// every field decoded, a plain read of the same file's bytes, and pxlib's
// record loop over the same file.

#include <benchmark/benchmark.h>

#include <cstdlib>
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

// PdxGetNextRecord over the whole table, each of the five fields decoded
// with PdxGetField (text converted from the table's code page).
void BM_ScanEngine(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  int64_t total = 0;
  for (auto _ : state) {
    const int64_t n = ScanDecodingEveryField(path, false);
    if (n < 0) return state.SkipWithError("open failed");
    if (n != RecordCount()) return state.SkipWithError("the scan missed records");
    total += n;
  }
  state.SetItemsProcessed(total);
  state.SetBytesProcessed(FileSize(path) * state.iterations());
}
BENCHMARK(BM_ScanEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same file's bytes read front to back through platform::Env in pieces
// of range(0) bytes (424: one record per read; kBlockSize: one block per read, as the engine
// reads; 1 MiB).
void BM_ReadPlain(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    auto f = platform::Env::Default()->OpenFile(path, platform::FileAccess::ReadOnly,
                                                platform::FileShare::Shared);
    if (!f) return state.SkipWithError("open failed");
    int64_t check = 0;
    int32_t got;
    while ((got = f->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0) {
      check += buffer[0];
      bytes += got;
    }
    benchmark::DoNotOptimize(check);
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(RecordCount()) * state.iterations());
}
BENCHMARK(BM_ReadPlain)
    ->Arg(424)
    ->Arg(kBlockSize)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

#ifdef DS_HAVE_PXLIB
// pxlib's record loop: PX_retrieve_record for every record (every field
// decoded into pxlib's values), the values freed again.
void BM_ScanPxlib(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  int64_t total = 0;
  for (auto _ : state) {
    pxdoc_t* px = PX_new();
    if (PX_open_file(px, path.c_str()) < 0) {
      PX_delete(px);
      return state.SkipWithError("pxlib cannot open the table");
    }
    int fields = PX_get_num_fields(px);
    int records = PX_get_num_records(px);
    int64_t check = 0;
    for (int r = 0; r < records; ++r) {
      pxval_t** values = PX_retrieve_record(px, r);
      if (values == nullptr) break;
      for (int i = 0; i < fields; ++i) {
        pxval_t* v = values[i];
        if (!v->isnull && v->type == pxfAlpha) {
          check += v->value.str.val[0];
          px->free(px, v->value.str.val);
        } else {
          check += v->value.lval;
        }
        px->free(px, v);
      }
      px->free(px, values);
      ++total;
    }
    benchmark::DoNotOptimize(check);
    PX_close(px);
    PX_delete(px);
  }
  state.SetItemsProcessed(total);
  state.SetBytesProcessed(FileSize(path) * state.iterations());
}
BENCHMARK(BM_ScanPxlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// pxlib's lower-level loop: PX_get_record for the record bytes, then
// PX_get_data_alpha and PX_get_data_byte for the five fields.
void BM_ScanPxlibGetRecord(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  int64_t total = 0;
  for (auto _ : state) {
    pxdoc_t* px = PX_new();
    if (PX_open_file(px, path.c_str()) < 0) {
      PX_delete(px);
      return state.SkipWithError("pxlib cannot open the table");
    }
    int records = PX_get_num_records(px);
    std::vector<char> record(static_cast<size_t>(PX_get_recordsize(px)));
    static const int kOffset[] = {0, 40, 167, 168, 169};
    static const int kLength[] = {40, 127, 1, 1, 255};
    int64_t check = 0;
    for (int r = 0; r < records; ++r) {
      if (PX_get_record(px, r, record.data()) == nullptr) break;
      for (int i = 0; i < 5; ++i) {
        if (i == 3) {
          char b = 0;
          check += PX_get_data_byte(px, record.data() + kOffset[i], kLength[i], &b) + b;
          continue;
        }
        char* text = nullptr;
        if (PX_get_data_alpha(px, record.data() + kOffset[i], kLength[i], &text) > 0 && text) {
          check += text[0];
          px->free(px, text);
        }
      }
      ++total;
    }
    benchmark::DoNotOptimize(check);
    PX_close(px);
    PX_delete(px);
  }
  state.SetItemsProcessed(total);
  state.SetBytesProcessed(FileSize(path) * state.iterations());
}
BENCHMARK(BM_ScanPxlibGetRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

}  // namespace
}  // namespace dsbench
