// ANSI (Windows-1251) to UTF-8: each converter this processor runs, on the
// module registry's texts as the dataset reads them in place: each field's
// whole stored width, the text ending at its first zero byte. Items are
// records (four texts each); bytes are the texts' bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "platform/ansi.h"
#include "platform/ansi_detail.h"

namespace dsbench {
namespace {

constexpr int kRecords = 4096;
constexpr size_t kWidths[4] = {40, 127, 1, 255};  // Name, Path, Type, Description

// The four text fields of kRecords registry records, each zero-padded to
// its field's width, and the bytes of text they hold.
struct StoredTexts {
  std::vector<std::string> fields[4];
  int64_t text_bytes = 0;
};

const StoredTexts& Texts() {
  static const StoredTexts texts = [] {
    StoredTexts t;
    for (int32_t i = 0; i < kRecords; ++i) {
      const EncodedRecord e = EncodeRegistryRecord(i);
      const platform::AnsiString* values[4] = {&e.name, &e.path, &e.type, &e.description};
      for (int f = 0; f < 4; ++f) {
        std::string stored(kWidths[f], '\0');
        std::memcpy(stored.data(), values[f]->data(), std::min(values[f]->size(), kWidths[f]));
        t.fields[f].push_back(stored);
        t.text_bytes += static_cast<int64_t>(std::min(values[f]->size(), kWidths[f]));
      }
    }
    return t;
  }();
  return texts;
}

using Converter = char* (*)(char*, const uint8_t*, size_t);

void Run(benchmark::State& state, Converter convert) {
  const StoredTexts& t = Texts();
  std::vector<char> out(platform::kUtf8Room * 255 + 1);
  int64_t check = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      for (int f = 0; f < 4; ++f) {
        const std::string& s = t.fields[f][static_cast<size_t>(i)];
        check += convert(out.data(), reinterpret_cast<const uint8_t*>(s.data()), s.size()) - out.data();
      }
    }
  }
  benchmark::DoNotOptimize(check);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * t.text_bytes);
}

// The portable converter takes a text's length, so it is given the
// length up to the zero byte, as the dispatch does for it.
char* PortableToZero(char* d, const uint8_t* s, size_t n) {
  return platform::ansi_detail::ConvertPortable(d, s, strnlen(reinterpret_cast<const char*>(s), n));
}

void BM_ConvertPortable(benchmark::State& state) { Run(state, PortableToZero); }
BENCHMARK(BM_ConvertPortable);

#if DS_ANSI_SSSE3
void BM_ConvertSsse3(benchmark::State& state) {
  if (!platform::ansi_detail::HaveSsse3()) return state.SkipWithError("no SSSE3 here");
  Run(state, platform::ansi_detail::ConvertZSsse3);
}
BENCHMARK(BM_ConvertSsse3);

void BM_ConvertWide(benchmark::State& state) {
  if (!platform::ansi_detail::HaveWide()) return state.SkipWithError("no AVX-512 VBMI2 here");
  Run(state, platform::ansi_detail::ConvertZWide);
}
BENCHMARK(BM_ConvertWide);
#endif

}  // namespace
}  // namespace dsbench
