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
// variable or a registered function, first match wins; it then reads the
// tokens once, by recursive descent, into a tree of operations
// (DsExprEval.cpp), which Evaluate computes for the current record. The
// operators are in DsExprOperators.cpp, the built-in functions in
// DsExprFunctions.cpp.
//
// Grammar (all lowest-level operators share one precedence, left to right):
//     expression := term { ("=" | "<>" | ">" | "<" | ">=" | "<=" |
//                           AND | OR | XOR | NOT | "+" | "-") term }
//     term       := factor { ("*" | "/") factor }
//     factor     := literal | NULL | variable | field | "[" field name "]"
//                 | function "(" [arg {"," arg}] ")" | "(" expression ")"
//                 | "-" (number | "[" field name "]" | "(" expression ")")
//                 | NOT term { ("=" | "<>" | ">" | "<" | ">=" | "<=" |
//                              "+" | "-") term }
// so "A = 1 AND B = 2" is "((A = 1) AND B) = 2"; conditions are joined with
// brackets: "(A = 1) AND (B = 2)". NOT takes the comparison that follows it
// and stops at AND, OR, XOR, ")" or ",": "NOT A = 1 AND B" is
// "(NOT (A = 1)) AND B". NOT of a Boolean is its opposite, "-" of an integer
// or float its negative; both keep NULL as NULL, and anything else is
// invalid. A "-" before a bare word ("-Count") is invalid: written directly
// after "=", "<", ">", "(" or ",", such a sign has never negated.
//
// A text literal holds an apostrophe as two: 'Larry''s'. "[Open Balance]"
// names a field whatever its name holds (blanks, letters outside A to Z, a
// keyword; "]]" stands for "]") and reads like a bare field name, NULL when
// blank; text in brackets that names no field reads as if the brackets were
// not there.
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
#include <utility>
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

  // Evaluate, except that a blank field named in the expression reads as
  // the value FIELD() gives it (zero, false, the empty text) instead of
  // NULL: whether the result is valid then depends on the expression rather
  // than on which fields of the current record happen to be blank.
  DsExprData EvaluateBlanksAsValues();

  // Whether Evaluate gives a condition that holds (kind edBool, value
  // true), without copying the value out: the test a filter makes of each
  // record.
  bool IsTrue();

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

  // Where the prepared text does not parse: the index of the token at which
  // reading it stopped (an operand or ")" missing there, or something out
  // of place), or -1 when it parses or is not prepared. Tools use it with
  // TokenPlace to say where an expression goes wrong.
  int32_t ProblemToken() const { return FProblemToken; }
  // The place in the text of prepared token Index: the offset of its first
  // character and its length, counted in characters from 0; the end marker
  // lies at the end of the text with length 0.
  void TokenPlace(int32_t Index, uint32_t* Offset, uint32_t* Length) const;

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

  // Evaluator (DsExprEval.cpp). Prepare ends by reading the token list once
  // into a tree of operations (Compile, a recursive descent over the
  // grammar); an evaluation computes the tree, each node into a value slot
  // of its own that lives as long as the tree, so that evaluating again and
  // again allocates nothing.
  struct DsExprNode {
    enum Kind : uint8_t {
      kToken,     // a literal: its value is the token itself
      kField,     // a field of the owner's table (the token names it)
      kVariable,  // a variable (the token names it)
      kFunction,  // a call (the token names the function) with its arguments
      kChain,     // operands joined left to right by operators of one level
      kConstant,  // a negated number literal: FConstants[TokenIndex]
      kNot,       // NOT of the operand FNodes[First]
      kNegate,    // "-" before the operand FNodes[First]
      // A field compared with a literal, the field read in place: a text
      // field with a text, or a logical or numeric field with a literal of
      // its kind.
      kTextTest,
      kValueTest,
    };
    Kind NodeKind = kToken;
    // kChain: whether its value is always a Boolean or invalid (its last
    // operator compares or is AND, OR or XOR), and whether it joins only
    // such operands by AND, OR and XOR.
    bool Condition = false;
    bool Logic = false;
    // The token: the literal, field, variable or function; for the tests
    // the field.
    uint32_t TokenIndex = 0;
    // Tests: the literal's token (or constant, when OtherIsConstant), the
    // comparison, whether the field is the left operand, the field's type
    // and size, and (text) whether the literal holds a wildcard ("?" or "*").
    uint32_t OtherToken = 0;
    bool OtherIsConstant = false;
    DsExprType Op = edUnknown;
    bool FieldFirst = true;
    bool Wildcards = true;
    platform::TFieldType FieldType = platform::ftUnknown;
    uint16_t FieldSize = 0;
    // kChain: the operands FLinks[First, First + Count), each with the
    // operator before it; kFunction: the arguments, whose values go to
    // FArgs[ArgBase, ArgBase + Count).
    uint32_t First = 0;
    uint32_t Count = 0;
    uint32_t ArgBase = 0;
  };
  struct DsExprLink {
    DsExprType Op = edUnknown;  // the operator before the operand (none for the first)
    int32_t Node = -1;
  };

  const DsExprData& Current() const { return FTokens[FPos]; }
  bool AtEndMarker() const { return FPos + 1 == FTokens.size(); }
  void Advance() {
    if (FPos + 1 < FTokens.size()) ++FPos;
  }
  void Compile();
  // Marks the text as not parsing, at the current token when it is the
  // first problem found.
  void MarkMalformed() {
    if (!FMalformed) FProblemToken = static_cast<int32_t>(FPos);
    FMalformed = true;
  }
  int32_t CompileExpression();
  int32_t CompileTerm();
  int32_t CompileFactor();
  int32_t CompileFunctionCall(uint32_t FuncToken);
  int32_t CompileNot();
  int32_t CompileNegation();
  int32_t AddNode(DsExprNode::Kind Kind, uint32_t TokenIndex);
  int32_t AddChain(const std::vector<DsExprLink>& Links);
  int32_t AddTest(const std::vector<DsExprLink>& Links);
  bool IsCondition(int32_t Node) const;

  // Evaluates into the root's value; null when the expression is not
  // evaluated (no tree, or an evaluation of this parser under way).
  const DsExprData* Run(bool BlanksAsValues);
  // The value of a node, in its slot (or the token of a literal).
  const DsExprData& Compute(int32_t Node);
  const DsExprData& Operand(int32_t Node) {
    const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
    return node.NodeKind == DsExprNode::kToken ? FTokens[node.TokenIndex] : Compute(Node);
  }
  // The value a node holds after it was computed (or its literal).
  const DsExprData& ComputedValue(int32_t Node) const;
  // The literal a test compares its field with.
  const DsExprData& TestLiteral(const DsExprNode& Node) const {
    return Node.OtherIsConstant ? FConstants[Node.OtherToken] : FTokens[Node.OtherToken];
  }
  const DsExprData& ComputeUnary(const DsExprNode& Node, DsExprData* Value);
  const DsExprData& ComputeField(const DsExprNode& Node, DsExprData* Value);
  const DsExprData& ComputeChain(const DsExprNode& Node, DsExprData* Value);
  const DsExprData& ComputeCall(const DsExprNode& Node, DsExprData* Value);
  // The truth of a node's value: 1 for true, 0 for false, -1 for anything
  // but a Boolean. The tests and logic chains give it without taking a
  // value first; when they answer -1 their slot holds the value.
  int Truth(int32_t Node);
  int TextTruth(const DsExprNode& Node, DsExprData* Value);
  int ValueTruth(const DsExprNode& Node, DsExprData* Value);
  // The owner's active record, which fields read (null without an owner).
  const void* ActiveRecord() const;

  TDsCustomHandle* FOwner;
  std::vector<DsExprData> FTokens;  // ends with the end marker once prepared
  size_t FPos = 0;                  // the compiler's cursor
  std::string FExpression;
  std::vector<std::unique_ptr<DsVariableEntry>> FVarList;
  std::vector<std::unique_ptr<DsFunctionEntry>> FFuncList;
  bool FPrepared = false;
  platform::TFilterOptions FFilterOptions;
  bool FEvaluating = false;
  bool FBlanksAsValues = false;
  // The tree of the prepared expression: its nodes, the value slot of each,
  // the operands of the chains and arguments of the calls, the argument
  // slots of the calls, and the root (-1 when the text does not parse).
  std::vector<DsExprNode> FNodes;
  std::vector<DsExprData> FValues;
  std::vector<DsExprLink> FLinks;
  std::vector<DsExprData> FArgs;
  int32_t FRoot = -1;
  int FDepth = 0;
  // Set while compiling when the text does not parse (or nests too deeply):
  // the result is then invalid whatever the operand values.
  bool FMalformed = false;
  // The token of the first problem (-1: none), and the place in the text of
  // every token (offset, length in characters).
  int32_t FProblemToken = -1;
  std::vector<std::pair<uint32_t, uint32_t>> FTokenPlaces;
  // Per token: 1 for a field named in brackets.
  std::vector<uint8_t> FBracketed;
  // The negated number literals of the tree.
  std::vector<DsExprData> FConstants;
};

}  // namespace ds
