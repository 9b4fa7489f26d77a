// Fuzzes reading an arbitrary table: open, a full forward scan with every
// field decoded and every memo value read, then a full backward scan.
//
// Input: the bytes of the data file, optionally followed by the separator
// "@@PDXMB@@" and the bytes of its memo file. The last byte also picks the
// code page the table is opened in. Files live in memory (MemEnv).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/DsCP.h"
#include "engine/paradox/DsPdxApi.h"
#include "fuzz/mem_env.h"

namespace {

constexpr std::string_view kMemoSeparator = "@@PDXMB@@";
// A memo value's length word is arbitrary; reads stop after this much.
constexpr int32_t kMaxBlobRead = 1 << 20;
// Records visited per direction; a damaged header may claim two billion.
constexpr int kMaxRecords = 100000;

void ReadAllFields(ds::TPdxHandle* h, const ds::PdxTableInfo& info, const uint8_t* record,
                   std::vector<uint8_t>* scratch) {
  for (size_t i = 0; i < info.Fields.size(); ++i) {
    int field_no = static_cast<int>(i) + 1;
    const ds::PdxFieldInfo& f = info.Fields[i];
    bool blank = false;
    ds::PdxGetField(h, field_no, record, scratch->data(), blank);
    if (!ds::PdxIsBlobType(f.Type) || blank) continue;
    int32_t size = 0;
    if (ds::PdxGetBlobSize(h, record, field_no, size) != ds::RES_OK || size <= 0) continue;
    int32_t want = std::min(size, kMaxBlobRead);
    std::vector<uint8_t> value(static_cast<size_t>(want));
    int32_t got = 0;
    ds::PdxGetBlob(h, record, field_no, 0, want, value.data(), got);
    // A piece from the middle, as a stream reading in parts would ask.
    if (size > 2)
      ds::PdxGetBlob(h, record, field_no, size / 2, std::min(want, size - size / 2), value.data(),
                     got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dsfuzz::MemEnv env;
  env.Clear();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t sep = input.find(kMemoSeparator);
  env.PutFile("/t/T.db", std::string(input.substr(0, sep)));
  if (sep != std::string_view::npos)
    env.PutFile("/t/T.mb", std::string(input.substr(sep + kMemoSeparator.size())));

  ds::IOpenParams params;
  params.Env = &env;
  params.CodePage = static_cast<ds::CP_TYPE>(size == 0 ? 0 : data[size - 1] % ds::kCpTypeCount);
  std::unique_ptr<ds::TPdxHandle> h;
  if (ds::PdxOpenTable("/t/T.db", /*ReadOnly=*/true, /*OpenExcl=*/false, &params, h) != ds::RES_OK)
    return 0;
  ds::PdxTableInfo info;
  if (ds::PdxGetTableInfo(h.get(), info) == ds::RES_OK) {
    // The record buffer is exactly one record image: the engine must keep
    // every field inside it.
    std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
    size_t scratch = sizeof(platform::TBcd);
    for (const ds::PdxFieldInfo& f : info.Fields)
      scratch = std::max(scratch, static_cast<size_t>(f.Size) + 1);
    std::vector<uint8_t> value(scratch);
    int32_t count = 0;
    ds::PdxGetRecordCount(h.get(), count);

    ds::PdxSetToBegin(h.get());
    for (int n = 0;
         n < kMaxRecords && ds::PdxGetNextRecord(h.get(), record.data(), nullptr) == ds::RES_OK;
         ++n)
      ReadAllFields(h.get(), info, record.data(), &value);
    ds::PdxSetToEnd(h.get());
    for (int n = 0;
         n < kMaxRecords && ds::PdxGetPriorRecord(h.get(), record.data(), nullptr) == ds::RES_OK;
         ++n)
      ReadAllFields(h.get(), info, record.data(), &value);
  }
  ds::PdxCloseTable(h);
  return 0;
}
