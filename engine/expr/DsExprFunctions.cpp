/*
 * Built-in functions that an expression can call by name. The evaluator computes the arguments
 * into consecutive slots, calls the function through its registered pointer with the parser and
 * the first slot, and stores the returned value as the call's own. Compilation accepts a call only
 * with the registered number of arguments, so the functions index them without checking a count.
 * Argument types are not checked before the call: each function tests its own and answers invalid
 * for a wrong one, NULL included.
 */
#include "engine/expr/DsExprFunctions.h"

#include <cmath>
#include <string>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "platform/locale.h"

namespace ds {
namespace {

using platform::AnsiString;

bool IsNumber(const DsExprData& v) { return v.ExprType == edInteger || v.ExprType == edFloat; }
// Call only after IsNumber: any type but edInteger is read through _float.
double NumberOf(const DsExprData& v) {
  return v.ExprType == edInteger ? static_cast<double>(v._integer) : v._float;
}

// 2^63: doubles at or beyond it (in magnitude) have no 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

// The result is a float even for an integer argument, so INTTOSTR(TRUNC(x)) is invalid while
// FLOATTOSTR accepts it.
DsExprData Trunc(TDsDbParser*, const DsExprData* a) {
  if (!IsNumber(a[0])) return ExprInvalid();
  double t = std::trunc(NumberOf(a[0]));
  // Written as a negated "less than" so that NaN, which fails every comparison, is rejected too;
  // casting such a value to int64_t would be undefined.
  if (!(std::fabs(t) < kInt64Limit)) return ExprInvalid();
  // The trip through int64_t drops a negative zero: -0.5 truncates to -0.0 and comes back as 0.0.
  return ExprFloat(static_cast<double>(static_cast<int64_t>(t)));
}

// With ties to even, 2.5 gives 2 and 3.5 gives 4.
DsExprData Round(TDsDbParser*, const DsExprData* a) {
  if (!IsNumber(a[0])) return ExprInvalid();
  double r = std::nearbyint(NumberOf(a[0]));  // ties to even in the default rounding mode
  if (!(std::fabs(r) < kInt64Limit)) return ExprInvalid();
  return ExprFloat(static_cast<double>(static_cast<int64_t>(r)));
}

// The sign is kept: -1.25 gives -0.25.
DsExprData Frac(TDsDbParser*, const DsExprData* a) {
  if (!IsNumber(a[0])) return ExprInvalid();
  double v = NumberOf(a[0]);
  // Infinity minus infinity would be NaN.
  if (!std::isfinite(v)) return ExprInvalid();
  return ExprFloat(v - std::trunc(v));
}

DsExprData StrToInt(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  int32_t v;
  if (!platform::TextToInt(platform::AnsiView(a[0]._string), &v)) return ExprInvalid();
  return ExprInteger(v);
}

DsExprData StrToFloat(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  double v;
  if (!platform::TextToFloat(platform::AnsiView(a[0]._string), &v)) return ExprInvalid();
  return ExprFloat(v);
}

DsExprData IntToStr(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edInteger) return ExprInvalid();
  return ExprString(platform::AsAnsi(std::to_string(a[0]._integer)));
}

DsExprData FloatToStr(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edFloat) return ExprInvalid();
  return ExprString(platform::AsAnsi(platform::FloatToText(a[0]._float)));
}

DsExprData Upper(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  return ExprString(platform::AnsiUpperCase(a[0]._string));
}

DsExprData Lower(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  return ExprString(platform::AnsiLowerCase(a[0]._string));
}

// The name is looked up at every call, so an unknown one makes the value invalid rather than the
// text malformed.
DsExprData Field(TDsDbParser* sender, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  TDsCustomHandle* owner = sender->Owner();
  if (owner == nullptr || owner->Header() == nullptr) return ExprInvalid();
  TDsCustomField* field = owner->Header()->FindField(a[0]._string);
  if (field == nullptr) return ExprInvalid();
  return ReadFieldValue(field);
}

int32_t Position(const AnsiString& what, const AnsiString& where) {
  // find would report an empty text at offset 0, which would become position 1.
  if (what.empty()) return 0;
  size_t at = where.find(what);
  return at == AnsiString::npos ? 0 : static_cast<int32_t>(at) + 1;
}

DsExprData Pos(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString || a[1].ExprType != edString) return ExprInvalid();
  return ExprInteger(Position(a[0]._string, a[1]._string));
}

DsExprData PosText(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString || a[1].ExprType != edString) return ExprInvalid();
  return ExprInteger(
      Position(platform::AnsiUpperCase(a[0]._string), platform::AnsiUpperCase(a[1]._string)));
}

// Positions count from 1. A start below 1 becomes 1 without shortening the count: COPY('abcdef',
// -2, 3) gives 'abc'.
DsExprData Copy(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString || a[1].ExprType != edInteger || a[2].ExprType != edInteger)
    return ExprInvalid();
  const AnsiString& s = a[0]._string;
  int64_t start = a[1]._integer < 1 ? 1 : a[1]._integer;
  int64_t count = a[2]._integer;
  // Keeps substr from throwing on a start past the end and a negative count from turning into a
  // huge size_t. A count that runs past the end is cut by substr.
  if (count <= 0 || start > static_cast<int64_t>(s.size())) return ExprString({});
  return ExprString(platform::AnsiStringView(s).substr(static_cast<size_t>(start - 1),
                                                       static_cast<size_t>(count)));
}

DsExprData Trim(TDsDbParser*, const DsExprData* a) {
  if (a[0].ExprType != edString) return ExprInvalid();
  platform::AnsiStringView s = a[0]._string;
  // Unsigned, because bytes above 127 are negative where char is signed and would be trimmed as
  // blanks.
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return ExprString(s);
}

}  // namespace

// Each count must cover the highest argument index its function reads, since only that many slots
// are filled for the call.
void RegisterBuiltinFunctions(TDsDbParser* Parser) {
  Parser->RegisterFunction("TRUNC", 1, Trunc);
  Parser->RegisterFunction("ROUND", 1, Round);
  Parser->RegisterFunction("FRAC", 1, Frac);
  Parser->RegisterFunction("STRTOINT", 1, StrToInt);
  Parser->RegisterFunction("STRTOFLOAT", 1, StrToFloat);
  Parser->RegisterFunction("INTTOSTR", 1, IntToStr);
  Parser->RegisterFunction("FLOATTOSTR", 1, FloatToStr);
  Parser->RegisterFunction("UPPER", 1, Upper);
  Parser->RegisterFunction("LOWER", 1, Lower);
  Parser->RegisterFunction("FIELD", 1, Field);
  Parser->RegisterFunction("POS", 2, Pos);
  Parser->RegisterFunction("POSSTR", 2, Pos);
  Parser->RegisterFunction("POSTEXT", 2, PosText);
  Parser->RegisterFunction("COPY", 3, Copy);
  Parser->RegisterFunction("TRIM", 1, Trim);
}

}  // namespace ds
