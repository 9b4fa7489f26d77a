/*
 * Runs the field codecs both ways: Parse turns UTF-8 text into a field's value bytes, and Format
 * turns such bytes back into a cell with a kind and a text. CodecFor picks the codec by field
 * type, so the tests differ mainly in the field description and the text they feed in. Two helpers
 * carry the tables of cases, one for texts that must come back unchanged and one for texts that
 * must be refused. The remaining tests compare the value bytes themselves, because a round trip
 * alone would miss an error made the same way in both directions.
 */
#include "tools/pdxtool/field_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/DsCP.h"
#include "tools/pdxtool/code_pages.h"

namespace pdxtool {
namespace {

using platform::TFieldType;

// Leaves the text codec at its default, under which character bytes are read as Windows-1251. A
// test that formats bytes of another page has to set the field's text member itself.
FieldDesc Field(TFieldType type, int size, int dec = 0) {
  FieldDesc f;
  f.name = "F";
  f.type = type;
  f.size = size;
  f.dec = dec;
  return f;
}

// Parses text into the value form, then formats it again.
Cell RoundTrip(const FieldDesc& field, std::string_view text, const TextPage& page = {}) {
  const FieldCodec& codec = CodecFor(field.type);
  std::string value, error;
  // A value-returning function cannot use ASSERT_TRUE, so after a failed parse the helper goes on
  // and formats whatever value holds.
  EXPECT_TRUE(codec.Parse(text, field, page, &value, &error)) << text << ": " << error;
  // Parse may give fewer bytes than the field's decoded size: a one-letter string yields the
  // letter and a zero. The zero fill brings the value to full size without changing where the text
  // ends.
  value.resize(DecodedSize(field), '\0');
  return codec.Format(value, field);
}

// Returns the message so that callers can look for the reason in it. A text that is accepted by
// mistake is reported here, with the text itself.
std::string ParseError(const FieldDesc& field, std::string_view text, const TextPage& page = {}) {
  std::string value, error;
  EXPECT_FALSE(CodecFor(field.type).Parse(text, field, page, &value, &error)) << text;
  return error;
}

// Each text must already be in the form Format prints, since the result is compared exactly: a
// time carries its milliseconds, and large whole floats such as -9007199254740992 (minus 2 to the
// 53rd) have no exponent.
TEST(FieldCodecTest, EveryWritableTypeRoundTrips) {
  struct Case {
    FieldDesc field;
    const char* text;
    CellKind kind;
  } cases[] = {
      {Field(platform::ftString, 10), "Привет", CellKind::kText},
      {Field(platform::ftString, 3), "", CellKind::kText},
      {Field(platform::ftSmallint, 2), "-32767", CellKind::kNumber},
      {Field(platform::ftWord, 2), "65535", CellKind::kNumber},
      {Field(platform::ftInteger, 4), "2147483647", CellKind::kNumber},
      {Field(platform::ftAutoInc, 4), "42", CellKind::kNumber},
      {Field(platform::ftBoolean, 1), "false", CellKind::kBool},
      {Field(platform::ftFloat, 8), "0.1", CellKind::kNumber},
      {Field(platform::ftCurrency, 8), "-12.34", CellKind::kNumber},
      {Field(platform::ftFloat, 8), "33000000", CellKind::kNumber},
      {Field(platform::ftFloat, 8), "-9007199254740992", CellKind::kNumber},
      {Field(platform::ftDate, 4), "2018-01-02", CellKind::kText},
      {Field(platform::ftTime, 4), "09:25:25.000", CellKind::kText},
      {Field(platform::ftDateTime, 8), "2020-02-01 01:00:01.000", CellKind::kText},
      {Field(platform::ftBCD, 18, 2), "-1.23", CellKind::kNumber},
      {Field(platform::ftBytes, 4), "0001feff", CellKind::kBytes},
  };
  for (const Case& c : cases) {
    Cell cell = RoundTrip(c.field, c.text);
    EXPECT_EQ(cell.kind, c.kind) << c.text;
    std::string shown = cell.kind == CellKind::kBytes ? "" : cell.text;
    // A bytes cell holds raw bytes, not digits, so they are spelled in hex before the comparison
    // with the case's text.
    if (cell.kind == CellKind::kBytes) {
      static constexpr char kHex[] = "0123456789abcdef";
      for (char b : cell.text) {
        // Where char is signed, shifting 0xFE without the cast would give a negative index. With
        // it, 0xFE gives digits 15 and 14, "fe"; the low half is masked and needs no cast.
        shown.push_back(kHex[static_cast<uint8_t>(b) >> 4]);
        shown.push_back(kHex[b & 0x0F]);
      }
    }
    EXPECT_EQ(shown, c.text);
  }
}

TEST(FieldCodecTest, ValueFormsMatchTheAccessFunctions) {
  // The same two strings serve every Parse below, so the exact comparisons also show that a value
  // replaces the earlier one instead of being appended to it.
  std::string value, error;
  TextPage page;
  ASSERT_TRUE(CodecFor(platform::ftBoolean)
                  .Parse("true", Field(platform::ftBoolean, 1), page, &value, &error));
  EXPECT_EQ(value, std::string("\x01\x00", 2));  // 16-bit boolean
  ASSERT_TRUE(CodecFor(platform::ftDate)
                  .Parse("1899-12-30", Field(platform::ftDate, 4), page, &value, &error));
  int32_t day;
  std::memcpy(&day, value.data(), 4);
  // Days are counted with 0001-01-01 as day 1, which makes 1899-12-30, the zero day of TDateTime,
  // number 693594.
  EXPECT_EQ(day, 693594);
  ASSERT_TRUE(
      CodecFor(platform::ftString).Parse("Ж", Field(platform::ftString, 5), page, &value, &error));
  EXPECT_EQ(value, std::string("\xC6\x00", 2));  // ANSI (Windows-1251), zero-terminated
  ASSERT_TRUE(
      CodecFor(platform::ftBytes).Parse("ab", Field(platform::ftBytes, 3), page, &value, &error));
  EXPECT_EQ(value, std::string("\xab\x00\x00", 3));  // padded to the field's size

  // A stored text fills the field with no terminating zero; only the field's
  // bytes are shown.
  std::string full = "abcdefgh";
  EXPECT_EQ(CodecFor(platform::ftString).Format(full, Field(platform::ftString, 5)).text, "abcde");
}

// Logical values as other tools write them, and money as a dataset shows it.
TEST(FieldCodecTest, LogicalFormsAndMoney) {
  for (const char* text : {"true", "TRUE", "True", "1"})
    EXPECT_EQ(RoundTrip(Field(platform::ftBoolean, 1), text).text, "true") << text;
  for (const char* text : {"false", "FALSE", "False", "0"})
    EXPECT_EQ(RoundTrip(Field(platform::ftBoolean, 1), text).text, "false") << text;
  // Money is rounded to four decimals and loses trailing zeros: -12.34567 becomes -12.3457, and
  // -0.00001 becomes 0 with no minus sign left. The exact form keeps enough digits to give back
  // the same double.
  struct Case {
    double stored;
    const char* money;  // as dump shows a money field
    const char* exact;  // as it shows a number field, and money with --exact
  } cases[] = {
      {7.489999999999999, "7.49", "7.489999999999999"},
      {0.1 + 0.2, "0.3", "0.30000000000000004"},
      {-12.34567, "-12.3457", "-12.34567"},
      {-0.00001, "0", "-1e-05"},
      {1e15, "1000000000000000", "1000000000000000"},
      {1e300, "1e+300", "1e+300"},
  };
  for (const Case& c : cases) {
    // The double's own bytes are used as the value, so Parse has no part in the result and both
    // codecs format the same bits.
    const std::string value(reinterpret_cast<const char*>(&c.stored), sizeof c.stored);
    EXPECT_EQ(CodecFor(platform::ftCurrency).Format(value, Field(platform::ftCurrency, 8)).text,
              c.money);
    EXPECT_EQ(CodecFor(platform::ftFloat).Format(value, Field(platform::ftFloat, 8)).text, c.exact);
  }
}

// The limits here meet those of the round trips: -32767 fits a smallint and -32768 does not. Year
// 5881611 is a case of its own, as its day number, about 2148 million, would not fit a signed
// 32-bit integer.
TEST(FieldCodecTest, RefusesWhatTheFieldCannotHold) {
  struct Case {
    FieldDesc field;
    const char* text;
    // Only a part of the message, so the wording around it may change without breaking the case.
    const char* reason;
  } cases[] = {
      {Field(platform::ftString, 5), "abcdef", "longer than the field"},
      {Field(platform::ftString, 5), "Ωmega", "code page 1251 lacks: U+03A9 'Ω'"},
      {Field(platform::ftString, 5), "\xff\xfe", "not UTF-8"},
      {Field(platform::ftFloat, 8), "nan", "not a finite number"},
      {Field(platform::ftFloat, 8), "-inf", "not a finite number"},
      {Field(platform::ftCurrency, 8), "inf", "not a finite number"},
      {Field(platform::ftDateTime, 8), "nan", "not a finite timestamp"},
      {Field(platform::ftSmallint, 2), "-32768", "integer"},
      {Field(platform::ftSmallint, 2), "1.5", "integer"},
      {Field(platform::ftInteger, 4), "-2147483648", "integer"},
      {Field(platform::ftBoolean, 1), "yes", "not true, false, 1 or 0"},
      {Field(platform::ftBoolean, 1), "", "not true, false, 1 or 0"},
      {Field(platform::ftFloat, 8), "1,5", "number"},
      {Field(platform::ftDate, 4), "2018-02-30", "date"},
      {Field(platform::ftDate, 4), "5881611-01-01", "years 1 to 9999"},
      {Field(platform::ftDate, 4), "0000-12-31", "years 1 to 9999"},
      {Field(platform::ftDate, 4), "-0001-01-01", "years 1 to 9999"},
      {Field(platform::ftDate, 4), "10000-01-01", "years 1 to 9999"},
      {Field(platform::ftDateTime, 8), "0000-12-31 23:59:59.999", "years 1 to 9999"},
      {Field(platform::ftDateTime, 8), "-0044-03-15 12:00:00.000", "years 1 to 9999"},
      {Field(platform::ftDateTime, 8), "10000-01-01 00:00:00.000", "years 1 to 9999"},
      {Field(platform::ftDateTime, 8), "-1e+20", "years 1 to 9999"},
      {Field(platform::ftTime, 4), "25:00", "time"},
      {Field(platform::ftDateTime, 8), "yesterday", "timestamp"},
      {Field(platform::ftBCD, 18, 2), "1.234", "decimal places"},
      {Field(platform::ftBytes, 2), "000000", "more than the field holds"},
      {Field(platform::ftBytes, 2), "xyz", "hexadecimal"},
      {Field(platform::ftGraphic, 20), "0g", "hexadecimal"},
      {Field(platform::ftBlob, 20), "abc", "hexadecimal"},
      {Field(platform::ftMemo, 20), "\xff", "not UTF-8"},
  };
  for (const Case& c : cases) {
    std::string error = ParseError(c.field, c.text);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
  // A zero byte inside a text.
  EXPECT_NE(ParseError(Field(platform::ftString, 5), std::string_view("a\0b", 3)).find("zero"),
            std::string::npos);
}

TEST(FieldCodecTest, TextMustSurviveTheTablesCodePage) {
  TextPage cp437{&ds::TTextCodec::ForMember(ds::dBASE_ENU_cp437)};
  // RoundTrip hands the page to Parse only. Format still reads the default page, which works here
  // because ASCII letters have the same bytes in both.
  EXPECT_EQ(RoundTrip(Field(platform::ftString, 10), "plain", cp437).text, "plain");
  // A letter the page lacks refuses the whole text rather than being replaced, and the message
  // names the first such letter.
  EXPECT_NE(ParseError(Field(platform::ftString, 10), "Дом", cp437)
                .find("character code page 437 lacks: U+0414 'Д'"),
            std::string::npos);
  TextPage cp866{&ds::TTextCodec::ForMember(ds::Paradox_Cyrr_866)};
  // The value form holds the table's own bytes, converted from UTF-8 directly.
  std::string value, error;
  ASSERT_TRUE(CodecFor(platform::ftString)
                  .Parse("Дом", Field(platform::ftString, 10), cp866, &value, &error));
  // These are the code page 866 bytes; Windows-1251 would have given C4 EE EC for the same word.
  EXPECT_EQ(value, std::string("\x84\xae\xac\x00", 4));
  // Format takes no page argument and finds the codec in the field, so the field must carry the
  // page the bytes were parsed with.
  FieldDesc dos = Field(platform::ftString, 10);
  dos.text = cp866.codec;
  EXPECT_EQ(CodecFor(platform::ftString).Format(value, dos).text, "Дом");
  // Western accents go into a DOS Latin table unchanged, and into a
  // Windows-1252 one.
  TextPage cp850{&ds::TTextCodec::ForMember(ds::Paradox_intl_850)};
  ASSERT_TRUE(CodecFor(platform::ftString)
                  .Parse("Café", Field(platform::ftString, 10), cp850, &value, &error))
      << error;
  // Windows-1251 has no é, so a conversion passing through it would lose the letter. Code page 850
  // puts it at 82.
  EXPECT_EQ(value, std::string("Caf\x82\x00", 5));
  TextPage cp1252{&ds::TTextCodec::ForMember(ds::Pdox_ANSI_Intl)};
  ASSERT_TRUE(CodecFor(platform::ftString)
                  .Parse("Øre", Field(platform::ftString, 10), cp1252, &value, &error))
      << error;
  EXPECT_EQ(value, std::string("\xd8re\x00", 4));
  // The field's size counts the table's bytes: two per character in a
  // multi-byte page.
  TextPage cp932{&ds::TTextCodec::ForMember(ds::Paradox_japan)};
  // Three characters would fit a size of 5 if characters were counted, but they take 3 x 2 = 6
  // bytes.
  EXPECT_NE(ParseError(Field(platform::ftString, 5), "日本語", cp932).find("6 bytes"),
            std::string::npos);
}

TEST(FieldCodecTest, BlobValuesAreShownAsStored) {
  const FieldCodec& memo = CodecFor(platform::ftMemo);
  const FieldCodec& graphic = CodecFor(platform::ftGraphic);
  EXPECT_TRUE(memo.IsBlob());
  EXPECT_TRUE(CodecFor(platform::ftFmtMemo).IsBlob());
  EXPECT_FALSE(CodecFor(platform::ftBytes).IsBlob());
  // A blob value has no terminating zero and is not padded: its length alone says where it ends,
  // so three bytes show as three letters whatever the field's size.
  Cell text = memo.Format("\xcf\xf0\xe8", Field(platform::ftMemo, 20));
  // The parentheses keep the macro from taking the comma inside the braces as the start of another
  // argument.
  EXPECT_EQ(text, (Cell{CellKind::kText, "При"}));
  Cell bytes = graphic.Format(std::string("\x01\x00\x00\x01", 4), Field(platform::ftGraphic, 20));
  EXPECT_EQ(bytes, (Cell{CellKind::kBytes, std::string("\x01\x00\x00\x01", 4)}));
  // Values are parsed back as dump shows them, of any length: memo text in
  // the table's code page (zero bytes kept), the other types from hex.
  std::string value, error;
  TextPage page{&ds::TTextCodec::ForMember(ds::Pdox_ANSI_Cyrillic)};
  // Far above the field's size of 20, which does not limit a blob, while a bytes field of size 2
  // refuses three bytes.
  const std::string long_text(5000, 'x');
  ASSERT_TRUE(memo.Parse(long_text, Field(platform::ftMemo, 20), page, &value, &error)) << error;
  EXPECT_EQ(value, long_text);
  // Three Cyrillic letters of two UTF-8 bytes each and the zero make 7. A string field refuses a
  // zero inside its text, but in a memo it is data and comes out as the fourth byte.
  ASSERT_TRUE(memo.Parse(std::string_view("При\0", 7), Field(platform::ftMemo, 20), page, &value,
                         &error))
      << error;
  EXPECT_EQ(value, std::string("\xcf\xf0\xe8\0", 4));
  // Ten hex digits give five bytes, with no padding up to the field's size as a bytes field would
  // get.
  ASSERT_TRUE(graphic.Parse("0100000100", Field(platform::ftGraphic, 20), page, &value, &error));
  EXPECT_EQ(value, std::string("\x01\x00\x00\x01\x00", 5));
  // Unknown type codes pass their bytes through.
  EXPECT_EQ(CodecFor(platform::ftUnknown).Format("\x07\x08", Field(platform::ftUnknown, 2)),
            (Cell{CellKind::kBytes, "\x07\x08"}));
}

}  // namespace
}  // namespace pdxtool
