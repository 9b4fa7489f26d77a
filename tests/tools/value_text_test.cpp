/*
 * Checks the conversions between field values and their text, in both directions where both exist:
 * dates, times, timestamps, doubles, bounded integers, BCD numbers, hex and Base64. The typical
 * test walks a table of pairs, formats the value, parses the text back and compares, then feeds
 * malformed texts that the parser has to refuse. MakeBcd packs digits for the BCD tests, which
 * compare both the text and the raw bytes. No test depends on what another one left behind.
 */
#include "tools/pdxtool/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pdxtool {
namespace {

// Day numbers of known dates: 1899-12-30 is day 693594, and spreadsheet
// serial numbers count days from that date.
constexpr int64_t kDay18991230 = 693594;

// Day 1 is 0001-01-01 and the count runs on below it through a year 0000 of 366 days: day 0 is its
// last day and day -365 its first, so day -366 falls into year -0001.
TEST(ValueTextTest, DatesBothWays) {
  struct Case {
    int64_t day;
    const char* text;
  } cases[] = {
      {1, "0001-01-01"},
      {kDay18991230, "1899-12-30"},
      {kDay18991230 + 43101, "2018-01-01"},
      {kDay18991230 + 36585, "2000-02-29"},
      {kDay18991230 + 36586, "2000-03-01"},
      {kDay18991230 + 2958465, "9999-12-31"},
      {0, "0000-12-31"},
      {-365, "0000-01-01"},
      {-366, "-0001-12-31"},
      {3652060, "10000-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.day), c.text) << c.day;
    int64_t day = 0;
    ASSERT_TRUE(ParseDate(c.text, &day)) << c.text;
    EXPECT_EQ(day, c.day) << c.text;
  }
  // Every day of a stretch of leap and common years comes back.
  for (int64_t d = kDay18991230 - 800; d < kDay18991230 + 800; ++d) {
    int64_t back = 0;
    ASSERT_TRUE(ParseDate(FormatDate(d), &back));
    ASSERT_EQ(back, d);
  }
  // The extremes a 32-bit day field can hold.
  for (int64_t d : {int64_t{std::numeric_limits<int32_t>::max()}, int64_t{-2147483647}}) {
    int64_t back = 0;
    // The years here have seven digits, about 5.9 million, and a minus sign at the lower end, so
    // ParseDate must not insist on four-digit years.
    ASSERT_TRUE(ParseDate(FormatDate(d), &back)) << FormatDate(d);
    EXPECT_EQ(back, d);
  }
}

TEST(ValueTextTest, DateRefusesMalformedText) {
  for (const char* bad :
       {"", "2018-02-30", "1900-02-29", "2018-13-01", "2018-00-10", "18-01-01", "2018-1-01",
        "2018-01-01x", " 2018-01-01", "2018/01/01", "-", "2018-01-00"}) {
    // The 7 is a marker: a refused text has to leave the output as it was. 1900-02-29 is refused
    // because 1900 was no leap year, while 2000-02-29 is accepted above.
    int64_t day = 7;
    EXPECT_FALSE(ParseDate(bad, &day)) << bad;
    EXPECT_EQ(day, 7);
  }
}

// Hours have at least two digits and no upper limit, since 360000000 ms is 100 hours. The value
// 3723004 is 1 h (3600000), 2 min (120000), 3 s (3000) and 4 ms.
TEST(ValueTextTest, TimesBothWays) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00.000"},           {3723004, "01:02:03.004"},    {86399999, "23:59:59.999"},
      {36000000, "10:00:00.000"},    {360000000, "100:00:00.000"}, {-1, "-00:00:00.001"},
      {2147483647, "596:31:23.647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTime(c.ms), c.text);
    int64_t ms = 0;
    ASSERT_TRUE(ParseTime(c.text, &ms)) << c.text;
    EXPECT_EQ(ms, c.ms);
  }
  // The text form is strict: two-digit hours, minutes and seconds below 60, and a point with
  // exactly three decimals.
  for (const char* bad : {"", "1:00:00.000", "00:60:00.000", "00:00:60.000", "00:00:00",
                          "00:00:00.00", "00:00:00.0000", "00:00:00,000", "a0:00:00.000"}) {
    int64_t ms = 0;
    EXPECT_FALSE(ParseTime(bad, &ms)) << bad;
  }
}

TEST(ValueTextTest, TimestampsBothWays) {
  // A timestamp is one count of milliseconds, the day number times 86400000 plus the time of day;
  // 3601000 is one hour and one second.
  const double day = static_cast<double>(kDay18991230 + 43862);  // 2020-02-01
  const double ms = day * 86400000.0 + 3601000.0;
  EXPECT_EQ(FormatTimestamp(ms), "2020-02-01 01:00:01.000");
  double back = 0;
  ASSERT_TRUE(ParseTimestamp("2020-02-01 01:00:01.000", &back));
  EXPECT_EQ(back, ms);
  // Brought to the nearest millisecond, ties to even.
  EXPECT_EQ(FormatTimestamp(ms + 0.5), "2020-02-01 01:00:01.000");
  // ms is even, so ms + 0.5 goes down to ms and ms + 1.5 goes up to ms + 2. Rounding halves
  // upwards would give .001 for the first.
  EXPECT_EQ(FormatTimestamp(ms + 1.5), "2020-02-01 01:00:01.002");
  EXPECT_EQ(FormatTimestamp(ms - 0.7), "2020-02-01 01:00:00.999");
  // Before day 1 the day count goes on downwards.
  EXPECT_EQ(FormatTimestamp(-1.0), "0000-12-30 23:59:59.999");
  // One millisecond before the start of day 0 (0000-12-31) lies in day -1, at its last
  // millisecond.
  ASSERT_TRUE(ParseTimestamp("0000-12-30 23:59:59.999", &back));
  EXPECT_EQ(back, -1.0);
  // Values that are no millisecond count keep their float form.
  EXPECT_EQ(FormatTimestamp(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(FormatTimestamp(1e300), "1e+300");
  ASSERT_TRUE(ParseTimestamp("1e+300", &back));
  EXPECT_EQ(back, 1e300);
  for (const char* bad : {"2020-02-01 24:00:00.000", "2020-02-01", "2020-02-01  01:00:01.000",
                          "2020-02-01 01:00:01"}) {
    EXPECT_FALSE(ParseTimestamp(bad, &back)) << bad;
  }
}

TEST(ValueTextTest, DoublesAreShortestAndExact) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {200.36, "200.36"},
      {-1.387, "-1.387"},
      {1e300, "1e+300"},
      {-0.0, "-0"},
      {5e-324, "5e-324"},
      {123456789012.0, "123456789012"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDouble(c.v), c.text);
  for (double v : {1.0 / 3, 2.0 / 3 * 1e-200, 1.7976931348623157e308, -123.456e-7}) {
    double back = 0;
    ASSERT_TRUE(ParseDouble(FormatDouble(v), &back));
    // Compared byte by byte, so the short text must bring back each bit of the double.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << FormatDouble(v);
  }
  double nan = 0;
  ASSERT_TRUE(ParseDouble(FormatDouble(std::nan("")), &nan));
  // A NaN equals nothing, itself included, so only isnan can tell that it came back.
  EXPECT_TRUE(std::isnan(nan));
  for (const char* bad : {"", "+1", "1 ", " 1", "1e", "0x10", "1,5", "abc", "1e999"}) {
    double v = 0;
    EXPECT_FALSE(ParseDouble(bad, &v)) << bad;
  }
}

TEST(ValueTextTest, IntegersWithinRange) {
  int64_t v = 0;
  // Both limits belong to the range: -32767 passes and -32768 does not.
  EXPECT_TRUE(ParseInteger("-32767", -32767, 32767, &v));
  EXPECT_EQ(v, -32767);
  EXPECT_FALSE(ParseInteger("-32768", -32767, 32767, &v));
  EXPECT_FALSE(ParseInteger("32768", -32767, 32767, &v));
  EXPECT_FALSE(ParseInteger("1.0", -32767, 32767, &v));
  EXPECT_FALSE(ParseInteger("", -32767, 32767, &v));
  // Twenty digits do not fit in 64 bits; the parser has to refuse them and not wrap around.
  EXPECT_FALSE(ParseInteger("99999999999999999999", 0, 1, &v));
}

// Packs 32 hex digits two to a byte, the first in the high nibble; letters a to f give the nibbles
// 10 to 15 that are no decimal digits. The nibbles are ORed in, so Fraction has to start as zeros.
platform::TBcd MakeBcd(uint8_t sign_places, const char* digits32) {
  platform::TBcd bcd;
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = sign_places;
  for (int i = 0; i < 32; ++i) {
    int nibble = digits32[i] <= '9' ? digits32[i] - '0' : digits32[i] - 'a' + 10;
    bcd.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
  }
  return bcd;
}

TEST(ValueTextTest, BcdFormatsWithItsPlaces) {
  // The 32 digits are one whole number whose last places digits stand after the point. Bit 0x80 of
  // sign_places is the sign, so 0x82 means negative with two places.
  EXPECT_EQ(FormatBcd(MakeBcd(2, "00000000000000000000000000000123")), "1.23");
  EXPECT_EQ(FormatBcd(MakeBcd(0x82, "00000000000000000000000000000123")), "-1.23");
  EXPECT_EQ(FormatBcd(MakeBcd(2, "00000000000000000000000000000000")), "0.00");
  EXPECT_EQ(FormatBcd(MakeBcd(0, "00000000000000000000000000000001")), "1");
  EXPECT_EQ(FormatBcd(MakeBcd(0, "12345678901234567890123456789012")),
            "12345678901234567890123456789012");
  EXPECT_EQ(FormatBcd(MakeBcd(32, "12299999999999999800000000000000")),
            "0.12299999999999999800000000000000");
  // A nibble above 9 ends the digits.
  EXPECT_EQ(FormatBcd(MakeBcd(32, "122999999999999998b00e00000bf4a0")),
            "0.12299999999999999800000000000000");
  // With 34 places and only 32 digits, two zeros go between the point and the first digit.
  EXPECT_EQ(FormatBcd(MakeBcd(34, "10000000000000000000000000000000")),
            "0.0010000000000000000000000000000000");
}

TEST(ValueTextTest, BcdParsesIntoTheFieldsPlaces) {
  platform::TBcd bcd;
  std::string error;
  // The value is padded to the field's places: 1.2 is stored as the digits 120 with two places.
  ASSERT_TRUE(ParseBcd("1.2", 2, &bcd, &error));
  EXPECT_EQ(
      std::memcmp(
          &bcd, &static_cast<const platform::TBcd&>(MakeBcd(2, "00000000000000000000000000000120")),
          sizeof bcd),
      0);
  ASSERT_TRUE(ParseBcd("-0.50", 2, &bcd, &error));
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
  EXPECT_EQ(FormatBcd(bcd), "-0.50");
  ASSERT_TRUE(ParseBcd("000123", 0, &bcd, &error));
  EXPECT_EQ(FormatBcd(bcd), "123");
  // Thirty digits and two decimals fill all 32 nibbles; the 31-digit number among the bad texts
  // would need 33.
  ASSERT_TRUE(ParseBcd("123456789012345678901234567890.12", 2, &bcd, &error));
  EXPECT_EQ(FormatBcd(bcd), "123456789012345678901234567890.12");
  ASSERT_TRUE(ParseBcd("0.12345678901234567890123456789012", 32, &bcd, &error));
  EXPECT_EQ(FormatBcd(bcd), "0.12345678901234567890123456789012");

  struct Bad {
    const char* text;
    int places;
  } bad[] = {{"1.234", 2}, {"1234567890123456789012345678901", 2},
             {"abc", 2},   {"1.", 2},
             {".5", 2},    {"", 2},
             {"-", 0},     {"1e5", 2},
             {"1", 33},    {"1.5", 0}};
  for (const Bad& b : bad) {
    // Cleared each time, so that every refusal has to bring a message of its own.
    error.clear();
    EXPECT_FALSE(ParseBcd(b.text, b.places, &bcd, &error)) << b.text;
    EXPECT_FALSE(error.empty()) << b.text;
  }
}

TEST(ValueTextTest, HexAndBase64) {
  // The length is given because the bytes hold a zero, at which a plain C string would end.
  EXPECT_EQ(HexEncode(std::string("\x00\xff\x10\xab", 4)), "00ff10ab");
  std::string bytes;
  ASSERT_TRUE(HexDecode("00FF10ab", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\x10\xab", 4));
  // An odd number of digits is refused, as is a character that is no hex digit.
  EXPECT_FALSE(HexDecode("0", &bytes));
  EXPECT_FALSE(HexDecode("0g", &bytes));
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace pdxtool
