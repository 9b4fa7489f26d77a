/*
 * Checks how a Variant holds a single value or an array, and how it converts to text, boolean,
 * date and number. Each conversion returns whether it succeeded and stores the result through a
 * pointer. No format settings are set here, so the expected texts rely on those in force, with a
 * decimal point and day.month.year dates.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include "platform/locale.h"

namespace {

using platform::Variant;

TEST(Variant, SingleValuesAndArrays) {
  Variant one("x.dll");
  EXPECT_FALSE(one.IsArray());
  // A single value has no elements, hence -1; an array of two has high bound 1.
  EXPECT_EQ(one.HighBound(), -1);
  Variant two(std::vector<Variant>{Variant("Tools"), Variant(5)});
  ASSERT_TRUE(two.IsArray());
  EXPECT_EQ(two.HighBound(), 1);
  EXPECT_EQ(two[0].AsString(), "Tools");
  EXPECT_EQ(two[1].AsInteger(), 5);
  std::string text;
  EXPECT_FALSE(two.ToText(&text));
}

TEST(Variant, Conversions) {
  std::string text;
  ASSERT_TRUE(Variant(true).ToText(&text));
  EXPECT_EQ(text, "True");
  ASSERT_TRUE(Variant(int64_t{-12}).ToText(&text));
  EXPECT_EQ(text, "-12");
  ASSERT_TRUE(Variant(1.5).ToText(&text));
  EXPECT_EQ(text, "1.5");
  // Null converts to empty text, yet is refused as a boolean below.
  ASSERT_TRUE(Variant::Null().ToText(&text));
  EXPECT_EQ(text, "");
  // Day 1 is 1899-12-31, and the half is noon.
  ASSERT_TRUE(Variant::FromDateTime(1.5).ToText(&text));
  EXPECT_EQ(text, "31.12.1899 12:00:00");

  bool b = false;
  ASSERT_TRUE(Variant("true").ToBoolean(&b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(Variant("0").ToBoolean(&b));
  EXPECT_FALSE(b);
  // Any number but zero is expected to count as true; 2 shows that the test is not for 1.
  ASSERT_TRUE(Variant(2).ToBoolean(&b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(Variant("maybe").ToBoolean(&b));
  EXPECT_FALSE(Variant::Null().ToBoolean(&b));

  platform::TDateTime d = 0;
  ASSERT_TRUE(Variant("01.01.1900").ToDateTime(&d));
  EXPECT_EQ(d, 2.0);
  ASSERT_TRUE(Variant(3).ToDateTime(&d));
  EXPECT_EQ(d, 3.0);
  EXPECT_FALSE(Variant("soon").ToDateTime(&d));

  double f = 0;
  ASSERT_TRUE(Variant("2.5").ToFloat(&f));
  EXPECT_EQ(f, 2.5);
  EXPECT_FALSE(Variant("2,5").ToFloat(&f));
  EXPECT_FALSE(Variant().ToFloat(&f));
}

TEST(Variant, LocateOptions) {
  platform::TLocateOptions o = platform::loCaseInsensitive | platform::loPartialKey;
  EXPECT_TRUE(o.Contains(platform::loPartialKey));
  // Subtraction removes a flag from the set, as the | above joins two.
  o -= platform::loPartialKey;
  EXPECT_FALSE(o.Contains(platform::loPartialKey));
  EXPECT_TRUE(platform::TLocateOptions().Empty());
}

}  // namespace
