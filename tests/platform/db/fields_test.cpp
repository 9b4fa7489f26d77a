// Field components on the in-memory dataset: text conversion at the
// field, typed accessors, Assign, validation, calculated and lookup
// fields, default and persistent fields and their binding errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/locale.h"
#include "tests/platform/db/mem_dataset.h"

namespace {

using namespace platform;
using memds::TMemDataSet;

// Returns a closed dataset, so persistent fields can be attached before Open. Row i holds Id i,
// Name "p" plus i, and Active "1".
std::unique_ptr<TMemDataSet> People(int n) {
  auto ds = std::make_unique<TMemDataSet>(nullptr, memds::PeopleSpecs());
  ds->SetName("People");
  for (int i = 1; i <= n; ++i) ds->AddRow({std::to_string(i), std::string("p").append(std::to_string(i)), "1"});
  return ds;
}

TEST(FieldText, Utf8ConvertsAtTheFieldAndBack) {
  auto ds = People(1);
  ds->Open();
  ds->Edit();
  // Ten characters that take 19 bytes in UTF-8 and 10 in storage, one byte for each character.
  ds->FieldByName("Name")->SetAsString("Привет мир");
  ds->Post();
  // Stored as Windows-1251 bytes, read back as UTF-8.
  EXPECT_EQ(ds->Stored(0, 1), "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0");
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Привет мир");
  std::string reused;
  // GetText fills a string supplied by the caller, so one string can serve many reads; the text is
  // the same as from AsString.
  ds->FieldByName("Name")->GetText(reused);
  EXPECT_EQ(reused, "Привет мир");
}

TEST(FieldText, UnrepresentableOrMalformedTextIsRefused) {
  // Two kinds of refusal with their own messages. The first two texts are valid UTF-8, but the
  // code page lacks the characters. The other three are malformed: a lead byte with nothing after
  // it, an overlong form, and an encoded surrogate.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"中文", "People: Field 'Name' cannot hold the text: a character is not in the ANSI code page"},
      {"ok \xF0\x9F\x98\x80", "People: Field 'Name' cannot hold the text: a character is not in the ANSI code page"},
      {"bad \xC3", "People: Field 'Name' cannot hold the text: it is not valid UTF-8"},
      {"bad \xC0\xAF", "People: Field 'Name' cannot hold the text: it is not valid UTF-8"},
      {"bad \xED\xA0\x80", "People: Field 'Name' cannot hold the text: it is not valid UTF-8"},
  };
  auto ds = People(1);
  ds->Open();
  ds->Edit();
  for (const auto& [text, message] : cases) {
    try {
      ds->FieldByName("Name")->SetAsString(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "p1");  // nothing stored
  }
  // A refused text must not mark the record as changed either, or a later move would post it.
  EXPECT_FALSE(ds->Modified());
  ds->FieldByName("Name")->SetAsString("€ and №");  // both in Windows-1251
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "€ and №");
  ds->Cancel();
  EXPECT_EQ(ds->Stored(0, 1), "p1");
}

TEST(FieldText, LongTextIsCutToTheFieldSize) {
  auto ds = People(1);
  ds->Open();
  ds->Edit();
  // Name holds 20 characters, so 25 are cut to 20 without an error, whereas text that cannot be
  // converted is refused.
  ds->FieldByName("Name")->SetAsString(std::string(25, 'x'));
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), std::string(20, 'x'));
}

TEST(FieldValues, TypedAccessorsAndNull) {
  auto ds = People(1);
  ds->Open();
  TField* id = ds->FieldByName("Id");
  TField* name = ds->FieldByName("Name");
  TField* active = ds->FieldByName("Active");
  EXPECT_EQ(id->AsString(), "1");
  EXPECT_DOUBLE_EQ(id->AsFloat(), 1.0);
  EXPECT_EQ(active->AsString(), "True");
  EXPECT_TRUE(active->AsBoolean());
  EXPECT_EQ(id->AsVariant().AsInteger(), 1);
  ds->Edit();
  name->SetAsString("42");
  EXPECT_EQ(name->AsInteger(), 42);  // a string that reads as a number
  name->SetAsString("abc");
  EXPECT_THROW(name->AsInteger(), EConvertError);
  // The text is converted before anything is stored, so the field still holds 1 after the error.
  EXPECT_THROW(id->SetAsString("x1"), EConvertError);
  EXPECT_EQ(id->AsInteger(), 1);
  // An integer field has no date reading at all, so this is a database error and not a conversion
  // error.
  EXPECT_THROW(id->AsDateTime(), EDatabaseError);  // no such access
  id->SetAsString("");  // the empty text makes a number null
  EXPECT_TRUE(id->IsNull());
  EXPECT_EQ(id->AsString(), "");
  // A null number reads as 0 and as empty text, so only IsNull, or a null variant, tells it from a
  // real 0.
  EXPECT_EQ(id->AsInteger(), 0);
  EXPECT_TRUE(id->AsVariant().IsNull());
  active->SetAsString("false");
  EXPECT_FALSE(active->AsBoolean());
  // False is a value, not the absence of one; only Clear makes the field null.
  EXPECT_FALSE(active->IsNull());
  active->Clear();
  EXPECT_TRUE(active->IsNull());
  EXPECT_EQ(active->AsString(), "");
}

TEST(FieldValues, AssignCopiesValuesNullIncluded) {
  auto a = People(2);
  a->SetName("A");
  // Changes the stored row image directly, before Open. The offset counts back from the end, so it
  // depends on Active being the last field and on the image layout of the in-memory dataset; a
  // change to either needs a new offset.
  a->rows[1].image[a->rows[1].image.size() - 3] = 0;  // Active of row 2 null
  auto b = People(1);
  b->SetName("B");
  a->Open();
  b->Open();
  a->Next();
  b->Edit();
  // Fields are paired by position, which works because both datasets are built from the same
  // specs.
  for (int i = 0; i < b->Fields().Count(); ++i) b->Fields()[i]->Assign(a->Fields()[i]);
  b->Post();
  EXPECT_EQ(b->FieldByName("Id")->AsInteger(), 2);
  EXPECT_EQ(b->FieldByName("Name")->AsString(), "p2");
  // Active was true in this row before, so a null source has to overwrite the value and not be
  // skipped.
  EXPECT_TRUE(b->FieldByName("Active")->IsNull());
}

TEST(FieldValues, ValidateSeesTheNewValueAndCanRefuseIt) {
  auto ds = People(1);
  ds->Open();
  std::string seen;
  // The handler already sees the new text through the field. Throwing refuses it: the error
  // reaches the caller of SetAsString and the earlier "good" stays.
  ds->FieldByName("Name")->SetOnValidate([&](TField* f) {
    seen = f->AsString();
    if (seen == "bad") throw EDatabaseError("refused");
  });
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("good");
  EXPECT_EQ(seen, "good");
  EXPECT_THROW(ds->FieldByName("Name")->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "good");
}

TEST(FieldValues, DatesInTheirValueForms) {
  auto ds = std::make_unique<TMemDataSet>(
      nullptr, std::vector<memds::FieldSpec>{{"D", ftDate}, {"T", ftTime}, {"TS", ftDateTime}});
  // A row without values, there only to give Edit a record to work on.
  ds->AddRow({});
  ds->Open();
  ds->Edit();
  TDateTime d;
  ASSERT_TRUE(EncodeDate(2018, 2, 1, &d));
  ds->FieldByName("D")->SetAsDateTime(d);
  // GetData copies the stored form as it is, so the variable has to match the field type: a 32-bit
  // integer for date and for time, a double for date-time.
  int32_t raw;
  ASSERT_TRUE(ds->FieldByName("D")->GetData(&raw));
  EXPECT_EQ(raw, 736726);  // day number of 2018-02-01 from 0001-01-01
  EXPECT_DOUBLE_EQ(ds->FieldByName("D")->AsDateTime(), d);
  ds->FieldByName("T")->SetAsString("10:30:00");
  ASSERT_TRUE(ds->FieldByName("T")->GetData(&raw));
  // Time is held in milliseconds since midnight: 10.5 hours times 3,600,000 is 37,800,000.
  EXPECT_EQ(raw, 37800000);
  TDateTime ts;
  ASSERT_TRUE(EncodeTime(1, 0, 1, 0, &ts));
  ds->FieldByName("TS")->SetAsDateTime(d + ts);
  double ms;
  ASSERT_TRUE(ds->FieldByName("TS")->GetData(&ms));
  // Date-time is milliseconds too: the day number times 86,400,000, plus 3,601,000 for 01:00:01.
  EXPECT_DOUBLE_EQ(ms, 736726.0 * 86400000 + 3601000);
  // The value passes through milliseconds and back to a fraction of a day, so exact equality is
  // not expected; 1e-9 of a day is under a tenth of a millisecond.
  EXPECT_NEAR(ds->FieldByName("TS")->AsDateTime(), d + ts, 1e-9);
}

TEST(FieldValues, BcdText) {
  TBcd b;
  std::string s;
  // Each case is the text, the number of decimal places and the text read back. Places are filled
  // up with zeros, so "0" gives "0.00", and surplus digits are dropped: "12.345" at two places
  // gives "12.34".
  for (auto [text, places, back] : std::vector<std::tuple<std::string, int, std::string>>{
           {"1.23", 2, "1.23"}, {"-1.23", 2, "-1.23"}, {"0", 2, "0.00"}, {"7", 0, "7"},
           {"-0.5", 3, "-0.500"}, {"12.345", 2, "12.34"}}) {
    ASSERT_TRUE(TextToBcd(text, places, b)) << text;
    ASSERT_TRUE(BcdToText(b, s));
    EXPECT_EQ(s, back) << text;
  }
  // A stray letter or too many digits, here forty, makes the conversion return false instead of
  // throwing.
  EXPECT_FALSE(TextToBcd("1x", 2, b));
  EXPECT_FALSE(TextToBcd(std::string(40, '9'), 0, b));
}

TEST(CalcFields, ComputedAfterEveryFetchAndOnChange) {
  auto ds = People(3);
  auto* full = new TStringField(nullptr);
  // The fields in this test have no owner component, so unique_ptrs hold them. They are declared
  // after ds and are therefore destroyed before it.
  std::unique_ptr<TField> owned(full);
  // Persistent fields: the three data fields and one calculated.
  std::vector<std::unique_ptr<TField>> keep;
  // Once a dataset has persistent fields it creates none of its own, so every column the test uses
  // needs a field here, attached before Open.
  for (auto [name, type] : std::vector<std::pair<const char*, TFieldType>>{
           {"Id", ftInteger}, {"Name", ftString}, {"Active", ftBoolean}}) {
    TField* f = CreateFieldOfType(type, nullptr);
    f->SetFieldName(name);
    // The size has to match the definition, or Open would refuse the field.
    if (type == ftString) f->SetSize(20);
    f->SetDataSet(ds.get());
    keep.emplace_back(f);
  }
  full->SetFieldName("Full");
  full->SetSize(30);
  full->SetFieldKind(fkCalculated);
  full->SetDataSet(ds.get());
  int calcs = 0;
  ds->SetOnCalcFields([&](TDataSet* d) {
    ++calcs;
    // The handler runs in a state of its own, which is what lets it write Full while the dataset
    // is only being browsed.
    EXPECT_EQ(d->State(), dsCalcFields);
    // Nothing is written for p2, so Full has to come out null there and not keep the text of an
    // earlier record.
    if (d->FieldByName("Name")->AsString() != "p2")
      d->FieldByName("Full")->SetAsString(d->FieldByName("Name")->AsString() + "!");
  });
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  // No table column stands behind a calculated field, so it has no field number.
  EXPECT_EQ(full->FieldNo(), -1);
  EXPECT_EQ(full->AsString(), "p1!");
  ds->Next();
  EXPECT_TRUE(full->IsNull());  // not set for p2
  ds->Next();
  EXPECT_EQ(full->AsString(), "p3!");
  int before = calcs;
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("q");
  // Changing Name recalculates at once, before any Post, so Full already reads "q!".
  EXPECT_GT(calcs, before);
  EXPECT_EQ(full->AsString(), "q!");
  // Writing a calculated field outside the calculation: refused like any
  // field outside the editing states... but allowed while editing.
  full->SetAsString("direct");
  EXPECT_EQ(full->AsString(), "direct");
  full->Clear();
  EXPECT_TRUE(full->IsNull());
  ds->Cancel();
  // Cancel drops both the edited Name and the value written straight into Full, which is back at
  // the calculated text.
  EXPECT_EQ(full->AsString(), "p3!");
  ds->Close();
  // Detached while ds is still alive, before the unique_ptrs destroy the fields.
  for (auto& f : keep) f->SetDataSet(nullptr);
  full->SetDataSet(nullptr);
}

TEST(CalcFields, LookupFieldFindsItsValueInTheOtherDataset) {
  auto names = People(3);  // Id -> Name
  names->SetName("Names");
  auto refs = std::make_unique<TMemDataSet>(
      nullptr, std::vector<memds::FieldSpec>{{"Ref", ftInteger}, {"Note", ftString, 10}});
  refs->SetName("Refs");
  refs->AddRow({"3", "a"});
  refs->AddRow({"1", "b"});
  // An empty text gives a null Ref, and the 9 in the next row matches no Id from 1 to 3. Both have
  // to yield a null Who, not an error.
  refs->AddRow({"", "c"});
  refs->AddRow({"9", "d"});
  // Unlike in the test above, the dataset owns these fields, so nothing here has to free them.
  TField* ref = CreateFieldOfType(ftInteger, refs.get());
  ref->SetFieldName("Ref");
  ref->SetDataSet(refs.get());
  TField* note = CreateFieldOfType(ftString, refs.get());
  note->SetFieldName("Note");
  note->SetSize(10);
  note->SetDataSet(refs.get());
  auto* who = new TStringField(refs.get());
  who->SetFieldName("Who");
  who->SetFieldKind(fkLookup);
  // The chain for each row: take the value of Ref, find it in Id of the names dataset, and show
  // the Name found there. A Ref of 3 gives "p3".
  who->SetLookupDataSet(names.get());
  who->SetKeyFields("Ref");
  who->SetLookupKeyFields("Id");
  who->SetLookupResultField("Name");
  who->SetDataSet(refs.get());
  // Opened first, so that its rows can be searched when refs fetches its own.
  names->Open();
  refs->Open();
  std::vector<std::string> got;
  for (refs->First(); !refs->Eof(); refs->Next())
    got.push_back(who->IsNull() ? "<null>" : who->AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"p3", "p1", "<null>", "<null>"}));
  // The lookup dataset going away is forgotten.
  refs->Close();
  names.reset();
  // The field outlives the dataset it pointed to, so it must clear its pointer and not keep a
  // dangling one.
  EXPECT_EQ(who->LookupDataSet(), nullptr);
}

TEST(Binding, DefaultFieldsAreCreatedAndDestroyed) {
  auto ds = People(1);
  ds->Open();
  EXPECT_TRUE(ds->DefaultFields());
  ASSERT_EQ(ds->Fields().Count(), 3);
  // The class of each default field follows the type in its definition: integer, string and
  // boolean.
  EXPECT_NE(dynamic_cast<TIntegerField*>(ds->Fields()[0]), nullptr);
  EXPECT_NE(dynamic_cast<TStringField*>(ds->Fields()[1]), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(ds->Fields()[2]), nullptr);
  EXPECT_EQ(ds->Fields()[1]->Size(), 20);
  // Field numbers start at 1 while the list index starts at 0, so index 1 has number 2.
  EXPECT_EQ(ds->Fields()[1]->FieldNo(), 2);
  // Default fields are owned by the dataset as components; Close frees them, which brings both
  // counts back to 0.
  EXPECT_EQ(ds->ComponentCount(), 3);
  ds->Close();
  EXPECT_EQ(ds->Fields().Count(), 0);
  EXPECT_EQ(ds->ComponentCount(), 0);
  try {
    ds->FieldByName("Name");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Field 'Name' not found");
  }
}

struct BindCase {
  const char* name;
  TFieldType type;
  // 0 leaves the size of the new field as it is.
  int size;
  const char* message;  // empty: binds
};

class Binding : public ::testing::TestWithParam<BindCase> {};

TEST_P(Binding, PersistentFieldAgainstTheDefinitions) {
  const BindCase& c = GetParam();
  // Declared before ds, so it is destroyed after it and the field outlives the dataset. That is
  // why the field is detached at the end.
  TComponent owner(nullptr);
  auto ds = People(1);
  TField* f = CreateFieldOfType(c.type, &owner);
  f->SetFieldName(c.name);
  if (c.size > 0) f->SetSize(c.size);
  f->SetDataSet(ds.get());
  if (std::string(c.message).empty()) {
    ds->Open();
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->Fields().Count(), 1);  // the other table fields are not reachable
    EXPECT_FALSE(f->IsNull());
    // FindField returns null for an unknown name, where FieldByName throws. Only a case that binds
    // "Id" itself may find it.
    EXPECT_EQ(ds->FindField("Id") == nullptr, std::string(c.name) != "Id");
  } else {
    try {
      ds->Open();
      FAIL() << "opened";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->State(), dsInactive);
    // A refused Open has to give back every buffer it had already allocated.
    EXPECT_EQ(ds->buffers_allocated, ds->buffers_freed);
  }
  ds->Close();
  f->SetDataSet(nullptr);
}

// Lower-case "name" binds as well, because field names are matched without regard to case. The
// failing cases cover an unknown name, a wrong type in both directions and a size of 40 against
// the defined 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, Binding,
    ::testing::Values(
        BindCase{"Name", ftString, 20, ""}, BindCase{"name", ftString, 20, ""},
        BindCase{"Active", ftBoolean, 0, ""},
        BindCase{"Path", ftString, 20, "People: Field 'Path' not found"},
        BindCase{"Name", ftInteger, 0,
                 "People: Type mismatch for field 'Name', expecting: Integer actual: String"},
        BindCase{"Active", ftString, 1,
                 "People: Type mismatch for field 'Active', expecting: String actual: Boolean"},
        BindCase{"Name", ftString, 40,
                 "People: Size mismatch for field 'Name', expecting: 40 actual: 20"}),
    [](const auto& info) { return std::string("case").append(std::to_string(info.index)); });

}  // namespace

namespace {

// The fast conversions at the field agree with the platform's for every
// ANSI byte, in runs of every length around the eight-byte steps.
TEST(FieldText, ConversionsAgreeWithThePlatformForEveryByte) {
  // Starts at 1 because a zero byte ends the text, which the check after the loops covers.
  for (int b = 1; b < 256; ++b) {
    for (size_t run : {1u, 7u, 8u, 9u, 17u}) {
      std::string ansi;
      // Letters stand at the even positions and the tested byte at the odd ones, so a run of 7 is
      // a, byte, c, byte, e, byte, g. Plain and converted characters thus meet inside one
      // eight-byte step.
      for (size_t k = 0; k < run; ++k) ansi.push_back(static_cast<char>(k % 2 ? b : 'a' + k % 26));
      // Text already in the string has to survive, since the function appends. The six letters are
      // cut off again before converting back.
      std::string utf8 = "prefix";
      AppendAnsiAsUtf8(utf8, ansi.data(), ansi.size());
      EXPECT_EQ(utf8, "prefix" + AnsiToUtf8(AsAnsi(ansi))) << b << " " << run;
      std::string back;
      bool invalid = false;
      const bool ok = Utf8ToAnsiStrict(utf8.substr(6), back, &invalid);
      EXPECT_FALSE(invalid);
      // Every byte comes back (the unassigned 0x98 as its own code point).
      EXPECT_TRUE(ok) << b;
      EXPECT_EQ(back, ansi) << b << " " << run;
    }
  }
  std::string s = "ab";
  // The length passed is 4, but the zero at index 2 ends the copy, so "z" is not appended.
  const char with_zero[] = {'x', 'y', '\0', 'z'};
  AppendAnsiAsUtf8(s, with_zero, 4);  // ends at the zero byte
  EXPECT_EQ(s, "abxy");
}

// The strict UTF-8 to ANSI conversion of the fields against the plain one,
// for texts of every length around the eight-byte steps with a two- or a
// three-byte character at every position; a character the code page lacks
// and a malformed sequence are refused wherever they stand.
TEST(FieldText, StrictConversionAtEveryPosition) {
  const char* const kInserts[] = {"Ж", "я", "№", "€", "\xC2\xA0"};
  // Lengths 0 to 20 cover texts below one step, exactly one or two steps, and steps with a
  // remainder; at moves the inserted character across every position, both ends included.
  for (size_t n = 0; n <= 20; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (const char* insert : kInserts) {
        std::string utf8(n, 'a');
        utf8.insert(at, insert);
        // Both results start out wrong, so the check fails if the call leaves either of them
        // untouched.
        std::string out = "stale";
        bool invalid = true;
        ASSERT_TRUE(Utf8ToAnsiStrict(utf8, out, &invalid)) << n << " " << at;
        EXPECT_FALSE(invalid);
        EXPECT_EQ(out, AsBytes(Utf8ToAnsi(utf8))) << n << " " << at;
      }
      // The flag tells the two refusals apart: the first text is valid UTF-8 that the code page
      // lacks, the others are malformed. A lone lead byte or a cut sequence is followed by an "a",
      // or by the end of the text when at equals n.
      struct {
        const char* insert;
        bool invalid;
      } refused[] = {{"日", false}, {"\xD0", true}, {"\xFF", true}, {"\xE2\x84", true}};
      for (const auto& r : refused) {
        std::string utf8(n, 'a');
        utf8.insert(at, r.insert);
        std::string out;
        // Starts as the opposite of the expected value, so the call has to set it in both cases.
        bool invalid = !r.invalid;
        EXPECT_FALSE(Utf8ToAnsiStrict(utf8, out, &invalid)) << n << " " << at;
        EXPECT_EQ(invalid, r.invalid) << n << " " << at;
      }
    }
  }
}

}  // namespace
