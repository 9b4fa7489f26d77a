// The filter-expression parser: one expression text, its token list, and an
// evaluator that computes the expression for the current record of the table
// handle that owns the parser.
//
// A filter expression is a line such as
//     (FIELD('Path')='x.dll')AND(FIELD('Active')=TRUE)      or      Type = 'A'
// with field names, string, number and Boolean literals, NULL, brackets,
// comparisons, AND/OR/XOR, arithmetic and calls of registered functions.
//
// Prepare (DsExprLexer.cpp) splits the text into tokens and resolves each
// word once: a keyword, an operator word, a field of the owner's table, a
// variable or a registered function, first match wins. Evaluate
// (DsExprEval.cpp) walks the tokens with a recursive-descent interpreter that
// parses and computes in one pass; the operators are in DsExprOperators.cpp,
// the built-in functions in DsExprFunctions.cpp.
//
// Grammar (all lowest-level operators share one precedence, left to right):
//     expression := term { ("=" | "<>" | ">" | "<" | ">=" | "<=" |
//                           AND | OR | XOR | NOT | "+" | "-") term }
//     term       := factor { ("*" | "/") factor }
//     factor     := literal | NULL | variable | field
//                 | function "(" [arg {"," arg}] ")" | "(" expression ")"
// so "A = 1 AND B = 2" is "((A = 1) AND B) = 2"; conditions are joined with
// brackets: "(A = 1) AND (B = 2)".
//
// The language reports no error codes: anything that does not evaluate
// (a syntax error, a type without a rule, a division by zero, an unknown word,
// nesting deeper than kMaxExprNesting) gives the invalid result, a value of
// kind edUnknown. Evaluation never throws on its own account.
//
// A parser is used from one thread at a time, and evaluates one expression
// at a time: a registered function that starts an evaluation on the parser
// that called it gets the invalid result.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/DsExprData.h"
#include "platform/db_types.h"

namespace ds {

class TDsCustomHandle;

// Deepest nesting of brackets and function calls that evaluates; deeper
// expressions give the invalid result.
inline constexpr int kMaxExprNesting = 128;

class TDsDbParser {
 public:
  // AOwner (not owned, may be null) is the table handle whose fields the
  // expression names; its header must exist whenever Prepare runs. Registers
  // the built-in functions TRUNC, ROUND, FRAC, STRTOINT, STRTOFLOAT,
  // INTTOSTR, FLOATTOSTR, UPPER, LOWER, FIELD, POS, POSSTR, POSTEXT, COPY,
  // TRIM.
  explicit TDsDbParser(TDsCustomHandle* AOwner);
  TDsDbParser(const TDsDbParser&) = delete;
  TDsDbParser& operator=(const TDsDbParser&) = delete;
  virtual ~TDsDbParser();

  TDsCustomHandle* Owner() const { return FOwner; }

  // The expression text (UTF-8). Setting a different text (compared exactly)
  // makes the parser unprepared; the same text changes nothing.
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& Value);

  // True when the token list belongs to the current expression.
  bool Prepared() const { return FPrepared; }

  // Text comparison options: foCaseInsensitive, foNoPartialCompare (text
  // equality compares whole texts instead of matching the right text as a
  // "?"/"*" pattern). Read at every comparison.
  platform::TFilterOptions Options() const { return FFilterOptions; }
  void SetOptions(platform::TFilterOptions Value) { FFilterOptions = Value; }

  // Builds the token list from the expression; never fails: problems become
  // edUnknown tokens and show when evaluating. Does nothing while an
  // evaluation of this parser runs.
  void Prepare();

  // The value of the expression for the owner's current record (preparing
  // first when unprepared): edBool for a condition, any value kind for other
  // expressions, edUnknown when the expression is invalid.
  DsExprData Evaluate();

  // Sets a variable, making it when no variable has that name (ignoring
  // case; the name is cut to 32 characters). Returns the stored value, which
  // the caller may change in place: prepared expressions see the change at
  // their next evaluation.
  pDsValue Add_DsVariable(const std::string& VarName, const DsValue& VarValue);

  // Removes the first variable of that name (ignoring case); false when
  // there is none, or while an evaluation of this parser runs. The parser
  // becomes unprepared, so no token keeps referring to the removed variable.
  bool Del_DsVariable(const std::string& VarName);

  // Appends a function (the name cut to 64 characters). An existing name is
  // not checked: lookups take the first match, so the earlier registration
  // stays in use. False, and nothing registered, when ParamCount is outside
  // 0 to kMaxFunctionParams or Func is null.
  bool RegisterFunction(const std::string& Name, int32_t ParamCount, DsParserFunction Func);

  // The prepared token list, the end marker included (for tests and tools).
  int32_t TokenCount() const { return static_cast<int32_t>(FTokens.size()); }
  const DsExprData& Token(int32_t Index) const { return FTokens[static_cast<size_t>(Index)]; }

  // The first variable or function whose name equals Name ignoring case.
  DsVariableEntry* FindVariable(platform::AnsiStringView Name) const;
  DsFunctionEntry* FindFunction(platform::AnsiStringView Name) const;

 private:
  // Lexer (DsExprLexer.cpp).
  DsExprData& AddToken();
  void ClearTokens();
  void ResolveWord(platform::AnsiStringView Word, DsExprData* Token) const;

  // Evaluator (DsExprEval.cpp).
  const DsExprData& Current() const { return FTokens[FPos]; }
  bool AtEndMarker() const { return FPos + 1 == FTokens.size(); }
  void Advance() {
    if (FPos + 1 < FTokens.size()) ++FPos;
  }
  DsExprData EvalExpression();
  DsExprData EvalTerm();
  DsExprData EvalFactor();
  DsExprData EvalFunctionCall(const DsFunctionEntry& Entry);

  TDsCustomHandle* FOwner;
  std::vector<DsExprData> FTokens;  // ends with the end marker once prepared
  size_t FPos = 0;                  // the evaluation cursor
  std::string FExpression;
  std::vector<std::unique_ptr<DsVariableEntry>> FVarList;
  std::vector<std::unique_ptr<DsFunctionEntry>> FFuncList;
  bool FPrepared = false;
  platform::TFilterOptions FFilterOptions;
  bool FEvaluating = false;
  int FDepth = 0;
  // Set when the text does not parse (or nests too deeply): the result is
  // then invalid whatever the operand values.
  bool FMalformed = false;
};

}  // namespace ds
