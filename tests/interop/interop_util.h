// Helpers shared by the pxlib interop tests: reading a table through the
// engine's access functions, comparing its values with pxlib's, and running
// pdxtool in process.

#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/interop/pxlib_peer.h"

namespace interop {

// Every type pxlib writes without a memo file. The BCD field has 17 places:
// pxlib stores BCD values with as many places as the field's record size,
// whatever places the field asks for.
extern const std::vector<pxpeer::Field> kAllTypes;

// Record i for a kAllTypes table: values that vary in sign and size,
// Cyrillic text (Windows-1251 bytes, which pxlib stores unchanged), every
// field blank in every seventh record, and the auto-increment field left to
// the counter.
pxpeer::Record MakeRecord(int i);

// One field of a record as the access functions deliver it.
struct EngineValue {
  bool blank = true;
  std::vector<uint8_t> data;

  template <typename T>
  T As() const {
    T v{};
    std::memcpy(&v, data.data(), sizeof v);
    return v;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data.data())); }
};

// Reads every record through the table access functions (code page
// Pdox_ANSI_Cyrillic, which converts nothing).
std::vector<std::vector<EngineValue>> ReadWithEngine(const std::string& path);

// Expects the value pxlib read back to be the engine's. `blank` is whether
// the field is blank (the truth the test knows); pxlib reports some blank
// fields as values, which is accepted as its known fault.
void ExpectSameValue(const pxpeer::Field& f, const pxpeer::Value& px, const EngineValue& ours,
                     bool blank, const std::string& where);

// Expects pxlib and the engine to read the same records from a table.
void ExpectPxlibReadsAsEngine(const std::string& path);

// The text pdxtool dump writes for a value pxlib read back.
std::string DumpText(const pxpeer::Field& f, const pxpeer::Value& px, bool blank);

// Runs pdxtool in process; returns the exit status.
int Tool(const std::vector<std::string>& args, const std::string& input, std::string* out,
         std::string* err = nullptr);

}  // namespace interop
