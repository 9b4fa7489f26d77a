// Tables written by real Paradox engines (versions 3.0 to 7), read with the
// values the corpus README gives for them.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::FieldValue;
using pdxtest::IsBlank;
using pdxtest::OpenCorpus;
using pdxtest::ReadAll;
using pdxtest::TextValue;

// Day number of a date, day 1 being 0001-01-01.
int32_t DayNumber(int y, int m, int d) {
  // Counts the year from March, so that a leap day falls at the very end of it; January and
  // February belong to the year before. For 2018-01-01 the year becomes 2017.
  y -= m <= 2;
  // Rounds down for negative years too, where plain integer division would round towards zero.
  // 2017 / 400 gives era 5 and leaves year 17 of that era.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // March is month 0 here and January month 10; (153 * month + 2) / 5 is the number of days before
  // that month. For January 1 that is 1532 / 5 = 306, plus 1 - 1.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // Within an era the year runs from 0 to 399, so the 400-year leap rule needs no term of its own.
  // For year 17: 6205 + 4 - 0 + 306 = 6515.
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. Here 5 *
  // 146097 + 6515 - 719468 = 17532.
  const int days_since_1970 = era * 146097 + doe - 719468;
  // 1970-01-01 is day 719163 when 0001-01-01 is day 1, so 2018-01-01 comes out as 17532 + 719163 =
  // 736695.
  return days_since_1970 + 719163;
}

// Milliseconds since midnight, the unit the time fields are compared in: 9:25:25 gives 33925 *
// 1000 = 33925000. A whole day stays below 86400000, well within 32 bits.
int32_t Millis(int h, int m, int s, int ms = 0) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }

// One row of expected header values for a corpus table. The rows below fill it by position, so a
// new or moved member means changing each row. Sizes are in bytes.
struct HeaderFacts {
  const char* table;
  int file_version;
  int record_size;
  int header_size;
  int block_size;
  int records;
  int dos_code_page;
  int auto_inc;
};

class CorpusHeaderTest : public ::testing::TestWithParam<HeaderFacts> {};

// Runs once per row. The record count is checked along separate ways: the table info, the count
// call and a walk over the records, so a header that disagrees with the chain shows up.
TEST_P(CorpusHeaderTest, HeaderFactsAndRecordCount) {
  const HeaderFacts& f = GetParam();
  auto h = OpenCorpus(f.table);
  ASSERT_NE(h, nullptr);
  PdxTableInfo info;
  ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
  EXPECT_EQ(info.FileVersionID, f.file_version);
  EXPECT_EQ(info.RecordSize, f.record_size);
  EXPECT_EQ(info.HeaderSize, f.header_size);
  EXPECT_EQ(info.BlockSize, f.block_size);
  EXPECT_EQ(info.RecordCount, f.records);
  EXPECT_EQ(info.DosCodePage, f.dos_code_page);
  EXPECT_EQ(info.AutoInc, f.auto_inc);
  // Starts at a value no table can have, so a call that reports success without setting the count
  // fails the next check.
  int32_t count = -1;
  EXPECT_EQ(PdxGetRecordCount(h.get(), count), RES_OK);
  EXPECT_EQ(count, f.records);
  // Every counted record is in the chain, in both directions.
  EXPECT_EQ(static_cast<int>(ReadAll(h.get()).size()), f.records);
  // The vectors are compared element by element, so the backwards helper has to hand its records
  // over in forward order, not in the order it read them.
  EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), ReadAll(h.get()));
}

// EMPLOYEE.DB is the one row with a header and a block size other than 2048, so it catches code
// that assumes 2048 instead of reading the sizes from the file.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusHeaderTest,
    ::testing::Values(HeaderFacts{"fields/bcd.db", 11, 51, 2048, 2048, 3, 850, 0},
                      HeaderFacts{"fields/bytes.db", 11, 255, 2048, 2048, 1, 850, 0},
                      HeaderFacts{"fields/date35.db", 4, 4, 2048, 2048, 3, 0, 4},
                      HeaderFacts{"fields/date4.db", 9, 4, 2048, 2048, 3, 850, 0},
                      HeaderFacts{"fields/date5.db", 11, 8, 2048, 2048, 3, 850, 0},
                      HeaderFacts{"fields/date7.db", 11, 8, 2048, 2048, 5, 850, 0},
                      HeaderFacts{"fields/fmemo.db", 11, 14, 2048, 2048, 2, 850, 2},
                      HeaderFacts{"fields/graphic240.db", 11, 254, 2048, 2048, 1, 850, 1},
                      HeaderFacts{"fields/logical.db", 11, 1, 2048, 2048, 4, 1252, 0},
                      HeaderFacts{"fields/long.db", 11, 8, 2048, 2048, 3, 850, 3},
                      HeaderFacts{"fields/memo.db", 11, 254, 2048, 2048, 2, 850, 2},
                      HeaderFacts{"fields/ole.db", 11, 14, 2048, 2048, 1, 850, 1},
                      HeaderFacts{"fields/time.db", 11, 4, 2048, 2048, 3, 1252, 0},
                      HeaderFacts{"fields/timestamp.db", 11, 8, 2048, 2048, 2, 850, 0},
                      HeaderFacts{"mtdemo/EMPLOYEE.DB", 3, 24, 222, 1024, 21, 0, 3},
                      HeaderFacts{"db/DECIMAL.DB", 12, 8, 2048, 2048, 9, 1252, 0}));

TEST(Corpus, Version3AlphaAndShortFields) {
  auto h = OpenCorpus("mtdemo/EMPLOYEE.DB");
  ASSERT_NE(h, nullptr);
  PdxTableInfo info;
  PdxGetTableInfo(h.get(), info);
  // Stops the test here if the count is wrong, since the lines below index the fields directly.
  ASSERT_EQ(info.Fields.size(), 3u);
  EXPECT_EQ(info.Fields[0].Name, platform::AsAnsi("Store #"));
  EXPECT_EQ(info.Fields[1].Name, platform::AsAnsi("Employee #"));
  EXPECT_EQ(info.Fields[2].Name, platform::AsAnsi("Employee Name"));
  EXPECT_EQ(info.Fields[1].Type, platform::ftSmallint);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 21u);
  // In the order of the record chain; the loop pairs name i with record i.
  const char* names[] = {"Cynthia Elkins",   "Joseph Fenton",      "Pete Elizarde",
                         "Steven Raineri",   "Anna Maria Harding", "Francine Wilden",
                         "Donald Edwards",   "Yvonne Farias",      "Richard Fenton",
                         "Elizabeth Feller", "Peter Essex",        "Winnie Govea",
                         "Sharon Govea",     "Donald Elliot",      "Jonathon Fellipelli",
                         "Alice LeFurge",    "Jacqueline Moon",    "Eugene Fellguth",
                         "Mark Wawrzyczek",  "Donald Flynn",       "Sue Bilmes"};
  for (int i = 0; i < 21; ++i) {
    // The records are grouped by store, six employees to a store and three in the last. For i = 13
    // the store is 'A' + 2 = "C" and the employee number 13 % 6 + 1 = 2, which is Donald Elliot.
    EXPECT_EQ(TextValue(h.get(), 1, records[i]), std::string(1, static_cast<char>('A' + i / 6)));
    EXPECT_EQ(FieldValue<int16_t>(h.get(), 2, records[i]), i % 6 + 1);
    EXPECT_EQ(TextValue(h.get(), 3, records[i]), names[i]);
  }
}

TEST(Corpus, DatesOfVersions3To7) {
  // All three tables hold the same dates in the same order. February 1 and January 2 tell day and
  // month apart: they lie 31 days and 1 day after the first date.
  const int32_t expected[] = {DayNumber(2018, 1, 1), DayNumber(2018, 2, 1), DayNumber(2018, 1, 2)};
  for (const char* table : {"fields/date35.db", "fields/date4.db", "fields/date5.db"}) {
    SCOPED_TRACE(table);
    auto h = OpenCorpus(table);
    ASSERT_NE(h, nullptr);
    // The header numbers its fields from 0, while FieldValue and the Pdx calls number them from 1:
    // GetField(0) and field 1 are the same column.
    EXPECT_EQ(h->PdxHeader()->GetField(0)->FldType(), platform::ftDate);
    auto records = ReadAll(h.get());
    ASSERT_EQ(records.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FieldValue<int32_t>(h.get(), 1, records[i]), expected[i]);
  }
  // The typed reader turns day 737061 (2018-01-01) into its date-time.
  auto h = OpenCorpus("fields/date4.db");
  // No record buffer is passed: the typed readers work on the handle's active record, which this
  // call sets to the first record of the freshly opened table.
  ASSERT_EQ(PdxGetNextRecord(h.get(), nullptr, nullptr), RES_OK);
  // 693594 is the day number of 1899-12-30, day 0 of a date-time, so the expected value is 736695
  // - 693594 = 43101.
  EXPECT_EQ(h->PdxHeader()->GetField(0)->AsDateTime(), DayNumber(2018, 1, 1) - 693594.0);
}

TEST(Corpus, DateAndTimeWithBlanks) {
  auto h = OpenCorpus("fields/date7.db");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->PdxHeader()->GetField(1)->FldType(), platform::ftTime);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 5u);
  // The 0 here and in the times stands at the place of a blank and is not compared.
  const int32_t dates[] = {DayNumber(2018, 1, 1), DayNumber(2018, 2, 1), DayNumber(2018, 1, 2), 0,
                           DayNumber(2018, 1, 1)};
  const int32_t times[] = {Millis(10, 0, 0), Millis(10, 30, 0), Millis(9, 25, 25), Millis(10, 0, 0),
                           0};
  for (int i = 0; i < 5; ++i) {
    bool date_blank = false;
    bool time_blank = false;
    int32_t date = FieldValue<int32_t>(h.get(), 1, records[i], &date_blank);
    int32_t time = FieldValue<int32_t>(h.get(), 2, records[i], &time_blank);
    // Record 4 has a time but no date and record 5 a date but no time, so a blank must be reported
    // for each field by itself and not for the whole record.
    EXPECT_EQ(date_blank, i == 3);
    EXPECT_EQ(time_blank, i == 4);
    if (!date_blank) {
      EXPECT_EQ(date, dates[i]);
    }
    if (!time_blank) {
      EXPECT_EQ(time, times[i]);
    }
  }
}

TEST(Corpus, Time) {
  auto h = OpenCorpus("fields/time.db");
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(FieldValue<int32_t>(h.get(), 1, records[0]), Millis(1, 0, 1));
  // A blank time is told by the flag and not by its value, as 0 would also be midnight.
  EXPECT_TRUE(IsBlank(h.get(), 1, records[1]));
  EXPECT_EQ(FieldValue<int32_t>(h.get(), 1, records[2]), Millis(3, 0, 3));
}

TEST(Corpus, Timestamp) {
  auto h = OpenCorpus("fields/timestamp.db");
  EXPECT_EQ(h->PdxHeader()->GetField(0)->FldType(), platform::ftDateTime);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(IsBlank(h.get(), 1, records[0]));
  double ms = FieldValue<double>(h.get(), 1, records[1]);
  // A timestamp is in milliseconds, counted with the same day numbers: 737456 * 86400000 +
  // 3601000. The product is taken in double because it overflows 32 bits; the sum is a whole
  // number below 2^53, so it is exact and can be compared with EXPECT_EQ.
  EXPECT_EQ(ms, static_cast<double>(DayNumber(2020, 2, 1)) * 86400000.0 + Millis(1, 0, 1));
  // As a date-time: 2020-02-01 01:00:01.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  ASSERT_EQ(PdxGetRecord(h.get(), nullptr, nullptr), RES_OK);
  // 3601 / 86400 of a day has no exact binary form, hence the tolerance; 1e-9 of a day is under a
  // tenth of a millisecond.
  EXPECT_NEAR(h->PdxHeader()->GetField(0)->AsDateTime(),
              DayNumber(2020, 2, 1) - 693594.0 + 3601.0 / 86400.0, 1e-9);
}

TEST(Corpus, LogicalValues) {
  auto h = OpenCorpus("fields/logical.db");
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 4u);
  const int16_t expected[] = {1, 0, 1, 1};
  // The value is delivered as 16 bits although the field takes a single byte in the file (record
  // size 1 in the header facts).
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FieldValue<int16_t>(h.get(), 1, records[i]), expected[i]);
}

TEST(Corpus, LongAndAutoIncrement) {
  auto h = OpenCorpus("fields/long.db");
  EXPECT_EQ(h->PdxHeader()->GetField(0)->FldType(), platform::ftAutoInc);
  EXPECT_EQ(h->PdxHeader()->GetField(1)->FldType(), platform::ftInteger);
  // The header's counter equals the highest number in the table, as the ids read below are 1, 2
  // and 3.
  EXPECT_EQ(h->PdxHeader()->GetField(0)->AutoInc(), 3);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FieldValue<int32_t>(h.get(), 1, records[i]), i + 1);
  EXPECT_EQ(FieldValue<int32_t>(h.get(), 2, records[0]), 1);
  EXPECT_EQ(FieldValue<int32_t>(h.get(), 2, records[1]), 2);
  EXPECT_TRUE(IsBlank(h.get(), 2, records[2]));
}

TEST(Corpus, FloatsOfLevel7) {
  auto h = OpenCorpus("db/DECIMAL.DB");
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 9u);
  const double expected[] = {-200, -20, -1, 1, 20, 200, 200.36000000000001, 1.3700000000000001,
                             -1.387};
  // Compared exactly on purpose: a stored double has to arrive bit for bit, and the 17-digit
  // literals name the precise values.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FieldValue<double>(h.get(), 1, records[i]), expected[i]);
}

TEST(Corpus, Bcd) {
  auto h = OpenCorpus("fields/bcd.db");
  TPdxHeader* header = h->PdxHeader();
  ASSERT_EQ(header->FldCount(), 3);
  // The size byte of a BCD field is its places; each takes 17 bytes
  // (51-byte records).
  EXPECT_EQ(header->GetField(0)->FldDec(), 2);
  EXPECT_EQ(header->GetField(1)->FldDec(), 0);
  EXPECT_EQ(header->GetField(2)->FldDec(), 32);
  // FldSize is the space in the record and FldDec the decimal places. The three fields start at 0,
  // 17 and 34 and end at 51, the record size.
  EXPECT_EQ(header->GetField(0)->FldSize(), 17);
  EXPECT_EQ(header->GetField(1)->Offset(), 17);
  EXPECT_EQ(header->GetField(2)->Offset(), 34);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 3u);
  const double a[] = {1.23, -1.23, 0.0};
  const double c[] = {0.123, -0.123, 0.9999};
  for (int i = 0; i < 3; ++i) {
    auto bcd = FieldValue<platform::TBcd>(h.get(), 1, records[i]);
    EXPECT_EQ(bcd.Precision, 32);
    // The low six bits hold the places, the bits above them the sign and a special flag. Without
    // the mask the negative value of record 2 would not compare equal to 2.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 2);
    EXPECT_DOUBLE_EQ(BcdToDouble(bcd), a[i]);
    EXPECT_DOUBLE_EQ(BcdToDouble(FieldValue<platform::TBcd>(h.get(), 3, records[i])), c[i]);
  }
  EXPECT_DOUBLE_EQ(BcdToDouble(FieldValue<platform::TBcd>(h.get(), 2, records[0])), 1.0);
  EXPECT_DOUBLE_EQ(BcdToDouble(FieldValue<platform::TBcd>(h.get(), 2, records[1])), -1.0);
  EXPECT_TRUE(IsBlank(h.get(), 2, records[2]));
  // Through the typed readers of the active record.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  // The typed readers take no record argument, so record 2 must be made the active one first; its
  // values are -1.23 and -1.
  ASSERT_EQ(PdxGetRecord(h.get(), nullptr, nullptr), RES_OK);
  EXPECT_DOUBLE_EQ(header->GetField(0)->AsFloat(), -1.23);
  EXPECT_EQ(header->GetField(1)->AsInteger(), -1);
}

TEST(Corpus, Bytes) {
  auto h = OpenCorpus("fields/bytes.db");
  EXPECT_EQ(h->PdxHeader()->GetField(0)->FldType(), platform::ftBytes);
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 1u);
  // Filled with a byte the value does not contain, so that all 255 bytes, the trailing zeros
  // included, must really be written by the call. The blank flag starts out wrong for the same
  // reason.
  std::string value(255, '\x7f');
  bool blank = true;
  ASSERT_EQ(PdxGetField(h.get(), 1, records[0].data(), value.data(), blank), RES_OK);
  EXPECT_FALSE(blank);
  std::string expected(255, '\0');
  expected[0] = '1';
  expected[2] = '2';
  expected[4] = '3';
  EXPECT_EQ(value, expected);
}

// An expected memo value, given by length and MD5 so that values of up to 365928 bytes need not be
// in the source.
struct MemoCase {
  const char* table;
  platform::TFieldType type;
  int record;  // from 1
  int32_t length;
  const char* md5;
};

class CorpusMemoTest : public ::testing::TestWithParam<MemoCase> {};

TEST_P(CorpusMemoTest, ValueFromTheMemoFileOrTheRecord) {
  const MemoCase& c = GetParam();
  auto h = OpenCorpus(c.table);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->BlobHandle()->BlobExists());
  // Field 1 of the header is field 2 in the calls below, the memo column of each of these tables.
  EXPECT_EQ(h->PdxHeader()->GetField(1)->FldType(), c.type);
  auto records = ReadAll(h.get());
  ASSERT_GE(static_cast<int>(records.size()), c.record);
  const std::string& rec = records[static_cast<size_t>(c.record - 1)];
  int32_t size = 0;
  // The size is asked for without reading the value, then compared with the same length as the
  // value read, so the two ways cannot drift apart.
  ASSERT_EQ(PdxGetBlobSize(h.get(), rec.data(), 2, size), RES_OK);
  EXPECT_EQ(size, c.length);
  std::string value = pdxtest::BlobValue(h.get(), 2, rec);
  EXPECT_EQ(static_cast<int32_t>(value.size()), c.length);
  // The digests in the table are lower-case hex, and the comparison is by text.
  EXPECT_EQ(pdxtest::Md5Hex(value), c.md5);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusMemoTest,
    ::testing::Values(
        // A memo in a shared block, and one short enough to sit in the record.
        MemoCase{"fields/memo.db", platform::ftMemo, 1, 555, "9752a08b0b5f1c60d9f40db6a2ddbbf7"},
        MemoCase{"fields/memo.db", platform::ftMemo, 2, 12, "5cbdb3966d00dcff765a9c6d06d3776c"},
        MemoCase{"fields/fmemo.db", platform::ftFmtMemo, 1, 169, "42bc9ab2d6d4114d4556e688a8f9429b"},
        MemoCase{"fields/fmemo.db", platform::ftFmtMemo, 2, 726, "fdb41825b15b3e1454e26ef0c113a1d7"},
        MemoCase{"fields/graphic240.db", platform::ftGraphic, 1, 20086,
                 "e7960cfdf5f95256df51d4baa6fc9c58"},
        MemoCase{"fields/ole.db", platform::ftParadoxOle, 1, 365928,
                 "e86e515bdf7b613dcf2327ee9b1110b3"}));

TEST(Corpus, MemoTextAndPieces) {
  auto h = OpenCorpus("fields/memo.db");
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(pdxtest::BlobValue(h.get(), 2, records[1]), "01234567890\n");
  std::string first = pdxtest::BlobValue(h.get(), 2, records[0]);
  EXPECT_EQ(first.substr(0, 24), "012345678900123456789001");
  // A piece from an offset is the same bytes as in the whole value.
  char piece[20];
  int32_t read = 0;
  ASSERT_EQ(PdxGetBlob(h.get(), records[0].data(), 2, 500, 20, piece, read), RES_OK);
  EXPECT_EQ(read, 20);
  EXPECT_EQ(std::string(piece, 20), first.substr(500, 20));
  // Reading never runs past the value's end.
  ASSERT_EQ(PdxGetBlob(h.get(), records[0].data(), 2, 550, 100, piece, read), RES_OK);
  // The value has 555 bytes, so from offset 550 only 5 are left of the 100 asked for.
  EXPECT_EQ(read, 5);
  EXPECT_EQ(std::string(piece, 5), first.substr(550));
  // Nothing asked, nothing delivered.
  ASSERT_EQ(PdxGetBlob(h.get(), records[0].data(), 2, 0, 0, piece, read), RES_OK);
  EXPECT_EQ(read, 0);
  // An inline value (12 bytes in an inline part of 240) delivers its own
  // bytes and nothing past them, however much is asked for.
  std::string big(1000, '\0');
  ASSERT_EQ(PdxGetBlob(h.get(), records[1].data(), 2, 0, 1000, big.data(), read), RES_OK);
  EXPECT_EQ(read, 12);
  EXPECT_EQ(big.substr(0, 12), "01234567890\n");
  EXPECT_EQ(big[12], '\0');
  ASSERT_EQ(PdxGetBlob(h.get(), records[1].data(), 2, 5, 100, big.data(), read), RES_OK);
  // 12 bytes less the offset of 5.
  EXPECT_EQ(read, 7);
  EXPECT_EQ(big.substr(0, 7), "567890\n");
  // The first offset past the value, the one after it, the last byte of the 240-byte inline part
  // and the first byte behind that part. Each is a successful read of nothing, not an error; read
  // starts at -1 to prove that the call sets it to 0.
  for (int32_t at : {12, 13, 239, 240}) {
    read = -1;
    ASSERT_EQ(PdxGetBlob(h.get(), records[1].data(), 2, at, 10, big.data(), read), RES_OK) << at;
    EXPECT_EQ(read, 0) << at;
  }
  // A table opened read-only takes no memo value: the writing memo
  // functions refuse and hold nothing.
  EXPECT_EQ(PdxPutBlob(h.get(), records[1].data(), 2, 0, 3, "xyz"), RES_TABLEREADONLY);
  EXPECT_EQ(PdxTruncateBlob(h.get(), records[1].data(), 2, 0), RES_TABLEREADONLY);
  // A field that is no memo, or does not exist, is reported as such even though the table is
  // read-only, so these checks come before the read-only one.
  EXPECT_EQ(PdxPutBlob(h.get(), records[1].data(), 1, 0, 3, "xyz"), RES_NOTABLOBFIELD);
  EXPECT_EQ(PdxPutBlob(h.get(), records[1].data(), 9, 0, 3, "xyz"), RES_FIELDNOTFOUND);
  EXPECT_EQ(PdxPutBlob(nullptr, records[1].data(), 2, 0, 3, "xyz"), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxTruncateBlob(nullptr, records[1].data(), 2, 0), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxFreeBlob(h.get(), records[1].data(), 2), RES_OK);
  EXPECT_EQ(PdxOpenBlob(h.get(), records[1].data(), 2, 0), RES_OK);
  // The refused writes, and the free and open calls that succeed, leave the value as it was.
  EXPECT_EQ(pdxtest::BlobValue(h.get(), 2, records[1]), "01234567890\n");
}

TEST(Corpus, PiecesOfAValueWithABlockOfItsOwn) {
  auto h = OpenCorpus("fields/graphic240.db");
  auto records = ReadAll(h.get());
  ASSERT_EQ(records.size(), 1u);
  // The leader's address has the low byte 0xFF: a block of its own.
  const size_t leader = h->PdxHeader()->GetField(1)->Offset() + 250 - 10;
  EXPECT_EQ(static_cast<uint8_t>(records[0][leader]), 0xFF);
  std::string whole = pdxtest::BlobValue(h.get(), 2, records[0]);
  ASSERT_EQ(whole.size(), 20086u);
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the first byte.
  EXPECT_EQ(whole.substr(0, 4), std::string("\x01\x00\x00\x01", 4));
  for (int32_t offset : {0, 100, 9000, 20000}) {
    std::string piece(200, '\0');
    int32_t read = 0;
    ASSERT_EQ(PdxGetBlob(h.get(), records[0].data(), 2, offset, 200, piece.data(), read), RES_OK);
    // The last offset reaches over the end: 20086 - 20000 leaves 86 bytes of the 200 asked for.
    ASSERT_EQ(read, std::min<int32_t>(200, 20086 - offset));
    EXPECT_EQ(piece.substr(0, static_cast<size_t>(read)),
              whole.substr(static_cast<size_t>(offset), static_cast<size_t>(read)));
  }
}

// Encrypted tables are read without a password: the key is in the header.
// (pxlib's reading of the same table is compared in the interop tests.)
TEST(Corpus, EncryptedTableReads) {
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(dstest::CorpusPath("encrypt/encrypted.db"), true, false, nullptr, h),
            RES_OK);
  const char* const texts[] = {"Value 1", "Value 2", "Value 3", "Last one"};
  std::vector<uint8_t> rec(static_cast<size_t>(PdxGetRecordSize(h.get())));
  for (int32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_OK);
    int32_t id = 0;
    bool blank = true;
    ASSERT_EQ(PdxGetField(h.get(), 1, rec.data(), &id, blank), RES_OK);
    EXPECT_FALSE(blank);
    EXPECT_EQ(id, i);
    // The text follows the 4-byte id in the record and is read up to its first zero byte, so this
    // also checks that the padding behind it was decrypted to zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()) + 4), texts[i - 1]);
  }
  // A fifth read meets the end, so the table holds exactly the four records.
  EXPECT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_EOF);
}

}  // namespace
