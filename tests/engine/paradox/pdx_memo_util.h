// Helpers of the memo tests: tables with memo and BLOB fields made through
// the engine, values put into records and read back, and the memo file's
// blocks as the writer laid them out.

#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_test_util.h"

namespace pdxtest {

struct MemoField {
  std::string name;
  platform::TFieldType type;
  uint16_t size;  // record bytes: the inline part and 10
};

// Id (number), then the memo fields: M inline 20, F no inline part,
// B inline 15, O no inline part, G inline 240.
inline const std::vector<MemoField>& MemoFields() {
  static const std::vector<MemoField> fields = {
      {"Memo", platform::ftMemo, 30},         {"Fmt", platform::ftFmtMemo, 10},
      {"Bin", platform::ftBlob, 25},          {"Ole", platform::ftParadoxOle, 10},
      {"Pic", platform::ftGraphic, 250},
  };
  return fields;
}

inline ds::DsResult CreateMemoTable(const std::string& path, uint16_t level, uint16_t block_size,
                                    const std::vector<MemoField>& fields = MemoFields(),
                                    platform::Env* env = nullptr) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = level;
  params.BlockSize = block_size;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  params.Env = env;
  auto h = ds::TPdxHandle::CreateNew(path, &params);
  h->AddField("Id", platform::ftFloat, 0, false);
  for (const MemoField& f : fields) h->AddField(f.name, f.type, f.size, false);
  return h->CreateTable();
}

// n bytes drawn from seed; a graphic value of 8 bytes or more starts with
// its prefix (01 00 00 01 and the image's length).
inline std::string MemoBytes(size_t n, uint32_t seed, bool graphic = false) {
  std::mt19937 rng(seed);
  std::string v(n, '\0');
  for (char& c : v) c = static_cast<char>(rng() & 0xFF);
  if (graphic && n >= 8) {
    v[0] = 1;
    v[1] = 0;
    v[2] = 0;
    v[3] = 1;
    Put32(&v, 4, static_cast<uint32_t>(n - 8));
  }
  return v;
}

// A record image with Id and the values given for fields 2, 3, ... (empty:
// blank), put through PdxPutBlob.
inline std::string MemoRecord(ds::TPdxHandle* h, double id, const std::vector<std::string>& values) {
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  EXPECT_EQ(ds::PdxInitRecord(h, rec.data()), ds::RES_OK);
  ds::PdxPutField(h, 1, rec.data(), &id);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    EXPECT_EQ(ds::PdxPutBlob(h, rec.data(), static_cast<int>(i) + 2, 0,
                             static_cast<int32_t>(values[i].size()), values[i].data()),
              ds::RES_OK);
  }
  return rec;
}

// The value of field no of a record image, read whole through the access
// functions ("" for blank).
inline std::string ReadBlob(ds::TPdxHandle* h, int no, const std::string& rec) {
  int32_t size = -1;
  EXPECT_EQ(ds::PdxGetBlobSize(h, rec.data(), no, size), ds::RES_OK);
  std::string v(static_cast<size_t>(std::max(size, 0)), '\0');
  int32_t read = -1;
  if (size > 0) {
    EXPECT_EQ(ds::PdxGetBlob(h, rec.data(), no, 0, size, v.data(), read), ds::RES_OK);
    EXPECT_EQ(read, size);
  }
  return v;
}

// The memo file's blocks: type and length in blocks at each 4 KiB boundary
// a walk from block 1 reaches.
struct MemoBlock {
  int number = 0;
  int type = 0;
  int length = 0;
};

inline std::vector<MemoBlock> MemoBlocks(const std::string& mb) {
  std::vector<MemoBlock> blocks;
  const size_t count = mb.size() / 4096;
  for (size_t b = 1; b < count;) {
    MemoBlock k;
    k.number = static_cast<int>(b);
    k.type = static_cast<uint8_t>(mb[b * 4096]);
    k.length = Get16(mb, b * 4096 + 1);
    blocks.push_back(k);
    b += (k.type == 2 || k.type == 4) && k.length > 0 ? static_cast<size_t>(k.length) : 1;
  }
  return blocks;
}

}  // namespace pdxtest
