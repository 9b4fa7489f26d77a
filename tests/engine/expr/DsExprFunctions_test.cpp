/*
 * Runs the built-in functions of the expression language through one parser and checks the kind
 * and the text of each result. The fixture gives the parser a table with one active record, which
 * FIELD reads, and restores the format settings after each test. The tests hand lists of cases to
 * CheckCases, where edUnknown stands for an invalid result. An argument of the wrong kind makes a
 * call invalid; it is not converted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::FakeHandle;

// table_ must stay declared ahead of parser_: the parser gets its address, so the table has to be
// built first and destroyed last.
class FunctionTest : public ::testing::Test {
 protected:
  FunctionTest() : table_(dstest::StandardColumns()), parser_(&table_) {
    platform::TDateTime d;
    platform::EncodeDate(2024, 3, 5, &d);
    // Values follow the column order. Type and Count are left blank, Born gets the date, and the
    // columns after it stay blank too.
    table_.MakeActive({"Tools", "x.dll", {}, true, {}, -3, 2.5, d});
  }
  // Runs even when a fatal assertion ends a test early, so the decimal comma set in Conversions
  // cannot reach the next test.
  void TearDown() override { platform::SetFormatSettings(saved_); }

  FakeHandle table_;
  TDsDbParser parser_;
  platform::FormatSettings saved_ = platform::GetFormatSettings();
};

// TRUNC cuts toward zero and ROUND takes halves to the even neighbour: 2.5 gives 2, 3.5 gives 4.
// The result is a float even for an integer argument. 9223372036854774784 is the largest double
// below 2^63, so it is the last value TRUNC accepts.
TEST_F(FunctionTest, Rounding) {
  dstest::CheckCases(parser_, {
      // A "-" directly after "(" is a sign, so negative arguments read as
      // written; after a blank it negates the number that follows.
      {"TRUNC(-2.7)", edFloat, "-2"},
      {"TRUNC( -2.7)", edFloat, "-2"},
      {"TRUNC(0 - 2.7)", edFloat, "-2"},
      {"TRUNC(5)", edFloat, "5"},
      {"ROUND(2.5)", edFloat, "2"},
      {"ROUND(3.5)", edFloat, "4"},
      {"ROUND(0 - 2.5)", edFloat, "-2"},
      {"ROUND(2.6)", edFloat, "3"},
      {"FRAC(-2.75)", edFloat, "-0.75"},
      {"FRAC(5)", edFloat, "0"},
      {"TRUNC('5')", edUnknown},
      {"ROUND(NULL)", edUnknown},
      // Beyond 64-bit integers: invalid rather than an exception.
      {"TRUNC(10000000000000000000.0)", edUnknown},
      {"ROUND(9223372036854775808.0)", edUnknown},
      {"TRUNC(9223372036854774784.0)", edFloat, "9223372036854774784"},
      {"FRAC(10000000000000000000.5)", edFloat, "0"},
  });
}

// STRTOINT needs the whole text to be a number that fits 32 bits: '$1F' is hexadecimal 31,
// '2147483648' is one too many.
TEST_F(FunctionTest, Conversions) {
  dstest::CheckCases(parser_, {
      {"STRTOINT('42')", edInteger, "42"},
      {"STRTOINT('$1F')", edInteger, "31"},
      {"STRTOINT(' -7')", edInteger, "-7"},
      {"STRTOINT('4x')", edUnknown},
      {"STRTOINT('')", edUnknown},
      {"STRTOINT('2147483648')", edUnknown},
      {"STRTOINT(42)", edUnknown},
      {"INTTOSTR(-5)", edString, "-5"},
      {"INTTOSTR(5.0)", edUnknown},
      {"FLOATTOSTR(5.0)", edString, "5"},
      {"FLOATTOSTR(2.25)", edString, "2.25"},
      {"FLOATTOSTR(5)", edUnknown},
      {"STRTOFLOAT('1.5')", edFloat, "1.5"},
      {"STRTOFLOAT('abc')", edUnknown},
      {"STRTOFLOAT(1.5)", edUnknown},
  });
  // A changed copy is installed, so saved_ keeps the settings that TearDown needs.
  platform::FormatSettings fs = saved_;
  fs.DecimalSeparator = ',';
  platform::SetFormatSettings(fs);
  dstest::CheckCases(parser_, {
      {"STRTOFLOAT('1,5')", edFloat, "1.5"},
      {"STRTOFLOAT('1.5')", edUnknown},
      {"FLOATTOSTR(2.25)", edString, "2,25"},
      {"'5,0' = 5", edUnknown},  // the operators read "." only
      {"'5.5' = 5.5", edBool, "true"},
  });
}

// Positions count from 1, and 0 means not found. COPY moves a start below 1 up to 1 without
// shortening the count, so -5 and 2 still give 'ab'.
TEST_F(FunctionTest, Texts) {
  dstest::CheckCases(parser_, {
      {"UPPER('Tools ёлка')", edString, "TOOLS ЁЛКА"},
      {"LOWER('TOOLS ЁЛКА')", edString, "tools ёлка"},
      {"UPPER(1)", edUnknown},
      {"POS('b', 'abcb')", edInteger, "2"},
      {"POS('B', 'abc')", edInteger, "0"},
      {"POSSTR('c', 'abc')", edInteger, "3"},
      {"POSTEXT('B', 'abc')", edInteger, "2"},
      {"POSTEXT('Ё', 'ёлка')", edInteger, "1"},
      {"POS('', 'abc')", edInteger, "0"},
      {"POS('abcd', 'abc')", edInteger, "0"},
      {"POS('a', 1)", edUnknown},
      {"COPY('abcdef', 0, 2)", edString, "ab"},
      {"COPY('abcdef', 0 - 5, 2)", edString, "ab"},
      {"COPY('abcdef',-5,2)", edString, "ab"},
      {"COPY('abcdef', 5, 10)", edString, "ef"},
      {"COPY('abcdef', 7, 1)", edString, ""},
      {"COPY('abcdef', 2, 0 - 1)", edString, ""},
      {"COPY('', 1, 1)", edString, ""},
      {"COPY('abcdef', 2147483647, 2147483647)", edString, ""},
      {"COPY('abcdef', 1.0, 2)", edUnknown},
      {"TRIM('  a b  ')", edString, "a b"},
      {"TRIM('   ')", edString, ""},
      {"TRIM(NULL)", edUnknown},
  });
  // Each part has 250 characters and fits a literal whole; only the joined 500 exceed the limit,
  // so this checks the cut made on a result.
  parser_.SetExpression("TRIM('" + std::string(250, 'x') + "') + '" + std::string(250, 'y') +
                        "'");
  DsExprData v = parser_.Evaluate();
  ASSERT_EQ(v.ExprType, edString);
  EXPECT_EQ(v._string.size(), kMaxExprText);
}

// FIELD looks its name up without regard to case. It makes no blank test: the blank Имя reads as
// an empty text, and the blank memo Notes is invalid where the bare name would give NULL.
TEST_F(FunctionTest, Field) {
  dstest::CheckCases(parser_, {
      {"FIELD('name')", edString, "Tools"},
      {"FIELD('Path') = 'x'", edBool, "false"},
      {"(FIELD('Path')='x.dll')", edBool, "true"},
      {"FIELD('Nosuch')", edUnknown},
      {"FIELD(1)", edUnknown},
      {"FIELD('Notes')", edUnknown},
      {"FIELD('Имя')", edString, ""},  // a name that is no word of the language
      {"FIELD('Small')", edInteger, "-3"},
      {"FIELD('Price')", edFloat, "2.5"},
      {"FIELD('Born') = '05.03.2024'", edBool, "true"},
      {"FIELD('Active') AND TRUE", edBool, "true"},
      // An empty integer field: FIELD reads 0, the field named directly is
      // NULL.
      {"FIELD('Count') = 0", edBool, "true"},
      {"Count = 0", edBool, "false"},
      {"UPPER(FIELD('Name')) = 'TOOLS'", edBool, "true"},
  });
}

}  // namespace
