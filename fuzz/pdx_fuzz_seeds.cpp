// Writes seeds for the table fuzz targets into a folder: the recipe tables
// of fuzz_tables.h with operation scripts (pdx_write_fuzzer), the recipes
// and damaged copies of them (pdx_repair_fuzzer), and journals of real
// changes cut short at many points, with the bytes the crash left in the
// table's files (pdx_journal_fuzzer). Each journal is first played back
// through the engine, which must give the recipe's files back (see
// Journals for the one exception). The operation scripts also go to
// FOLDER/scripts/, for seeds made of other tables.
//
// Usage: pdx_fuzz_seeds FOLDER   (FOLDER/<target>/ and FOLDER/scripts/ must exist)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DsJournal.h"
#include "engine/paradox/DsPdxApi.h"
#include "fuzz/fuzz_tables.h"
#include "fuzz/mem_env.h"

namespace {

using dsfuzz::FileMap;

std::string g_out;
int g_written = 0;
// Crashes that left a file longer than the recipe's (see Journals).
int g_grown = 0;

void Save(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string path = g_out + "/" + target + "/" + name;
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "pdx_fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  ++g_written;
}

std::string RandomBytes(std::mt19937* rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((*rng)() & 0xFF);
  return s;
}

uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Operation scripts: appends and rewrites with values from the bytes, a
// batch with a cancel, deletes.
std::vector<std::string> Scripts() {
  std::vector<std::string> scripts;
  std::mt19937 rng(20240611);
  for (int i = 0; i < 4; ++i) scripts.push_back(RandomBytes(&rng, 300));
  // append x3, batch (append, rewrite, delete), commit, delete x2
  std::string s;
  auto rec = [&](int fields) {
    for (int f = 0; f < fields; ++f) {
      s.push_back(static_cast<char>(3));  // a value from the bytes
      s.push_back(static_cast<char>(6));  // its length, or the first byte
      s += "value" + std::to_string(f);
      s.push_back(static_cast<char>(f));
    }
  };
  for (int i = 0; i < 3; ++i) {
    s.push_back(0);
    rec(6);
  }
  s.push_back(13);
  s.push_back(1);
  rec(6);
  s.push_back(7);
  s += "\x02\x00";
  rec(6);
  s.push_back(10);
  s += "\x05\x00";
  s.push_back(13);
  s.push_back(10);
  s += "\x01\x00";
  s.push_back(11);
  s += "\x09\x00";
  // A batch that is cancelled: begin, append, cancel (13 | 0x80).
  s.push_back(13);
  s.push_back(2);
  rec(6);
  s.push_back(static_cast<char>(0x8D));
  scripts.push_back(s);
  return scripts;
}

// Damaged copies of a table's files for the repair.
std::vector<std::pair<std::string, FileMap>> Damaged(const FileMap& files) {
  std::vector<std::pair<std::string, FileMap>> out;
  const std::string& db = files.at(dsfuzz::kTable);
  const size_t rs = Get16(db, 0), hs = Get16(db, 2);
  const size_t bs = static_cast<size_t>(static_cast<uint8_t>(db[5])) * 1024;
  auto variant = [&](const std::string& name, const std::function<void(std::string*)>& damage) {
    FileMap f = files;
    damage(&f[dsfuzz::kTable]);
    out.emplace_back(name, std::move(f));
  };
  variant("count", [&](std::string* b) { (*b)[6] = static_cast<char>((*b)[6] + 3); });
  variant("link", [&](std::string* b) { (*b)[hs] = 0, (*b)[hs + 1] = 0; });
  variant("swap", [&](std::string* b) {
    const std::string first = b->substr(hs + 6, rs), second = b->substr(hs + 6 + rs, rs);
    b->replace(hs + 6, rs, second);
    b->replace(hs + 6 + rs, rs, first);
  });
  variant("cut", [&](std::string* b) { b->resize(b->size() - bs / 2); });
  variant("twice", [&](std::string* b) { b->replace(hs + 6 + rs, rs, b->substr(hs + 6, rs)); });
  return out;
}

std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// The patches that turn the recipe's files into the crash's.
std::string Patches(const FileMap& recipe, const FileMap& crash) {
  std::string out;
  const std::string* files[] = {&dsfuzz::kTable, &dsfuzz::kIndex, &dsfuzz::kMemo};
  for (int i = 0; i < 3; ++i) {
    auto a = recipe.find(*files[i]);
    auto b = crash.find(*files[i]);
    if (a == recipe.end() || b == crash.end()) continue;
    const std::string& was = a->second;
    const std::string& now = b->second;
    for (size_t at = 0; at < now.size();) {
      if (at < was.size() && was[at] == now[at]) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < now.size() && end - at < 4000 && (end >= was.size() || was[end] != now[end])) ++end;
      out.push_back(static_cast<char>(i));
      out += Le(at, 4);
      out += Le(end - at, 2);
      out += now.substr(at, end - at);
      at = end;
    }
  }
  return out;
}

// Changes made on a recipe's table, cut short by a crash.
struct Change {
  const char* name;
  std::function<void(ds::TPdxHandle*)> run;
};

void AppendFrom(ds::TPdxHandle* h, const std::string& bytes) {
  ds::PdxTableInfo info;
  ds::PdxGetTableInfo(h, info);
  std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h)));
  ds::PdxInitRecord(h, rec.data());
  dsfuzz::ByteReader in(bytes);
  dsfuzz::FillRecord(h, info, &in, rec.data());
  ds::PdxAppendRecord(h, rec.data());
  ds::PdxDropBlobs(h, rec.data());
}

std::vector<Change> Changes() {
  return {
      {"append",
       [](ds::TPdxHandle* h) {
         std::mt19937 rng(7);
         AppendFrom(h, RandomBytes(&rng, 200));
       }},
      {"delete",
       [](ds::TPdxHandle* h) {
         ds::PdxSetToRecNo(h, 2);
         ds::PdxDeleteRecord(h);
       }},
      {"rewrite",
       [](ds::TPdxHandle* h) {
         std::vector<uint8_t> rec(static_cast<size_t>(ds::PdxGetRecordSize(h)));
         ds::PdxTableInfo info;
         ds::PdxGetTableInfo(h, info);
         ds::PdxSetToRecNo(h, 3);
         ds::PdxGetRecord(h, rec.data(), nullptr);
         std::mt19937 rng(11);
         const std::string bytes = RandomBytes(&rng, 200);
         dsfuzz::ByteReader in(bytes);
         dsfuzz::FillRecord(h, info, &in, rec.data());
         ds::PdxModifyRecord(h, rec.data());
         ds::PdxDropBlobs(h, rec.data());
       }},
      {"batch",
       [](ds::TPdxHandle* h) {
         ds::PdxBeginUpdate(h);
         std::mt19937 rng(13);
         for (int i = 0; i < 12; ++i) AppendFrom(h, RandomBytes(&rng, 200));
         ds::PdxSetToRecNo(h, 1);
         ds::PdxDeleteRecord(h);
         ds::PdxEndUpdate(h);
       }},
  };
}

bool Journals(int recipe, const FileMap& made) {
  dsfuzz::MemEnv env;
  int n = 0;
  for (const Change& c : Changes()) {
    // The changes the whole operation makes, then a crash after each of a
    // spread of them.
    env.Clear();
    env.Restore(made);
    ds::IOpenParams params{};
    params.Env = &env;
    params.CodePage = ds::ascii_ANSI;
    auto run = [&] {
      std::unique_ptr<ds::TPdxHandle> h;
      if (ds::PdxOpenTable(dsfuzz::kTable, false, true, &params, h) != ds::RES_OK) return;
      c.run(h.get());
      ds::PdxCloseTable(h);
    };
    run();
    const int64_t total = env.Changes();
    for (int64_t k = 0; k < total; k += std::max<int64_t>(1, total / 12)) {
      env.Clear();
      env.Restore(made);
      env.SetChangeBudget(k);
      run();
      const FileMap crash = env.Snapshot();
      env.SetChangeBudget(-1);
      auto j = crash.find(dsfuzz::kJournal);
      if (j == crash.end()) continue;
      // The engine's play-back must give the recipe back. A crash before
      // the journal's header was written leaves no journal to play back:
      // bytes written past the end of a file (a block the change added)
      // then stay, and the table must still be valid with every byte of
      // the recipe in place.
      dsfuzz::MemEnv check;
      check.Restore(crash);
      const ds::DsResult res = ds::DsRecoverTable(&check, dsfuzz::kTable, false);
      const FileMap played = check.Snapshot();
      bool grown_only = j->second.size() < 512 && res == ds::RES_OK && played.size() == made.size();
      for (const auto& [path, bytes] : made) {
        auto it = played.find(path);
        grown_only = grown_only && it != played.end() && it->second.compare(0, bytes.size(), bytes) == 0;
      }
      if (grown_only) {
        std::string text;
        if (dsfuzz::CountProblems(&check, &text) != 0) {
          std::fprintf(stderr,
                       "pdx_fuzz_seeds: recipe %d, %s cut after %lld changes: the table is not "
                       "valid after the crash:\n%s",
                       recipe, c.name, static_cast<long long>(k), text.c_str());
          return false;
        }
        ++g_grown;
      } else if (res != ds::RES_OK || played != made) {
        std::fprintf(stderr,
                     "pdx_fuzz_seeds: recipe %d, %s cut after %lld changes: the play-back does "
                     "not give the table as it was (%s)\n",
                     recipe, c.name, static_cast<long long>(k),
                     dsfuzz::DescribeDifference(made, played).c_str());
        return false;
      }
      const std::string body = j->second + "@@PDXCRASH@@" + Patches(made, crash);
      const std::string name = "r" + std::to_string(recipe) + "-" + c.name + "-" + std::to_string(k);
      Save("pdx_journal_fuzzer", name, std::string(1, static_cast<char>(recipe)) + '\0' + body);
      Save("pdx_journal_fuzzer", name + "-ro", std::string(1, static_cast<char>(recipe)) + '\2' + body);
      ++n;
    }
  }
  if (n == 0) {
    std::fprintf(stderr, "pdx_fuzz_seeds: recipe %d: no change left a journal\n", recipe);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pdx_fuzz_seeds FOLDER\n");
    return 2;
  }
  g_out = argv[1];
  dsfuzz::MemEnv env;
  const std::vector<std::string> scripts = Scripts();
  bool ok = true;
  for (int r = 0; r < dsfuzz::kRecipes; ++r) {
    std::string error;
    if (!dsfuzz::BuildRecipe(&env, r, &error)) {
      std::fprintf(stderr, "pdx_fuzz_seeds: recipe %d: %s\n", r, error.c_str());
      return 1;
    }
    const FileMap made = env.Snapshot();
    const std::string base = "r" + std::to_string(r);
    for (size_t s = 0; s < scripts.size(); ++s) {
      Save("pdx_write_fuzzer", base + "-ops" + std::to_string(s), dsfuzz::JoinTableInput(made, scripts[s]));
      if (r == 0) Save("scripts", "ops" + std::to_string(s), scripts[s]);
    }
    Save("pdx_repair_fuzzer", base, dsfuzz::JoinTableInput(made, ""));
    for (const auto& [name, files] : Damaged(made)) {
      Save("pdx_repair_fuzzer", base + "-" + name, dsfuzz::JoinTableInput(files, ""));
      Save("pdx_write_fuzzer", base + "-" + name, dsfuzz::JoinTableInput(files, scripts.back()));
    }
    ok = Journals(r, made) && ok;
  }
  std::printf("pdx_fuzz_seeds: %d seeds (%d crashes left a file longer, the table valid)\n",
              g_written, g_grown);
  return ok ? 0 : 1;
}
