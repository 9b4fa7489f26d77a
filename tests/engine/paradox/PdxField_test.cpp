// The field codec: stored bytes of every type, blanks, and the round trip
// through a table created with every type the format knows.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;

// A table with one field of every type, written and read back.
class FieldCodecTest : public dstest::TempDirTest {
 protected:
  // Builds the table file through one handle, then reopens it through h_ so that the tests work on
  // a header read from disk. Field numbers in the tests are the ones at the right margin here,
  // counted from 1, so an added or moved field shifts them all.
  void SetUp() override {
    TempDirTest::SetUp();
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.BlockSize = 4096;
    params.CodePage = Paradox_Cyrr_866;  // a DOS code page: text is converted
    auto c = TPdxHandle::CreateNew(Path("f.db"), &params);
    ASSERT_EQ(c->Error(), RES_OK);
    c->AddField("Alpha", platform::ftString, 5, false);       // 1
    c->AddField("Short", platform::ftSmallint, 0, false);     // 2
    c->AddField("Long", platform::ftInteger, 0, false);       // 3
    c->AddField("Money", platform::ftCurrency, 0, false);     // 4
    c->AddField("Number", platform::ftFloat, 0, false);       // 5
    c->AddField("Flag", platform::ftBoolean, 0, false);       // 6
    // The 10 is not kept: a date takes 4 bytes, as TypesSizesAndOffsets checks.
    c->AddField("Day", platform::ftDate, 10, false);          // 7
    c->AddField("Clock", platform::ftTime, 0, false);         // 8
    c->AddField("Stamp", platform::ftDateTime, 0, false);     // 9
    c->AddField("Counter", platform::ftAutoInc, 0, false);    // 10
    // For this type the size argument gives the decimal places; the field itself takes 17 bytes of
    // the record whatever they are.
    c->AddField("Amount", platform::ftBCD, 2, false);         // 11
    c->AddField("Raw", platform::ftBytes, 6, false);          // 12
    c->AddField("Notes", platform::ftMemo, 20, false);        // 13
    c->AddField("Picture", platform::ftGraphic, 12, false);   // 14
    c->AddField("Data", platform::ftBlob, 11, false);         // 15
    c->AddField("Format", platform::ftFmtMemo, 10, false);    // 16
    c->AddField("Object", platform::ftParadoxOle, 10, false); // 17
    c->AddField("Next", platform::ftString, 3, false);        // 18
    ASSERT_EQ(c->CreateTable(), RES_OK);
    // The creating handle has to go first, because the same file is opened again below.
    c.reset();
    IOpenParams open{};
    open.CodePage = Paradox_Cyrr_866;
    ASSERT_EQ(PdxOpenTable(Path("f.db"), false, true, &open, h_), RES_OK);
    // The image must have its full size before PdxInitRecord, which writes into it through a bare
    // pointer.
    rec_.assign(static_cast<size_t>(PdxGetRecordSize(h_.get())), '\0');
    ASSERT_EQ(PdxInitRecord(h_.get(), rec_.data()), RES_OK);
  }
  // Takes a number from 1 where PdxField counts from 0, so Field(11) is PdxField(10). It asks h_
  // at each call and so follows a table that was reopened.
  TPdxField* Field(int no) { return h_->PdxHeader()->PdxField(no - 1); }
  // The stored bytes of field `no` in the record image.
  std::string Stored(int no) {
    return rec_.substr(Field(no)->Offset(), Field(no)->FldSize());
  }
  // The codec gets an untyped pointer, so T must be the field's own type: int16_t for 2 and 6,
  // int32_t for 3, 7, 8 and 10, double for 4, 5 and 9, TBcd for 11. A failed ASSERT leaves this
  // helper but not the calling test.
  template <typename T>
  void Put(int no, const T& v) {
    ASSERT_EQ(PdxPutField(h_.get(), no, rec_.data(), &v), RES_OK);
  }
  // Decodes from rec_, not from the table, so a value given to Put can be checked without
  // appending a record.
  template <typename T>
  T Get(int no, bool* blank = nullptr) {
    return pdxtest::FieldValue<T>(h_.get(), no, rec_, blank);
  }

  std::unique_ptr<TPdxHandle> h_;
  std::string rec_;
};

// Keeps zero bytes, which would end a string built from a plain literal.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Each field must start where the one before it ends. The sizes add up to 137, so with no gaps or
// padding the record is 137 bytes long.
TEST_F(FieldCodecTest, TypesSizesAndOffsets) {
  const platform::TFieldType types[] = {
      platform::ftString,  platform::ftSmallint, platform::ftInteger,  platform::ftCurrency,
      platform::ftFloat,   platform::ftBoolean,  platform::ftDate,     platform::ftTime,
      platform::ftDateTime, platform::ftAutoInc, platform::ftBCD,      platform::ftBytes,
      platform::ftMemo,    platform::ftGraphic,  platform::ftBlob,     platform::ftFmtMemo,
      platform::ftParadoxOle, platform::ftString};
  // The three arrays run in step with the AddField calls in SetUp: entry i describes field i + 1.
  const int sizes[] = {5, 2, 4, 8, 8, 1, 4, 4, 8, 4, 17, 6, 20, 12, 11, 10, 10, 3};
  const int codes[] = {1, 3, 4, 5, 6, 9, 2, 20, 21, 22, 23, 24, 12, 16, 13, 14, 15, 1};
  int offset = 0;
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Field(i + 1)->FldType(), types[i]);
    EXPECT_EQ(Field(i + 1)->FldSize(), sizes[i]);
    EXPECT_EQ(Field(i + 1)->TypeCode(), codes[i]);
    EXPECT_EQ(Field(i + 1)->Offset(), offset);
    offset += sizes[i];
  }
  EXPECT_EQ(PdxGetRecordSize(h_.get()), offset);
  // The BCD field's size byte holds its places.
  EXPECT_EQ(Field(11)->FldDec(), 2);
  EXPECT_EQ(Field(11)->PdxFldHeader().FldSize, 2);
}

// Flipping the top bit of the big-endian value makes stored bytes sort in numeric order: 1 is
// 0x0001 and becomes 80 01, -1 is 0xFFFF and becomes 7F FF.
TEST_F(FieldCodecTest, IntegersAreBigEndianWithTheSignInverted) {
  int16_t s = 1;
  Put(2, s);
  EXPECT_EQ(Stored(2), Bytes({0x80, 0x01}));
  s = -1;
  Put(2, s);
  EXPECT_EQ(Stored(2), Bytes({0x7F, 0xFF}));
  EXPECT_EQ(Get<int16_t>(2), -1);
  // The most negative values are stored as zero bytes: blank.
  s = -32768;
  Put(2, s);
  bool blank = false;
  // The value still comes back beside the blank flag, so a written -32768 cannot be told from a
  // blank field.
  EXPECT_EQ(Get<int16_t>(2, &blank), -32768);
  EXPECT_TRUE(blank);
  int32_t l = std::numeric_limits<int32_t>::min();
  Put(3, l);
  EXPECT_EQ(Stored(3), std::string(4, '\0'));
  // 123456 is 0x0001E240; with the top bit flipped the bytes are 80 01 E2 40.
  l = 123456;
  Put(3, l);
  EXPECT_EQ(Stored(3), Bytes({0x80, 0x01, 0xE2, 0x40}));
  EXPECT_EQ(Get<int32_t>(3, &blank), 123456);
  EXPECT_FALSE(blank);
  // Date, time and counter fields take a plain 32-bit value; a negative one passes through without
  // a range check.
  for (int no : {7, 8, 10}) {
    int32_t v = -5;
    Put(no, v);
    EXPECT_EQ(Get<int32_t>(no), -5);
  }
}

TEST_F(FieldCodecTest, FloatsAndCurrency) {
  double v = 1.0;
  Put(5, v);
  EXPECT_EQ(Stored(5), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  v = -1.0;
  Put(5, v);
  EXPECT_EQ(Stored(5), Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Get<double>(5), -1.0);
  v = 0.0;
  Put(5, v);
  // Starts as true so that the check below proves Get cleared it. The set sign bit keeps a real
  // zero apart from eight zero bytes.
  bool blank = true;
  EXPECT_EQ(Stored(5), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Get<double>(5, &blank), 0.0);
  EXPECT_FALSE(blank);
  // Compared without a tolerance, since the codec only rearranges bits and must give back the very
  // same double.
  double money = 1234.5678;
  Put(4, money);
  EXPECT_EQ(Get<double>(4), 1234.5678);
  double stamp = 63711824401000.0;
  Put(9, stamp);
  EXPECT_EQ(Get<double>(9), stamp);
}

TEST_F(FieldCodecTest, Logical) {
  int16_t t = 1;
  Put(6, t);
  EXPECT_EQ(Stored(6), Bytes({0x81}));
  EXPECT_EQ(Get<int16_t>(6), 1);
  int16_t f = 0;
  Put(6, f);
  EXPECT_EQ(Stored(6), Bytes({0x80}));
  bool blank = true;
  EXPECT_EQ(Get<int16_t>(6, &blank), 0);
  EXPECT_FALSE(blank);
  ASSERT_EQ(PdxPutField(h_.get(), 6, rec_.data(), nullptr), RES_OK);
  // A zero byte with its top bit flipped and its sign extended gives -128. It is not zero, so a
  // reader must look at the blank flag before taking the value as true.
  EXPECT_EQ(Get<int16_t>(6, &blank), -128);
  EXPECT_TRUE(blank);
}

TEST_F(FieldCodecTest, AlphaTextIsCutAndConverted) {
  // Seven letters in a 5-byte field: five stored, no zero byte, the next
  // field untouched.
  std::string next_before = Stored(18);
  ASSERT_EQ(PdxPutField(h_.get(), 1, rec_.data(), "abcdefg"), RES_OK);
  EXPECT_EQ(Stored(1), "abcde");
  EXPECT_EQ(Stored(18), next_before);
  EXPECT_EQ(pdxtest::TextValue(h_.get(), 1, rec_), "abcde");
  // The empty text after three letters: a zero byte first, the rest kept;
  // a zero first byte is blank, whatever follows it.
  ASSERT_EQ(PdxPutField(h_.get(), 18, rec_.data(), "xyz"), RES_OK);
  ASSERT_EQ(PdxPutField(h_.get(), 18, rec_.data(), ""), RES_OK);
  EXPECT_EQ(Stored(18), Bytes({0, 'y', 'z'}));
  bool blank = false;
  // Three letters and a terminator; the question marks show that the terminator really is written.
  char out[4] = {'?', '?', '?', '?'};
  ASSERT_EQ(PdxGetField(h_.get(), 18, rec_.data(), out, blank), RES_OK);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(blank);
  // ANSI Cyrillic in, code page 866 stored, ANSI out.
  platform::AnsiString word = platform::Utf8ToAnsi("Привет");
  // One byte a letter is needed here, or the cut to five bytes below would not be a cut to five
  // letters.
  ASSERT_EQ(word.size(), 6u);
  ASSERT_EQ(PdxPutField(h_.get(), 1, rec_.data(), word.c_str()), RES_OK);
  EXPECT_EQ(Stored(1), Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5}));
  EXPECT_EQ(pdxtest::TextValue(h_.get(), 1, rec_), platform::AsBytes(word.substr(0, 5)));
  // Without a destination only the blank state is given.
  ASSERT_EQ(PdxGetField(h_.get(), 1, rec_.data(), nullptr, blank), RES_OK);
  EXPECT_FALSE(blank);
}

TEST_F(FieldCodecTest, BcdPlacesAndSign) {
  platform::TBcd amount;
  amount.Precision = 32;
  // With 32 digits packed two to a byte and 2 places, the last fraction byte holds the decimals
  // (34) and the one before it the lowest whole digits (12).
  amount.SignSpecialPlaces = 0x80 | 2;  // -12.34
  amount.Fraction[14] = 0x12;
  amount.Fraction[15] = 0x34;
  Put(11, amount);
  std::string stored = Stored(11);
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x42);
  // The stored form has one leading byte before the digits, so Fraction[14] lands at index 15, and
  // 0x12 inverted is 0xED.
  EXPECT_EQ(static_cast<uint8_t>(stored[15]), 0xED);  // digits inverted for a negative value
  auto back = Get<platform::TBcd>(11);
  EXPECT_EQ(back.Precision, 32);
  EXPECT_EQ(back.SignSpecialPlaces, 0x82);
  EXPECT_DOUBLE_EQ(BcdToDouble(back), -12.34);
  // The next field starts 17 bytes after the BCD field.
  EXPECT_EQ(Field(12)->Offset(), Field(11)->Offset() + 17);
}

TEST_F(FieldCodecTest, RawTypesPassUnchanged) {
  // The zeros in the middle show that the copy goes by the field's size and does not stop at a
  // zero byte.
  std::string raw = Bytes({1, 0, 0xFF, 7, 0, 9});
  ASSERT_EQ(PdxPutField(h_.get(), 12, rec_.data(), raw.data()), RES_OK);
  EXPECT_EQ(Stored(12), raw);
  std::string out(6, '\0');
  bool blank = true;
  ASSERT_EQ(PdxGetField(h_.get(), 12, rec_.data(), out.data(), blank), RES_OK);
  EXPECT_EQ(out, raw);
  EXPECT_FALSE(blank);
  std::string leader(12, '\x11');
  ASSERT_EQ(PdxPutField(h_.get(), 14, rec_.data(), leader.data()), RES_OK);
  EXPECT_EQ(Stored(14), leader);
  // Null data clears all 12 bytes, so nothing of the earlier leader is left.
  ASSERT_EQ(PdxPutField(h_.get(), 14, rec_.data(), nullptr), RES_OK);
  EXPECT_EQ(Stored(14), std::string(12, '\0'));
}

TEST_F(FieldCodecTest, ValuesSurviveAWriteAndARead) {
  ASSERT_EQ(PdxPutField(h_.get(), 1, rec_.data(), "abc"), RES_OK);
  // The type is spelled out because a bare literal would hand over a four-byte int where the field
  // takes two bytes.
  Put<int16_t>(2, -300);
  Put<int32_t>(3, 70000);
  Put<double>(4, 9.75);
  Put<double>(5, -2.5e10);
  Put<int16_t>(6, 1);
  Put<int32_t>(7, 737061);
  Put<int32_t>(8, 3601000);
  Put<double>(9, 63711824401000.0);
  ASSERT_EQ(PdxAppendRecord(h_.get(), rec_.data()), RES_OK);
  // Closing and reopening makes the values below come from the file and not from anything the
  // writing handle held.
  ASSERT_EQ(PdxCloseTable(h_), RES_OK);

  IOpenParams open{};
  open.CodePage = Paradox_Cyrr_866;
  ASSERT_EQ(PdxOpenTable(Path("f.db"), true, false, &open, h_), RES_OK);
  auto records = pdxtest::ReadAll(h_.get());
  ASSERT_EQ(records.size(), 1u);
  // Get and TextValue look at rec_, so the record read back has to replace the image that was
  // written.
  rec_ = records[0];
  EXPECT_EQ(pdxtest::TextValue(h_.get(), 1, rec_), "abc");
  EXPECT_EQ(Get<int16_t>(2), -300);
  EXPECT_EQ(Get<int32_t>(3), 70000);
  EXPECT_EQ(Get<double>(4), 9.75);
  EXPECT_EQ(Get<double>(5), -2.5e10);
  EXPECT_EQ(Get<int16_t>(6), 1);
  EXPECT_EQ(Get<int32_t>(7), 737061);
  EXPECT_EQ(Get<int32_t>(8), 3601000);
  EXPECT_EQ(Get<double>(9), 63711824401000.0);
  EXPECT_EQ(Get<int32_t>(10), 1);  // the counter was handed out
  bool blank = false;
  Get<int32_t>(3, &blank);
  EXPECT_FALSE(blank);
  // No test step filled this field, so it keeps the blank state PdxInitRecord gave it through the
  // append and the read.
  Get<platform::TBcd>(11, &blank);
  EXPECT_TRUE(blank);
  // The typed readers over the active record.
  ASSERT_EQ(PdxSetToRecNo(h_.get(), 1), RES_OK);
  // No destination is given: the call is made for the record it leaves active, which the readers
  // below take their values from.
  ASSERT_EQ(PdxGetRecord(h_.get(), nullptr, nullptr), RES_OK);
  TPdxHeader* header = h_->PdxHeader();
  // Names are found whatever their case: "money" finds Money and "SHORT" finds Short.
  EXPECT_EQ(header->FindField("money")->AsString(), platform::AsAnsi("9.75"));
  EXPECT_EQ(header->FindField("SHORT")->AsInteger(), -300);
  // The two day counts start 693594 days apart, so the stored 737061 reads as 43467.
  EXPECT_EQ(header->FindField("Day")->AsDateTime(), 737061 - 693594);
  EXPECT_TRUE(header->FindField("Flag")->AsBoolean());
  EXPECT_TRUE(header->FindField("Amount")->IsEmpty());
}

TEST(PdxFieldDescriptor, UnknownTypeCodeAndDefinitionMaps) {
  FldHeader pair{7, 3};
  // The descriptor works here without a table header, from the type code 7 and size 3 of the pair
  // alone.
  TPdxField unknown(nullptr, &pair);
  EXPECT_EQ(unknown.FldType(), platform::ftUnknown);
  EXPECT_EQ(unknown.FldSize(), 3);
  std::string rec = "\x01\x02\x03";
  char out[32];  // room for any field value of size 3
  bool blank = true;
  // A type code the codec does not know has its bytes copied unchanged, as many as the size says,
  // and is not reported blank.
  unknown.GetData(rec.data(), out, &blank);
  EXPECT_EQ(std::string(out, 3), rec);
  EXPECT_FALSE(blank);
  std::string target(3, '\0');
  unknown.SetData("\x09\x08\x07", target.data());
  EXPECT_EQ(target, "\x09\x08\x07");

  // Types without a creation code keep the code they had.
  unknown.SetFldType(platform::ftWord);
  EXPECT_EQ(unknown.TypeCode(), 7);
  unknown.SetFldType(platform::ftDate);
  EXPECT_EQ(unknown.TypeCode(), 2);
  EXPECT_EQ(unknown.DefaultFldSize(), 4);
  // Sizes keep their low 8 bits; names their first 63 bytes.
  unknown.SetFldType(platform::ftString);
  unknown.SetFldSize(300);
  // 300 is 0x12C, and its low byte 0x2C is 44.
  EXPECT_EQ(unknown.FldSize(), 44);
  unknown.SetFldName(std::string(80, 'a'));
  EXPECT_EQ(unknown.FldName(), std::string(63, 'a'));
  EXPECT_EQ(unknown.FldSig(), 0);
  EXPECT_EQ(unknown.FldPhyType(), 0);
  // RES_OK is no sign of a change here: the field is still a string afterwards.
  EXPECT_EQ(unknown.SetAttr("x", platform::ftFloat, 1, 0, 0, true), RES_OK);
  EXPECT_EQ(unknown.FldType(), platform::ftString);
}

}  // namespace
