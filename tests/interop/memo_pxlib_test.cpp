// Memo and BLOB values exchanged with pxlib: values of every size that
// changes where they are stored (blank, inline, a shared block, blocks of
// their own) in every memo and BLOB type, written by the engine at levels
// 4, 5 and 7 with several block sizes and read by pxlib, and written by
// pxlib and read by the engine; corpus tables with memo fields edited and
// read by both.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_memo_util.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

extern "C" {
#include <paradox.h>
}

namespace {

using namespace ds;
using pdxtest::MemoBytes;
using pdxtest::MemoFields;
using pdxtest::MemoRecord;
using pdxtest::ReadBlob;

// The value sizes each field gets, one record per entry: 0 and 1, the
// field's inline part and one more, around the 2048 bytes that divide
// shared blocks from blocks of their own, 100 KiB.
std::vector<size_t> SizesFor(uint16_t record_bytes) {
  const size_t inline_part = record_bytes - 10u;
  return {0, 1, inline_part, inline_part + 1, 2047, 2048, 2049, 100 * 1024};
}

// The value record r holds in field k (0 for the first memo field).
std::string ValueOf(size_t r, size_t k, size_t size) {
  const bool graphic = MemoFields()[k].type == platform::ftGraphic;
  return MemoBytes(size, static_cast<uint32_t>(r * 31 + k), graphic);
}

// What pxlib delivers for a value: a graphic value without its prefix.
std::string AsPxlibReads(size_t k, const std::string& v) {
  if (MemoFields()[k].type == platform::ftGraphic && v.size() >= 8) return v.substr(8);
  return v;
}

class MemoPxlibWrite : public dstest::TempDirTest,
                       public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(MemoPxlibWrite, PxlibReadsEveryValueTheEngineWrote) {
  const auto [level, block_size] = GetParam();
  const std::string db = Path("m.db");
  ASSERT_EQ(pdxtest::CreateMemoTable(db, static_cast<uint16_t>(level),
                                     static_cast<uint16_t>(block_size)),
            RES_OK);
  const size_t nf = MemoFields().size();
  std::vector<std::vector<std::string>> want;
  for (size_t r = 0; r < 8; ++r) {
    std::vector<std::string> row;
    for (size_t k = 0; k < nf; ++k) row.push_back(ValueOf(r, k, SizesFor(MemoFields()[k].size)[r]));
    want.push_back(row);
  }
  // 10 MiB in every field, once at each level.
  if (block_size == (level == 4 ? 1024 : 2048)) {
    std::vector<std::string> row;
    for (size_t k = 0; k < nf; ++k) row.push_back(ValueOf(99, k, 10u << 20));
    want.push_back(row);
  }
  {
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    for (size_t r = 0; r < want.size(); ++r) {
      std::string rec = MemoRecord(h.get(), static_cast<double>(r + 1), want[r]);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << r;
      // The buffer took the leaders of the values stored.
      for (size_t k = 0; k < nf; ++k)
        ASSERT_EQ(ReadBlob(h.get(), static_cast<int>(k) + 2, rec), want[r][k]) << r << "," << k;
    }
  }
  const std::string mb = dstest::ReadFileBytes(Path("m.mb"));
  EXPECT_EQ(mb.size() % 4096, 0u);
  // The engine reads them back after reopening.
  auto h = pdxtest::OpenTable(db);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> recs = pdxtest::ReadAll(h.get());
  ASSERT_EQ(recs.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r)
    for (size_t k = 0; k < nf; ++k)
      EXPECT_EQ(ReadBlob(h.get(), static_cast<int>(k) + 2, recs[r]), want[r][k]) << r << "," << k;
  h.reset();
  // And pxlib reads exactly the same.
  std::vector<std::vector<pxpeer::BlobRead>> rows;
  std::string error;
  ASSERT_TRUE(pxpeer::ReadBlobs(db, Path("m.mb"), &rows, &error)) << error;
  ASSERT_EQ(rows.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(rows[r].size(), nf);
    for (size_t k = 0; k < nf; ++k) {
      const std::string& v = want[r][k];
      if (v.empty()) {
        EXPECT_TRUE(rows[r][k].bytes.empty()) << r << "," << k;
        continue;
      }
      // pxlib reads a graphic value kept in the record as if the leader
      // held its prefix: only those in the memo file are compared.
      if (MemoFields()[k].type == platform::ftGraphic && v.size() <= MemoFields()[k].size - 10u)
        continue;
      EXPECT_TRUE(rows[r][k].ok) << r << "," << k << " size " << v.size();
      EXPECT_EQ(rows[r][k].bytes == AsPxlibReads(k, v), true)
          << r << "," << k << " size " << v.size() << " pxlib size " << rows[r][k].size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndBlocks, MemoPxlibWrite,
                         ::testing::Values(std::make_tuple(4, 1024), std::make_tuple(4, 4096),
                                           std::make_tuple(5, 2048), std::make_tuple(5, 16384),
                                           std::make_tuple(7, 2048), std::make_tuple(7, 32768)));

using MemoPxlib = dstest::TempDirTest;

TEST_F(MemoPxlib, TheEngineReadsEveryValuePxlibWrote) {
  // pxlib writes memo and formatted-memo values (its writer stores nothing
  // for the BLOB, OLE and graphic types), with inline parts of 20, 0 and
  // 240 bytes.
  const std::vector<pxpeer::Field> fields = {
      {"Id", pxfLong, 4, 0},
      {"Memo", pxfMemoBLOb, 30, 0},
      {"Fmt", pxfFmtMemoBLOb, 10, 0},
      {"Long", pxfMemoBLOb, 250, 0},
  };
  std::vector<std::vector<std::string>> want;
  std::vector<pxpeer::Record> records;
  std::vector<size_t> sizes = SizesFor(30);
  sizes.push_back(10u << 20);
  for (size_t r = 0; r < sizes.size(); ++r) {
    pxpeer::Record rec(fields.size());
    rec[0].lval = static_cast<long>(r + 1);
    std::vector<std::string> row;
    for (size_t k = 1; k < fields.size(); ++k) {
      // Each field's own inline sizes in records 2 and 3.
      size_t n = sizes[r];
      if (r == 2 || r == 3) n = static_cast<size_t>(fields[k].len - 10) + (r - 2);
      std::string v = MemoBytes(n, static_cast<uint32_t>(r * 7 + k));
      rec[k].null = v.empty();
      rec[k].str = v;
      row.push_back(v);
    }
    records.push_back(rec);
    want.push_back(row);
  }
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTableWithBlobs(Path("p.db"), Path("p.mb"), fields, records, &error))
      << error;
  auto h = pdxtest::OpenTable(Path("p.db"));
  ASSERT_NE(h, nullptr);
  std::vector<std::string> recs = pdxtest::ReadAll(h.get());
  ASSERT_EQ(recs.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r)
    for (size_t k = 0; k + 1 < fields.size(); ++k)
      EXPECT_EQ(ReadBlob(h.get(), static_cast<int>(k) + 2, recs[r]) == want[r][k], true)
          << r << "," << k << " size " << want[r][k].size();
}

// Corpus tables with a memo, formatted-memo, graphic or OLE field, edited:
// values replaced by shorter and longer ones, cleared, records deleted and
// appended. pxlib and the engine read every value as expected, and the
// memo file stays bounded while one value is replaced a thousand times.
class MemoCorpusEdit : public dstest::TempDirTest,
                       public ::testing::WithParamInterface<const char*> {
 protected:
  // Copies the table's files (data, memo, primary index) as t.*.
  void Copy(const std::string& name) {
    for (const char* ext : {".db", ".mb", ".px"}) {
      const std::string from = dstest::CorpusPath("fields/" + name + ext);
      if (dstest::FileExists(from))
        dstest::WriteFileBytes(Path(std::string("t") + ext), dstest::ReadFileBytes(from));
    }
  }
  // Replaces the value of field 2 of record recno.
  static void Replace(TPdxHandle* h, int recno, const std::string& v) {
    ASSERT_EQ(PdxSetToRecNo(h, recno), RES_OK);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
    ASSERT_EQ(PdxTruncateBlob(h, rec.data(), 2, 0), RES_OK);
    if (!v.empty()) {
      ASSERT_EQ(PdxPutBlob(h, rec.data(), 2, 0, static_cast<int32_t>(v.size()), v.data()), RES_OK);
    }
    ASSERT_EQ(PdxModifyRecord(h, rec.data()), RES_OK);
  }
  // Every record's value of field 2, read by the engine and by pxlib.
  void ExpectValues(const std::vector<std::string>& want, bool graphic) {
    auto h = pdxtest::OpenTable(Path("t.db"));
    ASSERT_NE(h, nullptr);
    std::vector<std::string> recs = pdxtest::ReadAll(h.get());
    ASSERT_EQ(recs.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r)
      EXPECT_EQ(ReadBlob(h.get(), 2, recs[r]) == want[r], true) << r;
    h.reset();
    std::vector<std::vector<pxpeer::BlobRead>> rows;
    std::string error;
    ASSERT_TRUE(pxpeer::ReadBlobs(Path("t.db"), Path("t.mb"), &rows, &error)) << error;
    ASSERT_EQ(rows.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
      const std::string& v = want[r];
      const std::string px = graphic && v.size() >= 8 ? v.substr(8) : v;
      EXPECT_EQ(rows[r][0].bytes == px, true) << r << " size " << v.size();
    }
  }
};

TEST_P(MemoCorpusEdit, EditedValuesReadByPxlibAndTheEngine) {
  const std::string name = GetParam();
  Copy(name);
  const bool graphic = name == "graphic240";
  std::vector<std::string> want;
  {
    auto h = pdxtest::OpenTable(Path("t.db"));
    ASSERT_NE(h, nullptr);
    for (const auto& rec : pdxtest::ReadAll(h.get())) want.push_back(ReadBlob(h.get(), 2, rec));
    ASSERT_FALSE(want.empty());
    const size_t original = want[0].size();
    // Shorter, then longer, than the value there.
    want[0] = MemoBytes(original / 3, 1, graphic);
    Replace(h.get(), 1, want[0]);
    want[0] = MemoBytes(original * 2 + 5000, 2, graphic);
    Replace(h.get(), 1, want[0]);
    // A record with a new value, one with a small value, one cleared.
    for (size_t n : {300u, 40000u}) {
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
      const std::string v = MemoBytes(n, static_cast<uint32_t>(n), graphic);
      ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 2, 0, static_cast<int32_t>(v.size()), v.data()),
                RES_OK);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
      want.push_back(v);
    }
    Replace(h.get(), static_cast<int>(want.size()) - 1, "");
    want[want.size() - 2].clear();
    // The first record deleted.
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
    want.erase(want.begin());
  }
  ExpectValues(want, graphic);

  // One value replaced a thousand times, short and long by turns: the memo
  // file grows by no more than the room of the values at their largest.
  const int64_t size_before =
      static_cast<int64_t>(dstest::ReadFileBytes(Path("t.mb")).size());
  {
    // Without syncs: the file's layout is what is measured.
    IOpenParams params{};
    params.CodePage = Pdox_ANSI_Cyrillic;
    params.Durability = dsOff;
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(Path("t.db"), false, true, &params, h), RES_OK);
    for (int i = 0; i < 1000; ++i) {
      const size_t n = i % 3 == 0 ? 9000 : i % 3 == 1 ? 700 : 1500;
      want[0] = MemoBytes(n, static_cast<uint32_t>(i), graphic);
      Replace(h.get(), 1, want[0]);
      if (HasFailure()) return;
    }
  }
  const int64_t size_after = static_cast<int64_t>(dstest::ReadFileBytes(Path("t.mb")).size());
  EXPECT_LE(size_after, size_before + 8 * 4096) << size_before;
  ExpectValues(want, graphic);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MemoCorpusEdit,
                         ::testing::Values("memo", "fmemo", "graphic240", "ole"));

}  // namespace
