// Fuzzes the check and the repair of an arbitrary table with its primary
// index and memo file (the input as fuzz_tables.h lays it out; operation
// bytes, if any, are ignored).
//
// Invariants:
//  - PdxCheckTable and PdxRepairTable, dry run or not, return;
//  - a dry run writes nothing: every file is byte for byte as it was and
//    no file is added;
//  - a repair that fails leaves the table's files as they were, and no
//    work file behind;
//  - a repair that reports RES_OK leaves a table the check finds no
//    problem in, but for records whose key is the one before them (the
//    repair keeps both, and the check names them "a key twice"); the table
//    opens, reads as many records forwards as backwards as it counts, and
//    holds every record a forward scan read before the repair, each as it
//    was or with memo fields blanked (a reference that named no value).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCheck.h"
#include "fuzz/fuzz_tables.h"
#include "fuzz/mem_env.h"

namespace {

using dsfuzz::Fail;
using dsfuzz::FileMap;

constexpr size_t kMaxDb = 96 << 10;
constexpr size_t kMaxPx = 32 << 10;
constexpr size_t kMaxMb = 96 << 10;
constexpr size_t kMaxRecords = 20000;

struct Field {
  size_t offset = 0, size = 0;
  bool blob = false;
};

struct Table {
  bool opened = false;
  std::vector<Field> fields;
  std::vector<std::string> forwards, backwards;
  int32_t count = -1;
};

// distinct: each stored record once, however often the chain reaches it.
Table Read(dsfuzz::MemEnv* env, bool distinct = false) {
  Table t;
  ds::IOpenParams params{};
  params.Env = env;
  params.CodePage = ds::ascii_ANSI;
  std::unique_ptr<ds::TPdxHandle> h;
  if (ds::PdxOpenTable(dsfuzz::kTable, true, false, &params, h) != ds::RES_OK) return t;
  t.opened = true;
  ds::PdxTableInfo info;
  if (ds::PdxGetTableInfo(h.get(), info) == ds::RES_OK) {
    size_t at = 0;
    for (const ds::PdxFieldInfo& f : info.Fields) {
      const size_t n = static_cast<size_t>(std::max(f.Size, 0));
      t.fields.push_back({at, n, ds::PdxIsBlobType(f.Type)});
      at += n;
    }
    t.forwards = dsfuzz::ScanForwards(h.get(), kMaxRecords);
    if (distinct) {
      // The records as stored: a chain that loops shows a block's records
      // again, and the repair keeps them once. Each record is known by its
      // place, the block and its number in it (from the bookmark).
      std::set<std::pair<uint32_t, uint32_t>> places;
      std::vector<std::string> kept;
      std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h.get())), '\0');
      uint8_t mark[12];
      ds::PdxSetToBegin(h.get());
      while (kept.size() < kMaxRecords &&
             ds::PdxGetNextRecord(h.get(), rec.data(), nullptr) == ds::RES_OK) {
        ds::PdxGetBookmark(h.get(), mark);
        auto word = [&](int at) {
          return static_cast<uint32_t>(mark[at] | (mark[at + 1] << 8) | (mark[at + 2] << 16) |
                                       (static_cast<uint32_t>(mark[at + 3]) << 24));
        };
        if (places.emplace(word(0), word(8) - word(4)).second) kept.push_back(rec);
      }
      t.forwards = std::move(kept);
    }
    t.backwards = dsfuzz::ScanBackwards(h.get(), kMaxRecords);
    ds::PdxGetRecordCount(h.get(), t.count);
  }
  ds::PdxCloseTable(h);
  return t;
}

// The bytes of a record outside its memo fields: what a repair never
// changes.
std::string Plain(const std::vector<Field>& fields, const std::string& rec) {
  std::string out = rec;
  for (const Field& f : fields)
    if (f.blob && f.offset + f.size <= out.size()) std::fill_n(out.begin() + f.offset, f.size, '\0');
  return out;
}

// Whether after is before, each memo field the same or blanked whole.
bool Kept(const std::vector<Field>& fields, const std::string& before, const std::string& after) {
  if (before.size() != after.size()) return false;
  for (const Field& f : fields) {
    if (!f.blob || f.offset + f.size > before.size()) continue;
    const std::string_view b(before.data() + f.offset, f.size), a(after.data() + f.offset, f.size);
    if (a != b && a.find_first_not_of('\0') != std::string_view::npos) return false;
  }
  return Plain(fields, before) == Plain(fields, after);
}

// Whether every record of `before` has its own record in `after` (a
// matching in the bipartite graph of Kept, found by augmenting paths within
// each group of equal plain bytes).
bool AllKept(const std::vector<Field>& fields, const std::vector<std::string>& before,
             const std::vector<std::string>& after, std::string* missing) {
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < after.size(); ++i) groups[Plain(fields, after[i])].push_back(i);
  std::vector<int64_t> owner(after.size(), -1);
  for (size_t b = 0; b < before.size(); ++b) {
    auto g = groups.find(Plain(fields, before[b]));
    if (g == groups.end()) {
      *missing = "record " + std::to_string(b + 1) +
                 " of the scan before (no record after it has its bytes outside the memo fields)";
      return false;
    }
    const std::vector<size_t>& cand = g->second;
    std::vector<bool> seen(after.size(), false);
    // Kuhn's augmenting path, iterative depth through recursion on small
    // groups.
    auto augment = [&](auto&& self, size_t from) -> bool {
      for (size_t a : cand) {
        if (seen[a] || !Kept(fields, before[from], after[a])) continue;
        seen[a] = true;
        if (owner[a] < 0 || self(self, static_cast<size_t>(owner[a]))) {
          owner[a] = static_cast<int64_t>(from);
          return true;
        }
      }
      return false;
    };
    if (!augment(augment, b)) {
      *missing = "record " + std::to_string(b + 1) + " of the scan before (" +
                 std::to_string(cand.size()) +
                 " after it have its bytes outside the memo fields, too few keep or blank them)";
      return false;
    }
  }
  return true;
}

bool IsTwin(const ds::PdxFinding& f) {
  return f.Kind == ds::PdxFindingKind::KeyOrder && f.Text.find("a key twice") != std::string::npos;
}

// The number after "and " that starts a line summing up findings past the
// ones listed ("and 14 more records ..."); -1 for another line.
int64_t MoreCount(const std::string& text) {
  if (text.compare(0, 4, "and ") != 0) return -1;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str() + 4, &end, 10);
  return end != text.c_str() + 4 && std::string_view(end).find(" more record") == 0 ? n : -1;
}

// The records whose key is the one before theirs, as the repair's actions
// count them: one line per pair listed, and a line summing up the rest.
int64_t RepairTwins(const ds::PdxRepairReport& report) {
  int64_t n = 0;
  for (const std::string& a : report.Actions) {
    if (a.find("have the same key") != std::string::npos)
      ++n;
    else if (a.find("whose key is the one before it") != std::string::npos && MoreCount(a) > 0)
      n += MoreCount(a);
  }
  return n;
}

bool IsTableFile(const std::string& path) {
  return path == dsfuzz::kTable || path == dsfuzz::kIndex || path == dsfuzz::kMemo;
}

}  // namespace

int dsfuzz::TestInput(const uint8_t* data, size_t size) {
  static dsfuzz::MemEnv env;
  env.Clear();
  const dsfuzz::TableInput in =
      dsfuzz::SplitTableInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (in.db.size() > kMaxDb || in.px.size() > kMaxPx || in.mb.size() > kMaxMb) return -1;
  dsfuzz::PutTableFiles(&env, in);
  env.SetMaxFileSize(4 << 20);
  const FileMap original = env.Snapshot();

  const Table before = Read(&env, /*distinct=*/true);
  ds::IOpenParams params{};
  params.Env = &env;
  ds::PdxCheckReport check;
  std::string error;
  const ds::DsResult checked = ds::PdxCheckTable(dsfuzz::kTable, &params, &check, &error);
  if (env.Snapshot() != original) Fail("the check changed the files");

  // The dry run.
  ds::PdxRepairOptions dry;
  dry.DryRun = true;
  ds::PdxRepairReport report;
  ds::PdxRepairTable(dsfuzz::kTable, &params, dry, &report, &error);
  {
    const FileMap now = env.Snapshot();
    if (now != original)
      Fail("the dry run wrote: " + dsfuzz::DescribeDifference(original, now));
  }

  // The repair.
  const ds::DsResult res =
      ds::PdxRepairTable(dsfuzz::kTable, &params, ds::PdxRepairOptions{}, &report, &error);
  const FileMap after = env.Snapshot();
  for (const auto& [path, bytes] : after)
    if (path.size() > 10 && path.compare(path.size() - 10, 10, ".repairing") == 0)
      Fail("the repair (" + std::string(res == ds::RES_OK ? "done" : ds::DsResultMessage(res)) +
           ") left its work file " + path);
  if (res != ds::RES_OK) {
    for (const auto& [path, bytes] : original) {
      auto it = after.find(path);
      if (it == after.end() || it->second != bytes)
        Fail("the repair failed (" + std::string(ds::DsResultMessage(res)) + ": " + error +
             ") and changed " + path);
    }
    for (const auto& [path, bytes] : after)
      if (IsTableFile(path) && original.count(path) == 0)
        Fail("the repair failed and made " + path);
    return 0;
  }
  if (checked != ds::RES_OK)
    Fail("the repair succeeded on a table the check could not read (" + error + ")");

  ds::PdxCheckReport again;
  if (ds::PdxCheckTable(dsfuzz::kTable, &params, &again, &error) != ds::RES_OK)
    Fail("the repaired table cannot be checked: " + error);
  // Only keys twice may be left. The check lists the first of the records
  // out of order and sums up the rest in one line ("and N more records
  // whose key is not above the one before it"): those must be the twins
  // the repair counted beyond the listed ones.
  std::string actions;
  for (const std::string& a : report.Actions) actions += "  " + a + "\n";
  std::string left;
  int64_t twins = 0, more = -1;
  for (const ds::PdxFinding& f : again.Findings) {
    if (f.Severity != ds::PdxSeverity::Problem) continue;
    if (IsTwin(f)) {
      ++twins;
    } else if (f.Kind == ds::PdxFindingKind::KeyOrder && MoreCount(f.Text) > 0) {
      more = MoreCount(f.Text);
    } else {
      left += "  " + f.Text + "\n";
    }
  }
  if (more > 0 && twins + more != RepairTwins(report))
    left += "  " + std::to_string(twins) + " keys twice listed and " + std::to_string(more) +
            " more records out of order, but the repair kept " +
            std::to_string(RepairTwins(report)) + " keys twice\n";
  if (!left.empty()) {
    Fail("the repair succeeded, but the check finds:\n" + left + "after the actions:\n" + actions);
  }

  const Table repaired = Read(&env);
  if (!repaired.opened) Fail("the repaired table does not open");
  if (static_cast<int64_t>(repaired.forwards.size()) != repaired.count ||
      repaired.backwards != repaired.forwards)
    Fail("the repaired table counts " + std::to_string(repaired.count) + " records, reads " +
         std::to_string(repaired.forwards.size()) + " forwards and " +
         std::to_string(repaired.backwards.size()) + " backwards, " +
         (repaired.backwards == repaired.forwards ? "the same" : "not the same"));
  if (before.opened && before.forwards.size() < kMaxRecords) {
    std::string missing;
    if (!AllKept(repaired.fields, before.forwards, repaired.forwards, &missing))
      Fail("the repair lost " + missing + " (" + std::to_string(before.forwards.size()) +
           " read before, " + std::to_string(repaired.forwards.size()) + " after) in the actions:\n" +
           actions);
  }
  return 0;
}
