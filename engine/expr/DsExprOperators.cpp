#include "engine/expr/DsExprOperators.h"

#include <cmath>

#include "engine/core/DsDbUtils.h"
#include "platform/locale.h"

namespace ds {
namespace {

bool IsComparison(DsExprType op) { return op >= edEqual && op <= edLeEqThen; }

// The comparison op applied to the sign of a three-way comparison.
DsExprData Compare(int sign, DsExprType op) {
  switch (op) {
    case edEqual: return ExprBool(sign == 0);
    case edNotEqual: return ExprBool(sign != 0);
    case edGrThen: return ExprBool(sign > 0);
    case edLeThen: return ExprBool(sign < 0);
    case edGrEqThen: return ExprBool(sign >= 0);
    case edLeEqThen: return ExprBool(sign <= 0);
    default: return ExprInvalid();
  }
}

template <typename T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A float result of kind; infinite or not-a-number results (an overflow, a
// division by zero) are invalid.
DsExprData FloatResult(double v, DsExprType kind = edFloat) {
  if (!std::isfinite(v)) return ExprInvalid();
  return ExprFloat(v, kind);
}

// Comparison, "+" and "-" of two day counts; sum and difference of kind.
DsExprData DayCounts(double a, double b, DsExprType op, DsExprType kind) {
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op);
  if (op == edPLUS) return FloatResult(a + b, kind);
  if (op == edMINUS) return FloatResult(a - b, kind);
  return ExprInvalid();
}

DsExprData Floats(double a, double b, DsExprType op) {
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op);
  switch (op) {
    case edPLUS: return FloatResult(a + b);
    case edMINUS: return FloatResult(a - b);
    case edMULTI: return FloatResult(a * b);
    case edDIV: return b == 0 ? ExprInvalid() : FloatResult(a / b);
    default: return ExprInvalid();
  }
}

DsExprData Integers(int32_t a, int32_t b, DsExprType op) {
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op);
  // Two's complement wrap-around, computed without signed overflow.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case edPLUS: return ExprInteger(static_cast<int32_t>(ua + ub));
    case edMINUS: return ExprInteger(static_cast<int32_t>(ua - ub));
    case edMULTI: return ExprInteger(static_cast<int32_t>(ua * ub));
    case edDIV: return b == 0 ? ExprInvalid() : FloatResult(static_cast<double>(a) / b);
    default: return ExprInvalid();
  }
}

DsExprData Booleans(bool a, bool b, DsExprType op) {
  if (IsComparison(op)) return Compare(ThreeWay(int{a}, int{b}), op);
  switch (op) {
    case edAND: return ExprBool(a && b);
    case edOR: return ExprBool(a || b);
    case edXOR: return ExprBool(a != b);
    default: return ExprInvalid();
  }
}

DsExprData Texts(const platform::AnsiString& a, const platform::AnsiString& b, DsExprType op,
                 platform::TFilterOptions options) {
  const bool ignore_case = options.Contains(platform::foCaseInsensitive);
  if (op == edEqual) {
    if (options.Contains(platform::foNoPartialCompare))
      return ExprBool((ignore_case ? platform::AnsiCompareText(a, b)
                                   : platform::AnsiCompareStr(a, b)) == 0);
    return ExprBool(ignore_case ? MatchWildcardText(a, b, '?', '*')
                                : MatchWildcard(a, b, '?', '*'));
  }
  if (IsComparison(op))
    return Compare(ignore_case ? platform::AnsiCompareText(a, b) : platform::AnsiCompareStr(a, b),
                   op);
  if (op == edPLUS) {
    platform::AnsiString joined = a + b;
    return ExprString(joined);
  }
  return ExprInvalid();
}

// Reads a text as the kind of the value it meets; the invalid result when it
// does not read.
DsExprData TextAs(const platform::AnsiString& text, DsExprType kind) {
  std::string_view bytes = platform::AnsiView(text);
  double v = 0;
  bool ok = false;
  switch (kind) {
    case edInteger:
    case edFloat:
      ok = platform::TextToFloat(bytes, '.', &v);
      kind = edFloat;
      break;
    case edDate: ok = platform::TextToDate(bytes, &v); break;
    case edTime: ok = platform::TextToTime(bytes, &v); break;
    case edDateTime: ok = platform::TextToDateTime(bytes, &v); break;
    default: break;
  }
  return ok ? ExprFloat(v, kind) : ExprInvalid();
}

bool IsNumber(DsExprType t) { return t == edInteger || t == edFloat; }
bool IsTextConvertible(DsExprType t) {
  return IsNumber(t) || t == edDate || t == edTime || t == edDateTime;
}
double AsDouble(const DsExprData& v) {
  return v.ExprType == edInteger ? static_cast<double>(v._integer) : v._float;
}

}  // namespace

DsExprData ApplyOperator(const DsExprData& Left, const DsExprData& Right, DsExprType Op,
                         platform::TFilterOptions Options) {
  const DsExprType l = Left.ExprType, r = Right.ExprType;
  if (Op == edNOT || l == edUnknown) return ExprInvalid();

  if (l == edNull) {
    if (Op == edEqual) return ExprBool(r == edNull);
    if (Op == edNotEqual) return ExprBool(r != edNull);
    return ExprInvalid();
  }
  if (r == edNull) {
    if (l == edString) {
      if (Op == edEqual) return ExprBool(Left._string.empty());
      if (Op == edNotEqual) return ExprBool(!Left._string.empty());
      return ExprInvalid();
    }
    if (r == edNull && (l == edBool || IsTextConvertible(l))) {
      // A value is never equal to NULL.
      if (Op == edEqual) return ExprBool(false);
      if (Op == edNotEqual) return ExprBool(true);
    }
    return ExprInvalid();
  }

  // A text meeting a number or a date kind is read as that kind.
  if (l == edString && IsTextConvertible(r)) {
    DsExprData converted = TextAs(Left._string, r);
    if (converted.ExprType == edUnknown) return converted;
    return ApplyOperator(converted, Right, Op, Options);
  }
  if (r == edString && IsTextConvertible(l)) {
    DsExprData converted = TextAs(Right._string, l);
    if (converted.ExprType == edUnknown) return converted;
    return ApplyOperator(Left, converted, Op, Options);
  }

  switch (l) {
    case edString:
      if (r == edString) return Texts(Left._string, Right._string, Op, Options);
      return ExprInvalid();
    case edBool:
      if (r == edBool) return Booleans(Left._bool != 0, Right._bool != 0, Op);
      return ExprInvalid();
    case edInteger:
    case edFloat:
      if (l == edInteger && r == edInteger) return Integers(Left._integer, Right._integer, Op);
      if (IsNumber(r)) return Floats(AsDouble(Left), AsDouble(Right), Op);
      return ExprInvalid();
    case edDate:
      if (r == edDate) return DayCounts(Left._float, Right._float, Op, edDate);
      if (r == edDateTime) return DayCounts(Left._float, Right._float, Op, edDateTime);
      return ExprInvalid();
    case edTime:
      if (r == edTime) return DayCounts(Left._float, Right._float, Op, edTime);
      return ExprInvalid();
    case edDateTime:
      if (r == edDate || r == edDateTime)
        return DayCounts(Left._float, Right._float, Op, edDateTime);
      return ExprInvalid();
    default:
      return ExprInvalid();
  }
}

}  // namespace ds
