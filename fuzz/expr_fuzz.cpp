// Prepares and evaluates arbitrary text as a filter expression against a
// small table whose active record has a value in every field (and, every
// other run, blank fields), under every option set. Also installs the text
// as a filter and locates with it as a key value. Nothing may crash, recurse
// without bound, leak or read outside a buffer; the result kind must be one
// that a value can have.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/DsDbApi.h"
#include "engine/expr/DsDbParser.h"
#include "platform/exceptions.h"
#include "platform/variant.h"
#include "tests/engine/fake_table.h"

namespace {

std::vector<dstest::FakeColumn> Columns() {
  return {{"Name", platform::ftString, 40}, {"Type", platform::ftString, 1},
          {"Active", platform::ftBoolean},  {"Count", platform::ftInteger},
          {"Small", platform::ftSmallint},  {"Price", platform::ftFloat},
          {"Born", platform::ftDate},       {"At", platform::ftTime},
          {"Stamp", platform::ftDateTime},  {"Notes", platform::ftMemo}};
}

bool IsValueKind(ds::DsExprType t) {
  switch (t) {
    case ds::edUnknown:
    case ds::edString:
    case ds::edBool:
    case ds::edInteger:
    case ds::edFloat:
    case ds::edDate:
    case ds::edTime:
    case ds::edDateTime:
    case ds::edNull:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  static dstest::FakeHandle* table = new dstest::FakeHandle(Columns());
  if (control & 4)
    table->MakeActive({"Tools", "A", true, 7, -3, 2.5, 45356.0, 0.5, 45356.25, 1.0});
  else
    table->MakeActive({"", {}, false});

  ds::TDsDbParser parser(table);
  platform::TFilterOptions options;
  if (control & 1) options += platform::foCaseInsensitive;
  if (control & 2) options += platform::foNoPartialCompare;
  parser.SetOptions(options);
  ds::DsValue v;
  v.ValType = ds::vtString;
  v._string = platform::AsAnsi("abc");
  parser.Add_DsVariable("MyVar", v);
  v.ValType = ds::vtDouble;
  v._float = 1.5;
  parser.Add_DsVariable("Rate", v);

  parser.SetExpression(text);
  parser.Prepare();
  ds::DsExprData r = parser.Evaluate();
  if (!IsValueKind(r.ExprType) || r._string.size() > ds::kMaxExprText) __builtin_trap();
  // Evaluating again gives the same kind.
  if (parser.Evaluate().ExprType != r.ExprType) __builtin_trap();
  if (control & 8) {
    parser.Del_DsVariable("myvar");
    parser.Evaluate();
  }

  if (control & 16) {
    try {
      table->SetFilter(text, options);
    } catch (const platform::Exception&) {
    }
    table->FilterAccepts();
    table->DeleteFilter();
  }
  if (control & 32) {
    // The flat table has no file: the scan ends at once, but the key
    // expression is built and prepared.
    table->LocateRecord("Name;Count", platform::Variant(std::vector<platform::Variant>{text, 1}),
                        {});
  }
  return 0;
}
