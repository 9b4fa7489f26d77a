// Fuzzes the play-back of a journal when a table is opened: a valid table
// (one of the fixed recipes of fuzz_tables.h, built once), the bytes a
// crashed change may have left in its files, and an arbitrary journal
// beside it.
//
// Input: byte 0 picks the recipe, byte 1 holds flags, then the journal's
// bytes, then optionally "@@PDXCRASH@@" and patches of the table's files as
// the crash left them: each a file byte (data file, index, memo file), a
// 4-byte offset, a 2-byte length and that many bytes.
// Flags: 1 - the fuzzer sets the checksums of the journal's header and of
// each entry its structure reaches, so that the play-back of arbitrary
// entries is reached; 2 - the table is first opened read-only.
//
// The journal promises (DsJournal.h): a journal whose header does not check
// or names another table is deleted and the table left alone; one whose
// header checks is played back entry by entry up to the first that does
// not check, the table and its companions are cut to the lengths the
// header gives, and the journal deleted. The fuzzer plays the journal back
// itself, on a copy of the files, and demands exactly those files after the
// open; opened read-only, no file changes. When the files come out as the
// recipe made them (a journal of a real change played back whole), the
// table opens, reads right both ways and passes the check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/DsJournal.h"
#include "engine/paradox/DsPdxApi.h"
#include "fuzz/fuzz_tables.h"
#include "fuzz/mem_env.h"

namespace {

using dsfuzz::Fail;
using dsfuzz::FileMap;

constexpr std::string_view kCrashSeparator = "@@PDXCRASH@@";
constexpr size_t kMaxJournal = 64 << 10;
constexpr int64_t kMaxFile = 4 << 20;
constexpr int64_t kSector = 512;

// The journal's layout (DsJournal.h), for the fuzzer's own play-back.
constexpr char kMagic[8] = {'D', 's', 'J', 'r', 'n', 'l', '2', '\0'};
constexpr int kChecksumAt = 508;
constexpr size_t kMaxName = 480;
constexpr size_t kMaxCompanions = 4;
constexpr int kPartShift = 56;

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The journal's checksum, as the engine computes it: four lanes of eight
// bytes from the journal's number, then the bytes left one at a time. Kept
// in step with DsJournal.cpp: the seeds are journals of real changes, and
// a checksum computed differently here would make the fuzzer expect them
// to be thrown away, which it reports.
uint32_t Checksum(uint64_t salt, const uint8_t* p, size_t n) {
  constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ULL;
  uint64_t lane[4] = {salt ^ 0x243F6A8885A308D3ULL, salt ^ 0x13198A2E03707344ULL,
                      salt ^ 0xA4093822299F31D0ULL, salt ^ 0x082EFA98EC4E6C89ULL};
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ Get64(p + i + 8 * k)) * kPrime;
      lane[k] ^= lane[k] >> 29;
    }
  uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7) ^ n;
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

struct Header {
  int64_t len = 0;
  uint64_t salt = 0;
  std::string name;
  std::vector<std::pair<std::string, int64_t>> companions;
  size_t end = 0;  // where the header's fields end
};

// The header as the engine reads it; false for one it throws away.
bool ParseHeader(const std::string& j, Header* h, bool check_sum = true) {
  if (j.size() < static_cast<size_t>(kSector)) return false;
  const auto* raw = reinterpret_cast<const uint8_t*>(j.data());
  if (std::memcmp(raw, kMagic, sizeof kMagic) != 0) return false;
  if (check_sum && Get32(raw + kChecksumAt) != Checksum(0, raw, kChecksumAt)) return false;
  h->len = static_cast<int64_t>(Get64(raw + 8));
  h->salt = Get64(raw + 16);
  const size_t n = raw[24] | (raw[25] << 8);
  if (n > kMaxName || h->len < 0) return false;
  h->name.assign(j, 26, n);
  size_t at = 26 + n;
  const size_t count = raw[at++];
  if (count > kMaxCompanions) return false;
  for (size_t i = 0; i < count; ++i) {
    if (at + 2 > kChecksumAt) return false;
    const size_t m = raw[at] | (raw[at + 1] << 8);
    at += 2;
    if (at + m + 8 > kChecksumAt) return false;
    const auto len = static_cast<int64_t>(Get64(raw + at + m));
    if (len < 0) return false;
    h->companions.emplace_back(j.substr(at, m), len);
    at += m + 8;
  }
  h->end = at;
  return true;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Sets the checksums of the header and of each entry that the structure
// reaches, as a writer would have.
void FixChecksums(std::string* j) {
  Header h;
  if (!ParseHeader(*j, &h, false)) return;
  auto* raw = reinterpret_cast<uint8_t*>(j->data());
  Put32(raw + kChecksumAt, Checksum(0, raw, kChecksumAt));
  for (size_t at = kSector; at + 12 <= j->size();) {
    const int64_t len = Get32(raw + at + 8);
    if (len < 1 || len > kSector || at + 12 + static_cast<size_t>(len) + 4 > j->size()) break;
    Put32(raw + at + 12 + len, Checksum(h.salt, raw + at, 12 + static_cast<size_t>(len)));
    at += 12 + static_cast<size_t>(len) + 4;
  }
}

// Bytes written at offset of a file, as a MemEnv file takes them.
bool WriteAt(FileMap* files, const std::string& path, int64_t offset, std::string_view bytes) {
  if (offset + static_cast<int64_t>(bytes.size()) > INT32_MAX) return false;
  if (offset + static_cast<int64_t>(bytes.size()) > kMaxFile) return false;
  std::string& f = (*files)[path];
  if (f.size() < offset + bytes.size()) f.resize(offset + bytes.size());
  f.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  return true;
}

bool CutAt(FileMap* files, const std::string& path, int64_t len) {
  if (len > INT32_MAX || len > kMaxFile) return false;
  (*files)[path].resize(static_cast<size_t>(len));
  return true;
}

// The play-back of the journal in files, as DsJournal.h describes it; the
// result the open gets from it.
ds::DsResult PlayBack(FileMap* files, bool* played) {
  *played = false;
  auto j = files->find(dsfuzz::kJournal);
  if (j == files->end()) return ds::RES_OK;
  Header h;
  if (!ParseHeader(j->second, &h) || !SameName(h.name, "T.db")) {
    files->erase(dsfuzz::kJournal);
    return ds::RES_OK;
  }
  std::vector<std::string> paths{dsfuzz::kTable};
  std::vector<int64_t> lengths{h.len};
  std::vector<bool> open{true};
  for (const auto& [name, len] : h.companions) {
    paths.push_back("/t/" + name);
    lengths.push_back(len);
    open.push_back(files->count(paths.back()) != 0);
  }
  for (int64_t at = kSector;;) {
    // The journal read as it stands: a companion may name it.
    const std::string& jb = (*files)[dsfuzz::kJournal];
    if (at + 12 > static_cast<int64_t>(jb.size())) break;
    const auto* e = reinterpret_cast<const uint8_t*>(jb.data() + at);
    const uint64_t tagged = Get64(e);
    const size_t part = static_cast<size_t>(tagged >> kPartShift);
    const auto offset = static_cast<int64_t>(tagged & ((uint64_t{1} << kPartShift) - 1));
    const int64_t len = Get32(e + 8);
    if (len < 1 || len > kSector || offset % kSector != 0 || part >= paths.size()) break;
    if (at + 12 + len + 4 > static_cast<int64_t>(jb.size())) break;
    if (Get32(e + 12 + len) != Checksum(h.salt, e, static_cast<size_t>(12 + len))) break;
    const std::string bytes = jb.substr(static_cast<size_t>(at + 12), static_cast<size_t>(len));
    if (open[part] && !WriteAt(files, paths[part], offset, bytes)) return ds::RES_CANNOTWRITEFILE;
    at += 12 + len + 4;
  }
  for (size_t i = 0; i < paths.size(); ++i)
    if (open[i] && !CutAt(files, paths[i], lengths[i])) return ds::RES_CANNOTWRITEFILE;
  files->erase(dsfuzz::kJournal);
  *played = true;
  return ds::RES_OK;
}

std::vector<FileMap>* Recipes() {
  static std::vector<FileMap>* recipes = [] {
    auto* r = new std::vector<FileMap>;
    dsfuzz::MemEnv env;
    for (int i = 0; i < dsfuzz::kRecipes; ++i) {
      std::string error;
      if (!dsfuzz::BuildRecipe(&env, i, &error)) Fail("recipe " + std::to_string(i) + ": " + error);
      r->push_back(env.Snapshot());
    }
    return r;
  }();
  return recipes;
}

ds::DsResult Open(dsfuzz::MemEnv* env, bool read_only, bool check_reads) {
  ds::IOpenParams params{};
  params.Env = env;
  params.CodePage = ds::ascii_ANSI;
  std::unique_ptr<ds::TPdxHandle> h;
  const ds::DsResult res = ds::PdxOpenTable(dsfuzz::kTable, read_only, false, &params, h);
  if (res == ds::RES_OK) {
    int32_t count = -1;
    ds::PdxGetRecordCount(h.get(), count);
    const std::vector<std::string> forwards = dsfuzz::ScanForwards(h.get(), 20000);
    const std::vector<std::string> backwards = dsfuzz::ScanBackwards(h.get(), 20000);
    if (check_reads && (static_cast<int64_t>(forwards.size()) != count || forwards != backwards))
      Fail("the recipe's table, played back, counts " + std::to_string(count) + " records, reads " +
           std::to_string(forwards.size()) + " forwards, " + std::to_string(backwards.size()) +
           " backwards");
  }
  ds::PdxCloseTable(h);
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Recipes();
  return 0;
}

int dsfuzz::TestInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const int recipe = data[0] % dsfuzz::kRecipes;
  const uint8_t flags = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string_view patches;
  if (size_t cut = rest.find(kCrashSeparator); cut != std::string_view::npos) {
    patches = rest.substr(cut + kCrashSeparator.size());
    rest = rest.substr(0, cut);
  }
  if (rest.size() > kMaxJournal || patches.size() > kMaxJournal) return -1;

  // The files as the crash left them.
  FileMap files = (*Recipes())[static_cast<size_t>(recipe)];
  dsfuzz::ByteReader in(patches);
  while (!in.empty()) {
    static const std::string* const kFiles[] = {&dsfuzz::kTable, &dsfuzz::kIndex, &dsfuzz::kMemo};
    const std::string& path = *kFiles[in.Next() % 3];
    const uint32_t offset = in.Next32() % (256 << 10);
    const std::string_view bytes = in.Take(in.Next16() % 4096);
    if (files.count(path) != 0) WriteAt(&files, path, offset, bytes);
  }
  std::string journal(rest);
  if (flags & 1) FixChecksums(&journal);
  files[dsfuzz::kJournal] = journal;

  static dsfuzz::MemEnv env;
  env.Clear();
  env.SetMaxFileSize(kMaxFile);
  env.Restore(files);

  if (flags & 2) {
    Header h;
    const bool pending = ParseHeader(journal, &h) && SameName(h.name, "T.db");
    const ds::DsResult res = Open(&env, true, false);
    const FileMap now = env.Snapshot();
    if (now != files)
      Fail("opening read-only changed the files: " + dsfuzz::DescribeDifference(files, now));
    if (pending && res != ds::RES_UNFINISHEDCHANGE)
      Fail(std::string("opened read-only beside a journal to play back: ") +
           (res == ds::RES_OK ? "done" : ds::DsResultMessage(res)));
  }

  FileMap expected = files;
  bool played = false;
  const ds::DsResult recovered = PlayBack(&expected, &played);
  const bool as_made = expected == (*Recipes())[static_cast<size_t>(recipe)];
  const ds::DsResult res = Open(&env, false, as_made);
  // DSFUZZ_TRACE=1 in the environment says what became of the journal.
  static const bool trace = std::getenv("DSFUZZ_TRACE") != nullptr;
  if (trace)
    std::fprintf(stderr, "journal %s, open %s%s\n",
                 played ? "played back" : recovered == ds::RES_OK ? "thrown away" : "failed",
                 res == ds::RES_OK ? "done" : ds::DsResultMessage(res).c_str(),
                 as_made ? ", the recipe's files" : "");
  const FileMap now = env.Snapshot();
  if (now != expected)
    Fail(std::string("after the open (") + (res == ds::RES_OK ? "done" : ds::DsResultMessage(res)) +
         ") the files are not what the journal promises (" +
         (played ? "played back" : recovered == ds::RES_OK ? "thrown away" : "failed") +
         "): " + dsfuzz::DescribeDifference(expected, now));
  if (recovered != ds::RES_OK && res == ds::RES_OK)
    Fail("the play-back cannot write, yet the open succeeded");
  if (as_made) {
    if (res != ds::RES_OK)
      Fail(std::string("the recipe's table does not open: ") + ds::DsResultMessage(res));
    std::string text;
    if (dsfuzz::CountProblems(&env, &text) != 0) Fail("the recipe's table has problems:\n" + text);
  }
  return 0;
}
