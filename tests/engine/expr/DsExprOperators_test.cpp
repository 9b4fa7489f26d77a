/*
 * Evaluates two-operand expressions against one in-memory record and checks the kind and value of
 * each result. The fixture builds the table, makes a record active and binds a parser to it; tests
 * then feed rows of expression text through that one parser. A row expecting edUnknown states that
 * the operands have no valid result together, which is different from a false comparison. Options
 * set on the parser stay in force for the expressions that follow within the same test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::FakeHandle;

class OperatorTest : public ::testing::Test {
 protected:
  // Noon is half a day, so d + t puts Stamp exactly 0.5 after Born; the date tests rely on that
  // difference.
  OperatorTest() : table_(dstest::StandardColumns()), parser_(&table_) {
    platform::TDateTime d, t;
    platform::EncodeDate(2024, 3, 5, &d);
    platform::EncodeTime(12, 0, 0, 0, &t);
    // Name Tools, Active true, Count 7, Price 2.5, Born 05.03.2024,
    // At 12:00, Stamp 05.03.2024 12:00.
    table_.MakeActive({"Tools", "x.dll", "A", true, 7, 2, 2.5, d, t, d + t});
  }
  // Only the first seven fields get values; Born, At, Stamp and the rest become blank, so
  // expressions run after this call can't count on the fixture's dates.
  void SetRecordName(const char* name) {
    table_.MakeActive({name, "x.dll", "A", true, 7, 2, 2.5});
  }
  // Must stay declared before parser_, which receives its address during construction and is
  // destroyed first.
  FakeHandle table_;
  TDsDbParser parser_;
};

// Two texts joined by + concatenate, but a text beside a number is converted to one: '1' + '2' is
// "12", while '1' + 2 is the float 3. Text that doesn't convert, such as '5,0', makes the whole
// expression invalid.
TEST_F(OperatorTest, TextsMeetingNumbers) {
  dstest::CheckCases(parser_, {
      {"'5' = 5", edBool, "true"},
      {"5 = '5.0'", edBool, "true"},
      {"'5,0' = 5", edUnknown},
      {"'1' + '2'", edString, "12"},
      {"'1' + 2", edFloat, "3"},
      {"2 * '1.5'", edFloat, "3"},
      {"'abc' > 1", edUnknown},
      {"'a' - 'b'", edUnknown},
      {"'a' * 'b'", edUnknown},
      {"'a' = TRUE", edUnknown},
      {"Name + '!'", edString, "Tools!"},
  });
}

// Integer arithmetic wraps at 32 bits: 65536 * 65536 is 2^32, which leaves 0. Division gives a
// float even for two integers.
TEST_F(OperatorTest, Numbers) {
  dstest::CheckCases(parser_, {
      {"7 / 2", edFloat, "3.5"},
      {"2147483647 + 1", edInteger, "-2147483648"},
      {"-2147483647 - 2", edInteger, "2147483647"},
      {"65536 * 65536", edInteger, "0"},
      {"1 + 0.5", edFloat, "1.5"},
      {"0.5 * 4", edFloat, "2"},
      {"3 > 2.5", edBool, "true"},
      {"2 <= 2", edBool, "true"},
      {"2 <> 2", edBool, "false"},
      {"2 >= 3", edBool, "false"},
      {"Count = 7", edBool, "true"},
      {"Price * 2", edFloat, "5"},
      // No exception: a division by zero or an overflow is invalid.
      {"1 / 0", edUnknown},
      {"1.0 / 0", edUnknown},
      {"0 / 0", edUnknown},
      {"(1 / 0) = NULL", edUnknown},
      {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000.0 * 10", edUnknown},
      {"1 AND 1", edUnknown},
      {"1 = TRUE", edUnknown},
  });
}

TEST_F(OperatorTest, Booleans) {
  dstest::CheckCases(parser_, {
      {"TRUE > FALSE", edBool, "true"},
      {"TRUE XOR TRUE", edBool, "false"},
      {"TRUE XOR FALSE", edBool, "true"},
      {"TRUE AND FALSE", edBool, "false"},
      {"FALSE OR TRUE", edBool, "true"},
      {"TRUE = Active", edBool, "true"},
      {"TRUE AND 1", edUnknown},
      {"TRUE + TRUE", edUnknown},
      {"TRUE * TRUE", edUnknown},
  });
}

// Only = and <> give an answer for NULL; ordering and arithmetic don't. The side matters for
// invalid operands: NULL on the left yields false, whereas (1 / 0) = NULL stays invalid.
TEST_F(OperatorTest, Null) {
  dstest::CheckCases(parser_, {
      {"'' = NULL", edBool, "true"},
      {"'a' = NULL", edBool, "false"},
      {"'a' <> NULL", edBool, "true"},
      {"NULL = 5", edBool, "false"},
      {"NULL <> 5", edBool, "true"},
      {"5 <> NULL", edBool, "true"},
      {"NULL = NULL", edBool, "true"},
      {"NULL <> NULL", edBool, "false"},
      {"NULL = (TRUE AND 1)", edBool, "false"},  // an invalid value on the right
      // A value is never equal to NULL.
      {"5 = NULL", edBool, "false"},
      {"TRUE = NULL", edBool, "false"},
      {"Born = NULL", edBool, "false"},
      {"NULL > 1", edUnknown},
      {"NULL + 1", edUnknown},
      {"5 > NULL", edUnknown},
      {"'a' + NULL", edUnknown},
  });
}

// Text is read by the type of the field it meets, so a bare date suits Stamp, as midnight, but not
// At. Values are day counts: Born is 45356 and Stamp 45356.5, hence the sum 90712.5.
TEST_F(OperatorTest, DatesAndTimes) {
  dstest::CheckCases(parser_, {
      {"Born = '05.03.2024'", edBool, "true"},
      {"Born > '04.03.2024'", edBool, "true"},
      {"'06.03.2024' > Born", edBool, "true"},
      {"Born = 'yesterday'", edUnknown},
      {"Born = '2024-03-05'", edUnknown},
      {"At = '12:00:00'", edBool, "true"},
      {"At < '12:00:01'", edBool, "true"},
      {"At = '05.03.2024'", edUnknown},
      {"Stamp = '05.03.2024 12:00'", edBool, "true"},
      {"Stamp > '05.03.2024'", edBool, "true"},
      {"Stamp > Born", edBool, "true"},
      {"Born < Stamp", edBool, "true"},
      {"Born + At", edUnknown},
      {"At + Born", edUnknown},
      {"At = Stamp", edUnknown},
      {"Born = 1", edUnknown},
      {"Born * 2", edUnknown},
      {"Stamp - Born", edDateTime, "0.5"},
      {"Born - Born", edDate, "0"},
      {"Born + Stamp", edDateTime, "90712.5"},
      {"At + At", edTime, "1"},
  });
}

struct TextEqualityCase {
  const char* name;       // the record's Name
  const char* expr;
  bool plain, case_insensitive, no_partial, both;  // by option set
};

// Wildcards work only in the right operand of =. With the operands swapped, or under <>, the * is
// an ordinary character, so Tools <> 'To*' holds under every option set.
TEST_F(OperatorTest, TextEqualityByOptions) {
  const TextEqualityCase cases[] = {
      {"Tools", "FIELD('Name') = 'To?ls'", true, true, false, false},
      {"tools", "FIELD('Name') = 'To?ls'", false, true, false, false},
      {"Tools", "FIELD('Name') = 'Tools'", true, true, true, true},
      {"tools", "FIELD('Name') = 'TOOLS'", false, true, false, true},
      {"Tools", "FIELD('Name') <> 'To*'", true, true, true, true},
      {"Tools", "'To*' = FIELD('Name')", false, false, false, false},
      {"To*", "FIELD('Name') = 'To*'", true, true, true, true},
      {"Ёлка", "FIELD('Name') = 'ёлка'", false, true, false, true},
      {"Ёлка", "FIELD('Name') = 'ё*'", false, true, false, false},
      {"Tools", "UPPER(FIELD('Name')) = 'TOOLS'", true, true, true, true},
      {"tOOLS", "UPPER(FIELD('Name')) = 'TOOLS'", true, true, true, true},
  };
  // The order must match expected below, since k indexes both arrays.
  const platform::TFilterOptions option_sets[] = {
      {}, platform::foCaseInsensitive, platform::foNoPartialCompare,
      platform::foCaseInsensitive | platform::foNoPartialCompare};
  for (const auto& c : cases) {
    SetRecordName(c.name);
    const bool expected[] = {c.plain, c.case_insensitive, c.no_partial, c.both};
    // The expression is set again after each option change, so no result rests on options reaching
    // a text set earlier.
    for (int k = 0; k < 4; ++k) {
      parser_.SetOptions(option_sets[k]);
      parser_.SetExpression(c.expr);
      EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, expected[k] ? "true" : "false"))
          << c.name << " / " << c.expr << " / option set " << k;
    }
  }
}

TEST_F(OperatorTest, TextOrdering) {
  dstest::CheckCases(parser_, {
      {"'a' < 'b'", edBool, "true"},
      {"'a' < 'B'", edBool, "true"},  // the locale's collation, not byte order
      {"'abc' >= 'abc'", edBool, "true"},
      {"'b' > 'abc'", edBool, "true"},
      {"'а' < 'б'", edBool, "true"},
      {"'A' <> 'a'", edBool, "true"},
  });
  // Ordering follows this option too: 'A' and 'a' become equal, making >= true and < false.
  parser_.SetOptions(platform::foCaseInsensitive);
  dstest::CheckCases(parser_, {
      {"'A' <> 'a'", edBool, "false"},
      {"'A' >= 'a'", edBool, "true"},
      {"'A' < 'a'", edBool, "false"},
  });
}

}  // namespace
