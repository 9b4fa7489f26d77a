// The evaluator. Compile reads the token list once, by recursive descent,
// into a tree: literals, fields, variables, calls with their arguments, and
// chains of operands joined by operators of one precedence level, left to
// right. A text that does not parse has no tree, and its value is invalid
// whatever the record. Compute walks the tree for the current record; every
// operand is computed, in text order (no short-cut of AND and OR), and each
// node's value goes to a slot of its own, so that a filter tested against
// record after record allocates nothing.
//
// A filter asks only whether the expression holds (IsTrue). For that the
// tree has shortcuts, each giving exactly what the general way gives: a
// field compared with a literal is a test node that reads the field's
// value form in place and compares it there, and a chain of conditions
// joined by AND, OR and XOR combines their truth without taking values.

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

bool IsNumber(DsExprType t) { return t == edInteger || t == edFloat; }

// The kind of value a field reads as in a value test: edBool, edInteger or
// edFloat; edUnknown for the other types.
DsExprType ValueKind(platform::TFieldType type) {
  switch (type) {
    case platform::ftBoolean: return edBool;
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftAutoInc: return edInteger;
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD: return edFloat;
    default: return edUnknown;
  }
}

const DsExprData kNullValue = ExprNull();

template <typename T>
T ValueAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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

int32_t TDsDbParser::AddTest(const std::vector<DsExprLink>& Links) {
  // The most common conditions, a field compared with a literal (Type = 'A',
  // Active = TRUE, Count > 5), read the field in place instead of taking
  // its value first.
  if (Links.size() != 2 || !IsComparison(Links[1].Op)) return -1;
  const DsExprNode& a = FNodes[static_cast<size_t>(Links[0].Node)];
  const DsExprNode& b = FNodes[static_cast<size_t>(Links[1].Node)];
  const bool field_first = a.NodeKind == DsExprNode::kField;
  const DsExprNode& field = field_first ? a : b;
  const DsExprNode& literal = field_first ? b : a;
  const bool constant = literal.NodeKind == DsExprNode::kConstant;
  if (field.NodeKind != DsExprNode::kField || (literal.NodeKind != DsExprNode::kToken && !constant))
    return -1;
  const DsExprData& value = constant ? FConstants[literal.TokenIndex] : FTokens[literal.TokenIndex];
  TDsCustomField* f = FTokens[field.TokenIndex]._field;
  const platform::TFieldType type = f->FldType();
  DsExprNode test;
  if ((type == platform::ftString || type == platform::ftWideString) &&
      value.ExprType == edString && static_cast<size_t>(f->FldSize()) < kTextTestRoom) {
    test.NodeKind = DsExprNode::kTextTest;
    test.Wildcards = value._string.find_first_of("?*") != platform::AnsiString::npos;
  } else {
    const DsExprType kind = ValueKind(type);
    if (!(kind == edBool && value.ExprType == edBool) &&
        !(IsNumber(kind) && IsNumber(value.ExprType)))
      return -1;
    test.NodeKind = DsExprNode::kValueTest;
  }
  test.TokenIndex = field.TokenIndex;
  test.OtherToken = literal.TokenIndex;
  test.OtherIsConstant = constant;
  test.Op = Links[1].Op;
  test.FieldFirst = field_first;
  test.FieldType = type;
  test.FieldSize = f->FldSize();
  FNodes.push_back(test);
  return static_cast<int32_t>(FNodes.size() - 1);
}

bool TDsDbParser::IsCondition(int32_t Node) const {
  const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
  switch (node.NodeKind) {
    case DsExprNode::kTextTest:
    case DsExprNode::kValueTest: return true;
    case DsExprNode::kChain: return node.Condition;
    case DsExprNode::kNot: return IsCondition(static_cast<int32_t>(node.First));
    default: return false;
  }
}

int32_t TDsDbParser::AddChain(const std::vector<DsExprLink>& Links) {
  int32_t test = AddTest(Links);
  if (test >= 0) return test;
  bool logic = true;
  for (size_t i = 0; i < Links.size() && logic; ++i) {
    const DsExprType op = Links[i].Op;
    logic = (i == 0 || op == edAND || op == edOR || op == edXOR) && IsCondition(Links[i].Node);
  }
  const DsExprType last = Links.back().Op;
  int32_t chain = AddNode(DsExprNode::kChain, 0);
  DsExprNode& node = FNodes[static_cast<size_t>(chain)];
  node.First = static_cast<uint32_t>(FLinks.size());
  node.Count = static_cast<uint32_t>(Links.size());
  node.Condition = IsComparison(last) || last == edAND || last == edOR || last == edXOR;
  node.Logic = logic;
  FLinks.insert(FLinks.end(), Links.begin(), Links.end());
  return chain;
}

void TDsDbParser::Compile() {
  FNodes.clear();
  FLinks.clear();
  FConstants.clear();
  FPos = 0;
  FDepth = 0;
  FMalformed = false;
  FProblemToken = -1;
  int32_t root = CompileExpression();
  // A ")" or "," that ends the expression at the outermost level may not be
  // followed by more text: the rest would be silently ignored.
  if ((Current().ExprType == edCloseBracket || Current().ExprType == edDelimiter) &&
      FPos + 2 < FTokens.size())
    MarkMalformed();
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
    MarkMalformed();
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
    MarkMalformed();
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
      if (Current().ExprType != edCloseBracket) MarkMalformed();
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
    case edNOT:
      return CompileNot();
    case edMINUS:
      return CompileNegation();
    case edFunction: {
      Advance();
      if (Current().ExprType != edOpenBracket) {
        MarkMalformed();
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
      MarkMalformed();
      Advance();
      return -1;
  }
}

int32_t TDsDbParser::CompileNot() {
  // NOT stands before a term and the comparisons and sums that follow it;
  // AND, OR and XOR end its operand. A long run of NOTs nests like brackets.
  const auto index = static_cast<uint32_t>(FPos);
  if (FDepth >= kMaxExprNesting) {
    MarkMalformed();
    return -1;
  }
  ++FDepth;
  Advance();
  int32_t operand = CompileTerm();
  auto continues = [this] {
    const DsExprType t = Current().ExprType;
    return (IsComparison(t) || t == edPLUS || t == edMINUS) && !FMalformed;
  };
  if (continues()) {
    std::vector<DsExprLink> links = {{edUnknown, operand}};
    while (continues()) {
      DsExprType op = Current().ExprType;
      Advance();
      links.push_back({op, CompileTerm()});
    }
    if (!FMalformed) operand = AddChain(links);
  }
  --FDepth;
  if (FMalformed) return -1;
  int32_t node = AddNode(DsExprNode::kNot, index);
  FNodes[static_cast<size_t>(node)].First = static_cast<uint32_t>(operand);
  return node;
}

int32_t TDsDbParser::CompileNegation() {
  // "-" negates a number literal, a field named in brackets or a bracketed
  // expression, and nothing else.
  const auto index = static_cast<uint32_t>(FPos);
  Advance();
  const DsExprData& next = Current();
  if (next.ExprType == edInteger || next.ExprType == edFloat) {
    DsExprData value = next;
    if (value.ExprType == edInteger)
      value._integer = static_cast<int32_t>(0u - static_cast<uint32_t>(value._integer));
    else
      value._float = -value._float;
    FConstants.push_back(value);
    Advance();
    return AddNode(DsExprNode::kConstant, static_cast<uint32_t>(FConstants.size() - 1));
  }
  const bool bracketed_field = next.ExprType == edDataField && FPos < FBracketed.size() &&
                               FBracketed[FPos] != 0;
  if (!bracketed_field && next.ExprType != edOpenBracket) {
    MarkMalformed();
    Advance();
    return -1;
  }
  int32_t operand = CompileFactor();
  if (FMalformed) return -1;
  int32_t node = AddNode(DsExprNode::kNegate, index);
  FNodes[static_cast<size_t>(node)].First = static_cast<uint32_t>(operand);
  return node;
}

int32_t TDsDbParser::CompileFunctionCall(uint32_t FuncToken) {
  const DsFunctionEntry& entry = *FTokens[FuncToken]._func;
  std::vector<DsExprLink> links;
  for (uint16_t i = 0; i < entry.ParamCount && !FMalformed; ++i) {
    if (Current().ExprType == edDelimiter) Advance();
    links.push_back({edUnknown, CompileExpression()});
  }
  if (!FMalformed && Current().ExprType != edCloseBracket) MarkMalformed();
  if (FMalformed) return -1;
  int32_t call = AddNode(DsExprNode::kFunction, FuncToken);
  FNodes[static_cast<size_t>(call)].First = static_cast<uint32_t>(FLinks.size());
  FNodes[static_cast<size_t>(call)].Count = static_cast<uint32_t>(links.size());
  FLinks.insert(FLinks.end(), links.begin(), links.end());
  return call;
}

// ---- computing --------------------------------------------------------------

DsExprData TDsDbParser::Evaluate() {
  const DsExprData* v = Run(false);
  return v != nullptr ? *v : ExprInvalid();
}

DsExprData TDsDbParser::EvaluateBlanksAsValues() {
  const DsExprData* v = Run(true);
  return v != nullptr ? *v : ExprInvalid();
}

bool TDsDbParser::IsTrue() {
  if (FEvaluating) return false;
  if (!FPrepared) Prepare();
  if (FRoot < 0) return false;
  FlagScope evaluating(&FEvaluating);
  FBlanksAsValues = false;
  return Truth(FRoot) == 1;
}

const DsExprData* TDsDbParser::Run(bool BlanksAsValues) {
  // A registered function evaluating its own parser would compute the tree
  // under the running evaluation.
  if (FEvaluating) return nullptr;
  if (!FPrepared) Prepare();
  if (FRoot < 0) return nullptr;
  FlagScope evaluating(&FEvaluating);
  FBlanksAsValues = BlanksAsValues;
  return &Compute(FRoot);
}

const void* TDsDbParser::ActiveRecord() const {
  return FOwner != nullptr ? FOwner->ActiveRecord() : nullptr;
}

// A dispatcher only: each kind of node is computed by a function of its own.
const DsExprData& TDsDbParser::Compute(int32_t Node) {
  const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
  DsExprData* value = &FValues[static_cast<size_t>(Node)];
  switch (node.NodeKind) {
    case DsExprNode::kToken: return FTokens[node.TokenIndex];
    case DsExprNode::kConstant: return FConstants[node.TokenIndex];
    case DsExprNode::kNot:
    case DsExprNode::kNegate: return ComputeUnary(node, value);
    case DsExprNode::kChain: return ComputeChain(node, value);
    case DsExprNode::kField: return ComputeField(node, value);
    case DsExprNode::kTextTest:
    case DsExprNode::kValueTest: {
      int truth = node.NodeKind == DsExprNode::kTextTest ? TextTruth(node, value)
                                                         : ValueTruth(node, value);
      if (truth >= 0) AssignBool(value, truth != 0);
      return *value;
    }
    default: return ComputeCall(node, value);
  }
}

int TDsDbParser::Truth(int32_t Node) {
  const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
  DsExprData* value = &FValues[static_cast<size_t>(Node)];
  switch (node.NodeKind) {
    case DsExprNode::kTextTest: return TextTruth(node, value);
    case DsExprNode::kValueTest: return ValueTruth(node, value);
    case DsExprNode::kNot: {
      const auto operand = static_cast<int32_t>(node.First);
      const int truth = Truth(operand);
      if (truth >= 0) return 1 - truth;
      // Not a Boolean: NULL stays NULL, anything else is invalid.
      AssignKind(value, ComputedValue(operand).ExprType == edNull ? edNull : edUnknown);
      return -1;
    }
    case DsExprNode::kChain:
      if (node.Logic) {
        // Booleans joined by AND, OR and XOR; anything else on either side
        // of one makes the whole invalid. Every operand is computed.
        int truth = Truth(FLinks[node.First].Node);
        for (uint32_t i = 1; i < node.Count; ++i) {
          const DsExprLink& link = FLinks[node.First + i];
          const int right = Truth(link.Node);
          if (truth < 0 || right < 0)
            truth = -1;
          else if (link.Op == edAND)
            truth = truth & right;
          else if (link.Op == edOR)
            truth = truth | right;
          else
            truth = truth ^ right;
        }
        if (truth < 0) AssignKind(value, edUnknown);
        return truth;
      }
      break;
    default:
      break;
  }
  const DsExprData& v = Compute(Node);
  return v.ExprType == edBool ? (v._bool != 0 ? 1 : 0) : -1;
}

const DsExprData& TDsDbParser::ComputeField(const DsExprNode& Node, DsExprData* Value) {
  if (ReadFieldInto(FTokens[Node.TokenIndex]._field, ActiveRecord(), Value) && !FBlanksAsValues)
    AssignKind(Value, edNull);  // a blank field is NULL
  return *Value;
}

const DsExprData& TDsDbParser::ComputedValue(int32_t Node) const {
  const DsExprNode& node = FNodes[static_cast<size_t>(Node)];
  switch (node.NodeKind) {
    case DsExprNode::kToken: return FTokens[node.TokenIndex];
    case DsExprNode::kConstant: return FConstants[node.TokenIndex];
    default: return FValues[static_cast<size_t>(Node)];
  }
}

const DsExprData& TDsDbParser::ComputeUnary(const DsExprNode& Node, DsExprData* Value) {
  const DsExprData& v = Operand(static_cast<int32_t>(Node.First));
  if (v.ExprType == edNull) {
    AssignKind(Value, edNull);
  } else if (Node.NodeKind == DsExprNode::kNot) {
    if (v.ExprType == edBool)
      AssignBool(Value, v._bool == 0);
    else
      AssignKind(Value, edUnknown);
  } else if (v.ExprType == edInteger) {
    // Two's complement, as the arithmetic wraps: -(-2147483648) is itself.
    AssignInteger(Value, static_cast<int32_t>(0u - static_cast<uint32_t>(v._integer)));
  } else if (v.ExprType == edFloat) {
    AssignFloat(Value, -v._float);
  } else {
    AssignKind(Value, edUnknown);
  }
  return *Value;
}

const DsExprData& TDsDbParser::ComputeChain(const DsExprNode& Node, DsExprData* Value) {
  const DsExprData* left = &Operand(FLinks[Node.First].Node);
  for (uint32_t i = 1; i < Node.Count; ++i) {
    const DsExprLink& link = FLinks[Node.First + i];
    const DsExprData& right = Operand(link.Node);
    ApplyOperatorTo(*left, right, link.Op, FFilterOptions, Value);
    left = Value;
  }
  return *Value;
}

const DsExprData& TDsDbParser::ComputeCall(const DsExprNode& Node, DsExprData* Value) {
  if (Node.NodeKind == DsExprNode::kVariable) {
    AssignVariable(FTokens[Node.TokenIndex]._var->Value, Value);
    return *Value;
  }
  DsExprData* args = FArgs.data() + Node.ArgBase;
  for (uint32_t i = 0; i < Node.Count; ++i) args[i] = Operand(FLinks[Node.First + i].Node);
  *Value = FTokens[Node.TokenIndex]._func->Func(this, args);
  return *Value;
}

namespace {

// The comparison op applied to the sign of a three-way comparison.
int CompareSign(int sign, DsExprType op) {
  switch (op) {
    case edEqual: return sign == 0;
    case edNotEqual: return sign != 0;
    case edGrThen: return sign > 0;
    case edLeThen: return sign < 0;
    case edGrEqThen: return sign >= 0;
    default: return sign <= 0;  // edLeEqThen
  }
}

template <typename T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The truth of a slot's value.
int TruthOf(const DsExprData& v) { return v.ExprType == edBool ? (v._bool != 0 ? 1 : 0) : -1; }

}  // namespace

int TDsDbParser::TextTruth(const DsExprNode& Node, DsExprData* Value) {
  char buf[kTextTestRoom];
  const size_t size = static_cast<size_t>(Node.FieldSize) + 1;
  // Short fields, the usual keys, are cleared without a call.
  if (size <= 16)
    std::memset(buf, 0, 16);
  else
    std::memset(buf, 0, size);
  bool blank = true;
  FTokens[Node.TokenIndex]._field->GetData(ActiveRecord(), buf, &blank);
  const DsExprData& literal = TestLiteral(Node);
  if (blank && !FBlanksAsValues) {
    // A blank field is NULL.
    ApplyOperatorTo(Node.FieldFirst ? kNullValue : literal, Node.FieldFirst ? literal : kNullValue,
                    Node.Op, FFilterOptions, Value);
    return TruthOf(*Value);
  }
  size_t length = 0;
  while (length < size && buf[length] != 0) ++length;
  const platform::AnsiStringView text(buf, length);
  const platform::AnsiStringView other(literal._string);
  // A pattern without wildcards matches a text that is not empty and is
  // the same bytes.
  if (Node.Op == edEqual && Node.FieldFirst && !Node.Wildcards &&
      FFilterOptions == platform::TFilterOptions())
    return !text.empty() && text == other ? 1 : 0;
  ApplyTextOperator(Node.FieldFirst ? text : other, Node.FieldFirst ? other : text, Node.Op,
                    FFilterOptions, Value);
  return TruthOf(*Value);
}

int TDsDbParser::ValueTruth(const DsExprNode& Node, DsExprData* Value) {
  alignas(8) uint8_t buf[sizeof(platform::TBcd)] = {};
  bool blank = true;
  FTokens[Node.TokenIndex]._field->GetData(ActiveRecord(), buf, &blank);
  const DsExprData& literal = TestLiteral(Node);
  if (blank && !FBlanksAsValues) {
    // A blank field is NULL, which equals no value and orders against none.
    if (Node.Op == edEqual) return 0;
    if (Node.Op == edNotEqual) return 1;
    AssignKind(Value, edUnknown);
    return -1;
  }
  int sign;
  if (literal.ExprType == edBool) {
    const int field = buf[0] != 0 ? 1 : 0, other = literal._bool != 0 ? 1 : 0;
    sign = Node.FieldFirst ? ThreeWay(field, other) : ThreeWay(other, field);
  } else {
    // The field's value as ReadFieldInto reads it (zero when blank).
    int32_t i = 0;
    double d = 0;
    bool integer = true;
    switch (Node.FieldType) {
      case platform::ftSmallint: i = blank ? 0 : ValueAt<int16_t>(buf); break;
      case platform::ftWord: i = blank ? 0 : ValueAt<uint16_t>(buf); break;
      case platform::ftInteger:
      case platform::ftAutoInc: i = blank ? 0 : ValueAt<int32_t>(buf); break;
      case platform::ftBCD:
        integer = false;
        d = blank ? 0.0 : BcdToDouble(ValueAt<platform::TBcd>(buf));
        break;
      default:  // ftFloat, ftCurrency
        integer = false;
        d = blank ? 0.0 : ValueAt<double>(buf);
        break;
    }
    if (integer && literal.ExprType == edInteger) {
      sign = Node.FieldFirst ? ThreeWay(i, literal._integer) : ThreeWay(literal._integer, i);
    } else {
      const double field = integer ? static_cast<double>(i) : d;
      const double other = literal.ExprType == edInteger ? static_cast<double>(literal._integer)
                                                         : literal._float;
      sign = Node.FieldFirst ? ThreeWay(field, other) : ThreeWay(other, field);
    }
  }
  return CompareSign(sign, Node.Op);
}

}  // namespace ds
