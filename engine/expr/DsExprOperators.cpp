/*
 * Computes one binary operation of the expression language on two typed values. ApplyOperatorTo
 * picks the rule from the two kinds and hands the plain values to the helper for that kind, which
 * writes either the result or the invalid result (edUnknown) into the output. A text that meets a
 * number or a date kind is first converted by TextAs, and ApplyOperatorTo then runs once more on
 * the converted value. The output may be one of the operands, so kinds and scalar values are
 * copied out before anything is written. The only state shared between calls is the switch for the
 * fixed date forms, which TextAs reads.
 */
#include "engine/expr/DsExprOperators.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DsDbUtils.h"
#include "platform/locale.h"

namespace ds {
namespace {

// A range test: it relies on DsExprType keeping the six comparison kinds next to each other, from
// edEqual to edLeEqThen. A kind inserted between them would count as a comparison.
bool IsComparison(DsExprType op) { return op >= edEqual && op <= edLeEqThen; }

// The comparison op applied to the sign of a three-way comparison.
void Compare(int sign, DsExprType op, DsExprData* out) {
  // Only the sign of the three-way result counts, not its size, so collation results can be passed
  // in as they come. For 3 and 5 the sign is -1, which makes "<", "<=" and "<>" true.
  switch (op) {
    case edEqual: return AssignBool(out, sign == 0);
    case edNotEqual: return AssignBool(out, sign != 0);
    case edGrThen: return AssignBool(out, sign > 0);
    case edLeThen: return AssignBool(out, sign < 0);
    case edGrEqThen: return AssignBool(out, sign >= 0);
    case edLeEqThen: return AssignBool(out, sign <= 0);
    default: return AssignKind(out, edUnknown);
  }
}

template <typename T>
int ThreeWay(T a, T b) {
  // Needs only "<" of the type and avoids a subtraction, which could overflow for integers of
  // opposite sign.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A float result of kind; infinite or not-a-number results (an overflow, a
// division by zero) are invalid.
void FloatResult(double v, DsExprData* out, DsExprType kind = edFloat) {
  // For example 1e308 * 10 overflows to infinity and ends here as the invalid result, so infinity
  // never gets into a later operation.
  if (!std::isfinite(v)) return AssignKind(out, edUnknown);
  AssignFloat(out, v, kind);
}

// Comparison, "+" and "-" of two day counts; sum and difference of kind.
void DayCounts(double a, double b, DsExprType op, DsExprType kind, DsExprData* out) {
  // The kind of the result is chosen by the caller; a comparison ignores it and gives a Boolean.
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op, out);
  if (op == edPLUS) return FloatResult(a + b, out, kind);
  if (op == edMINUS) return FloatResult(a - b, out, kind);
  AssignKind(out, edUnknown);
}

void Floats(double a, double b, DsExprType op, DsExprData* out) {
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op, out);
  switch (op) {
    case edPLUS: return FloatResult(a + b, out);
    case edMINUS: return FloatResult(a - b, out);
    case edMULTI: return FloatResult(a * b, out);
    case edDIV:
      if (b == 0) return AssignKind(out, edUnknown);
      return FloatResult(a / b, out);
    default: return AssignKind(out, edUnknown);
  }
}

// The operands come by value, so out may be the token that held one of them.
void Integers(int32_t a, int32_t b, DsExprType op, DsExprData* out) {
  if (IsComparison(op)) return Compare(ThreeWay(a, b), op, out);
  // Two's complement wrap-around, computed without signed overflow.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    // 2147483647 + 1 gives -2147483648 here; the sum does not move over to float.
    case edPLUS: return AssignInteger(out, static_cast<int32_t>(ua + ub));
    case edMINUS: return AssignInteger(out, static_cast<int32_t>(ua - ub));
    case edMULTI: return AssignInteger(out, static_cast<int32_t>(ua * ub));
    case edDIV:
      if (b == 0) return AssignKind(out, edUnknown);
      // The division is done in double, so 7 / 2 is 3.5 and the result is a float even when it
      // comes out whole, as in 6 / 2.
      return FloatResult(static_cast<double>(a) / b, out);
    default: return AssignKind(out, edUnknown);
  }
}

void Booleans(bool a, bool b, DsExprType op, DsExprData* out) {
  // As integers false is 0 and true is 1, which gives the order false < true.
  if (IsComparison(op)) return Compare(ThreeWay(int{a}, int{b}), op, out);
  switch (op) {
    case edAND: return AssignBool(out, a && b);
    case edOR: return AssignBool(out, a || b);
    case edXOR: return AssignBool(out, a != b);
    default: return AssignKind(out, edUnknown);
  }
}

// out may be the value whose text a or b is.
void Texts(platform::AnsiStringView a, platform::AnsiStringView b, DsExprType op,
           platform::TFilterOptions options, DsExprData* out) {
  // foCaseInsensitive selects the comparison function for the pattern match, the equality and the
  // ordering alike.
  const bool ignore_case = options.Contains(platform::foCaseInsensitive);
  // "=" is handled before the other comparisons because it may be a pattern match. "<>" is
  // therefore not its opposite: for 'abc' and 'a*' both "=" and "<>" are true, unless
  // foNoPartialCompare is set.
  if (op == edEqual) {
    if (options.Contains(platform::foNoPartialCompare))
      return AssignBool(out, (ignore_case ? platform::AnsiCompareText(a, b)
                                          : platform::AnsiCompareStr(a, b)) == 0);
    return AssignBool(out, ignore_case ? MatchWildcardText(a, b, '?', '*')
                                       : MatchWildcard(a, b, '?', '*'));
  }
  if (IsComparison(op))
    return Compare(
        ignore_case ? platform::AnsiCompareText(a, b) : platform::AnsiCompareStr(a, b), op, out);
  if (op == edPLUS) {
    // The texts joined, cut to the longest text; built in out's own text
    // where that is the left one.
    if (b.data() == out->_string.data()) {
      // Here out's text is the right operand, and writing the left one into it first would destroy
      // it. The join is built aside and assigned at the end.
      platform::AnsiString joined(a);
      joined.append(b);
      return AssignString(out, joined);
    }
    // When a already is out's text this copy is skipped and b is simply appended, which spares
    // copying the left text in a chain of "+".
    if (a.data() != out->_string.data())
      out->_string.assign(a.data(), std::min(a.size(), kMaxExprText));
    // The room left for b: with a limit of 255, a left text of 250 characters and a right one of
    // 10, only 5 characters of b are taken.
    const size_t room = kMaxExprText - std::min(out->_string.size(), kMaxExprText);
    out->_string.resize(std::min(out->_string.size(), kMaxExprText));
    out->_string.append(b.data(), std::min(b.size(), room));
    // The joined text already stands in out, so no text is passed on here.
    return AssignScalars(out, edString);
  }
  AssignKind(out, edUnknown);
}

bool g_iso_date_texts = false;

// Reads exactly `count` digits at text[*pos].
bool IsoDigits(std::string_view text, size_t* pos, size_t count, int* value) {
  // The helpers move *pos only past characters they have checked, so it never exceeds the text
  // size. On failure *pos and *value stay untouched.
  if (*pos + count > text.size()) return false;
  int v = 0;
  for (size_t k = 0; k < count; ++k) {
    const char c = text[*pos + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += count;
  *value = v;
  return true;
}

// Consumes the character only when it matches, so a failed call can also serve as the test for an
// optional part.
bool IsoChar(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// YYYY-MM-DD at text[*pos].
bool IsoDate(std::string_view text, size_t* pos, double* value) {
  // The digit counts are fixed: 2024-01-05 reads, 2024-1-5 does not. Whether the three numbers
  // make a date is decided by EncodeDate.
  int y, m, d;
  return IsoDigits(text, pos, 4, &y) && IsoChar(text, pos, '-') && IsoDigits(text, pos, 2, &m) &&
         IsoChar(text, pos, '-') && IsoDigits(text, pos, 2, &d) &&
         platform::EncodeDate(y, m, d, value);
}

// HH:MM[:SS[.mmm]] at text[*pos].
bool IsoTime(std::string_view text, size_t* pos, double* value) {
  int h, m, sec = 0, ms = 0;
  if (!IsoDigits(text, pos, 2, &h) || !IsoChar(text, pos, ':') || !IsoDigits(text, pos, 2, &m))
    return false;
  // Once the colon is consumed the seconds are required, and after the point exactly three digits:
  // 12:30 reads with zero seconds, while "12:30:" and 12:30:15.5 fail.
  if (IsoChar(text, pos, ':')) {
    if (!IsoDigits(text, pos, 2, &sec)) return false;
    if (IsoChar(text, pos, '.') && !IsoDigits(text, pos, 3, &ms)) return false;
  }
  return platform::EncodeTime(h, m, sec, ms, value);
}

// A whole text in the fixed forms of SetIsoDateTexts, as the kind.
bool ReadIsoText(std::string_view text, DsExprType kind, double* value) {
  // One position runs through all the parts, so the final test against the text size rejects
  // anything left over. *value is written even on failure and counts only when the function
  // returns true.
  size_t pos = 0;
  double date = 0, time = 0;
  bool ok = false;
  switch (kind) {
    case edDate: ok = IsoDate(text, &pos, &date); *value = date; break;
    case edTime: ok = IsoTime(text, &pos, &time); *value = time; break;
    case edDateTime:
      // The time part may be missing, which leaves it at 0. A blank after the date makes it
      // required, so a date with a trailing blank does not read.
      ok = IsoDate(text, &pos, &date) &&
           (pos == text.size() || (IsoChar(text, &pos, ' ') && IsoTime(text, &pos, &time)));
      *value = platform::ComposeDateTime(date, time);
      break;
    default: break;
  }
  return ok && pos == text.size();
}

// Reads a text as the kind of the value it meets; the invalid result when it
// does not read.
void TextAs(const platform::AnsiString& text, DsExprType kind, DsExprData* out) {
  std::string_view bytes = platform::AnsiView(text);
  double v = 0;
  bool ok = false;
  switch (kind) {
    case edInteger:
    case edFloat:
      // A text meeting an integer is read as a float as well: '2' + 3 becomes 2.0 + 3 and gives
      // the float 5. Setting the kind to edFloat also keeps numbers out of the fixed date forms
      // below.
      ok = platform::TextToFloat(bytes, '.', &v);
      kind = edFloat;
      break;
    case edDate: ok = platform::TextToDate(bytes, &v); break;
    case edTime: ok = platform::TextToTime(bytes, &v); break;
    case edDateTime: ok = platform::TextToDateTime(bytes, &v); break;
    default: break;
  }
  // The format settings come first; the fixed forms are tried only for a text those settings
  // reject, so turning them on does not change how other texts read.
  if (!ok && g_iso_date_texts && kind != edFloat) ok = ReadIsoText(bytes, kind, &v);
  if (ok)
    AssignFloat(out, v, kind);
  else
    AssignKind(out, edUnknown);
}

bool IsNumber(DsExprType t) { return t == edInteger || t == edFloat; }
bool IsTextConvertible(DsExprType t) {
  return IsNumber(t) || t == edDate || t == edTime || t == edDateTime;
}
// Expects a number, which the callers establish with IsNumber; any kind other than edInteger is
// read from _float.
double AsDouble(const DsExprData& v) {
  return v.ExprType == edInteger ? static_cast<double>(v._integer) : v._float;
}

}  // namespace

void ApplyOperatorTo(const DsExprData& Left, const DsExprData& Right, DsExprType Op,
                     platform::TFilterOptions Options, DsExprData* Out) {
  // The kinds are copied before any write, because Out may be Left or Right.
  const DsExprType l = Left.ExprType, r = Right.ExprType;
  // The common cases first: operands of one kind.
  if (l == r && Op != edNOT) {
    switch (l) {
      case edBool: return Booleans(Left._bool != 0, Right._bool != 0, Op, Out);
      case edInteger: return Integers(Left._integer, Right._integer, Op, Out);
      case edString: return Texts(Left._string, Right._string, Op, Options, Out);
      default: break;
    }
  }
  // An invalid left operand stops here, ahead of the NULL rules, so comparing it with NULL is
  // invalid too.
  if (Op == edNOT || l == edUnknown) return AssignKind(Out, edUnknown);

  // This comes before the rule for NULL on the right, so the order of the operands matters for an
  // empty text: '' = NULL is true, NULL = '' is false.
  if (l == edNull) {
    if (Op == edEqual) return AssignBool(Out, r == edNull);
    if (Op == edNotEqual) return AssignBool(Out, r != edNull);
    return AssignKind(Out, edUnknown);
  }
  if (r == edNull) {
    if (l == edString) {
      if (Op == edEqual) return AssignBool(Out, Left._string.empty());
      if (Op == edNotEqual) return AssignBool(Out, !Left._string.empty());
      return AssignKind(Out, edUnknown);
    }
    if (l == edBool || IsTextConvertible(l)) {
      // A value is never equal to NULL.
      if (Op == edEqual) return AssignBool(Out, false);
      if (Op == edNotEqual) return AssignBool(Out, true);
    }
    return AssignKind(Out, edUnknown);
  }

  // A text meeting a number or a date kind is read as that kind.
  if (l == edString && IsTextConvertible(r)) {
    DsExprData converted;
    // The converted value goes into a local, so neither operand changes. It is no longer a text,
    // so the call below cannot come back to this branch.
    TextAs(Left._string, r, &converted);
    if (converted.ExprType == edUnknown) return AssignKind(Out, edUnknown);
    return ApplyOperatorTo(converted, Right, Op, Options, Out);
  }
  if (r == edString && IsTextConvertible(l)) {
    DsExprData converted;
    TextAs(Right._string, l, &converted);
    if (converted.ExprType == edUnknown) return AssignKind(Out, edUnknown);
    return ApplyOperatorTo(Left, converted, Op, Options, Out);
  }

  switch (l) {
    case edString:
      if (r == edString) return Texts(Left._string, Right._string, Op, Options, Out);
      break;
    case edBool:
      if (r == edBool) return Booleans(Left._bool != 0, Right._bool != 0, Op, Out);
      break;
    case edInteger:
    case edFloat:
      if (l == edInteger && r == edInteger)
        return Integers(Left._integer, Right._integer, Op, Out);
      if (IsNumber(r)) return Floats(AsDouble(Left), AsDouble(Right), Op, Out);
      break;
    case edDate:
      // Dates, times and date-times share _float as a day count. Only the kind of the result
      // differs: a date-time on either side makes it a date-time.
      if (r == edDate) return DayCounts(Left._float, Right._float, Op, edDate, Out);
      if (r == edDateTime) return DayCounts(Left._float, Right._float, Op, edDateTime, Out);
      break;
    case edTime:
      if (r == edTime) return DayCounts(Left._float, Right._float, Op, edTime, Out);
      break;
    case edDateTime:
      if (r == edDate || r == edDateTime)
        return DayCounts(Left._float, Right._float, Op, edDateTime, Out);
      break;
    default:
      break;
  }
  AssignKind(Out, edUnknown);
}

// Skips the choice by kind, so the caller needs no DsExprData for operands it knows to be texts.
void ApplyTextOperator(platform::AnsiStringView Left, platform::AnsiStringView Right,
                       DsExprType Op, platform::TFilterOptions Options, DsExprData* Out) {
  Texts(Left, Right, Op, Options, Out);
}

DsExprData ApplyOperator(const DsExprData& Left, const DsExprData& Right, DsExprType Op,
                         platform::TFilterOptions Options) {
  DsExprData result;
  ApplyOperatorTo(Left, Right, Op, Options, &result);
  return result;
}

void SetIsoDateTexts(bool On) { g_iso_date_texts = On; }
bool IsoDateTexts() { return g_iso_date_texts; }

}  // namespace ds
