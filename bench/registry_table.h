// The module-registry table the benchmarks work on: Name A40, Path A127,
// Type A1, Active L, Description A255 (424-byte records), level 7, code page
// Pdox_ANSI_Cyrillic, in blocks of kBlockSize bytes. Block numbers are 16-bit,
// so a table holds at most 65,535 blocks: 1,000,000 such records need blocks
// of 8 KiB or more (with 2 KiB blocks a table ends at 262,140 records).

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"

namespace dsbench {

inline constexpr int kBlockSize = 16384;

// Records per benchmark table: DS_BENCH_RECORDS from the environment, else
// 1,000,000.
int32_t RecordCount();

// A folder for the benchmark's files, removed with everything in it when
// the program ends.
const std::string& BenchFolder();

// The field values of registry record i (UTF-8 text).
struct RegistryRecord {
  std::string name, path, type, description;
  bool active = false;
};
RegistryRecord MakeRegistryRecord(int32_t i);

// The same values as the access functions take them: ANSI text with its
// terminating zero, the logical as a 16-bit value.
struct EncodedRecord {
  platform::AnsiString name, path, type, description;
  int16_t active = 0;
};
EncodedRecord EncodeRegistryRecord(int32_t i);

// Creates an empty registry table (replacing a file of that name).
ds::DsResult CreateRegistryTable(const std::string& path);

// Appends `count` registry records under one update lock to an open table.
ds::DsResult AppendRegistryRecords(ds::TPdxHandle* h, const std::vector<EncodedRecord>& records);

// The RecordCount() registry records in ANSI text; the second made once on
// first use and kept.
std::vector<EncodedRecord> EncodeRegistryRecords();
const std::vector<EncodedRecord>& EncodedRegistryRecords();

// Creates the registry table at path and appends records to it as pdxtool
// load does (exclusively open, one update lock), then closes it.
ds::DsResult LoadRegistryTable(const std::string& path, const std::vector<EncodedRecord>& records);

// The size of the file at path; 0 when it does not open.
int64_t FileSize(const std::string& path);

// Reads every record of the table at path with PdxGetNextRecord, each of
// its five fields decoded with PdxGetField (text converted from the table's
// code page); opened exclusively for writing, or shared read-only. Returns
// the number of records read, or -1 when the table does not open.
int64_t ScanDecodingEveryField(const std::string& path, bool exclusive);

// Opens the table at path shared read-only, installs filter (none when
// empty), reads every record it lets through with PdxGetNextRecord and
// closes the table. The number of records read, or -1 on a failure.
int64_t ScanFiltered(const std::string& path, const std::string& filter,
                     platform::TFilterOptions options);

// The registry table of RecordCount() records that the scan benchmarks
// read, made once by the engine on first use; empty when it could not be
// made.
const std::string& RegistryTablePath();

}  // namespace dsbench
