// What the table fuzz targets share: the layout of an input that carries a
// table's files, the tables built in memory from fixed recipes (for the
// journal target and the seed generator), a reader of operation bytes, and
// the record scans and file comparisons the targets' invariants use.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "fuzz/mem_env.h"

namespace dsfuzz {

// Every table lives in this folder of a MemEnv.
inline const std::string kTable = "/t/T.db";
inline const std::string kIndex = "/t/T.px";
inline const std::string kMemo = "/t/T.mb";
inline const std::string kJournal = "/t/T.db-journal";

// A table input: the data file, then optionally the separators below each
// followed by the primary index, the memo file and the operation bytes, in
// that order (each may be left out).
inline constexpr std::string_view kPxSeparator = "@@PDXPX@@";
inline constexpr std::string_view kMbSeparator = "@@PDXMB@@";
inline constexpr std::string_view kOpsSeparator = "@@PDXOPS@@";

struct TableInput {
  std::string_view db, px, mb, ops;
  bool has_px = false, has_mb = false;
};
TableInput SplitTableInput(std::string_view input);
// The input form of the table files in env (and ops).
std::string JoinTableInput(const FileMap& files, std::string_view ops);
// Puts the table files of an input into env.
void PutTableFiles(MemEnv* env, const TableInput& in);

// Fixed small tables made through the engine:
//   0 keyed on (alpha, integer), with a memo and a BLOB field, 1 KiB blocks
//     of a few records each, several blocks, values in the memo file;
//   1 not keyed, memo and formatted memo, some records deleted (blocks on
//     the free list);
//   2 keyed on one alpha field, level 4, no memo, a few blocks.
inline constexpr int kRecipes = 3;
bool BuildRecipe(MemEnv* env, int recipe, std::string* error);

// Bytes of the input, taken front to back; zero once they run out.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  uint8_t Next() { return empty() ? 0 : static_cast<uint8_t>(bytes_[at_++]); }
  uint16_t Next16() { return static_cast<uint16_t>(Next() | (Next() << 8)); }
  uint32_t Next32() { return Next16() | (static_cast<uint32_t>(Next16()) << 16); }
  // Up to n bytes (fewer at the end).
  std::string_view Take(size_t n);

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Fills the fields of record image rec from the reader: each field is left
// as it is, made blank or given a value of its type (alpha text, numbers,
// memo and BLOB values through PdxPutBlob). The values the handle holds for
// rec must be dropped (PdxDropBlobs) once it is stored or given up.
void FillRecord(ds::TPdxHandle* h, const ds::PdxTableInfo& info, ByteReader* in, uint8_t* rec);

// The records of a handle read forwards (in table order) and backwards
// (put back into table order); at most `cap` each way.
std::vector<std::string> ScanForwards(ds::TPdxHandle* h, size_t cap = 100000);
std::vector<std::string> ScanBackwards(ds::TPdxHandle* h, size_t cap = 100000);

// The problems the engine's check finds in the table of env; -1 when it
// cannot be checked at all.
int64_t CountProblems(MemEnv* env, std::string* text = nullptr);

// Stops the fuzzer with a message: an invariant is broken. For minimising
// an input that breaks one invariant, DSFUZZ_ONLY=TEXT in the environment
// stops it only for messages holding TEXT, and DSFUZZ_SKIP=TEXT never for
// them (to look past a fault already known): any other failure throws
// Ignored, which the targets catch, and the input passes.
struct Ignored {};

// One input of a table target, defined by each target; fuzz_entry.cpp hands
// it the fuzzer's inputs (an input set aside by Ignored passes).
int TestInput(const uint8_t* data, size_t size);
[[noreturn]] void Fail(const std::string& what);
// The first difference between two sets of files, for Fail.
std::string DescribeDifference(const FileMap& before, const FileMap& after);

}  // namespace dsfuzz
