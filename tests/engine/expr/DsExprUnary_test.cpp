// NOT, the minus before an operand, fields named in brackets and
// apostrophes inside text literals.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::ExprCase;
using dstest::FakeHandle;
using dstest::FakeValue;

std::vector<dstest::FakeColumn> Columns() {
  std::vector<dstest::FakeColumn> c = dstest::StandardColumns();
  c.push_back({"Open Balance", platform::ftCurrency});
  c.push_back({"Paid On Time", platform::ftBoolean});
  c.push_back({"Фамилия клиента", platform::ftString, 30});
  c.push_back({"A]B", platform::ftInteger});
  return c;
}

// Name, Path, Type, Active, Count, Small, Price, Born, At, Stamp, Notes,
// Имя, AND, Open Balance, Paid On Time, Фамилия клиента, A]B.
const std::vector<FakeValue> kFull = {
    "Tools", "x.dll", "A", true, 7, 2, 2.5, 45000.0, 0.5, 45000.25, {}, "Иван", 1,
    12.5, true, "Петров", 3};
const std::vector<FakeValue> kBlank = {};

class UnaryTest : public ::testing::Test {
 protected:
  UnaryTest() : table_(Columns()), parser_(&table_) {}
  FakeHandle table_;
  TDsDbParser parser_;
};

TEST_F(UnaryTest, NotInEveryOperandType) {
  table_.MakeActive(kFull);
  dstest::CheckCases(parser_, {
      {"NOT TRUE", edBool, "false"},
      {"NOT FALSE", edBool, "true"},
      {"not not TRUE", edBool, "true"},
      {"NOT Active", edBool, "false"},
      {"NOT [Paid On Time]", edBool, "false"},
      {"NOT (Count = 7)", edBool, "false"},
      // NOT takes the comparison after it, up to AND, OR or XOR.
      {"NOT Count = 7", edBool, "false"},
      {"NOT Count = 8", edBool, "true"},
      {"NOT Count + 1 = 8", edBool, "false"},
      {"NOT TRUE = FALSE", edBool, "true"},
      {"NOT Count = 7 OR TRUE", edBool, "true"},
      {"NOT (Count > 5) XOR (Small = 2)", edBool, "true"},
      {"(NOT Active) = FALSE", edBool, "true"},
      {"TRUE = NOT FALSE", edBool, "true"},
      {"(Type = 'A') AND NOT (Name = 'X*')", edBool, "true"},
      {"NOT (Type = 'A') AND (Name = 'T*')", edBool, "false"},
      // Only Booleans (and NULL) have an opposite.
      {"NOT Count", edUnknown},
      {"NOT Small", edUnknown},
      {"NOT Price", edUnknown},
      {"NOT [Open Balance]", edUnknown},
      {"NOT Name", edUnknown},
      {"NOT Born", edUnknown},
      {"NOT At", edUnknown},
      {"NOT Stamp", edUnknown},
      {"NOT 'x'", edUnknown},
      {"NOT 1", edUnknown},
      {"NOT 1.5", edUnknown},
      {"NOT NULL", edNull},
      {"NOT", edUnknown},
      {"NOT ()", edUnknown},
      {"NOT AND TRUE", edUnknown},
  });
}

TEST_F(UnaryTest, NotKeepsNull) {
  table_.MakeActive(kBlank);
  dstest::CheckCases(parser_, {
      {"NOT Active", edNull},
      {"NOT [Paid On Time]", edNull},
      {"(NOT Active) = NULL", edBool, "true"},
      {"(NOT Active) <> NULL", edBool, "false"},
      // A comparison with NULL is false, not NULL, so its opposite is true.
      {"NOT Active = TRUE", edBool, "true"},
      {"NOT Count = 7", edBool, "true"},
      // NULL meets AND like any value that is not a Boolean.
      {"(NOT Active) AND TRUE", edUnknown},
  });
  parser_.SetExpression("NOT Active");
  EXPECT_FALSE(parser_.IsTrue());
}

TEST_F(UnaryTest, MinusInEveryOperandType) {
  table_.MakeActive(kFull);
  dstest::CheckCases(parser_, {
      {"Count > -5", edBool, "true"},
      {"Count > - 5", edBool, "true"},
      {"Count>-5", edBool, "true"},
      {"- 5", edInteger, "-5"},
      {"- 2.5", edFloat, "-2.5"},
      {"-[Count]", edInteger, "-7"},
      {"- [Small] * 2", edInteger, "-4"},
      {"-(Count)", edInteger, "-7"},
      {"-(Count + 1)", edInteger, "-8"},
      {"Count = -(-7)", edBool, "true"},
      {"-[Price]", edFloat, "-2.5"},
      {"Price = -(-2.5)", edBool, "true"},
      {"-[Open Balance] < -12", edBool, "true"},
      {"2 - -3", edInteger, "5"},
      {"2--3", edInteger, "5"},
      {"2 - - 3", edInteger, "5"},
      {"2 * -3", edInteger, "-6"},
      {"-(-2147483647 - 1)", edInteger, "-2147483648"},  // wraps as arithmetic does
      {"TRUNC( - 2.7)", edFloat, "-2"},
      {"COPY('abcdef', - 1, 2)", edString, "ab"},
      // Numbers only.
      {"-[Name]", edUnknown},
      {"-('5')", edUnknown},
      {"-[Active]", edUnknown},
      {"-(TRUE)", edUnknown},
      {"-[Born]", edUnknown},
      {"-[At]", edUnknown},
      {"-[Stamp]", edUnknown},
      {"-(NULL)", edNull},
      // A sign before a bare word has never negated it.
      {"-Count", edUnknown},
      {"Count=-Small", edUnknown},
      {"Count = - Small", edUnknown},
      {"- TRUNC(2.5)", edUnknown},
      {"- -5", edUnknown},
  });
}

TEST_F(UnaryTest, MinusKeepsNull) {
  table_.MakeActive(kBlank);
  dstest::CheckCases(parser_, {
      {"-[Count]", edNull},
      {"-[Price]", edNull},
      {"-[Open Balance]", edNull},
      {"-([Count] + 1)", edUnknown},  // NULL + 1 has no value
      {"-[Count] = NULL", edBool, "true"},
      {"[Count] > -5", edUnknown},  // NULL orders against nothing
      {"[Count] = -5", edBool, "false"},
      {"[Count] <> -5", edBool, "true"},
  });
}

// A field compared with a negated literal is read in place; it must agree
// with the general way, the literal computed by a subtraction.
TEST_F(UnaryTest, NegatedLiteralsCompareAsComputedOnes) {
  TDsDbParser general(&table_);
  const char* fields[] = {"Count", "Small", "Price", "[Open Balance]"};
  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  const char* literals[][2] = {{"- 7", "(0 - 7)"}, {"-2.5", "(0 - 2.5)"}, {"- 0", "0"}};
  const std::vector<std::vector<FakeValue>> records = {
      kFull, kBlank, {"a", "b", "c", false, -7, -7, -2.5, 0.0, 0.0, 0.0, {}, "", 0, -7.0}};
  for (const char* f : fields)
    for (const char* op : ops)
      for (const auto& lit : literals)
        for (bool field_first : {true, false}) {
          auto text = [&](const char* l) {
            return field_first ? std::string(f) + " " + op + " " + l
                               : std::string(l) + " " + op + " " + f;
          };
          parser_.SetExpression(text(lit[0]));
          general.SetExpression(text(lit[1]));
          for (const auto& record : records) {
            table_.MakeActive(record);
            const DsExprData want = general.Evaluate(), got = parser_.Evaluate();
            ASSERT_EQ(got.ExprType, want.ExprType) << parser_.Expression();
            EXPECT_EQ(got._bool, want._bool) << parser_.Expression();
            EXPECT_EQ(parser_.IsTrue(), want.ExprType == edBool && want._bool != 0)
                << parser_.Expression();
          }
        }
}

// A filter asks only whether a condition holds; NOT inside chains of
// conditions must give what its value gives.
TEST_F(UnaryTest, FilterTruthAgreesWithTheValue) {
  const char* exprs[] = {
      "NOT (Type = 'A')",
      "(NOT Active) AND (Count > 5)",
      "NOT (Type = 'A') OR (Count > 5)",
      "NOT Active OR TRUE",
      "NOT NOT (Count > -1)",
      "(Count > - 1) XOR NOT [Paid On Time]",
      "NOT [Фамилия клиента] = 'П*'",
  };
  const std::vector<std::vector<FakeValue>> records = {
      kFull, kBlank, {"Toys", "y", "a", false, -3, 0, -1.0}};
  for (const char* expr : exprs) {
    parser_.SetExpression(expr);
    for (size_t r = 0; r < records.size(); ++r) {
      table_.MakeActive(records[r]);
      const DsExprData v = parser_.Evaluate();
      EXPECT_EQ(parser_.IsTrue(), v.ExprType == edBool && v._bool != 0)
          << expr << ", record " << r;
    }
  }
}

TEST_F(UnaryTest, NotNestsNoDeeperThanBrackets) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "NOT ";
  parser_.SetExpression(deep + "TRUE");
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
  parser_.SetExpression("NOT NOT NOT TRUE");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "false"));
}

// A field whose name is no word of the language (blanks, Cyrillic letters,
// a keyword) is named in brackets and tested for NULL like a bare name;
// FIELD() reads it without that test.
TEST_F(UnaryTest, BracketedNamesTestForNull) {
  table_.MakeActive(kBlank);
  dstest::CheckCases(parser_, {
      {"[Open Balance] = NULL", edBool, "true"},
      {"[Open Balance] = 0", edBool, "false"},
      {"FIELD('Open Balance') = 0", edBool, "true"},
      {"[Open Balance] <> NULL", edBool, "false"},
      {"[Paid On Time] = TRUE", edBool, "false"},
      {"[Paid On Time] = FALSE", edBool, "false"},
      {"FIELD('Paid On Time') = FALSE", edBool, "true"},
      {"[Paid On Time] = NULL", edBool, "true"},
      {"[Фамилия клиента] = NULL", edBool, "true"},
      {"[Имя] = NULL", edBool, "true"},
      {"[имя] = NULL", edBool, "true"},  // names match ignoring case
      {"[A]]B] = NULL", edBool, "true"},
      {"[AND] = NULL", edBool, "true"},
      {"[Count] = NULL", edBool, "true"},
  });
  table_.MakeActive(kFull);
  dstest::CheckCases(parser_, {
      {"[Open Balance] = NULL", edBool, "false"},
      {"[Open Balance] = 12.5", edBool, "true"},
      {"[Open Balance] > -5", edBool, "true"},
      {"[Paid On Time] = TRUE", edBool, "true"},
      {"[Фамилия клиента] = 'Петров'", edBool, "true"},
      {"[Фамилия клиента] = 'П*'", edBool, "true"},
      {"[Имя] = 'Иван'", edBool, "true"},
      {"[A]]B] = 3", edBool, "true"},
      {"[AND] + 1", edInteger, "2"},
      {"([Count] = 7) AND ([Open Balance] > 10)", edBool, "true"},
      // Text in brackets that names no field reads without them.
      {"[Count + 1]", edInteger, "8"},
      {"[TRUE]", edBool, "true"},
      {"[Open Balanse] = 1", edUnknown},
      {"[Nosuch] = NULL", edUnknown},
  });
}

TEST_F(UnaryTest, ApostrophesInTextLiterals) {
  table_.MakeActive({"Larry's", "'quoted'", "'", true, 1, 1, 1.0, {}, {}, {}, {}, "д'Артаньян"});
  dstest::CheckCases(parser_, {
      {"'Larry''s'", edString, "Larry's"},
      {"Name = 'Larry''s'", edBool, "true"},
      {"Name = 'Larry''s*'", edBool, "true"},
      {"Name = 'Larry'", edBool, "false"},
      {"Path = '''quoted'''", edBool, "true"},
      {"Path = '''quoted'", edBool, "false"},
      {"Type = ''''", edBool, "true"},
      {"[Имя] = 'д''Артаньян'", edBool, "true"},
      {"POS('''', Name)", edInteger, "6"},
      {"Name + '''' = 'Larry''s'''", edBool, "true"},
      {"'It''s' 'x'", edUnknown},
  });
}

}  // namespace
