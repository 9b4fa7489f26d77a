// The lexer: the expression text becomes a list of tokens ending with the
// end marker (an edUnknown token). Words are resolved here, once, so that
// evaluation does no name lookups.

#include <algorithm>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "platform/locale.h"

namespace ds {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) { return IsLetter(c) || c == '$' || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

// Words compare without regard to case; keywords are ASCII.
bool SameWord(platform::AnsiStringView word, const char* keyword) {
  size_t i = 0;
  for (; i < word.size() && keyword[i] != '\0'; ++i) {
    char a = word[i], b = keyword[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return i == word.size() && keyword[i] == '\0';
}

// The operator spelling table: one text per DsExprType, empty for the kinds
// that are not operators.
const char* const kOperatorSpelling[kDsExprTypeCount] = {
    "",  "(",  ")",  ",",  "",    "",   "",   "",    "",  "",  "",  "=", "<>", ">", "<",
    ">=", "<=", "AND", "OR", "XOR", "NOT", "+", "-", "*", "/", "",  "",  "",   "",
};

DsExprType FindOperatorWord(platform::AnsiStringView word) {
  for (int k = 0; k < kDsExprTypeCount; ++k)
    if (kOperatorSpelling[k][0] != '\0' && SameWord(word, kOperatorSpelling[k]))
      return static_cast<DsExprType>(k);
  return edUnknown;
}

// Reads the number text (digits and points); the token stays edUnknown when
// it does not read: two points, or an integer above 2147483647.
void ReadNumber(platform::AnsiStringView text, bool negative, DsExprData* token) {
  size_t points = 0;
  for (char c : text) points += c == '.';
  if (points > 1) return;
  if (points == 1) {
    double v;
    if (!platform::TextToFloat(platform::AnsiView(text), '.', &v)) return;
    token->ExprType = edFloat;
    token->_float = negative ? -v : v;
    return;
  }
  int64_t v = 0;
  for (char c : text) {
    v = v * 10 + (c - '0');
    if (v > 2147483647) return;
  }
  token->ExprType = edInteger;
  token->_integer = static_cast<int32_t>(negative ? -v : v);
}

}  // namespace

DsExprData& TDsDbParser::AddToken() {
  DsExprData& t = FTokens.emplace_back();
  t.ExprPos = static_cast<uint16_t>(FTokens.size() - 1);
  return t;
}

void TDsDbParser::ClearTokens() {
  // The tree refers to the tokens and to the variables they name.
  FNodes.clear();
  FValues.clear();
  FLinks.clear();
  FArgs.clear();
  FRoot = -1;
  FTokens.clear();
  FTokens.shrink_to_fit();
  FTokenPlaces.clear();
  FBracketed.clear();
  FConstants.clear();
  FProblemToken = -1;
  FPos = 0;
  FPrepared = false;
}

void TDsDbParser::ResolveWord(platform::AnsiStringView Word, DsExprData* Token) const {
  if (SameWord(Word, "TRUE") || SameWord(Word, "FALSE")) {
    Token->ExprType = edBool;
    Token->_bool = SameWord(Word, "TRUE") ? 1 : 0;
    return;
  }
  if (SameWord(Word, "NULL")) {
    Token->ExprType = edNull;
    return;
  }
  DsExprType op = FindOperatorWord(Word);
  if (op != edUnknown) {
    Token->ExprType = op;
    return;
  }
  if (FOwner != nullptr && FOwner->Header() != nullptr) {
    if (TDsCustomField* field = FOwner->Header()->FindField(platform::AnsiString(Word))) {
      Token->ExprType = edDataField;
      Token->_field = field;
      return;
    }
  }
  if (DsVariableEntry* var = FindVariable(Word)) {
    Token->ExprType = edVariable;
    Token->_var = var;
    return;
  }
  if (DsFunctionEntry* func = FindFunction(Word)) {
    Token->ExprType = edFunction;
    Token->_func = func;
    return;
  }
  // A word that names nothing stays edUnknown; evaluation rejects it.
}

void TDsDbParser::TokenPlace(int32_t Index, uint32_t* Offset, uint32_t* Length) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FTokenPlaces.size()) {
    *Offset = 0;
    *Length = 0;
    return;
  }
  *Offset = FTokenPlaces[static_cast<size_t>(Index)].first;
  *Length = FTokenPlaces[static_cast<size_t>(Index)].second;
}

void TDsDbParser::Prepare() {
  // The token list is in use while an evaluation runs (a registered function
  // calling back into its parser): it stays as it is.
  if (FEvaluating) return;
  ClearTokens();
  const platform::AnsiString text = platform::Utf8ToAnsi(FExpression);
  const size_t n = text.size();
  // Whether a "-" at position i is a sign: first in the text, or directly
  // after "<", "=", ">", or "(" and "," where an argument or a bracketed
  // operand starts (so that TRUNC(-2.7) and COPY(s,-1,2) read as written).
  // A sign followed by a digit makes the number negative; any other "-" is
  // an edMINUS token, which the evaluator reads as subtraction after an
  // operand and as negation before one.
  auto is_sign = [&](size_t i) {
    if (i == 0) return true;
    const char before = text[i - 1];
    return before == '<' || before == '=' || before == '>' || before == '(' || before == ',';
  };

  size_t i = 0;
  while (i < n) {
    // One token at most per round; its place is noted after the round.
    const size_t token_start = i, before = FTokens.size();
    do {
    const char c = text[i];
    if (IsWordStart(c)) {
      size_t start = i;
      while (i < n && IsWordChar(text[i])) ++i;
      DsExprData& t = AddToken();
      ResolveWord(platform::AnsiStringView(text).substr(start, i - start), &t);
      continue;
    }
    if (IsDigit(c) || (c == '-' && is_sign(i) && i + 1 < n && IsDigit(text[i + 1]))) {
      bool negative = c == '-';
      if (negative) ++i;
      DsExprData& t = AddToken();
      size_t start = i;
      while (i < n && (IsDigit(text[i]) || text[i] == '.')) ++i;
      ReadNumber(platform::AnsiStringView(text).substr(start, i - start), negative, &t);
      continue;
    }
    if (c == '\'') {
      // Two apostrophes inside the literal stand for one; the literal runs
      // to the next single one, or to the end of the text.
      DsExprData& t = AddToken();
      t.ExprType = edString;
      ++i;
      while (i < n) {
        if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') {
            ++i;
          } else {
            ++i;
            break;
          }
        }
        if (t._string.size() < kMaxExprText) t._string.push_back(text[i]);
        ++i;
      }
      continue;
    }
    if (c == '[') {
      // [Open Balance]: a field named whatever its name holds. Text in
      // brackets that names no field reads as if the brackets were not
      // there, as it always has.
      platform::AnsiString name;
      size_t close = i + 1;
      for (; close < n; ++close) {
        if (text[close] == ']') {
          if (close + 1 < n && text[close + 1] == ']') {
            ++close;
          } else {
            break;
          }
        }
        name.push_back(text[close]);
      }
      TDsCustomField* field = nullptr;
      if (close < n && FOwner != nullptr && FOwner->Header() != nullptr)
        field = FOwner->Header()->FindField(name);
      if (field != nullptr) {
        DsExprData& t = AddToken();
        t.ExprType = edDataField;
        t._field = field;
        FBracketed.resize(FTokens.size(), 0);
        FBracketed.back() = 1;
        i = close + 1;
        continue;
      }
    }
    DsExprType kind = edUnknown;
    size_t len = 1;
    switch (c) {
      case '(': kind = edOpenBracket; break;
      case ')': kind = edCloseBracket; break;
      case ',': kind = edDelimiter; break;
      case '+': kind = edPLUS; break;
      case '-': kind = edMINUS; break;  // also a sign before anything but a digit
      case '*': kind = edMULTI; break;
      case '/': kind = edDIV; break;
      case '=': kind = edEqual; break;
      case '<': {
        const char next = i + 1 < n ? text[i + 1] : '\0';
        kind = next == '=' ? edLeEqThen : next == '>' ? edNotEqual : edLeThen;
        len = kind == edLeThen ? 1 : 2;
        break;
      }
      case '>':
        kind = i + 1 < n && text[i + 1] == '=' ? edGrEqThen : edGrThen;
        len = kind == edGrThen ? 1 : 2;
        break;
      case '!':
        // "!=" is "<>"; a lone "!" leaves an edUnknown token, which makes
        // the expression invalid.
        if (i + 1 < n && text[i + 1] == '=') {
          kind = edNotEqual;
          len = 2;
        } else {
          AddToken();
        }
        break;
      default:
        break;  // blanks and other characters produce nothing
    }
    if (kind != edUnknown) AddToken().ExprType = kind;
    i += len;
    } while (false);
    if (FTokens.size() > before)
      FTokenPlaces.resize(FTokens.size(),
                          {static_cast<uint32_t>(token_start),
                           static_cast<uint32_t>(std::min(i, n) - token_start)});
  }
  AddToken();  // the end marker
  FTokenPlaces.resize(FTokens.size(), {static_cast<uint32_t>(n), 0});
  FBracketed.resize(FTokens.size(), 0);
  Compile();
  FPrepared = true;
}

}  // namespace ds
