// Memo values written and read: 100,000 values of 1 KiB appended with their
// records under one update lock (PdxInitRecord, PdxPutField, PdxPutBlob,
// PdxAppendRecord) beside plain writes of the same bytes (the values and
// the records, one write each, to two files); and a First/Next walk of the
// dataset reading every value with AsString beside plain reads of the
// same bytes. DS_BENCH_MEMOS in the environment sets another count.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/registry_table.h"
#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "engine/paradox/DsPdxApi.h"
#include "platform/env.h"

namespace dsbench {
namespace {

constexpr int kValueSize = 1024;
constexpr int kInline = 10;  // the memo field's inline part

int MemoCount() {
  const char* env = std::getenv("DS_BENCH_MEMOS");
  const int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

// Value i: 1 KiB of text that differs from record to record.
std::string MemoValue(int i) {
  std::string v(kValueSize, 'a');
  for (int k = 0; k < kValueSize; k += 64) v[static_cast<size_t>(k)] = static_cast<char>('A' + (i + k) % 26);
  return v;
}

ds::DsResult CreateMemoTable(const std::string& path) {
  platform::Env::Default()->DeleteFile(path);
  const std::string mb = path.substr(0, path.size() - 3) + ".mb";
  platform::Env::Default()->DeleteFile(mb);
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 4096;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  auto h = ds::TPdxHandle::CreateNew(path, &params);
  h->AddField("Id", platform::ftInteger, 0, false);
  h->AddField("Notes", platform::ftMemo, kInline + 10, false);
  return h->CreateTable();
}

ds::DsResult LoadMemoTable(const std::string& path, int count) {
  ds::DsResult res = CreateMemoTable(path);
  if (res != ds::RES_OK) return res;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  std::unique_ptr<ds::TPdxHandle> h;
  res = ds::PdxOpenTable(path, false, true, &params, h);
  if (res != ds::RES_OK) return res;
  std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  ds::PdxBeginUpdate(h.get());
  for (int i = 0; i < count && res == ds::RES_OK; ++i) {
    const std::string v = MemoValue(i);
    const int32_t id = i + 1;
    ds::PdxInitRecord(h.get(), rec.data());
    ds::PdxPutField(h.get(), 1, rec.data(), &id);
    res = ds::PdxPutBlob(h.get(), rec.data(), 2, 0, kValueSize, v.data());
    if (res == ds::RES_OK) res = ds::PdxAppendRecord(h.get(), rec.data());
  }
  const ds::DsResult end = ds::PdxEndUpdate(h.get());
  return res != ds::RES_OK ? res : end;
}

const std::string& MemoTablePath() {
  static const std::string path = [] {
    const std::string p = BenchFolder() + "/memo-walk.db";
    return LoadMemoTable(p, MemoCount()) == ds::RES_OK ? p : std::string();
  }();
  return path;
}

void BM_MemoWriteEngine(benchmark::State& state) {
  const int count = MemoCount();
  const std::string path = BenchFolder() + "/memo-write.db";
  for (auto _ : state) {
    if (LoadMemoTable(path, count) != ds::RES_OK) return state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(count) * kValueSize * state.iterations());
}
BENCHMARK(BM_MemoWriteEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same bytes written plainly: each value with one write to one file,
// each record (8 bytes here: the id and a 4-byte stand-in for the leader's
// address) with one write to another, both synced at the end.
void BM_MemoWritePlain(benchmark::State& state) {
  const int count = MemoCount();
  platform::Env* env = platform::Env::Default();
  const std::string values = BenchFolder() + "/memo-plain.mb";
  const std::string records = BenchFolder() + "/memo-plain.db";
  for (auto _ : state) {
    auto v = env->CreateFile(values);
    auto r = env->CreateFile(records);
    if (!v || !r) return state.SkipWithError("cannot create the files");
    for (int i = 0; i < count; ++i) {
      const std::string value = MemoValue(i);
      const int32_t rec[2] = {i + 1, i};
      if (v->Write(value.data(), kValueSize) != kValueSize ||
          r->Write(rec, sizeof rec) != static_cast<int32_t>(sizeof rec))
        return state.SkipWithError("write failed");
    }
    v->Sync();
    r->Sync();
  }
  state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(count) * kValueSize * state.iterations());
  env->DeleteFile(values);
  env->DeleteFile(records);
}
BENCHMARK(BM_MemoWritePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// First / Next over the table, each value read whole with AsString.
void BM_MemoWalkDataset(benchmark::State& state) {
  const std::string& path = MemoTablePath();
  if (path.empty()) return state.SkipWithError("the memo table could not be made");
  int64_t total = 0;
  for (auto _ : state) {
    platform::TComponent owner{nullptr};
    auto* db = new ds::TDsDatabase(&owner);
    auto* table = new ds::TDsPdxTable(&owner);
    db->SetDatabaseName(path.substr(0, path.find_last_of('/')));
    table->SetDatabase(db);
    table->SetTableName(path.substr(path.find_last_of('/') + 1));
    table->SetCodePage(ds::Pdox_ANSI_Cyrillic);
    table->Open();
    platform::TField* notes = table->FieldByName("Notes");
    int64_t n = 0;
    for (table->First(); !table->Eof(); table->Next()) n += static_cast<int64_t>(notes->AsString().size());
    table->Close();
    if (n != static_cast<int64_t>(MemoCount()) * kValueSize) return state.SkipWithError("short read");
    total += n;
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(MemoCount()) * state.iterations());
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_MemoWalkDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The memo file's bytes read plainly, 1 KiB a read.
void BM_MemoReadPlain(benchmark::State& state) {
  const std::string& path = MemoTablePath();
  if (path.empty()) return state.SkipWithError("the memo table could not be made");
  const std::string mb = path.substr(0, path.size() - 3) + ".mb";
  platform::Env* env = platform::Env::Default();
  std::vector<char> buf(kValueSize);
  int64_t total = 0;
  for (auto _ : state) {
    auto f = env->OpenFile(mb, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    if (!f) return state.SkipWithError("cannot open the memo file");
    for (int i = 0; i < MemoCount(); ++i) {
      const int32_t got = f->Read(buf.data(), kValueSize);
      if (got <= 0) break;
      total += got;
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(MemoCount()) * state.iterations());
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_MemoReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace dsbench
