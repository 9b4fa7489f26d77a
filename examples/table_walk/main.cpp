// The table access functions at work: opens a Paradox table read-only,
// names its fields, prints its records forwards as tab-separated text
// (text, numbers and logical values; other types as "…") and their count.
//
//   table_walk FILE.db

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "platform/ansi.h"

namespace {

// One field of the record in rec as UTF-8 text; empty when blank.
std::string FieldText(ds::TPdxHandle* h, const ds::PdxFieldInfo& field, int field_no,
                      const std::vector<char>& rec) {
  // Room for any value form: text takes the field's size plus its end.
  std::vector<char> value(static_cast<size_t>(field.Size) + 32, '\0');
  bool blank = false;
  if (ds::PdxGetField(h, field_no, rec.data(), value.data(), blank) != ds::RES_OK || blank) return "";
  switch (field.Type) {
    case platform::ftString:
      return platform::AnsiToUtf8(platform::AnsiStringView(value.data()));
    case platform::ftSmallint:
    case platform::ftBoolean: {
      int16_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      if (field.Type == platform::ftBoolean) return v != 0 ? "true" : "false";
      return std::to_string(v);
    }
    case platform::ftInteger:
    case platform::ftAutoInc: {
      int32_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      return std::to_string(v);
    }
    case platform::ftFloat:
    case platform::ftCurrency: {
      double v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      char text[32];
      std::snprintf(text, sizeof text, "%g", v);
      return text;
    }
    default:
      return "\xE2\x80\xA6";  // …
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_walk FILE.db\n");
    return 2;
  }
  std::unique_ptr<ds::TPdxHandle> h;
  ds::DsResult res = ds::PdxOpenTable(argv[1], /*ReadOnly=*/true, /*OpenExcl=*/false, nullptr, h);
  if (res != ds::RES_OK) {
    std::fprintf(stderr, "table_walk: %s: cannot open (%s)\n", argv[1], ds::DsResultMessage(res).c_str());
    return 1;
  }
  ds::PdxTableInfo info;
  if (ds::PdxGetTableInfo(h.get(), info) != ds::RES_OK) return 1;
  for (size_t i = 0; i < info.Fields.size(); ++i)
    std::printf("%s%s", i > 0 ? "\t" : "", platform::AnsiToUtf8(info.Fields[i].Name).c_str());
  std::printf("\n");

  std::vector<char> rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  int32_t walked = 0;
  ds::PdxSetToBegin(h.get());
  while ((res = ds::PdxGetNextRecord(h.get(), rec.data(), nullptr)) == ds::RES_OK) {
    for (size_t i = 0; i < info.Fields.size(); ++i)
      std::printf("%s%s", i > 0 ? "\t" : "",
                  FieldText(h.get(), info.Fields[i], static_cast<int>(i + 1), rec).c_str());
    std::printf("\n");
    ++walked;
  }
  if (res != ds::RES_EOF) {
    std::fprintf(stderr, "table_walk: %s: read failed (%s)\n", argv[1], ds::DsResultMessage(res).c_str());
    return 1;
  }
  int32_t count = 0;
  ds::PdxGetRecordCount(h.get(), count);
  std::printf("%d records\n", walked);
  ds::PdxCloseTable(h);
  return walked == count ? 0 : 1;
}
