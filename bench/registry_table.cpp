/*
 * Builds the module registry tables that the benchmarks load and scan. A record depends on nothing
 * but its index, so two runs of the same indices give the same data. Records are made as UTF-8
 * text, converted to ANSI, then appended under one update to a table created with the same five
 * fields. The shared table, its folder and the encoded records are function statics, made on first
 * use and kept until the program ends. The scans return a record count, or -1 when the table or
 * its filter cannot be used.
 */
#include "bench/registry_table.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/ansi.h"
#include "platform/exceptions.h"
#include "platform/env.h"

namespace dsbench {
namespace {

// Removes the benchmark folder when the program ends.
struct FolderOwner {
  std::string path;
  ~FolderOwner() {
    // The error_code overload reports a failed removal through ec instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const char* const kWords[] = {"Склад", "Касса",    "Отчёты",   "Зарплата",   "Обмен",
                              "Банк",  "Персонал", "Закупки",  "Продажи",    "Доставка",
                              "Аудит", "Бюджет",   "Договоры", "Справочники"};

}  // namespace

// The variable is read again on each call. Unset, zero, negative or non-numeric text gives
// 1,000,000.
int32_t RecordCount() {
  const char* env = std::getenv("DS_BENCH_RECORDS");
  if (env != nullptr && std::atoi(env) > 0) return std::atoi(env);
  return 1000000;
}

const std::string& BenchFolder() {
  // The returned object is built directly in owner. A temporary copy would remove the new folder
  // in its own destructor.
  static FolderOwner owner = [] {
    std::random_device rd;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ds-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return FolderOwner{dir.string()};
  }();
  return owner.path;
}

// For i = 15 the word is kWords[15 % 14 = 1], the name "Касса 15", the folder Core (15 % 3 is 0),
// the type S (15 % 5 is 0), active is true (15 % 4 is 3) and the version 7.15 (1 + 15 % 9, then 15
// % 100).
RegistryRecord MakeRegistryRecord(int32_t i) {
  RegistryRecord r;
  const char* word = kWords[i % (sizeof kWords / sizeof kWords[0])];
  r.name = std::string(word) + " " + std::to_string(i);
  r.path = "C:\\Program Files (x86)\\Marvenda\\Modules\\" +
           std::string(i % 3 == 0 ? "Core" : "Ext") + "\\Module" + std::to_string(i) + ".dll";
  r.type = i % 5 == 0 ? "S" : "M";
  r.active = i % 4 != 0;
  r.description = "Модуль «" + std::string(word) + "»: учёт, отчёты и обмен данными; версия " +
                  std::to_string(1 + i % 9) + "." + std::to_string(i % 100);
  return r;
}

// Converting here, ahead of the append, keeps this cost out of a timing taken around
// AppendRegistryRecords alone.
EncodedRecord EncodeRegistryRecord(int32_t i) {
  RegistryRecord r = MakeRegistryRecord(i);
  EncodedRecord e;
  e.name = platform::Utf8ToAnsi(r.name);
  e.path = platform::Utf8ToAnsi(r.path);
  e.type = platform::Utf8ToAnsi(r.type);
  e.description = platform::Utf8ToAnsi(r.description);
  e.active = r.active ? 1 : 0;
  return e;
}

ds::DsResult CreateRegistryTable(const std::string& path) {
  ds::IOpenParams params;
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = kBlockSize;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  std::unique_ptr<ds::TPdxHandle> h = ds::TPdxHandle::CreateNew(path, &params);
  if (h->Error() != ds::RES_OK) return h->Error();
  // The order of these calls sets the field numbers 1 to 5 that the append and the decoding scan
  // use.
  h->AddField("Name", platform::ftString, 40, false);
  h->AddField("Path", platform::ftString, 127, false);
  h->AddField("Type", platform::ftString, 1, false);
  h->AddField("Active", platform::ftBoolean, 0, false);
  h->AddField("Description", platform::ftString, 255, false);
  return h->CreateTable();
}

// One buffer serves all the records, so each starts with PdxInitRecord. The first failure stops
// the loop, but PdxEndUpdate still runs; its result is returned only when nothing failed before
// it.
ds::DsResult AppendRegistryRecords(ds::TPdxHandle* h, const std::vector<EncodedRecord>& records) {
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h)));
  ds::DsResult res = ds::PdxBeginUpdate(h);
  for (size_t i = 0; i < records.size() && res == ds::RES_OK; ++i) {
    const EncodedRecord& e = records[i];
    res = ds::PdxInitRecord(h, record.data());
    if (res == ds::RES_OK) res = ds::PdxPutField(h, 1, record.data(), e.name.c_str());
    if (res == ds::RES_OK) res = ds::PdxPutField(h, 2, record.data(), e.path.c_str());
    if (res == ds::RES_OK) res = ds::PdxPutField(h, 3, record.data(), e.type.c_str());
    if (res == ds::RES_OK) res = ds::PdxPutField(h, 4, record.data(), &e.active);
    if (res == ds::RES_OK) res = ds::PdxPutField(h, 5, record.data(), e.description.c_str());
    if (res == ds::RES_OK) res = ds::PdxAppendRecord(h, record.data());
  }
  ds::DsResult end = ds::PdxEndUpdate(h);
  return res != ds::RES_OK ? res : end;
}

std::vector<EncodedRecord> EncodeRegistryRecords() {
  std::vector<EncodedRecord> v;
  v.reserve(static_cast<size_t>(RecordCount()));
  for (int32_t i = 0; i < RecordCount(); ++i) v.push_back(EncodeRegistryRecord(i));
  return v;
}

const std::vector<EncodedRecord>& EncodedRegistryRecords() {
  static const std::vector<EncodedRecord> records = EncodeRegistryRecords();
  return records;
}

ds::DsResult LoadRegistryTable(const std::string& path, const std::vector<EncodedRecord>& records) {
  ds::DsResult res = CreateRegistryTable(path);
  if (res != ds::RES_OK) return res;
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  res = ds::PdxOpenTable(path, false, true, &params, h);
  if (res == ds::RES_OK) res = AppendRegistryRecords(h.get(), records);
  // An error on closing counts as a failed load, unless an earlier one is already being returned.
  const ds::DsResult closed = h ? ds::PdxCloseTable(h) : ds::RES_OK;
  return res != ds::RES_OK ? res : closed;
}

// Gives 0 for a file that does not open as well as for an empty one.
int64_t FileSize(const std::string& path) {
  auto f = platform::Env::Default()->OpenFile(path, platform::FileAccess::ReadOnly,
                                              platform::FileShare::Shared);
  return f ? f->Seek(0, platform::SeekOrigin::End) : 0;
}

const std::string& RegistryTablePath() {
  static const std::string path = [] {
    std::string p = BenchFolder() + "/Modules.DB";
    // The encoded records are a temporary here, freed once the table is loaded. A failure is kept
    // as an empty path, which callers test for, and is not retried.
    return LoadRegistryTable(p, EncodeRegistryRecords()) == ds::RES_OK ? p : std::string();
  }();
  return path;
}

int64_t ScanFiltered(const std::string& path, const std::string& filter,
                     platform::TFilterOptions options) {
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  if (ds::PdxOpenTable(path, true, false, &params, h) != ds::RES_OK) return -1;
  if (!filter.empty()) {
    // A filter can be refused by a result code or by an exception; both become -1. An empty filter
    // counts the whole table.
    try {
      if (ds::PdxSetFilter(h.get(), filter, options) != ds::RES_OK) return -1;
    } catch (const platform::Exception&) {
      return -1;
    }
  }
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  int64_t n = 0;
  while (ds::PdxGetNextRecord(h.get(), record.data(), nullptr) == ds::RES_OK) ++n;
  volatile uint8_t last = record[0];  // the records' bytes are read
  (void)last;
  ds::PdxCloseTable(h);
  return n;
}

int64_t ScanDecodingEveryField(const std::string& path, bool exclusive) {
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  // Exclusive opens with the flags the load uses (false, true), otherwise with those of
  // ScanFiltered (true, false).
  if (ds::PdxOpenTable(path, !exclusive, exclusive, &params, h) != ds::RES_OK) return -1;
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  // Holds the widest field, the 255 of Description, with one byte to spare.
  uint8_t value[256];
  bool blank = false;
  int64_t n = 0, check = 0;
  while (ds::PdxGetNextRecord(h.get(), record.data(), nullptr) == ds::RES_OK) {
    for (int field = 1; field <= 5; ++field) {
      ds::PdxGetField(h.get(), field, record.data(), value, blank);
      check += value[0] + blank;
    }
    ++n;
  }
  // The values' bytes feed the result, so the decoding cannot be left out.
  volatile int64_t sink = check;
  (void)sink;
  ds::PdxCloseTable(h);
  return n;
}

}  // namespace dsbench
