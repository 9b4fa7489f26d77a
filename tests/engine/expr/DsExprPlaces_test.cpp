// Where an expression stops parsing (ProblemToken, TokenPlace), and the
// fixed date forms a program may turn on (SetIsoDateTexts).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/expr/DsExprOperators.h"
#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::FakeHandle;

class ExprPlacesTest : public ::testing::Test {
 protected:
  ExprPlacesTest() : table_(dstest::StandardColumns()), parser_(&table_) {
    platform::TDateTime d, t;
    platform::EncodeDate(2024, 3, 5, &d);
    platform::EncodeTime(12, 0, 0, 0, &t);
    table_.MakeActive({"Tools", "x.dll", "A", true, 7, 2, 2.5, d, t, d + t});
  }
  ~ExprPlacesTest() override { SetIsoDateTexts(false); }

  // The text of the problem token and its offset; "-" when it parses.
  std::string Problem(const char* expr, uint32_t* offset) {
    parser_.SetExpression(expr);
    parser_.Prepare();
    const int32_t token = parser_.ProblemToken();
    if (token < 0) return "-";
    uint32_t length = 0;
    parser_.TokenPlace(token, offset, &length);
    return std::string(expr).substr(*offset, length);
  }

  FakeHandle table_;
  TDsDbParser parser_;
};

TEST_F(ExprPlacesTest, ProblemTokenAndItsPlace) {
  struct Case {
    const char* expr;
    const char* token;  // "" for the end of the text, "-" when it parses
    uint32_t offset;
  } cases[] = {
      {"(Name = 'Tools') AND (Count > 5)", "-", 0},
      {"Nam = 'x'", "Nam", 0},
      {"Name = ", "", 7},
      {"(Name = 'x'", "", 11},
      {"Name = 'x' 'y'", "'y'", 11},
      {"Count >> 5", ">", 7},
      {"NOT 5 NOT", "", 9},
      {"Count > - Small", "Small", 10},  // "-" takes numbers and brackets only
      {"[Nope] = 1", "Nope", 1},
      {"TRUNC 5", "5", 6},
      {"Count = 1.2.3", "1.2.3", 8},
      // Offsets count characters, not bytes.
      {"Name = 'Привет' AND Nope", "*", 20},
  };
  for (const Case& c : cases) {
    uint32_t offset = 99;
    std::string token = Problem(c.expr, &offset);
    if (std::string(c.token) != "*") {
      EXPECT_EQ(token, c.token) << c.expr;
    }
    if (std::string(c.token) != "-") {
      EXPECT_EQ(offset, c.offset) << c.expr;
    }
  }
  // Places of the tokens of a text that parses, the end marker last.
  parser_.SetExpression("Count >= 10");
  parser_.Prepare();
  ASSERT_EQ(parser_.TokenCount(), 4);
  uint32_t offset = 0, length = 0;
  parser_.TokenPlace(1, &offset, &length);
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(length, 2u);
  parser_.TokenPlace(3, &offset, &length);
  EXPECT_EQ(offset, 11u);
  EXPECT_EQ(length, 0u);
  parser_.TokenPlace(7, &offset, &length);
  EXPECT_EQ(length, 0u);
}

TEST_F(ExprPlacesTest, IsoDateTextsOnlyWhenTurnedOn) {
  // (Times of this form read by the default settings already.)
  const std::vector<dstest::ExprCase> iso = {
      {"Born = '2024-03-05'", edBool, "true"},
      {"Born > '2024-03-04'", edBool, "true"},
      {"Stamp = '2024-03-05 12:00:00.000'", edBool, "true"},
      {"Stamp > '2024-03-05'", edBool, "true"},
  };
  EXPECT_FALSE(IsoDateTexts());
  for (const auto& c : iso) {
    parser_.SetExpression(c.expr);
    EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown) << c.expr;
  }
  SetIsoDateTexts(true);
  dstest::CheckCases(parser_, iso);
  dstest::CheckCases(parser_, {
      // The settings' form still reads.
      {"Born = '05.03.2024'", edBool, "true"},
      {"At = '12:00:00.000'", edBool, "true"},
      {"At = '12:00'", edBool, "true"},
      {"Born = '2024-02-30'", edUnknown},
      {"Born = '2024-3-5'", edUnknown},
      {"At = '24:00'", edUnknown},
      {"Stamp = '2024-03-05T12:00'", edUnknown},
      {"Stamp = '2024-03-05 12:00:00.0000'", edUnknown},
      {"Count = '2024-03-05'", edUnknown},
  });
}

}  // namespace
