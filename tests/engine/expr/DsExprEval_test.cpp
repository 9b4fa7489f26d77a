#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::FakeHandle;
using dstest::FakeValue;

// A field compared with a literal is computed by a test node that reads the
// field in place; a field compared with a variable holding the same value
// goes the general way (the field's value, then the operator). The two must
// agree for every record, blank fields included, in either order, under
// every option, and so must the truth a filter takes (IsTrue).
TEST(ExprEvalTest, FieldTestsAgreeWithTheGeneralWay) {
  FakeHandle table(dstest::StandardColumns());
  TDsDbParser fast(&table), general(&table);

  struct Literal {
    const char* text;  // as written in the expression
    DsValue value;     // the same value for the variable
  };
  auto text = [](const char* s) {
    DsValue v;
    v.ValType = vtString;
    v._string = platform::Utf8ToAnsi(s);
    return v;
  };
  auto integer = [](int32_t i) {
    DsValue v;
    v.ValType = vtInteger;
    v._integer = i;
    return v;
  };
  auto real = [](double d) {
    DsValue v;
    v.ValType = vtDouble;
    v._float = d;
    return v;
  };
  auto boolean = [](bool b) {
    DsValue v;
    v.ValType = vtBoolean;
    v._bool = b;
    return v;
  };
  struct Case {
    const char* field;
    std::vector<Literal> literals;
  } cases[] = {
      {"Name", {{"'Tools'", text("Tools")}, {"'to*'", text("to*")}, {"'T?ols'", text("T?ols")},
                {"''", text("")}, {"'Tool'", text("Tool")}, {"'TOOLS'", text("TOOLS")}}},
      {"Type", {{"'A'", text("A")}, {"'a'", text("a")}, {"'*'", text("*")}}},
      {"Имя", {{"'Ёлка'", text("Ёлка")}, {"'ёлка'", text("ёлка")}}},
      {"Active", {{"TRUE", boolean(true)}, {"FALSE", boolean(false)}}},
      {"Count", {{"7", integer(7)}, {"0", integer(0)}, {"7.0", real(7.0)}, {"6.5", real(6.5)}}},
      {"Small", {{"2", integer(2)}, {"2.5", real(2.5)}}},
      {"Price", {{"2.5", real(2.5)}, {"3", integer(3)}, {"0", integer(0)}}},
  };
  const std::vector<std::vector<FakeValue>> records = {
      {"Tools", "x.dll", "A", true, 7, 2, 2.5, {}, {}, {}, {}, "Ёлка"},
      {"TOOLS", "y.dll", "a", false, -1, -3, -0.5, {}, {}, {}, {}, "ЁЛКА"},
      {"Tool", "", "*", true, 0, 0, 0.0, {}, {}, {}, {}, "ёлка"},
      {},  // every field blank
      {"", {}, {}, {}, 6, {}, 3.0},
  };
  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  const platform::TFilterOptions options[] = {
      {}, platform::foCaseInsensitive, platform::foNoPartialCompare,
      platform::foCaseInsensitive | platform::foNoPartialCompare};

  int compared = 0;
  for (const Case& c : cases) {
    for (const Literal& lit : c.literals) {
      general.Add_DsVariable("V", lit.value);
      for (const char* op : ops) {
        for (bool field_first : {true, false}) {
          std::string f = c.field, l = lit.text;
          fast.SetExpression(field_first ? f + " " + op + " " + l : l + " " + op + " " + f);
          general.SetExpression(field_first ? f + " " + op + " V" : "V " + std::string(op) + " " + f);
          for (platform::TFilterOptions o : options) {
            fast.SetOptions(o);
            general.SetOptions(o);
            for (size_t r = 0; r < records.size(); ++r) {
              table.MakeActive(records[r]);
              DsExprData want = general.Evaluate();
              DsExprData got = fast.Evaluate();
              SCOPED_TRACE(fast.Expression() + ", record " + std::to_string(r) + ", options " +
                           std::to_string(o.Contains(platform::foCaseInsensitive)) +
                           std::to_string(o.Contains(platform::foNoPartialCompare)));
              ASSERT_EQ(got.ExprType, want.ExprType) << ExprTypeName(got.ExprType);
              EXPECT_EQ(got._bool, want._bool);
              EXPECT_EQ(fast.IsTrue(), want.ExprType == edBool && want._bool != 0);
              // Blank fields read as values of their type in the trial of
              // a new filter.
              EXPECT_EQ(fast.EvaluateBlanksAsValues().ExprType,
                        general.EvaluateBlanksAsValues().ExprType);
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 22 * 6 * 2 * 4 * 5);
}

// Conditions joined by AND, OR and XOR give their truth directly to a
// filter; an operand that is not a Boolean makes the whole invalid, as the
// operators themselves do.
TEST(ExprEvalTest, LogicChainsAgreeWithTheirValue) {
  FakeHandle table(dstest::StandardColumns());
  TDsDbParser parser(&table);
  const char* exprs[] = {
      "(Type = 'A') AND (Active = TRUE)",
      "(Type = 'A') OR (Count > 5) XOR (Price <= 0)",
      "(Name = 'T*') AND (Price > 1) AND (Small <> 2)",
      "(Count > 5) AND Count",        // an integer operand: invalid
      "(Count > 5) OR Active",        // a logical field: NULL when blank
      "(Count > 5) AND (Name + 1)",  // not a condition
      "((Type = 'A') OR (Type = 'a')) AND (Name <> 'x')",
      "(Price > 'x') OR TRUE",  // a text that does not read as a number
      "TRUE XOR (Active = FALSE)",
  };
  const std::vector<std::vector<FakeValue>> records = {
      {"Tools", "x.dll", "A", true, 7, 2, 2.5},
      {"Toys", "y.dll", "a", false, 3, 2, -1.0},
      {},
      {"Tea", {}, "A", {}, 9, {}, {}},
  };
  for (const char* expr : exprs) {
    parser.SetExpression(expr);
    for (size_t r = 0; r < records.size(); ++r) {
      table.MakeActive(records[r]);
      DsExprData v = parser.Evaluate();
      EXPECT_TRUE(v.ExprType == edBool || v.ExprType == edUnknown) << expr;
      EXPECT_EQ(parser.IsTrue(), v.ExprType == edBool && v._bool != 0)
          << expr << ", record " << r;
    }
  }
  table.MakeActive(records[0]);
  dstest::CheckCases(parser, {
                                 {"(Type = 'A') AND (Active = TRUE)", edBool, "true"},
                                 {"(Count > 5) AND Count", edUnknown},
                                 {"(Price > 'x') OR TRUE", edUnknown},
                                 {"TRUE XOR (Active = FALSE)", edBool, "true"},
                             });
}

}  // namespace
