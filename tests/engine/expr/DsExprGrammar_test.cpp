/*
 * Checks how expression texts are parsed and evaluated: operator levels, rejected syntax, operands
 * from fields, variables and functions, and the limit on nesting. The tests share a fixture whose
 * parser reads the active record of one table, so MakeActive can change the result of an
 * expression that is already prepared. SetExpression with a new text leaves the parser unprepared,
 * and Evaluate then prepares it on demand. A text that cannot be parsed evaluates to edUnknown.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::ExprCase;
using dstest::FakeHandle;

// The parser keeps working on table_ through the address it is given, so the order of the two
// members matters. Columns after the six values set here, Price and Notes among them, are blank,
// and several cases depend on that.
class GrammarTest : public ::testing::Test {
 protected:
  GrammarTest() : table_(dstest::StandardColumns()), parser_(&table_) {
    // Name Tools, Path x.dll, Type blank, Active true, Count 1, Small 2.
    table_.MakeActive({"Tools", "x.dll", {}, true, 1, 2});
  }
  FakeHandle table_;
  TDsDbParser parser_;
};

// Only * and / bind tighter; the other operators used here share one level and go from left to
// right. A comparison to the right of AND, OR or another comparison therefore needs brackets.
// Division gives a float even when it comes out even: 12 / 2 / 3 is the float 2.
TEST_F(GrammarTest, PrecedenceAndAssociativity) {
  dstest::CheckCases(parser_, {
      {"1 + 2 * 3", edInteger, "7"},
      {"(1 + 2) * 3", edInteger, "9"},
      {"10 - 2 - 3", edInteger, "5"},
      {"12 / 2 / 3", edFloat, "2"},
      {"2 * 3 - 4 * 5", edInteger, "-14"},
      {"1 + 2 = 3", edBool, "true"},
      {"3 = 1 + 2", edUnknown},  // (3 = 1) + 2
      {"((((7))))", edInteger, "7"},
      {"(Count = 1) AND (Small = 2)", edBool, "true"},
      {"Count = 1 AND Small = 2", edUnknown},  // ((Count = 1) AND Small) = 2
      {"(Count = 1) AND (Small = 3) OR (Name = 'Tools')", edBool, "true"},
      {"6 / 4", edFloat, "1.5"},
  });
}

// Functions need their brackets and their exact number of arguments, and a sign belongs only to a
// number that follows it directly.
TEST_F(GrammarTest, SyntaxErrorsAreInvalid) {
  dstest::CheckCases(parser_, {
      {"", edUnknown},
      {"(1 = 1", edUnknown},
      {"1 =", edUnknown},
      {"= 1", edUnknown},
      {"1 2", edUnknown},
      {"1 = = 1", edUnknown},
      {"()", edUnknown},
      {"TRIM", edUnknown},
      {"TRIM 'a'", edUnknown},
      {"TRIM('a'", edUnknown},
      {"COPY('abcdef', 2)", edUnknown},
      {"TRIM('a', 'b')", edUnknown},
      {"1.2.3 = 1", edUnknown},
      {"Cost = 1", edUnknown},
      {"TRUE NOT FALSE", edUnknown},  // NOT has no place between operands
      {"!", edUnknown},
      {"1 ! 2", edUnknown},
      {"Count=-Small", edUnknown},  // a sign before a word
      {"- - 1", edUnknown},
      {"-", edUnknown},
      // A syntax error is invalid even where NULL would accept an invalid
      // operand.
      {"NULL =", edUnknown},
      {"NULL = Cost", edUnknown},
      {"NULL = (1 2)", edUnknown},
  });
}

// Every token must be used up. Otherwise "Name = 'Tools' Cost = 1" would pass as true on its first
// half and hide the misspelt condition. One closing bracket or comma at the very end is tolerated,
// two are not.
TEST_F(GrammarTest, NothingAfterACompleteExpressionIsIgnored) {
  dstest::CheckCases(parser_, {
      {"Name = 'Tools' Cost = 1", edUnknown},  // a word naming nothing
      {"Name = 'Tools' Cost", edUnknown},
      {"(Name = 'Tools') x", edUnknown},
      {"Name = 'Tools') OR (1 = 1", edUnknown},
      {"1 = 1, 2", edUnknown},
      {"1 = 1))", edUnknown},
      // A ")" or "," with nothing after it ends the expression.
      {"1 = 1)", edBool, "true"},
      {"1 = 1,", edBool, "true"},
  });
}

// A blank field named directly is NULL, so comparing it with a value gives false, not an invalid
// result. FIELD takes its name as text, which is how a field called AND can be reached at all.
TEST_F(GrammarTest, OperandsFromFieldsAndFunctions) {
  dstest::CheckCases(parser_, {
      {"Name", edString, "Tools"},
      {"name = 'Tools'", edBool, "true"},
      {"Type = NULL", edBool, "true"},   // a blank field is NULL
      {"Type = 'x'", edBool, "false"},
      {"Price = NULL", edBool, "true"},
      {"Price", edNull},
      {"FIELD('Type')", edString, ""},   // FIELD makes no empty test
      {"FIELD('Price') = 0", edBool, "true"},
      {"Price = 0", edBool, "false"},
      {"Count", edInteger, "1"},
      {"Active", edBool, "true"},
      {"COPY('abcdef', 2, 3)", edString, "bcd"},
      {"POS(,'b','abc')", edInteger, "2"},  // a comma before the first argument is skipped
      {"UPPER(LOWER(UPPER('x')))", edString, "X"},
      {"FIELD('AND') = NULL", edBool, "false"},  // a field named like a keyword
  });
}

TEST_F(GrammarTest, FieldsWithoutAValueRule) {
  // A memo field named directly: NULL when empty, else invalid.
  dstest::CheckCases(parser_, {{"Notes", edNull}, {"Notes = NULL", edBool, "true"}});
  // The eleventh value fills Notes. Once the memo is not blank, even the comparison with NULL is
  // invalid instead of false.
  table_.MakeActive({"Tools", "x.dll", {}, true, 1, 2, {}, {}, {}, {}, 1.0});
  dstest::CheckCases(parser_, {{"Notes", edUnknown}, {"Notes = NULL", edUnknown}});
}

// A prepared expression refers to the stored variable and does not keep its value, so a change
// shows at the next evaluation without preparing again.
TEST_F(GrammarTest, VariablesAreReadAtEachEvaluation) {
  DsValue v;
  v.ValType = vtString;
  v._string = platform::AsAnsi("abc");
  parser_.Add_DsVariable("MyVar", v);
  parser_.SetExpression("MyVar = 'abc'");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));
  v._string = platform::AsAnsi("xyz");
  // The same name in other letter case replaces the value in the existing variable, so the
  // prepared tokens stay good.
  parser_.Add_DsVariable("MYVAR", v);
  EXPECT_TRUE(parser_.Prepared());
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "false"));
  // The returned value can be changed in place.
  pDsValue stored = parser_.Add_DsVariable("myvar", v);
  stored->_string = platform::AsAnsi("abc");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));

  DsValue n;
  n.ValType = vtDouble;
  n._float = 2.5;
  parser_.Add_DsVariable("Rate", n);
  // The parser holds its own copy of each value: Rate still gives 2.5 * 2 = 5 after n has been
  // turned into a Boolean.
  n.ValType = vtBoolean;
  n._bool = 1;
  parser_.Add_DsVariable("Flag", n);
  dstest::CheckCases(parser_, {{"Rate * 2", edFloat, "5"}, {"Flag AND TRUE", edBool, "true"}});
}

// Tokens point at the variable, so a successful deletion has to discard them. A failed one changes
// nothing and leaves the parser prepared.
TEST_F(GrammarTest, DeletingAVariableUnpreparesTheParser) {
  DsValue v;
  v.ValType = vtInteger;
  v._integer = 3;
  parser_.Add_DsVariable("Limit", v);
  parser_.SetExpression("Limit = 3");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));
  EXPECT_FALSE(parser_.Del_DsVariable("nosuch"));
  EXPECT_TRUE(parser_.Prepared());
  EXPECT_TRUE(parser_.Del_DsVariable("LIMIT"));
  EXPECT_FALSE(parser_.Prepared());
  EXPECT_FALSE(parser_.Del_DsVariable("Limit"));
  // Prepared again, the word names nothing (under ASan a stale reference
  // would show here).
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
}

TEST_F(GrammarTest, RegisteredFunctions) {
  // A later registration under a built-in name is never found.
  ASSERT_TRUE(parser_.RegisterFunction(
      "TRUNC", 1, [](TDsDbParser*, const DsExprData*) { return ExprInteger(99); }));
  // The second argument of ExprFloat sets the kind, so the number comes back as a date and time.
  // Even without parameters the call needs its brackets: NOW alone is invalid.
  ASSERT_TRUE(parser_.RegisterFunction("NOW", 0, [](TDsDbParser*, const DsExprData*) {
    return ExprFloat(45000.5, edDateTime);
  }));
  // Calls with two or four arguments come out invalid, so the callback can index a[0] to a[2]
  // without a count.
  ASSERT_TRUE(parser_.RegisterFunction("ADD3", 3, [](TDsDbParser*, const DsExprData* a) {
    return ExprInteger(a[0]._integer + a[1]._integer + a[2]._integer);
  }));
  // A function that evaluates its own parser gets the invalid result.
  ASSERT_TRUE(parser_.RegisterFunction("SELF", 0, [](TDsDbParser* p, const DsExprData*) {
    // Without this guard SELF() would evaluate itself without end. The result is an invalid value
    // and not a syntax error, so NULL = SELF() is false.
    return p->Evaluate();
  }));
  // Nor may it prepare its parser or delete a variable under the running
  // evaluation.
  ASSERT_TRUE(parser_.RegisterFunction("MEDDLE", 0, [](TDsDbParser* p, const DsExprData*) {
    // The new text is taken, but the running evaluation finishes with its old tokens. Prepare has
    // no effect here and the deletion returns false, which makes MEDDLE() = FALSE true.
    p->SetExpression("1");
    p->Prepare();
    return ExprBool(p->Del_DsVariable("Limit"));
  }));
  DsValue limit;
  parser_.Add_DsVariable("Limit", limit);
  // The second condition needs Limit, so it would fail or read freed memory if MEDDLE had managed
  // to delete the variable.
  parser_.SetExpression("(MEDDLE() = FALSE) AND (Limit = 0)");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));
  EXPECT_FALSE(parser_.Prepared());  // the new text waits for the next evaluation
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edInteger, "1"));
  // Registration refuses a parameter count below 0 or above kMaxFunctionParams and a null
  // callback. None of the three attempts leaves anything behind, so BAD(1) below names nothing.
  EXPECT_FALSE(parser_.RegisterFunction("BAD", -1, [](TDsDbParser*, const DsExprData*) {
    return ExprInvalid();
  }));
  EXPECT_FALSE(parser_.RegisterFunction("BAD", kMaxFunctionParams + 1,
                                        [](TDsDbParser*, const DsExprData*) {
                                          return ExprInvalid();
                                        }));
  EXPECT_FALSE(parser_.RegisterFunction("BAD", 1, nullptr));
  dstest::CheckCases(parser_, {
      {"TRUNC(2.7)", edFloat, "2"},
      {"NOW()", edDateTime, "45000.5"},
      {"NOW", edUnknown},
      {"ADD3(1, 2, 3)", edInteger, "6"},
      {"ADD3(1, 2)", edUnknown},
      {"ADD3(1, 2, 3, 4)", edUnknown},
      {"SELF()", edUnknown},
      {"NULL = SELF()", edBool, "false"},
      {"BAD(1)", edUnknown},
  });
}

TEST_F(GrammarTest, DeepNestingIsInvalidNotACrash) {
  auto nested = [](int depth, const char* open, const char* inner, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // The outermost expression takes a level itself, so kMaxExprNesting - 1 brackets are the most
  // that work.
  parser_.SetExpression(nested(kMaxExprNesting - 1, "(", "1", ")"));
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edInteger, "1"));
  parser_.SetExpression(nested(kMaxExprNesting, "(", "1", ")"));
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
  // NULL accepts an invalid operand, so exceeding the limit must count as a syntax error to make
  // the whole expression invalid. Nested function calls and brackets left open are held to the
  // same limit.
  parser_.SetExpression("NULL = " + nested(5000, "(", "1", ")"));
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
  parser_.SetExpression(nested(5000, "TRIM(", "'a'", ")"));
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
  parser_.SetExpression(std::string(5000, '('));
  EXPECT_EQ(parser_.Evaluate().ExprType, edUnknown);
  // Long flat expressions are not nesting.
  std::string sum = "0";
  // Operators on one level must not use up nesting, however many follow each other: ten thousand
  // additions give 10000.
  for (int i = 0; i < 10000; ++i) sum += "+1";
  parser_.SetExpression(sum);
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edInteger, "10000"));
}

// One text is set once and evaluated on four records. 'To*' matches Tools and Toys but not Other,
// and the third record fails only because its Count is -1.
TEST_F(GrammarTest, EvaluationFollowsTheCurrentRecord) {
  parser_.SetExpression("(Name = 'To*') AND (Count > 0)");
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));
  table_.MakeActive({"Other", "y.dll", "A", false, 5});
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "false"));
  table_.MakeActive({"Toys", "", "", false, -1});
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "false"));
  table_.MakeActive({"Toys", "", "", false, 2});
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edBool, "true"));
}

}  // namespace
