// The evaluator: a recursive-descent walk over the token list that parses
// and computes in the same pass. Every operand is evaluated, in text order
// (no short-cut of AND and OR).

#include <vector>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "engine/expr/DsExprOperators.h"

namespace ds {
namespace {

bool IsLowestLevel(DsExprType t) {
  switch (t) {
    case edEqual:
    case edNotEqual:
    case edGrThen:
    case edLeThen:
    case edGrEqThen:
    case edLeEqThen:
    case edAND:
    case edOR:
    case edXOR:
    case edNOT:
    case edPLUS:
    case edMINUS:
      return true;
    default:
      return false;
  }
}

// Clears a flag when the scope ends, also when a field accessor throws.
class FlagScope {
 public:
  explicit FlagScope(bool* flag) : flag_(flag) { *flag_ = true; }
  ~FlagScope() { *flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool* flag_;
};

DsExprData FromVariable(const DsValue& value) {
  switch (value.ValType) {
    case vtInteger: return ExprInteger(value._integer);
    case vtDouble: return ExprFloat(value._float);
    case vtBoolean: return ExprBool(value._bool != 0);
    case vtString: return ExprString(value._string);
  }
  return ExprInvalid();
}

}  // namespace

DsExprData TDsDbParser::Evaluate() {
  // A registered function evaluating its own parser would move the cursor
  // under the running evaluation.
  if (FEvaluating) return ExprInvalid();
  if (!FPrepared) Prepare();
  FlagScope evaluating(&FEvaluating);
  FPos = 0;
  FDepth = 0;
  FMalformed = false;

  DsExprData v = EvalExpression();
  // A ")" or "," that ends the expression at the outermost level may not be
  // followed by more text: the rest would be silently ignored.
  if ((Current().ExprType == edCloseBracket || Current().ExprType == edDelimiter) &&
      FPos + 2 < FTokens.size())
    FMalformed = true;
  // A text that does not parse is invalid whatever its values, also where
  // an operator rule would accept an invalid operand (NULL = ...).
  if (FMalformed) return ExprInvalid();
  return v;
}

DsExprData TDsDbParser::EvalExpression() {
  if (FDepth >= kMaxExprNesting) {
    // Too deep: give up here; the whole result is invalid.
    FMalformed = true;
    return ExprInvalid();
  }
  ++FDepth;
  DsExprData v = EvalTerm();
  while (IsLowestLevel(Current().ExprType) && !FMalformed) {
    DsExprType op = Current().ExprType;
    Advance();
    DsExprData r = EvalTerm();
    v = ApplyOperator(v, r, op, FFilterOptions);
  }
  // The expression ends at the end marker, a ")" or a ",". Anything else
  // after a complete operand (another operand, a word that names nothing,
  // a malformed number) makes it invalid.
  DsExprType stop = Current().ExprType;
  if (!(stop == edCloseBracket || stop == edDelimiter || (stop == edUnknown && AtEndMarker()))) {
    FMalformed = true;
    v = ExprInvalid();
  }
  --FDepth;
  return v;
}

DsExprData TDsDbParser::EvalTerm() {
  DsExprData v = EvalFactor();
  while ((Current().ExprType == edMULTI || Current().ExprType == edDIV) && !FMalformed) {
    DsExprType op = Current().ExprType;
    Advance();
    DsExprData r = EvalFactor();
    v = ApplyOperator(v, r, op, FFilterOptions);
  }
  return v;
}

DsExprData TDsDbParser::EvalFactor() {
  const DsExprData& t = Current();
  DsExprData v;
  switch (t.ExprType) {
    case edOpenBracket:
      Advance();
      v = EvalExpression();
      if (Current().ExprType != edCloseBracket) {
        FMalformed = true;
        v = ExprInvalid();
      }
      Advance();
      return v;
    case edString:
    case edBool:
    case edInteger:
    case edFloat:
    case edNull:
      v = t;
      Advance();
      return v;
    case edVariable:
      v = FromVariable(t._var->Value);
      Advance();
      return v;
    case edDataField:
      v = t._field->IsEmpty() ? ExprNull() : ReadFieldValue(t._field);
      Advance();
      return v;
    case edFunction: {
      const DsFunctionEntry& entry = *t._func;
      Advance();
      if (Current().ExprType != edOpenBracket) {
        FMalformed = true;
        Advance();
        return ExprInvalid();
      }
      Advance();
      v = EvalFunctionCall(entry);
      Advance();
      return v;
    }
    default:
      // No operand here: an operator, a bracket or comma out of place, a
      // word that names nothing, a malformed number, the end of the text.
      FMalformed = true;
      Advance();
      return ExprInvalid();
  }
}

DsExprData TDsDbParser::EvalFunctionCall(const DsFunctionEntry& Entry) {
  std::vector<DsExprData> args(Entry.ParamCount);
  for (DsExprData& arg : args) {
    if (Current().ExprType == edDelimiter) Advance();
    arg = EvalExpression();
    if (FMalformed) return ExprInvalid();
  }
  if (Current().ExprType != edCloseBracket) {
    FMalformed = true;
    return ExprInvalid();
  }
  return Entry.Func(this, args.data());
}

}  // namespace ds
