// The dataset layer on the module registry: a First/Next walk reading every
// field through the field components beside the handle-level scan with
// every field decoded; and Append / field assignments / Post between
// BeginDataUpdate and EndDataUpdate beside the handle-level append that
// pdxtool load uses (PdxInitRecord, PdxPutField, PdxAppendRecord under one
// update lock). The walk also counts its heap allocations per record (this
// program has its own operator new for that).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/allocation_count.h"
#include "bench/registry_table.h"
#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "platform/env.h"

namespace dsbench {
namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A connection and a table as the installer sets them up.
struct Registry {
  platform::TComponent owner{nullptr};
  ds::TDsDatabase* db = new ds::TDsDatabase(&owner);
  ds::TDsPdxTable* table = new ds::TDsPdxTable(&owner);
  explicit Registry(const std::string& path) {
    db->SetDatabaseName(FolderOf(path));
    table->SetDatabase(db);
    table->SetTableName(NameOf(path));
    table->SetCodePage(ds::Pdox_ANSI_Cyrillic);
    table->SetExclusive(true);
  }
};

// First / Next over the whole registry with its five field components at
// hand; read(fields) reads the fields of each record and gives a number
// made from their values. Counts the walk's allocations.
template <class Read>
void WalkRegistry(benchmark::State& state, Read read) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  int64_t total = 0, walk_allocations = 0;
  for (auto _ : state) {
    Registry r(path);
    r.table->Open();
    platform::TField* fields[5];
    for (int i = 0; i < 5; ++i) fields[i] = r.table->Fields()[i];
    int64_t n = 0, check = 0;
    const int64_t before = Allocations();
    for (r.table->First(); !r.table->Eof(); r.table->Next()) {
      check += read(fields);
      ++n;
    }
    walk_allocations += Allocations() - before;
    benchmark::DoNotOptimize(check);
    r.table->Close();
    if (n != RecordCount()) return state.SkipWithError("the walk missed records");
    total += n;
  }
  state.SetItemsProcessed(total);
  state.counters["allocs/record"] = static_cast<double>(walk_allocations) / static_cast<double>(total);
  state.counters["allocs/walk"] = static_cast<double>(walk_allocations) / static_cast<double>(state.iterations());
}

// Each of the five fields read through its field component: the texts as
// UTF-8 into strings kept from record to record (TField::GetText), the
// logical as a Boolean. The strings grow to their longest text in the first
// records: a few allocations in all, none per record.
void BM_WalkDataset(benchmark::State& state) {
  std::string text[4];
  WalkRegistry(state, [&text](platform::TField* const* fields) {
    fields[0]->GetText(text[0]);
    fields[1]->GetText(text[1]);
    fields[2]->GetText(text[2]);
    const int64_t active = fields[3]->AsBoolean();
    fields[4]->GetText(text[3]);
    return active + static_cast<int64_t>(text[0].size() + text[1].size() + text[2].size() + text[3].size());
  });
}
BENCHMARK(BM_WalkDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same walk reading each field's value form (GetData: the ANSI text,
// the logical as int16), the work the handle-level scan does, without the
// conversion to UTF-8.
void BM_WalkDatasetValueForms(benchmark::State& state) {
  uint8_t value[256];
  WalkRegistry(state, [&value](platform::TField* const* fields) {
    int64_t check = 0;
    for (int i = 0; i < 5; ++i) check += fields[i]->GetData(value) + value[0];
    return check;
  });
}
BENCHMARK(BM_WalkDatasetValueForms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same walk with AsString, which returns a new string per read.
void BM_WalkDatasetAsString(benchmark::State& state) {
  WalkRegistry(state, [](platform::TField* const* fields) {
    int64_t check = 0;
    for (int i = 0; i < 5; ++i) check += static_cast<int64_t>(fields[i]->AsString().size());
    return check;
  });
}
BENCHMARK(BM_WalkDatasetAsString)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The handle-level scan: PdxGetNextRecord and the five fields decoded with
// PdxGetField (text in the program's ANSI code page).
void BM_ScanHandle(benchmark::State& state) {
  const std::string& path = RegistryTablePath();
  if (path.empty()) return state.SkipWithError("the registry table could not be made");
  int64_t total = 0;
  for (auto _ : state) {
    const int64_t n = ScanDecodingEveryField(path, true);
    if (n < 0) return state.SkipWithError("open failed");
    if (n != RecordCount()) return state.SkipWithError("the scan missed records");
    total += n;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_ScanHandle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

const std::vector<RegistryRecord>& Records() {
  static const std::vector<RegistryRecord> records = [] {
    std::vector<RegistryRecord> v;
    v.reserve(static_cast<size_t>(RecordCount()));
    for (int32_t i = 0; i < RecordCount(); ++i) v.push_back(MakeRegistryRecord(i));
    return v;
  }();
  return records;
}

// A new registry at path filled through the dataset: Append, assign(fields,
// record), Post for each record, all between BeginDataUpdate and
// EndDataUpdate.
template <class Record, class Assign>
void AppendThroughDataset(benchmark::State& state, const std::vector<Record>& records,
                          const std::string& path, Assign assign) {
  for (auto _ : state) {
    if (CreateRegistryTable(path) != ds::RES_OK) return state.SkipWithError("cannot create the table");
    Registry r(path);
    r.table->Open();
    platform::TField* fields[5];
    for (int i = 0; i < 5; ++i) fields[i] = r.table->Fields()[i];
    r.table->BeginDataUpdate();
    for (const Record& rec : records) {
      r.table->Append();
      assign(fields, rec);
      r.table->Post();
    }
    r.table->EndDataUpdate();
    if (r.table->RecordCount() != RecordCount()) return state.SkipWithError("records missing");
    r.table->Close();
  }
  state.SetItemsProcessed(static_cast<int64_t>(records.size()) * state.iterations());
  state.SetBytesProcessed(FileSize(path) * state.iterations());
  platform::Env::Default()->DeleteFile(path);
}

// Five field assignments of UTF-8 text, converted at the field.
void BM_AppendDataset(benchmark::State& state) {
  AppendThroughDataset(state, Records(), BenchFolder() + "/append-dataset.db",
                       [](platform::TField* const* fields, const RegistryRecord& rec) {
                         fields[0]->SetAsString(rec.name);
                         fields[1]->SetAsString(rec.path);
                         fields[2]->SetAsString(rec.type);
                         fields[3]->SetAsBoolean(rec.active);
                         fields[4]->SetAsString(rec.description);
                       });
}
BENCHMARK(BM_AppendDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same append storing the value forms (the ANSI texts the handle-level
// append stores, through TField::SetData): the dataset's own cost without
// the UTF-8 conversion.
void BM_AppendDatasetValueForms(benchmark::State& state) {
  AppendThroughDataset(state, EncodedRegistryRecords(), BenchFolder() + "/append-dataset-forms.db",
                       [](platform::TField* const* fields, const EncodedRecord& e) {
                         fields[0]->SetData(e.name.c_str());
                         fields[1]->SetData(e.path.c_str());
                         fields[2]->SetData(e.type.c_str());
                         fields[3]->SetData(&e.active);
                         fields[4]->SetData(e.description.c_str());
                       });
}
BENCHMARK(BM_AppendDatasetValueForms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The handle-level append of the same records (already in ANSI text), as
// pdxtool load does it.
void BM_AppendHandle(benchmark::State& state) {
  const auto& records = EncodedRegistryRecords();
  const std::string path = BenchFolder() + "/append-handle.db";
  for (auto _ : state) {
    if (LoadRegistryTable(path, records) != ds::RES_OK) return state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(records.size()) * state.iterations());
  state.SetBytesProcessed(FileSize(path) * state.iterations());
  platform::Env::Default()->DeleteFile(path);
}
BENCHMARK(BM_AppendHandle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace dsbench
