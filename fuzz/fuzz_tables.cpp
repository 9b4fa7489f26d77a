/*
 * Moves Paradox tables between one flat fuzz input and the files of a MemEnv, and gives the fuzz
 * targets their common helpers. An input is split into table, index, memo and operation sections,
 * the first three are put as files, and the join writes the same layout back. Recipes make seed
 * tables through the engine itself, with inserts, deletes and rewrites already done. The operation
 * bytes are read through a ByteReader, which also supplies the values for filling a record. Scans,
 * the table check and the file comparison give targets something to compare, and a broken
 * invariant ends in Fail, which aborts or throws Ignored.
 */
#include "fuzz/fuzz_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/paradox/PdxCheck.h"

namespace dsfuzz {

// Sections stand in the fixed order table, index, memo, operations, and each separator may be
// absent. Table, memo separator, M, operations separator, O gives mb = M, ops = O and has_px
// false. The sections are views, so the input's bytes must outlive the result.
TableInput SplitTableInput(std::string_view input) {
  TableInput in;
  // Each separator is looked for after the one before it, so that a later
  // section may hold the bytes of an earlier separator.
  auto cut = [&](std::string_view* rest, std::string_view sep, std::string_view* before) {
    // A separator that is not found leaves rest untouched, so the next one is searched for in the
    // same bytes.
    size_t at = rest->find(sep);
    if (at == std::string_view::npos) return false;
    *before = rest->substr(0, at);
    *rest = rest->substr(at + sep.size());
    return true;
  };
  std::string_view rest = input, part;
  // Points to the section that currently owns the whole tail; finding the next separator cuts that
  // section back to the part before it.
  std::string_view* last = &in.db;
  in.db = rest;
  if (cut(&rest, kPxSeparator, &part)) {
    *last = part;
    in.has_px = true;
    in.px = rest;
    last = &in.px;
  }
  if (cut(&rest, kMbSeparator, &part)) {
    *last = part;
    in.has_mb = true;
    in.mb = rest;
    last = &in.mb;
  }
  if (cut(&rest, kOpsSeparator, &part)) {
    *last = part;
    in.ops = rest;
  }
  return in;
}

// The inverse of SplitTableInput, as long as no section holds a separator that is searched for in
// it. An index or memo file that exists but is empty still writes its separator, so has_px and
// has_mb survive the round trip.
std::string JoinTableInput(const FileMap& files, std::string_view ops) {
  std::string out;
  auto at = files.find(kTable);
  if (at != files.end()) out += at->second;
  if ((at = files.find(kIndex)) != files.end()) {
    out += kPxSeparator;
    out += at->second;
  }
  if ((at = files.find(kMemo)) != files.end()) {
    out += kMbSeparator;
    out += at->second;
  }
  if (!ops.empty()) {
    out += kOpsSeparator;
    out += ops;
  }
  return out;
}

// Does not clear env: files already there under other names stay. The bytes are copied, so env
// does not depend on the input afterwards.
void PutTableFiles(MemEnv* env, const TableInput& in) {
  env->PutFile(kTable, std::string(in.db));
  if (in.has_px) env->PutFile(kIndex, std::string(in.px));
  if (in.has_mb) env->PutFile(kMemo, std::string(in.mb));
}

namespace {

// The recipes give size 0 for the types whose width is fixed.
struct FieldSpec {
  const char* name;
  platform::TFieldType type;
  uint16_t size;
};

// The first keys fields form the primary key; 0 makes a table without one.
ds::DsResult Create(MemEnv* env, uint16_t level, uint16_t block, const std::vector<FieldSpec>& fields,
                    uint16_t keys) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = level;
  params.BlockSize = block;
  params.CodePage = ds::ascii_ANSI;
  params.Env = env;
  auto h = ds::TPdxHandle::CreateNew(kTable, &params);
  if (h == nullptr) return ds::RES_CANNOTOPENFILE;
  for (const FieldSpec& f : fields) h->AddField(f.name, f.type, f.size, false);
  h->SetIdxCount(keys);
  return h->CreateTable();
}

// Text of n bytes that differs from record to record.
std::string Filler(size_t n, int seed) {
  std::string s(n, ' ');
  // The term i * 13 modulo 26 is 0 or 13, so two letters alternate: seed 1 gives "huhu...". The
  // seed must not be negative, or the remainder could fall below 'a'.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (seed * 7 + static_cast<int>(i) * 13) % 26);
  return s;
}

// Works on one open table and one record buffer. Init or Read loads the buffer, Text, Value and
// Blob change it, and Append or Modify writes it. Failures do not stop the calls; they show in
// ok().
class Builder {
 public:
  Builder(MemEnv* env, std::string* error) : error_(error) {
    ds::IOpenParams params{};
    params.CodePage = ds::ascii_ANSI;
    params.Env = env;
    // Opened for writing and exclusively. If this fails the buffer stays empty, so ok() must be
    // asked before any other call.
    ok_ = ds::PdxOpenTable(kTable, false, true, &params, h_) == ds::RES_OK;
    if (!ok_) *error_ = "the recipe's table does not open";
    if (ok_) rec_.resize(static_cast<size_t>(ds::PdxGetRecordSize(h_.get())));
  }
  ~Builder() { ds::PdxCloseTable(h_); }
  bool ok() const { return ok_; }
  uint8_t* Init() {
    ds::PdxInitRecord(h_.get(), rec_.data());
    return rec_.data();
  }
  void Text(int field, const std::string& v) { ds::PdxPutField(h_.get(), field, rec_.data(), v.c_str()); }
  // T must be the field type's value form, as only the address is passed on: int32_t for integers
  // and dates, int16_t for smallints and booleans, double for floats.
  template <typename T>
  void Value(int field, T v) {
    ds::PdxPutField(h_.get(), field, rec_.data(), &v);
  }
  // An empty v puts nothing and leaves the field as it was.
  void Blob(int field, const std::string& v) {
    if (!v.empty())
      Check(ds::PdxPutBlob(h_.get(), rec_.data(), field, 0, static_cast<int32_t>(v.size()), v.data()),
            "put a memo value");
  }
  void Append() {
    Check(ds::PdxAppendRecord(h_.get(), rec_.data()), "append");
    ds::PdxDropBlobs(h_.get(), rec_.data());
  }
  // n is the record's present number; later records move up by one after each delete.
  void Delete(int32_t n) {
    Check(ds::PdxSetToRecNo(h_.get(), n), "position");
    Check(ds::PdxDeleteRecord(h_.get()), "delete");
  }
  // Record n read into the buffer for a rewrite.
  void Read(int32_t n) {
    Check(ds::PdxSetToRecNo(h_.get(), n), "position");
    Check(ds::PdxGetRecord(h_.get(), rec_.data(), nullptr), "read");
  }
  void Modify() {
    Check(ds::PdxModifyRecord(h_.get(), rec_.data()), "rewrite");
    ds::PdxDropBlobs(h_.get(), rec_.data());
  }
  // Keeps only the first failure, since ok_ is already false when a later one arrives.
  void Check(ds::DsResult r, const char* what) {
    if (r != ds::RES_OK && ok_) {
      ok_ = false;
      *error_ = std::string("the recipe could not ") + what + ": " + ds::DsResultMessage(r);
    }
  }

 private:
  std::string* error_;
  bool ok_ = false;
  std::unique_ptr<ds::TPdxHandle> h_;
  std::vector<uint8_t> rec_;
};

}  // namespace

// Clears env even for an unknown recipe, and a recipe that fails part way leaves its files there.
// Callers may use the table only when this returns true.
bool BuildRecipe(MemEnv* env, int recipe, std::string* error) {
  env->Clear();
  ds::DsResult res = ds::RES_OK;
  switch (recipe) {
    case 0:
      res = Create(env, 5, 1024,
                   {{"Name", platform::ftString, 12},
                    {"N", platform::ftInteger, 0},
                    {"Memo", platform::ftMemo, 20},
                    {"Bin", platform::ftBlob, 10},
                    {"Qty", platform::ftSmallint, 0}},
                   2);
      break;
    case 1:
      res = Create(env, 7, 2048,
                   {{"Id", platform::ftAutoInc, 0},
                    {"Text", platform::ftString, 30},
                    {"Memo", platform::ftMemo, 11},
                    {"Fmt", platform::ftFmtMemo, 10},
                    {"When", platform::ftDate, 0},
                    {"Price", platform::ftFloat, 0}},
                   0);
      break;
    case 2:
      res = Create(env, 4, 2048,
                   {{"Code", platform::ftString, 8},
                    {"Val", platform::ftFloat, 0},
                    {"Flag", platform::ftBoolean, 0}},
                   1);
      break;
    default:
      *error = "no such recipe";
      return false;
  }
  if (res != ds::RES_OK) {
    *error = std::string("the recipe's table cannot be made: ") + ds::DsResultMessage(res);
    return false;
  }
  Builder b(env, error);
  if (!b.ok()) return false;
  if (recipe == 0) {
    // Descending names, so that every append lands in front of the others
    // and blocks split.
    for (int i = 60; i >= 1; --i) {
      b.Init();
      char name[16];
      // Names come in pairs, so the key needs its second field: i = 7 and i = 6 both give k003,
      // with N 1 and 0.
      std::snprintf(name, sizeof name, "k%03d", i / 2);
      b.Text(1, name);
      b.Value<int32_t>(2, i % 2);
      // Long memos, 188 bytes at i = 4 and 928 at i = 24; the next line adds 5-byte ones, shorter
      // than the field's size of 20. Other records get no memo.
      if (i % 4 == 0) b.Blob(3, Filler(static_cast<size_t>(40 + (i * 37) % 900), i));
      if (i % 4 == 1) b.Blob(3, Filler(5, i));
      if (i % 5 == 0) b.Blob(4, Filler(300, i + 1));
      b.Value<int16_t>(5, static_cast<int16_t>(i * 3));
      b.Append();
    }
    // In key order record r was made with i = r. After this delete, number 30 is the record of i =
    // 31, and number 12 that of i = 13, whose memo then grows from 5 to 1500 bytes.
    b.Delete(7);
    b.Delete(30);
    b.Read(12);
    b.Blob(3, Filler(1500, 99));
    b.Modify();
  } else if (recipe == 1) {
    // Without a key the records stay in the order of appending, so record i is row i until the
    // deletes begin. Field 1, the autoincrement, is not put here.
    for (int i = 1; i <= 120; ++i) {
      b.Init();
      b.Text(2, "row " + std::to_string(i));
      if (i % 3 == 0) b.Blob(3, Filler(static_cast<size_t>(20 + (i * 53) % 700), i));
      if (i % 7 == 0) b.Blob(4, Filler(64, i));
      b.Value<int32_t>(5, 730000 + i);
      b.Value<double>(6, i * 1.25);
      b.Append();
    }
    // Records 31..60 fill the second block: deleting them frees it.
    for (int i = 0; i < 30; ++i) b.Delete(31);
    // Leaves 89 of the 120 records.
    b.Delete(1);
  } else {
    for (int i = 0; i < 300; ++i) {
      b.Init();
      char code[16];
      // 7919 shares no factor with 1000, so the 300 codes all differ, as a key must, yet arrive
      // scattered: c00000, c00919, c00838.
      std::snprintf(code, sizeof code, "c%05d", (i * 7919) % 1000);
      b.Text(1, code);
      b.Value<double>(2, i / 4.0);
      b.Value<int16_t>(3, static_cast<int16_t>(i % 2));
      b.Append();
    }
    // Removes the 40th to 59th records in key order, leaving 280.
    for (int i = 0; i < 20; ++i) b.Delete(40);
  }
  return b.ok();
}

// Returns fewer than n bytes at the end of the input, down to none. The position is clamped to the
// size because substr throws when it starts past the end.
std::string_view ByteReader::Take(size_t n) {
  const size_t k = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
  std::string_view part = bytes_.substr(std::min(at_, bytes_.size()), k);
  at_ += k;
  return part;
}

// Spends one byte per field on the choice: the low two bits pick the action, the upper six are the
// small value. A byte of 14 means small with tiny = 3, which gives a string field "d" and an
// integer field 0.
void FillRecord(ds::TPdxHandle* h, const ds::PdxTableInfo& info, ByteReader* in, uint8_t* rec) {
  for (size_t i = 0; i < info.Fields.size(); ++i) {
    const int field = static_cast<int>(i) + 1;
    const ds::PdxFieldInfo& f = info.Fields[i];
    const uint8_t how = in->Next();
    // On a record read for a rewrite, the old value is kept.
    if (how % 4 == 0) continue;  // left as it is
    if (how % 4 == 1) {
      // Blank: the field's bytes zero, a memo value cut to nothing.
      if (ds::PdxIsBlobType(f.Type))
        ds::PdxTruncateBlob(h, rec, field, 0);
      else
        ds::PdxPutField(h, field, rec, nullptr);
      continue;
    }
    // A small value (how % 4 == 2) makes equal keys likely; otherwise the
    // value comes from the input.
    const bool small = how % 4 == 2;
    const uint8_t tiny = static_cast<uint8_t>(how >> 2);
    if (ds::PdxIsBlobType(f.Type)) {
      // Sizes up to 6 KiB, more than a memo block holds; the bytes are a
      // pattern, so that a long value costs two input bytes.
      const size_t n = small ? tiny : in->Next16() % 6144;
      const uint8_t seed = in->Next();
      std::string v(n, '\0');
      // Only the low byte is kept; as 31 is odd, the pattern repeats only after 256 bytes.
      for (size_t k = 0; k < n; ++k) v[k] = static_cast<char>(seed + k * 31);
      if (f.Type == platform::ftGraphic && n >= 8) {
        // A graphic value starts with its prefix.
        v[0] = 1, v[1] = 0, v[2] = 0, v[3] = 1;
        // The length leaves out the 8-byte prefix: a value of 100 bytes stores 92. Graphics
        // shorter than 8 bytes keep the plain pattern.
        const uint32_t len = static_cast<uint32_t>(n - 8);
        std::memcpy(&v[4], &len, 4);
      }
      // A length of 0, as from a choice byte of 2, empties the field instead of leaving an old
      // value in place.
      if (n > 0) ds::PdxPutBlob(h, rec, field, 0, static_cast<int32_t>(n), v.data());
      else ds::PdxTruncateBlob(h, rec, field, 0);
      continue;
    }
    switch (f.Type) {
      case platform::ftString: {
        std::string text;
        if (small) {
          text = std::string(1, static_cast<char>('a' + tiny % 4));
        } else {
          // The length runs from 0 to the full field size; the + 1 also keeps the divisor above
          // zero. A zero byte within the text ends the value early, as it is passed as a C string.
          const size_t n = in->Next() % (static_cast<size_t>(f.Size) + 1);
          text = std::string(in->Take(n));
        }
        ds::PdxPutField(h, field, rec, text.c_str());
        break;
      }
      case platform::ftSmallint:
      case platform::ftBoolean: {
        // Booleans take the same path, so values other than 0 and 1 reach them too.
        int16_t v = small ? static_cast<int16_t>(tiny % 3) : static_cast<int16_t>(in->Next16());
        ds::PdxPutField(h, field, rec, &v);
        break;
      }
      case platform::ftInteger:
      case platform::ftAutoInc:
      case platform::ftDate:
      case platform::ftTime: {
        int32_t v = small ? tiny % 3 : static_cast<int32_t>(in->Next32());
        ds::PdxPutField(h, field, rec, &v);
        break;
      }
      case platform::ftFloat:
      case platform::ftCurrency:
      case platform::ftDateTime: {
        double v = small ? tiny % 3 : 0;
        if (!small) {
          uint64_t bits = in->Next32() | (static_cast<uint64_t>(in->Next32()) << 32);
          // Any bit pattern can arrive here, NaN and infinities included.
          std::memcpy(&v, &bits, sizeof v);
        }
        ds::PdxPutField(h, field, rec, &v);
        break;
      }
      case platform::ftBCD: {
        platform::TBcd v;
        const std::string_view raw = in->Take(sizeof v);
        std::memcpy(&v, raw.data(), raw.size());
        ds::PdxPutField(h, field, rec, &v);
        break;
      }
      default: {
        // A negative size counts as 0, and input that runs short leaves zeros at the end.
        std::string raw(static_cast<size_t>(std::max(f.Size, 0)), '\0');
        const std::string_view got = in->Take(raw.size());
        std::memcpy(raw.data(), got.data(), got.size());
        ds::PdxPutField(h, field, rec, raw.data());
        break;
      }
    }
  }
}

// The cap ends the walk even if the table's blocks lead round in a circle. Any result but RES_OK
// stops it as well, so the end of the table and a read error look alike to the caller.
std::vector<std::string> ScanForwards(ds::TPdxHandle* h, size_t cap) {
  std::vector<std::string> records;
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  ds::PdxSetToBegin(h);
  while (records.size() < cap && ds::PdxGetNextRecord(h, rec.data(), nullptr) == ds::RES_OK)
    records.push_back(rec);
  return records;
}

// Returned in forward order, to compare directly with ScanForwards. That works only when the cap
// exceeds the record count: with 5 records and a cap of 3, this keeps 3 to 5 and the other 1 to 3.
std::vector<std::string> ScanBackwards(ds::TPdxHandle* h, size_t cap) {
  std::vector<std::string> records;
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  ds::PdxSetToEnd(h);
  while (records.size() < cap && ds::PdxGetPriorRecord(h, rec.data(), nullptr) == ds::RES_OK)
    records.push_back(rec);
  std::reverse(records.begin(), records.end());
  return records;
}

// Returns -1 when the check itself cannot run, which callers must tell apart from 0, no problems.
// The text may be null; otherwise it is replaced, and lists only findings of Problem severity.
int64_t CountProblems(MemEnv* env, std::string* text) {
  ds::IOpenParams params{};
  params.Env = env;
  ds::PdxCheckReport report;
  std::string error;
  if (ds::PdxCheckTable(kTable, &params, &report, &error) != ds::RES_OK) {
    if (text != nullptr) *text = "cannot be checked: " + error;
    return -1;
  }
  if (text != nullptr) {
    text->clear();
    for (const ds::PdxFinding& f : report.Findings)
      if (f.Severity == ds::PdxSeverity::Problem) *text += "  " + f.Text + "\n";
  }
  return static_cast<int64_t>(report.Problems());
}

// Does not return: it aborts, or throws Ignored, which the fuzzer's entry turns into a normal end
// of the input. The two variables are read once, at the first call, and match any part of the
// message; with both set, a message must pass both.
void Fail(const std::string& what) {
  static const char* const only = std::getenv("DSFUZZ_ONLY");
  static const char* const skip = std::getenv("DSFUZZ_SKIP");
  if (only != nullptr && what.find(only) == std::string::npos) throw Ignored{};
  if (skip != nullptr && what.find(skip) != std::string::npos) throw Ignored{};
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reports only the first difference found, looking at missing and changed files before new ones.
std::string DescribeDifference(const FileMap& before, const FileMap& after) {
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    if (it == after.end()) return path + " is gone";
    if (it->second == bytes) continue;
    const std::string& now = it->second;
    if (now.size() != bytes.size())
      return path + ": " + std::to_string(bytes.size()) + " bytes became " +
             std::to_string(now.size());
    // The loop needs no bound: the sizes are equal and the contents are not, so a differing byte
    // comes before the end. "abcd" against "abXd" stops at 2.
    size_t at = 0;
    while (now[at] == bytes[at]) ++at;
    return path + ": differs first at byte " + std::to_string(at);
  }
  // Reached only when every earlier file is present and unchanged.
  for (const auto& [path, bytes] : after)
    if (before.count(path) == 0) return path + " is new (" + std::to_string(bytes.size()) + " bytes)";
  return "no difference";
}

}  // namespace dsfuzz
