/*
 * Makes repeatable test records, reads tables back through the engine and compares the result with
 * what pxlib delivers. MakeRecord fills values by position in kAllTypes, while ExpectSameValue and
 * DumpText branch on the field type, so a new type needs a value in the first and a case in both
 * others. ExpectPxlibReadsAsEngine joins the two readers. Failed checks are recorded in the
 * running gtest test, not returned to the caller.
 */
#include "tests/interop/interop_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

extern "C" {
#include <paradox.h>
}

#include "engine/paradox/DsPdxApi.h"
#include "platform/ansi.h"
#include "tools/pdxtool/commands.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/value_text.h"

namespace interop {

using pxpeer::Field;
using pxpeer::Value;

const std::vector<Field> kAllTypes = {
    {"Name", pxfAlpha, 20, 0},  {"Day", pxfDate, 4, 0},       {"Short", pxfShort, 2, 0},
    {"Long", pxfLong, 4, 0},    {"Money", pxfCurrency, 8, 0}, {"Num", pxfNumber, 8, 0},
    {"Flag", pxfLogical, 1, 0}, {"At", pxfTime, 4, 0},        {"When", pxfTimestamp, 8, 0},
    {"Auto", pxfAutoInc, 4, 0}, {"Dec", pxfBCD, 17, 17},      {"Raw", pxfBytes, 6, 0},
};

pxpeer::Record MakeRecord(int i) {
  pxpeer::Record r(kAllTypes.size());
  // Records 3, 10, 17 and so on are blank in all fields.
  if (i % 7 == 3) {
    for (Value& v : r) v.null = true;
    return r;
  }
  const char* words[] = {"\xcf\xf0\xe8\xe2\xe5\xf2", "Module", "\xd1\xea\xeb\xe0\xe4 #", ""};
  // The number keeps the text from being empty even where the word is: record 7 holds just "7",
  // record 1 "Module1".
  r[0].str = std::string(words[i % 4]) + std::to_string(i);
  // Days stop at 28, so the date exists in every month.
  r[1].lval = pxpeer::DayNumber(1990 + i % 40, 1 + i % 12, 1 + i % 28);
  // The magnitude stays at or below 32766, so the sign never overflows 16 bits: record 5 gives
  // -185, record 1000 gives 37000 % 32767 = 4233.
  r[2].lval = (i % 2 == 0 ? 1 : -1) * (i * 37 % 32767);
  // The remainder is below INT_MAX, so no value here equals INT_MIN, which ExpectSameValue accepts
  // as a blank.
  r[3].lval = (i % 3 == 0 ? -1 : 1) * (i * 104729L % 2147483647L);
  // Multiples of 1.25 are exact in binary. The zero would fall on record 500, which is blank
  // because 500 % 7 is 3.
  r[4].dval = (i - 500) * 1.25;
  r[5].dval = (i % 2 == 0 ? 1 : -1) * i / 3.0;
  r[6].lval = i % 2;
  r[7].lval = (i * 1234567L) % 86400000L;
  // A timestamp counts milliseconds: the day number times 86400000 plus the time within the day.
  r[8].dval =
      static_cast<double>(pxpeer::DayNumber(2000 + i % 20, 1 + i % 12, 1 + i % 28)) * 86400000.0 +
      static_cast<double>((i * 7654321L) % 86400000L);
  r[9].null = true;  // takes the next counter value
  // Record 5 gives "-4995.5": -5000 + 5, then the unpadded remainder.
  r[10].str = std::to_string((i % 2 == 0 ? 1 : -1) * i * 1000 + i) + "." + std::to_string(i % 100);
  // Three bytes, one varying byte and two letters fill the field's six bytes. The varying byte is
  // zero in record 0, so the value can't be handled as a C string.
  r[11].str = std::string("\x01\x80\xff", 3) + static_cast<char>(i % 256) + "xy";
  return r;
}

std::vector<std::vector<EngineValue>> ReadWithEngine(const std::string& path) {
  std::vector<std::vector<EngineValue>> rows;
  std::unique_ptr<ds::TPdxHandle> h;
  ds::IOpenParams params;
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  EXPECT_EQ(ds::PdxOpenTable(path, true, false, &params, h), ds::RES_OK);
  // The check above doesn't stop the function, so a failed open has to leave here before the
  // handle is used.
  if (!h) return rows;
  ds::PdxTableInfo info;
  EXPECT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  ds::DsResult res;
  while ((res = ds::PdxGetNextRecord(h.get(), record.data(), nullptr)) == ds::RES_OK) {
    std::vector<EngineValue> row(info.Fields.size());
    for (size_t i = 0; i < row.size(); ++i) {
      // The extra zeroed bytes let As read a type wider than the field and give Text a terminator
      // when the text fills the field.
      row[i].data.assign(static_cast<size_t>(info.Fields[i].Size) + 64, 0);
      EXPECT_EQ(ds::PdxGetField(h.get(), static_cast<int>(i) + 1, record.data(), row[i].data.data(),
                                row[i].blank),
                ds::RES_OK);
    }
    rows.push_back(std::move(row));
  }
  // The loop ends on any status but RES_OK; only the end of the table is a proper finish.
  EXPECT_EQ(res, ds::RES_EOF);
  ds::PdxCloseTable(h);
  return rows;
}

void ExpectSameValue(const Field& f, const Value& px, const EngineValue& ours, bool blank,
                     const std::string& where) {
  SCOPED_TRACE(where + " field " + f.name);
  EXPECT_EQ(ours.blank, blank);
  if (blank) {
    // pxlib reports a blank long, auto-increment, date or time field as the
    // most negative value and a blank number, money or timestamp as 0; the
    // engine reports all of them as blank (all-zero field bytes), which is
    // how the format stores a blank field.
    switch (f.type) {
      case pxfLong:
      case pxfDate:
      case pxfTime:
      case pxfAutoInc:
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
    case pxfAlpha:
      EXPECT_EQ(ours.Text(), px.str);
      break;
    case pxfShort:
      EXPECT_EQ(ours.As<int16_t>(), px.lval);
      break;
    case pxfLogical:
      // Only truth is compared, since the two sides may use different nonzero numbers for true.
      EXPECT_EQ(ours.As<int16_t>() != 0, px.lval != 0);
      break;
    case pxfLong:
    case pxfDate:
    case pxfTime:
    case pxfAutoInc:
      EXPECT_EQ(ours.As<int32_t>(), px.lval);
      break;
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp:
      EXPECT_EQ(ours.As<double>(), px.dval);
      break;
    case pxfBCD: {
      std::string text = pdxtool::FormatBcd(ours.As<platform::TBcd>());
      EXPECT_EQ(text, px.str[0] == '+' ? px.str.substr(1) : px.str);
      break;
    }
    case pxfBytes:
      // The length comes from pxlib's value, so zero bytes inside are compared too.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.data.data()), px.str.size()),
                px.str);
      break;
    default:
      FAIL() << "type " << f.type;
  }
}

void ExpectPxlibReadsAsEngine(const std::string& path) {
  std::vector<Field> fields;
  std::vector<pxpeer::Record> px;
  std::string error;
  ASSERT_TRUE(pxpeer::ReadTable(path, &fields, &px, &error)) << error;
  auto ours = ReadWithEngine(path);
  // Stops before the loop indexes one list by the other's size.
  ASSERT_EQ(px.size(), ours.size());
  // The engine's own blank flag is passed as the truth, so this tests agreement between the
  // readers, not against known values.
  for (size_t r = 0; r < px.size(); ++r)
    for (size_t i = 0; i < fields.size(); ++i)
      ExpectSameValue(fields[i], px[r][i], ours[r][i], ours[r][i].blank,
                      "record " + std::to_string(r + 1));
}

std::string DumpText(const Field& f, const Value& px, bool blank) {
  // Tested first, so the number pxlib gives for a blank field is never formatted.
  if (blank) return "\\N";
  switch (f.type) {
    case pxfAlpha:
      return pdxtool::EscapeTsv(platform::AnsiToUtf8(platform::AsAnsi(px.str)));
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
      return std::to_string(px.lval);
    case pxfLogical:
      return px.lval != 0 ? "true" : "false";
    case pxfDate:
      return pdxtool::FormatDate(px.lval);
    case pxfTime:
      return pdxtool::FormatTime(px.lval);
    case pxfTimestamp:
      return pdxtool::FormatTimestamp(px.dval);
    case pxfNumber:
    case pxfCurrency:
      return pdxtool::FormatDouble(px.dval);
    case pxfBCD:
      return px.str[0] == '+' ? px.str.substr(1) : px.str;
    case pxfBytes:
      return pdxtool::HexEncode(px.str);
    default:
      return "?";
  }
}

int Tool(const std::vector<std::string>& args, const std::string& input, std::string* out,
         std::string* err) {
  std::istringstream in(input);
  std::ostringstream o, e;
  int status = pdxtool::RunPdxTool(args, in, o, e);
  if (out != nullptr) *out = o.str();
  if (err != nullptr) *err = e.str();
  return status;
}

}  // namespace interop
