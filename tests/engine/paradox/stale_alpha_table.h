// A small table whose alpha field holds, record by record, the stored forms
// a blank and a text take in files that other programs wrote: all zero, a
// zero first byte with the leftovers of an older, longer value after it,
// text with leftovers after its zero byte, text of the whole width. Made
// through the engine, then the field's bytes patched in the file. Every
// layer that reads a field (engine, dataset, pdxtool, pxlib as a peer)
// reads this one table in its tests.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxHandle.h"
#include "tests/test_util.h"

namespace staletest {

// Name is alpha of this many bytes.
constexpr int kNameSize = 8;

struct NameCase {
  const char* label;
  std::string stored;  // the kNameSize bytes of Name in the file
  bool blank;          // what every reader must call it
  std::string text;    // the text it reads as (empty when blank)
};

// Record i (from 1) holds case i - 1 and Id i.
inline const std::vector<NameCase>& NameCases() {
  static const std::vector<NameCase> cases = {
      {"text", std::string("ALPHA\0\0\0", 8), false, "ALPHA"},
      {"all zero", std::string(8, '\0'), true, ""},
      {"zero, then OLD", std::string("\0OLD\0\0\0\0", 8), true, ""},
      {"zero, then leftovers to the end", std::string("\0LDVALUE", 8), true, ""},
      {"the text OLD", std::string("OLD\0\0\0\0\0", 8), false, "OLD"},
      {"text, zero, then OLD", std::string("A\0OLD\0\0\0", 8), false, "A"},
      {"the whole width", "OLDVALUE", false, "OLDVALUE"},
  };
  return cases;
}

// The Ids of the records whose case satisfies pred.
template <typename Pred>
std::vector<int32_t> IdsWhere(Pred pred) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < NameCases().size(); ++i)
    if (pred(NameCases()[i])) ids.push_back(static_cast<int32_t>(i + 1));
  return ids;
}

// Creates the table at path: Id (long integer) and Name (alpha kNameSize),
// one record per case, unkeyed, level 7, 2048-byte blocks (every record in
// block 1). The engine writes a placeholder into Name; the file's bytes are
// then patched to the case's stored form, as another program leaves them.
inline void MakeStaleAlphaTable(const std::string& path, ds::CP_TYPE cp = ds::Pdox_ANSI_Cyrillic) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 2048;
  params.CodePage = cp;
  {
    auto c = ds::TPdxHandle::CreateNew(path, &params);
    ASSERT_EQ(c->Error(), ds::RES_OK);
    c->AddField("Id", platform::ftInteger, 0, false);
    c->AddField("Name", platform::ftString, kNameSize, false);
    ASSERT_EQ(c->CreateTable(), ds::RES_OK);
  }
  const std::string placeholder(kNameSize, '#');
  size_t name_offset = 0;
  {
    ds::IOpenParams open{};
    open.CodePage = cp;
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(path, false, true, &open, h), ds::RES_OK);
    name_offset = static_cast<size_t>(h->PdxHeader()->PdxField(1)->Offset());
    std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())), '\0');
    for (size_t i = 0; i < NameCases().size(); ++i) {
      ASSERT_EQ(ds::PdxInitRecord(h.get(), rec.data()), ds::RES_OK);
      const auto id = static_cast<int32_t>(i + 1);
      ASSERT_EQ(ds::PdxPutField(h.get(), 1, rec.data(), &id), ds::RES_OK);
      ASSERT_EQ(ds::PdxPutField(h.get(), 2, rec.data(), placeholder.c_str()), ds::RES_OK);
      ASSERT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
    }
    ASSERT_EQ(ds::PdxCloseTable(h), ds::RES_OK);
  }
  std::string bytes = dstest::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 6u);
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  const size_t record_size = u16(0), header_size = u16(2);
  for (size_t i = 0; i < NameCases().size(); ++i) {
    // Block 1 follows the header; its records follow its 6-byte head.
    const size_t at = header_size + 6 + i * record_size + name_offset;
    ASSERT_LE(at + kNameSize, bytes.size());
    ASSERT_EQ(bytes.substr(at, kNameSize), placeholder) << "record " << i + 1;
    bytes.replace(at, kNameSize, NameCases()[i].stored);
  }
  dstest::WriteFileBytes(path, bytes);
}

}  // namespace staletest
