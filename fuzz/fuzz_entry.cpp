// The entry of the table targets that build on fuzz_tables.h: libFuzzer's
// inputs go to the target's TestInput.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_tables.h"

// Each input makes and drops copies of a table's files: a small quarantine
// of freed memory keeps the fuzzer's memory within its limit.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    return dsfuzz::TestInput(data, size);
  } catch (const dsfuzz::Ignored&) {
    return 0;
  }
}
