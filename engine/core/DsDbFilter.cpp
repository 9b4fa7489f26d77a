// Filtering and locating records of a table handle.
//
// The filter is the handle's own expression parser: every record a reader
// examines is tested against it. A locate builds an expression of the form
//     (FIELD('Name')='Larry''s')AND(FIELD('Count')=5)
// from the key fields and values and scans the table from the first record
// with a parser of its own, so that the filter stays in force.

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"
#include "engine/core/DsDbUtils.h"
#include "engine/expr/DsDbParser.h"
#include "platform/exceptions.h"
#include "platform/locale.h"

namespace ds {
namespace {

// A text literal of the expression language holding text exactly: each
// apostrophe in it written twice.
std::string TextLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= 32) ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// A number as the expression lexer reads it back, whatever the decimal
// separator of the settings: digits with "." and never an exponent. A value
// that is not a 32-bit integer always carries a point, so that it is read as
// a float. False for infinities and not-a-number.
bool NumberLiteral(const platform::Variant& value, std::string* out) {
  if (value.Type() == platform::VarType::Integer && value.AsInteger() >= INT32_MIN &&
      value.AsInteger() <= INT32_MAX) {
    *out = std::to_string(value.AsInteger());
    return true;
  }
  double d;
  if (!value.ToFloat(&d) || !std::isfinite(d)) return false;
  if (d == 0) d = 0;  // no "-0"
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (res.ec != std::errc()) return false;
  out->assign(buf, res.ptr);
  if (out->find('.') == std::string::npos) *out += ".0";
  return true;
}

// The literal that stands for a key value compared with a field of type t;
// false when the value does not suit the field.
bool KeyLiteral(platform::TFieldType t, const platform::Variant& value, std::string* out) {
  switch (t) {
    case platform::ftString: {
      std::string text;
      if (!value.ToText(&text)) return false;
      *out = TextLiteral(text);
      return true;
    }
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftAutoInc:
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
      return NumberLiteral(value, out);
    case platform::ftBoolean: {
      bool b;
      if (!value.ToBoolean(&b)) return false;
      *out = BoolToText(b);
      return true;
    }
    case platform::ftDate:
    case platform::ftTime:
    case platform::ftDateTime: {
      platform::TDateTime dt;
      if (!value.ToDateTime(&dt)) return false;
      // Dates, times and date-times are written in full, in the form the
      // comparison reads back under the format settings in force.
      std::string text = t == platform::ftDate   ? platform::DateToReadableText(std::trunc(dt))
                         : t == platform::ftTime ? platform::TimeToReadableText(dt)
                                                 : platform::DateTimeToReadableText(dt);
      if (text.empty()) return false;
      *out = "'" + text + "'";
      return true;
    }
    default:
      // No literal for this type: a lone apostrophe leaves the expression
      // unusable, so that no record matches.
      out->assign(1, '\'');
      return true;
  }
}

}  // namespace

bool TDsCustomHandle::FilterAccepts() {
  if (FParser == nullptr || FParser->Expression().empty()) return true;
  return FParser->IsTrue();
}

bool TDsCustomHandle::ParserText(const std::string& Text, std::string* Out) const {
  if (FUnicode == nullptr) {
    *Out = Text;
    return true;
  }
  // The parser reads its text as ANSI: the table's bytes are handed over
  // in the UTF-8 form that converts back to exactly those bytes.
  std::string native;
  char32_t missing = 0;
  if (!FUnicode->FromUtf8(Text, &native, &missing)) return false;
  *Out = platform::AnsiToUtf8(platform::AsAnsi(native));
  return true;
}

DsResult TDsCustomHandle::SetFilter(const std::string& Expr, platform::TFilterOptions Options) {
  std::string expr;
  if (!ParserText(Expr, &expr)) return RES_CHARNOTINCODEPAGE;
  if (FParser == nullptr) FParser = std::make_unique<TDsDbParser>(this);
  FParser->SetExpression(expr);
  FParser->SetOptions(Options);
  FParser->Prepare();
  // A trial against whatever record is active: only the kind counts. A
  // field that is blank there reads as NULL, which orders against nothing
  // ("Size > 100" is invalid for that record alone), so an expression that
  // fails is tried once more with blank fields read as values of their
  // type. The expression stays installed either way, so that a rejected one
  // lets no record through until it is replaced or deleted.
  if (FParser->Evaluate().ExprType == edUnknown &&
      FParser->EvaluateBlanksAsValues().ExprType == edUnknown)
    throw platform::Exception(SInvalidFilterExpression);
  return RES_OK;
}

DsResult TDsCustomHandle::DeleteFilter() {
  if (FParser != nullptr) {
    FParser->SetExpression(std::string());
    FParser->SetOptions(platform::TFilterOptions());
  }
  return RES_OK;
}

DsResult TDsCustomHandle::LocateRecord(const std::string& KeyFields,
                                       const platform::Variant& KeyValues,
                                       platform::TLocateOptions Options) {
  if (FHeader == nullptr) return RES_INVALIDHANDLE;
  const int32_t saved = FCurrentRec;

  TDsDbParser parser(this);
  platform::TFilterOptions options;
  if (Options.Contains(platform::loCaseInsensitive)) options += platform::foCaseInsensitive;
  if (!Options.Contains(platform::loPartialKey)) options += platform::foNoPartialCompare;
  parser.SetOptions(options);

  // The expression, one bracketed condition per key field that exists.
  std::string expr;
  std::vector<LocateKey> keys;
  int found = 0;
  size_t start = 0;
  while (start <= KeyFields.size()) {
    size_t end = KeyFields.find(';', start);
    if (end == std::string::npos) end = KeyFields.size();
    std::string name = TrimBlanks(KeyFields.substr(start, end - start));
    start = end + 1;
    TDsCustomField* field = FHeader->FindField(name);
    if (field == nullptr) continue;
    ++found;
    const platform::Variant* value = &KeyValues;
    if (KeyValues.IsArray()) {
      if (KeyValues.HighBound() < found - 1) return RES_INVALIDPARAMETER;
      value = &KeyValues[found - 1];
    } else if (found > 1) {
      return RES_INVALIDPARAMETER;
    }
    std::string literal, field_name;
    if (!KeyLiteral(field->FldType(), *value, &literal)) return RES_INVALIDPARAMETER;
    // A text the code page lacks is in no record.
    if (!ParserText(field->FldName(), &field_name) || !ParserText(literal, &literal)) {
      FCurrentRec = saved;
      return RES_RECORDNOTFOUND;
    }
    expr += (found == 1 ? "(FIELD(" : "AND(FIELD(") + TextLiteral(field_name) + ")=" + literal +
            ")";
    keys.push_back(LocateKey{field, value});
  }
  parser.SetExpression(expr);

  std::vector<uint8_t> scratch(static_cast<size_t>(RecordSize() > 0 ? RecordSize() : 0) + 1);
  const DsResult result = LocateScan(parser, keys, Options, scratch.data());
  // Nothing found (or the scan failed): back on the record the handle was on.
  if (result != RES_OK) FCurrentRec = saved;
  return result;
}

DsResult TDsCustomHandle::LocateScan(TDsDbParser& Parser, const std::vector<LocateKey>&,
                                     platform::TLocateOptions, uint8_t* Scratch) {
  DsResult result = RES_RECORDNOTFOUND;
  if (SetToBeginData() == RES_OK) {
    DsResult res;
    while ((res = GetNextRecord(Scratch, nullptr)) == RES_OK) {
      if (Parser.IsTrue()) {
        result = RES_OK;
        break;
      }
    }
    // A block that cannot be read is not the end of the table: the search
    // reports the failure instead of a record not found.
    if (res != RES_OK && res != RES_EOF) result = res;
  }
  return result;
}

}  // namespace ds
