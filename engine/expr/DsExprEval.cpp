// The evaluator. Compile reads the token list once, by recursive descent,
// into a tree: literals, fields, variables, calls with their arguments, and
// chains of operands joined by operators of one precedence level, left to
// right. A text that does not parse has no tree, and its value is invalid
// whatever the record. Compute walks the tree for the current record; every
// operand is computed, in text order (no short-cut of AND and OR), and each
// node's value goes to a slot of its own, so that a filter tested against
// record after record allocates nothing.

#include <cstring>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "engine/expr/DsExprOperators.h"

namespace ds {
namespace {

// The longest text field read in place by a text test (with its
// terminating zero).
constexpr size_t kTextTestRoom = 256;

bool IsComparison(DsExprType op) { return op >= edEqual && op <= edLeEqThen; }

const DsExprData kNullValue = ExprNull();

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

void AssignVariable(const DsValue& value, DsExprData* out) {
  switch (value.ValType) {
    case vtInteger: return AssignInteger(out, value._integer);
    case vtDouble: return AssignFloat(out, value._float);
    case vtBoolean: return AssignBool(out, value._bool != 0);
    case vtString: return AssignString(out, value._string);
  }
  AssignKind(out, edUnknown);
}

}  // namespace

// ---- compiling --------------------------------------------------------------

int32_t TDsDbParser::AddNode(DsExprNode::Kind Kind, uint32_t TokenIndex) {
  DsExprNode& node = FNodes.emplace_back();
  node.NodeKind = Kind;
  node.TokenIndex = TokenIndex;
  return static_cast<int32_t>(FNodes.size() - 1);
}

int32_t TDsDbParser::AddChain(const std::vector<DsExprLink>& Links) {
  // The most common condition, a text field compared with a text literal
  // (Type = 'A'), reads the field where it is decoded instead of taking its
  // value first.
  if (Links.size() == 2 && IsComparison(Links[1].Op)) {
    const DsExprNode& a = FNodes[static_cast<size_t>(Links[0].Node)];
    const DsExprNode& b = FNodes[static_cast<size_t>(Links[1].Node)];
    const bool field_first = a.NodeKind == DsExprNode::kField;
    const DsExprNode& field = field_first ? a : b;
    const DsExprNode& literal = field_first ? b : a;
    if (field.NodeKind == DsExprNode::kField && literal.NodeKind == DsExprNode::kToken &&
        FTokens[literal.TokenIndex].ExprType == edString) {
      TDsCustomField* f = FTokens[field.TokenIndex]._field;
      const platform::TFieldType type = f->FldType();
      if ((type == platform::ftString || type == platform::ftWideString) &&
          static_cast<size_t>(f->FldSize()) < kTextTestRoom) {
        const uint32_t field_token = field.TokenIndex, literal_token = literal.TokenIndex;
        const uint16_t size = f->FldSize();
        int32_t test = AddNode(DsExprNode::kTextTest, field_token);
        DsExprNode& node = FNodes[static_cast<size_t>(test)];
        node.OtherToken = literal_token;
        node.Op = Links[1].Op;
        node.FieldFirst = field_first;
        node.FieldSize = size;
        return test;
      }
    }
  }
  int32_t chain = AddNode(DsExprNode::kChain, 0);
  FNodes[static_cast<size_t>(chain)].First = static_cast<uint32_t>(FLinks.size());
  FNodes[static_cast<size_t>(chain)].Count = static_cast<uint32_t>(Links.size());
  FLinks.insert(FLinks.end(), Links.begin(), Links.end());
  return chain;
}

void TDsDbParser::Compile() {
  FNodes.clear();
  FLinks.clear();
  FPos = 0;
  FDepth = 0;
  FMalformed = false;
  int32_t root = CompileExpression();
  // A ")" or "," that ends the expression at the outermost level may not be
  // followed by more text: the rest would be silently ignored.
  if ((Current().ExprType == edCloseBracket || Current().ExprType == edDelimiter) &&
      FPos + 2 < FTokens.size())
    FMalformed = true;
  FRoot = FMalformed ? -1 : root;
  if (FMalformed) {
    FNodes.clear();
    FLinks.clear();
  }
  uint32_t args = 0;
  for (DsExprNode& node : FNodes) {
    if (node.NodeKind != DsExprNode::kFunction) continue;
    node.ArgBase = args;
    args += node.Count;
  }
  FValues.assign(FNodes.size(), DsExprData());
  FArgs.assign(args, DsExprData());
}

int32_t TDsDbParser::CompileExpression() {
  if (FDepth >= kMaxExprNesting) {
    // Too deep: give up here; the whole text is invalid.
    FMalformed = true;
    return -1;
  }
  ++FDepth;
  int32_t first = CompileTerm();
  int32_t result = first;
  if (IsLowestLevel(Current().ExprType) && !FMalformed) {
    // Operands are compiled before the chain's links are stored: a nested
    // chain stores its own links meanwhile.
    std::vector<DsExprLink> links = {{edUnknown, first}};
    while (IsLowestLevel(Current().ExprType) && !FMalformed) {
      DsExprType op = Current().ExprType;
      Advance();
      links.push_back({op, CompileTerm()});
    }
    if (!FMalformed) result = AddChain(links);
  }
  // The expression ends at the end marker, a ")" or a ",". Anything else
  // after a complete operand (another operand, a word that names nothing,
  // a malformed number) makes it invalid.
  DsExprType stop = Current().ExprType;
  if (!(stop == edCloseBracket || stop == edDelimiter || (stop == edUnknown && AtEndMarker())))
    FMalformed = true;
  --FDepth;
  return result;
}

int32_t TDsDbParser::CompileTerm() {
  int32_t first = CompileFactor();
  if (!((Current().ExprType == edMULTI || Current().ExprType == edDIV) && !FMalformed))
    return first;
  std::vector<DsExprLink> links = {{edUnknown, first}};
  while ((Current().ExprType == edMULTI || Current().ExprType == edDIV) && !FMalformed) {
    DsExprType op = Current().ExprType;
    Advance();
    links.push_back({op, CompileFactor()});
  }
  return FMalformed ? -1 : AddChain(links);
}

int32_t TDsDbParser::CompileFactor() {
  const auto index = static_cast<uint32_t>(FPos);
  switch (Current().ExprType) {
    case edOpenBracket: {
      Advance();
      int32_t inner = CompileExpression();
      if (Current().ExprType != edCloseBracket) FMalformed = true;
      Advance();
      return inner;
    }
    case edString:
    case edBool:
    case edInteger:
    case edFloat:
    case edNull:
      Advance();
      return AddNode(DsExprNode::kToken, index);
    case edVariable:
      Advance();
      return AddNode(DsExprNode::kVariable, index);
    case edDataField:
      Advance();
      return AddNode(DsExprNode::kField, index);
    case edFunction: {
      Advance();
      if (Current().ExprType != edOpenBracket) {
        FMalformed = true;
        Advance();
        return -1;
      }
      Advance();
      int32_t call = CompileFunctionCall(index);
      Advance();
      return call;
    }
    default:
      // No operand here: an operator, a bracket or comma out of place, a
      // word that names nothing, a malformed number, the end of the text.
      FMalformed = true;
      Advance();
      return -1;
  }
}

int32_t TDsDbParser::CompileFunctionCall(uint32_t FuncToken) {
  const DsFunctionEntry& entry = *FTokens[FuncToken]._func;
  std::vector<DsExprLink> links;
  for (uint16_t i = 0; i < entry.ParamCount && !FMalformed; ++i) {
    if (Current().ExprType == edDelimiter) Advance();
    links.push_back({edUnknown, CompileExpression()});
  }
  if (!FMalformed && Current().ExprType != edCloseBracket) FMalformed = true;
  if (FMalformed) return -1;
  int32_t call = AddNode(DsExprNode::kFunction, FuncToken);
  FNodes[static_cast<size_t>(call)].First = static_cast<uint32_t>(FLinks.size());
  FNodes[static_cast<size_t>(call)].Count = static_cast<uint32_t>(links.size());
  FLinks.insert(FLinks.end(), links.begin(), links.end());
  return call;
}

// ---- computing --------------------------------------------------------------

DsExprData TDsDbParser::Evaluate() { return Run(false); }

DsExprData TDsDbParser::EvaluateBlanksAsValues() { return Run(true); }

DsExprData TDsDbParser::Run(bool BlanksAsValues) {
  // A registered function evaluating its own parser would compute the tree
  // under the running evaluation.
  if (FEvaluating) return ExprInvalid();
  if (!FPrepared) Prepare();
  if (FRoot < 0) return ExprInvalid();
  FlagScope evaluating(&FEvaluating);
  FBlanksAsValues = BlanksAsValues;
  return Compute(FRoot);
}

const DsExprData& TDsDbParser::Compute(int32_t Node) {
  const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
  DsExprData& value = FValues[static_cast<size_t>(Node)];
  switch (node.NodeKind) {
    case DsExprNode::kToken:
      return FTokens[node.TokenIndex];
    case DsExprNode::kField:
      if (ReadFieldInto(FTokens[node.TokenIndex]._field, &value) && !FBlanksAsValues)
        AssignKind(&value, edNull);  // a blank field is NULL
      return value;
    case DsExprNode::kVariable:
      AssignVariable(FTokens[node.TokenIndex]._var->Value, &value);
      return value;
    case DsExprNode::kFunction: {
      DsExprData* args = FArgs.data() + node.ArgBase;
      for (uint32_t i = 0; i < node.Count; ++i) args[i] = Operand(FLinks[node.First + i].Node);
      value = FTokens[node.TokenIndex]._func->Func(this, args);
      return value;
    }
    case DsExprNode::kChain: {
      const DsExprData* left = &Operand(FLinks[node.First].Node);
      for (uint32_t i = 1; i < node.Count; ++i) {
        const DsExprLink& link = FLinks[node.First + i];
        const DsExprData& right = Operand(link.Node);
        ApplyOperatorTo(*left, right, link.Op, FFilterOptions, &value);
        left = &value;
      }
      return value;
    }
    case DsExprNode::kTextTest:
      return TextTest(node, &value);
  }
  return value;
}

const DsExprData& TDsDbParser::TextTest(const DsExprNode& Node, DsExprData* Value) {
  char buf[kTextTestRoom];
  const size_t size = static_cast<size_t>(Node.FieldSize) + 1;
  std::memset(buf, 0, size);
  bool blank = true;
  FTokens[Node.TokenIndex]._field->GetData(nullptr, buf, &blank);
  const DsExprData& literal = FTokens[Node.OtherToken];
  if (blank && !FBlanksAsValues) {
    // A blank field is NULL.
    ApplyOperatorTo(Node.FieldFirst ? kNullValue : literal, Node.FieldFirst ? literal : kNullValue,
                    Node.Op, FFilterOptions, Value);
    return *Value;
  }
  const platform::AnsiStringView text(buf, strnlen(buf, size));
  const platform::AnsiStringView other(literal._string);
  ApplyTextOperator(Node.FieldFirst ? text : other, Node.FieldFirst ? other : text, Node.Op,
                    FFilterOptions, Value);
  return *Value;
}

}  // namespace ds
