// Tables written by pxlib, read by the engine's table access functions and
// by pdxtool dump: both give the values pxlib itself reads back.

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include "engine/paradox/DsPdxApi.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using interop::DumpText;
using interop::ExpectSameValue;
using interop::kAllTypes;
using interop::MakeRecord;
using interop::ReadWithEngine;
using pxpeer::Field;
using pxpeer::Record;
using pxpeer::Value;

// The tables hold Windows-1251 text, whatever code page pxlib's header names.
std::string Dump(const std::string& path) {
  std::string out, err;
  EXPECT_EQ(interop::Tool({"dump", path, "--codepage", "1251"}, "", &out, &err), 0) << err;
  return out;
}

class PxlibReadTest : public dstest::TempDirTest {
 protected:
  // Compares the engine and pdxtool with pxlib on a table pxlib wrote,
  // given which fields the test wrote blank in each record.
  void ExpectSameRecords(const std::string& path, const std::vector<std::vector<bool>>& blanks) {
    std::vector<Field> fields;
    std::vector<Record> px;
    std::string error;
    ASSERT_TRUE(pxpeer::ReadTable(path, &fields, &px, &error)) << error;
    ASSERT_EQ(px.size(), blanks.size());
    auto ours = ReadWithEngine(path);
    ASSERT_EQ(ours.size(), px.size());
    std::string expected;
    for (size_t i = 0; i < fields.size(); ++i) expected += (i ? "\t" : "") + fields[i].name;
    expected += "\n";
    for (size_t r = 0; r < px.size(); ++r) {
      for (size_t i = 0; i < fields.size(); ++i) {
        ExpectSameValue(fields[i], px[r][i], ours[r][i], blanks[r][i],
                        "record " + std::to_string(r + 1));
        expected += (i ? "\t" : "") + DumpText(fields[i], px[r][i], blanks[r][i]);
      }
      expected += "\n";
    }
    EXPECT_EQ(Dump(path), expected);
  }

  static std::vector<bool> BlanksOf(const Record& r) {
    std::vector<bool> b;
    for (const Value& v : r) b.push_back(v.null);
    b[9] = false;  // auto-increment values are filled in
    return b;
  }
};

TEST_F(PxlibReadTest, EveryTypeOverManyBlocks) {
  std::vector<Record> records;
  std::vector<std::vector<bool>> blanks;
  for (int i = 0; i < 700; ++i) {
    records.push_back(MakeRecord(i));
    blanks.push_back(BlanksOf(records.back()));
  }
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(Path("all.db"), kAllTypes, records, &error)) << error;
  ExpectSameRecords(Path("all.db"), blanks);

  std::unique_ptr<ds::TPdxHandle> h;
  ASSERT_EQ(ds::PdxOpenTable(Path("all.db"), true, false, nullptr, h), ds::RES_OK);
  ds::PdxTableInfo info;
  ASSERT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  EXPECT_EQ(info.FileVersionID, 12);
  EXPECT_EQ(info.RecordCount, 700);
  EXPECT_EQ(info.RecordSize, 20 + 4 + 2 + 4 + 8 + 8 + 1 + 4 + 8 + 4 + 17 + 6);
  EXPECT_GT(info.NumBlocksUsed, 10);
  EXPECT_EQ(info.AutoInc, 700);
  ASSERT_EQ(info.Fields.size(), kAllTypes.size());
  EXPECT_EQ(info.Fields[10].Type, platform::ftBCD);
  EXPECT_EQ(info.Fields[10].Decimals, 17);
}

TEST_F(PxlibReadTest, AfterPxlibRewritesAndDeletes) {
  std::vector<Record> records;
  for (int i = 0; i < 300; ++i) records.push_back(MakeRecord(i));
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(Path("t.db"), kAllTypes, records, &error)) << error;
  // Rewrite a record, delete one record in each of several blocks, then add
  // some: pxlib puts them into the first block with room. (pxlib cannot go
  // on deleting once it has emptied a block: it rejects its own empty
  // block, so no block is emptied here.)
  Record changed = MakeRecord(1000);
  changed[9].null = false;
  changed[9].lval = 5000;
  ASSERT_TRUE(pxpeer::UpdateRecord(Path("t.db"), 10, changed, &error)) << error;
  for (int recno : {290, 250, 200, 150, 100, 51, 50, 0})
    ASSERT_TRUE(pxpeer::DeleteRecord(Path("t.db"), recno, &error)) << error;
  std::vector<Record> more = {MakeRecord(2001), MakeRecord(2002), MakeRecord(2003)};
  ASSERT_TRUE(pxpeer::AppendRecords(Path("t.db"), more, &error)) << error;

  // What the test wrote is known only up to pxlib's placement, so the
  // blank state comes from pxlib's own values for the types it reports
  // faithfully, and from the written records otherwise: every seventh
  // source record is blank throughout, recognisable by its empty name.
  std::vector<Field> fields;
  std::vector<Record> px;
  ASSERT_TRUE(pxpeer::ReadTable(Path("t.db"), &fields, &px, &error)) << error;
  std::vector<std::vector<bool>> blanks;
  for (const Record& r : px) {
    bool all_blank = r[0].null && r[2].null && r[6].null;
    std::vector<bool> b(fields.size(), all_blank);
    b[9] = false;
    blanks.push_back(b);
  }
  EXPECT_EQ(px.size(), 300u - 8u + 3u);
  ExpectSameRecords(Path("t.db"), blanks);
}

}  // namespace
