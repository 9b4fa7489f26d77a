/*
 * Keeps a parser's expression text and its lists of named variables and functions. Names are
 * converted to ANSI on entry, and lookups scan from the front, ignoring case. Changing the text
 * only clears the prepared flag, while deleting a variable drops the tokens, since they point
 * straight at list entries.
 */
#include "engine/expr/DsDbParser.h"

#include "engine/expr/DsExprFunctions.h"
#include "platform/locale.h"

namespace ds {
namespace {

constexpr size_t kMaxVariableName = 32;
constexpr size_t kMaxFunctionName = 64;

// The limit applies after conversion, so it counts ANSI characters, not UTF-8 bytes.
platform::AnsiString CutName(const std::string& utf8, size_t limit) {
  platform::AnsiString name = platform::Utf8ToAnsi(utf8);
  if (name.size() > limit) name.resize(limit);
  return name;
}

}  // namespace

TDsDbParser::TDsDbParser(TDsCustomHandle* AOwner) : FOwner(AOwner) {
  // Built-ins enter the list first, so a later function named TRIM is never the one FindFunction
  // returns.
  RegisterBuiltinFunctions(this);
}

TDsDbParser::~TDsDbParser() = default;

void TDsDbParser::SetExpression(const std::string& Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  FPrepared = false;
}

pDsValue TDsDbParser::Add_DsVariable(const std::string& VarName, const DsValue& VarValue) {
  // Cutting before the lookup makes two 40-letter names that share their first 32 letters one
  // variable.
  platform::AnsiString name = CutName(VarName, kMaxVariableName);
  DsVariableEntry* entry = FindVariable(name);
  if (entry == nullptr) {
    // Each entry has its own allocation, so tokens and returned value pointers stay valid when the
    // vector grows.
    FVarList.push_back(std::make_unique<DsVariableEntry>());
    entry = FVarList.back().get();
    entry->Name = name;
  }
  entry->Value = VarValue;
  return &entry->Value;
}

bool TDsDbParser::Del_DsVariable(const std::string& VarName) {
  // Tokens in use by a running evaluation may refer to the variable.
  if (FEvaluating) return false;
  platform::AnsiString name = platform::Utf8ToAnsi(VarName);
  for (auto it = FVarList.begin(); it != FVarList.end(); ++it) {
    if (platform::AnsiSameText((*it)->Name, name)) {
      // Tokens may refer to the entry: drop them before freeing it.
      ClearTokens();
      FVarList.erase(it);
      return true;
    }
  }
  return false;
}

bool TDsDbParser::RegisterFunction(const std::string& Name, int32_t ParamCount,
                                   DsParserFunction Func) {
  if (ParamCount < 0 || ParamCount > kMaxFunctionParams || Func == nullptr) return false;
  auto entry = std::make_unique<DsFunctionEntry>();
  entry->Name = CutName(Name, kMaxFunctionName);
  // The range check above caps the count at 256, so the narrowing loses nothing.
  entry->ParamCount = static_cast<uint16_t>(ParamCount);
  entry->Func = Func;
  FFuncList.push_back(std::move(entry));
  return true;
}

DsVariableEntry* TDsDbParser::FindVariable(platform::AnsiStringView Name) const {
  for (const auto& v : FVarList)
    if (platform::AnsiSameText(v->Name, Name)) return v.get();
  return nullptr;
}

DsFunctionEntry* TDsDbParser::FindFunction(platform::AnsiStringView Name) const {
  for (const auto& f : FFuncList)
    if (platform::AnsiSameText(f->Name, Name)) return f.get();
  return nullptr;
}

}  // namespace ds
