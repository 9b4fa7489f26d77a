/*
 * Checks the platform layer's text comparison, case mapping and its conversions between text and
 * numbers, currency, dates and times. The conversions that are given no separator of their own
 * follow format settings shared by the whole process, so the fixture saves these before a test and
 * puts them back afterwards; otherwise a test that changes them would upset those that expect the
 * defaults. Several tests walk a table of cases, and the number and date tests also read written
 * text back, so that the two directions are held to each other.
 */
#include "platform/locale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using platform::AnsiString;
using platform::AsAnsi;
using platform::TDateTime;

// Restores the process's format settings when a test changed them.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::GetFormatSettings(); }
  // Runs even when a failed ASSERT leaves the test body early, so changed settings do not reach
  // the next test.
  void TearDown() override { platform::SetFormatSettings(saved_); }

 private:
  platform::FormatSettings saved_;
};

// For literals with Cyrillic letters: the source holds them as UTF-8, two bytes a letter, while
// the ANSI functions work on one byte a letter. Bytes already in the code page, such as \xB5, go
// through AsAnsi instead.
AnsiString Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

TEST_F(LocaleTest, CollationWithAndWithoutCase) {
  EXPECT_EQ(platform::AnsiCompareText(AsAnsi("Path"), AsAnsi("PATH")), 0);
  EXPECT_NE(platform::AnsiCompareStr(AsAnsi("Path"), AsAnsi("PATH")), 0);
  EXPECT_EQ(platform::AnsiCompareStr(AsAnsi("Path"), AsAnsi("Path")), 0);
  // Alphabetical, not by code: "a" comes before "B" with and without case.
  EXPECT_LT(platform::AnsiCompareStr(AsAnsi("a"), AsAnsi("B")), 0);
  // Folding both to capitals would give this order by code as well (65 before 66). It is the
  // comparison with case that a plain byte order gets wrong, since "a" is 97 and "B" is 66.
  EXPECT_LT(platform::AnsiCompareText(AsAnsi("a"), AsAnsi("B")), 0);
  EXPECT_GT(platform::AnsiCompareText(AsAnsi("b"), AsAnsi("A")), 0);
  EXPECT_LT(platform::AnsiCompareStr(AsAnsi("abc"), AsAnsi("abd")), 0);
  EXPECT_LT(platform::AnsiCompareStr(AsAnsi(""), AsAnsi("a")), 0);
  // Cyrillic, including the letters outside the main block.
  EXPECT_EQ(platform::AnsiCompareText(Ansi("ёлка"), Ansi("ЁЛКА")), 0);
  EXPECT_LT(platform::AnsiCompareStr(Ansi("абв"), Ansi("где")), 0);
  EXPECT_EQ(platform::Utf8CompareText("Привет", "ПРИВЕТ"), 0);
  EXPECT_TRUE(platform::Utf8SameText("name", "NAME"));
  EXPECT_FALSE(platform::Utf8SameText("name", "names"));
}

// The Same tests settle plain ASCII without the collation, and must agree
// with it: each case is asked of both.
TEST_F(LocaleTest, SameTextAgreesWithTheCollation) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Id", "Id", true},         {"Id", "ID", true},       {"Id", "FIELD", false},
      {"Name", "Names", false},   {"a b", "A B", true},     {"a_b", "ab", false},
      {"", "", true},             {"", "x", false},         {"Привет", "ПРИВЕТ", true},
      {"Путь", "Path", false},    {"ёлка", "ЁЛКА", true},   {"field1", "FIELD1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(platform::Utf8SameText(c.a, c.b), c.same);
    // A comparison promises only its sign, so just zero or not zero is held against same.
    EXPECT_EQ(platform::Utf8CompareText(c.a, c.b) == 0, c.same);
    EXPECT_EQ(platform::AnsiSameText(Ansi(c.a), Ansi(c.b)), c.same);
    EXPECT_EQ(platform::AnsiCompareText(Ansi(c.a), Ansi(c.b)) == 0, c.same);
  }
}

TEST_F(LocaleTest, CaseMappingKeepsLengthAndUnmappableBytes) {
  EXPECT_EQ(platform::AnsiUpperCase(Ansi("Tools ёлка ґ")), Ansi("TOOLS ЁЛКА Ґ"));
  EXPECT_EQ(platform::AnsiLowerCase(Ansi("TOOLS ЁЛКА Ў")), Ansi("tools ёлка ў"));
  // µ's capital is Greek, which the code page lacks: the byte stays.
  EXPECT_EQ(platform::AnsiUpperCase(AsAnsi("\xB5")), AsAnsi("\xB5"));
  EXPECT_EQ(platform::AnsiUpperCase(AsAnsi("a\0b")), AsAnsi("A\0B"));
}

TEST_F(LocaleTest, TextToInt) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},          {"  -7", true, -7},         {"+5", true, 5},
      {"$1F", true, 31},         {"0x1f", true, 31},         {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},   {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"$100000000", false, 0},  {"4x", false, 0},
      {"", false, 0},            {"-", false, 0},           {"$", false, 0},
      {"5 ", false, 0},          {"1.0", false, 0},
  };
  // Hex digits fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is one past the
  // largest value and is refused. Spaces may lead but not trail: "  -7" is read, "5 " is not.
  for (const Case& c : cases) {
    // No case expects 12345, so a call that reports success without storing a value fails below.
    int32_t v = 12345;
    EXPECT_EQ(platform::TextToInt(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(LocaleTest, TextToFloat) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", '.', true, 1.5},    {" -2.25 ", '.', true, -2.25}, {"5", '.', true, 5},
      {"5.", '.', true, 5},       {".5", '.', true, 0.5},        {"1e3", '.', true, 1000},
      {"1.5E-2", '.', true, 0.015}, {"1,5", ',', true, 1.5},
      {"5,0", '.', false, 0},     {"1.5", ',', false, 0},        {"1.2.3", '.', false, 0},
      {"", '.', false, 0},        {".", '.', false, 0},          {"abc", '.', false, 0},
      {"1e", '.', false, 0},      {"1e999", '.', false, 0},      {"1 000", '.', false, 0},
  };
  // Only the separator passed in counts: "1,5" is read with ',' and "5,0" is refused with '.'.
  // Unlike TextToInt, spaces are allowed at both ends.
  for (const Case& c : cases) {
    double v = 99;
    EXPECT_EQ(platform::TextToFloat(c.text, c.sep, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  double v;
  // Too small is not an error as too large is: 1e-400 becomes zero, while 1e999 above is refused.
  ASSERT_TRUE(platform::TextToFloat("1e-400", '.', &v));
  EXPECT_EQ(v, 0.0);
}

TEST_F(LocaleTest, FloatToTextGeneralForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.75, "-2.75"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.25e-10, "-1.25E-10"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  // Fifteen significant digits are written. 123456789012345 just fits, 1e15 would need sixteen and
  // takes an exponent. Small values stay plain down to 0.00001, and minus zero loses its sign.
  for (const Case& c : cases) EXPECT_EQ(platform::FloatToText(c.value, '.'), c.text) << c.text;
  EXPECT_EQ(platform::FloatToText(1.5, ','), "1,5");
  // Every text written reads back.
  for (double x : {1.5, -2.75, 0.1, 1.0 / 3, 1e15, 1.5e20, -1.25e-10, 123456789.125}) {
    double back;
    ASSERT_TRUE(platform::TextToFloat(platform::FloatToText(x, ','), ',', &back));
    // The tolerance is relative, as the text keeps fifteen digits: 1/3 comes back about 3.3E-16
    // too small, within the 3.3E-15 allowed here.
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-14);
  }
}

TEST_F(LocaleTest, CurrencyToText) {
  // The amount is a whole number of ten-thousandths, so 15000 is 1.5 and 1 is 0.0001.
  EXPECT_EQ(platform::CurrencyToText(15000, '.'), "1.5");
  EXPECT_EQ(platform::CurrencyToText(-30000, '.'), "-3");
  EXPECT_EQ(platform::CurrencyToText(1, ','), "0,0001");
  // The magnitude of INT64_MIN has no positive int64_t, so code that simply negates the amount
  // first would overflow here.
  EXPECT_EQ(platform::CurrencyToText(INT64_MIN, '.'), "-922337203685477.5808");
}

TEST_F(LocaleTest, DatesEncodeAndDecode) {
  TDateTime d;
  // Days are counted from 1899-12-30, so that date is 0 and 1900-01-01 is 2; earlier dates are
  // negative.
  ASSERT_TRUE(platform::EncodeDate(1899, 12, 30, &d));
  EXPECT_EQ(d, 0.0);
  ASSERT_TRUE(platform::EncodeDate(1900, 1, 1, &d));
  EXPECT_EQ(d, 2.0);
  ASSERT_TRUE(platform::EncodeDate(1, 1, 1, &d));
  EXPECT_EQ(d, -693593.0);
  ASSERT_TRUE(platform::EncodeDate(2024, 2, 29, &d));
  int y, m, dd;
  platform::DecodeDate(d, &y, &m, &dd);
  // Packs the three parts into one number, 2024 * 10000 + 2 * 100 + 29, so one check covers them
  // all.
  EXPECT_EQ(y * 10000 + m * 100 + dd, 20240229);
  EXPECT_FALSE(platform::EncodeDate(2023, 2, 29, &d));
  EXPECT_FALSE(platform::EncodeDate(0, 1, 1, &d));
  EXPECT_FALSE(platform::EncodeDate(10000, 1, 1, &d));
  EXPECT_FALSE(platform::EncodeTime(24, 0, 0, 0, &d));
  // Before 1899-12-30 the time of day is taken away from zero.
  EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  // A value outside the calendar gives empty text: NaN here, and below 1e12 days, far past the
  // last day of the year 9999 (2958465).
  EXPECT_EQ(platform::FormatDateTime("dd.mm.yyyy", std::nan("")), "");
  EXPECT_EQ(platform::FormatDateTime("dd.mm.yyyy", 1e12), "");
}

TEST_F(LocaleTest, ReadsWhatItFormatsUnderTheDefaults) {
  TDateTime d, t;
  ASSERT_TRUE(platform::EncodeDate(2024, 3, 5, &d));
  ASSERT_TRUE(platform::EncodeTime(14, 7, 9, 0, &t));
  // Adding the fraction works for dates from 1899-12-30 on; before that the time would have to be
  // subtracted.
  TDateTime dt = d + t;
  EXPECT_EQ(platform::DateToText(d), "05.03.2024");
  EXPECT_EQ(platform::TimeToText(t), "14:07:09");
  EXPECT_EQ(platform::DateTimeToText(dt), "05.03.2024 14:07:09");
  // A time of exactly midnight is left out of the text.
  EXPECT_EQ(platform::DateTimeToText(d), "05.03.2024");
  TDateTime back;
  ASSERT_TRUE(platform::TextToDate("05.03.2024", &back));
  EXPECT_EQ(back, d);
  ASSERT_TRUE(platform::TextToDate(" 5.3.2024 ", &back));
  EXPECT_EQ(back, d);
  ASSERT_TRUE(platform::TextToTime("14:07:09", &back));
  EXPECT_DOUBLE_EQ(back, t);
  ASSERT_TRUE(platform::TextToTime("2:07:09 pm", &back));
  EXPECT_DOUBLE_EQ(back, t);
  ASSERT_TRUE(platform::TextToTime("14:07", &back));
  // Seconds left out count as zero, so the result is 9 of the day's 86400 seconds below t.
  EXPECT_DOUBLE_EQ(back, t - 9.0 / 86400);
  ASSERT_TRUE(platform::TextToDateTime("05.03.2024 14:07:09", &back));
  EXPECT_DOUBLE_EQ(back, dt);
  ASSERT_TRUE(platform::TextToDateTime("05.03.2024", &back));
  EXPECT_EQ(back, d);
  ASSERT_TRUE(platform::TextToTime("00:00:00.5", &back));
  EXPECT_DOUBLE_EQ(back, 500 / 86400000.0);

  for (const char* bad : {"", "05.03", "31.02.2024", "05/03/2024", "05.03.2024x", "1.2.3.4",
                          "99999.1.1"}) {
    EXPECT_FALSE(platform::TextToDate(bad, &back)) << bad;
  }
  // With am or pm the hour must lie in 1 to 12, which rules out "14:07:09 pm" and "0:00 am"; an
  // hour alone is no time.
  for (const char* bad : {"", "14", "24:00", "12:60", "14:07:09 pm", "1:2:3:4", "0:00 am"}) {
    EXPECT_FALSE(platform::TextToTime(bad, &back)) << bad;
  }
  EXPECT_FALSE(platform::TextToDateTime("05.03.2024 25:00", &back));
}

TEST_F(LocaleTest, ReadableTextsReadBackUnderAnySettings) {
  TDateTime d, t;
  ASSERT_TRUE(platform::EncodeDate(2024, 3, 5, &d));
  ASSERT_TRUE(platform::EncodeTime(14, 7, 9, 250, &t));
  EXPECT_EQ(platform::DateToReadableText(d), "05.03.2024");
  EXPECT_EQ(platform::TimeToReadableText(t), "14:07:09.250");
  // Unlike DateTimeToText, midnight is written out; milliseconds appear only when there are some.
  EXPECT_EQ(platform::DateTimeToReadableText(d), "05.03.2024 00:00:00");
  EXPECT_EQ(platform::DateToReadableText(1e12), "");

  platform::FormatSettings fs;
  fs.ShortDateFormat = "m/d/yy";
  fs.DateSeparator = '/';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  platform::SetFormatSettings(fs);
  // Order and separator follow "m/d/yy", but day and month get two digits and the year four, so
  // reading it back needs no guess at the century.
  EXPECT_EQ(platform::DateToReadableText(d), "03/05/2024");
  EXPECT_EQ(platform::TimeToReadableText(t), "14.07.09,250");
  // The ends of the calendar, 0001-01-01 and late on 9999-12-31, and a time before day zero. A
  // millisecond is about 1.2E-8 of a day, so the tolerance below would show an error of one.
  for (TDateTime v : {d + t, -693593.0, -1.25, 2958465.999}) {
    TDateTime back;
    ASSERT_TRUE(platform::TextToDateTime(platform::DateTimeToReadableText(v), &back)) << v;
    EXPECT_NEAR(back, v, 1e-9) << v;
  }
}

TEST_F(LocaleTest, TwoDigitYearsUseTheCenturyWindow) {
  platform::FormatSettings fs = platform::GetFormatSettings();
  fs.TwoDigitYearCenturyWindow = 0;  // the window starts this year
  platform::SetFormatSettings(fs);
  TDateTime d;
  // A window of a hundred years holds each two-digit year once: if it starts in 2026 it ends in
  // 2125, and 00 can only be 2100.
  ASSERT_TRUE(platform::TextToDate("01.01.00", &d));
  int y, m, dd;
  platform::DecodeDate(d, &y, &m, &dd);
  EXPECT_GE(y, 2100);  // year 00 has already passed in this century
  EXPECT_LT(y, 2200);
}

TEST_F(LocaleTest, OtherFormatSettings) {
  platform::FormatSettings fs;
  // The '/' in a date format stands for DateSeparator, so this one writes and reads 2024-03-05.
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  platform::SetFormatSettings(fs);
  TDateTime d;
  ASSERT_TRUE(platform::TextToDate("2024-03-05", &d));
  EXPECT_EQ(platform::DateToText(d), "2024-03-05");
  EXPECT_FALSE(platform::TextToDate("05.03.2024", &d));
  TDateTime t;
  ASSERT_TRUE(platform::TextToTime("10.30.15,250", &t));
  // Each ':' in the pattern turns into TimeSeparator, but the '.' before zzz is written as it
  // stands, even with ',' as DecimalSeparator.
  EXPECT_EQ(platform::FormatDateTime("hh:nn:ss.zzz", t), "10.30.15.250");
  // Without a separator argument, FloatToText and TextToFloat take DecimalSeparator from the
  // settings.
  EXPECT_EQ(platform::FloatToText(2.5), "2,5");
  double v;
  EXPECT_TRUE(platform::TextToFloat("2,5", &v));
  EXPECT_FALSE(platform::TextToFloat("2.5", &v));
}

}  // namespace
