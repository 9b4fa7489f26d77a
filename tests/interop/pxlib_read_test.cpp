// Tables written by pxlib, read by the engine's table access functions and
// by pdxtool dump: both give the values pxlib itself reads back.

#include <climits>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include "engine/paradox/DsPdxApi.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"
#include "tools/pdxtool/commands.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/value_text.h"

namespace {

using pxpeer::Field;
using pxpeer::Record;
using pxpeer::Value;

// Every type pxlib writes without a memo file. BCD fields are given 17
// places: pxlib stores its values with as many places as the field's record
// size, whatever the field asks for.
const std::vector<Field> kAllTypes = {
    {"Name", pxfAlpha, 20, 0},     {"Day", pxfDate, 4, 0},      {"Short", pxfShort, 2, 0},
    {"Long", pxfLong, 4, 0},       {"Money", pxfCurrency, 8, 0}, {"Num", pxfNumber, 8, 0},
    {"Flag", pxfLogical, 1, 0},    {"At", pxfTime, 4, 0},       {"When", pxfTimestamp, 8, 0},
    {"Auto", pxfAutoInc, 4, 0},    {"Dec", pxfBCD, 17, 17},     {"Raw", pxfBytes, 6, 0},
};

// Record i of the test tables: values that vary in sign and size, Cyrillic
// text (Windows-1251 bytes, which pxlib stores unchanged), and every field
// blank in every seventh record.
Record MakeRecord(int i) {
  Record r(kAllTypes.size());
  if (i % 7 == 3) {
    for (Value& v : r) v.null = true;
    return r;
  }
  const char* words[] = {"\xcf\xf0\xe8\xe2\xe5\xf2", "Module", "\xd1\xea\xeb\xe0\xe4 #", ""};
  r[0].str = std::string(words[i % 4]) + std::to_string(i);
  r[1].lval = pxpeer::DayNumber(1990 + i % 40, 1 + i % 12, 1 + i % 28);
  r[2].lval = (i % 2 == 0 ? 1 : -1) * (i * 37 % 32767);
  r[3].lval = (i % 3 == 0 ? -1 : 1) * (i * 104729L % 2147483647L);
  r[4].dval = (i - 500) * 1.25;
  r[5].dval = (i % 2 == 0 ? 1 : -1) * i / 3.0;
  r[6].lval = i % 2;
  r[7].lval = (i * 1234567L) % 86400000L;
  r[8].dval = static_cast<double>(pxpeer::DayNumber(2000 + i % 20, 1 + i % 12, 1 + i % 28)) * 86400000.0 +
              static_cast<double>((i * 7654321L) % 86400000L);
  r[9].null = true;  // takes the next counter value
  r[10].str = std::to_string((i % 2 == 0 ? 1 : -1) * i * 1000 + i) + "." + std::to_string(i % 100);
  r[11].str = std::string("\x01\x80\xff", 3) + static_cast<char>(i % 256) + "xy";
  return r;
}

// One field of a record as the access functions deliver it.
struct EngineValue {
  bool blank = true;
  std::vector<uint8_t> data;

  template <typename T>
  T As() const {
    T v{};
    std::memcpy(&v, data.data(), sizeof v);
    return v;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data.data())); }
};

// Reads every record through the table access functions.
std::vector<std::vector<EngineValue>> ReadWithEngine(const std::string& path) {
  std::vector<std::vector<EngineValue>> rows;
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  EXPECT_EQ(ds::PdxOpenTable(path, true, false, &params, h), ds::RES_OK);
  if (!h) return rows;
  ds::PdxTableInfo info;
  EXPECT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  ds::DsResult res;
  while ((res = ds::PdxGetNextRecord(h.get(), record.data(), nullptr)) == ds::RES_OK) {
    std::vector<EngineValue> row(info.Fields.size());
    for (size_t i = 0; i < row.size(); ++i) {
      row[i].data.assign(static_cast<size_t>(info.Fields[i].Size) + 64, 0);
      EXPECT_EQ(ds::PdxGetField(h.get(), static_cast<int>(i) + 1, record.data(), row[i].data.data(),
                                row[i].blank),
                ds::RES_OK);
    }
    rows.push_back(std::move(row));
  }
  EXPECT_EQ(res, ds::RES_EOF);
  ds::PdxCloseTable(h);
  return rows;
}

// The value pxlib reads back, compared with the engine's. `written` says
// whether the test wrote the field blank; pxlib cannot say so for every
// type.
void ExpectSameValue(const Field& f, const Value& px, const EngineValue& ours, bool written_blank,
                     const std::string& where) {
  SCOPED_TRACE(where + " field " + f.name);
  EXPECT_EQ(ours.blank, written_blank);
  if (written_blank) {
    // pxlib reports a blank long, auto-increment, date or time field as the
    // most negative value and a blank number, money or timestamp as 0; the
    // engine reports all of them as blank (all-zero field bytes), as the
    // format stores them.
    switch (f.type) {
      case pxfLong:
      case pxfDate:
      case pxfTime:
        EXPECT_TRUE(px.null || px.lval == INT_MIN);
        break;
      case pxfNumber:
      case pxfCurrency:
      case pxfTimestamp:
        EXPECT_TRUE(px.null || px.dval == 0.0);
        break;
      default:
        EXPECT_TRUE(px.null);
    }
    return;
  }
  ASSERT_FALSE(px.null);
  switch (f.type) {
    case pxfAlpha: EXPECT_EQ(ours.Text(), px.str); break;
    case pxfShort: EXPECT_EQ(ours.As<int16_t>(), px.lval); break;
    case pxfLogical: EXPECT_EQ(ours.As<int16_t>() != 0, px.lval != 0); break;
    case pxfLong:
    case pxfDate:
    case pxfTime:
    case pxfAutoInc: EXPECT_EQ(ours.As<int32_t>(), px.lval); break;
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp: EXPECT_EQ(ours.As<double>(), px.dval); break;
    case pxfBCD: {
      std::string text = pdxtool::FormatBcd(ours.As<platform::TBcd>());
      EXPECT_EQ(text, px.str[0] == '+' ? px.str.substr(1) : px.str);
      break;
    }
    case pxfBytes:
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.data.data()), px.str.size()), px.str);
      break;
    default: FAIL() << "type " << f.type;
  }
}

// The text pdxtool dump gives for a value pxlib read back.
std::string DumpText(const Field& f, const Value& px, bool blank) {
  if (blank) return "\\N";
  switch (f.type) {
    case pxfAlpha:
      return pdxtool::EscapeTsv(platform::AnsiToUtf8(platform::AsAnsi(px.str)));
    case pxfShort:
    case pxfLong:
    case pxfAutoInc: return std::to_string(px.lval);
    case pxfLogical: return px.lval != 0 ? "true" : "false";
    case pxfDate: return pdxtool::FormatDate(px.lval);
    case pxfTime: return pdxtool::FormatTime(px.lval);
    case pxfTimestamp: return pdxtool::FormatTimestamp(px.dval);
    case pxfNumber:
    case pxfCurrency: return pdxtool::FormatDouble(px.dval);
    case pxfBCD: return px.str[0] == '+' ? px.str.substr(1) : px.str;
    case pxfBytes: return pdxtool::HexEncode(px.str);
    default: return "?";
  }
}

std::string Dump(const std::string& path) {
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(pdxtool::RunPdxTool({"dump", path}, in, out, err), 0) << err.str();
  return out.str();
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
        ExpectSameValue(fields[i], px[r][i], ours[r][i], blanks[r][i], "record " + std::to_string(r + 1));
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
