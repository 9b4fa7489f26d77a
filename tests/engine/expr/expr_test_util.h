// Shared pieces of the expression-language tests: a table of cases
// (expression, expected kind and value) and the fake table they run against.

#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/expr/DsDbParser.h"
#include "tests/engine/fake_table.h"

namespace dstest {

// One expected evaluation. value is read by kind: "true"/"false" for edBool,
// a decimal number for edInteger and the float kinds, the text (UTF-8) for
// edString; ignored for edUnknown and edNull.
struct ExprCase {
  const char* expr;
  ds::DsExprType kind;
  const char* value = "";
};

inline ::testing::AssertionResult HasValue(const ds::DsExprData& v, ds::DsExprType kind,
                                           const std::string& value) {
  if (v.ExprType != kind)
    return ::testing::AssertionFailure()
           << "kind " << ds::ExprTypeName(v.ExprType) << ", expected " << ds::ExprTypeName(kind);
  switch (kind) {
    case ds::edBool:
      if ((v._bool != 0) != (value == "true"))
        return ::testing::AssertionFailure() << "value " << int(v._bool) << ", expected " << value;
      break;
    case ds::edInteger:
      if (std::to_string(v._integer) != value)
        return ::testing::AssertionFailure() << "value " << v._integer << ", expected " << value;
      break;
    case ds::edFloat:
    case ds::edDate:
    case ds::edTime:
    case ds::edDateTime: {
      double want = std::strtod(value.c_str(), nullptr);
      if (!(std::fabs(v._float - want) <= 1e-9 * std::max(1.0, std::fabs(want))))
        return ::testing::AssertionFailure() << "value " << v._float << ", expected " << value;
      break;
    }
    case ds::edString:
      if (platform::AnsiToUtf8(v._string) != value)
        return ::testing::AssertionFailure()
               << "value '" << platform::AnsiToUtf8(v._string) << "', expected '" << value << "'";
      break;
    default:
      break;
  }
  return ::testing::AssertionSuccess();
}

inline void CheckCases(ds::TDsDbParser& parser, const std::vector<ExprCase>& cases) {
  for (const ExprCase& c : cases) {
    parser.SetExpression(c.expr);
    EXPECT_TRUE(HasValue(parser.Evaluate(), c.kind, c.value)) << "expression: " << c.expr;
  }
}

// The columns of the fake table most tests use.
inline std::vector<FakeColumn> StandardColumns() {
  return {
      {"Name", platform::ftString, 40},     {"Path", platform::ftString, 127},
      {"Type", platform::ftString, 1},      {"Active", platform::ftBoolean},
      {"Count", platform::ftInteger},       {"Small", platform::ftSmallint},
      {"Price", platform::ftFloat},         {"Born", platform::ftDate},
      {"At", platform::ftTime},             {"Stamp", platform::ftDateTime},
      {"Notes", platform::ftMemo},          {"Имя", platform::ftString, 20},
      {"AND", platform::ftInteger},
  };
}

}  // namespace dstest
