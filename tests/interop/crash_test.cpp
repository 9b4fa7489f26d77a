// Crashes and power losses in the middle of a change. A file layer records
// every file operation of one change (creates, writes with their bytes,
// cuts, syncs, folder syncs, deletes); the folder is then rebuilt as it
// would be found after the system stopped at each point of the change:
//   - after each prefix of the operations;
//   - with the last write of the prefix torn at a 512-byte sector boundary
//     (only its first sectors reached the disk);
//   - after a power loss: the writes and cuts made to a file since its last
//     sync lost, each alone and all together, and then also the creates and
//     deletes made since the folder's last sync undone (a deleted journal
//     comes back, a created one vanishes).
// Every such folder, opened by the engine with write access, must hold
// exactly the table before the change or the table after it: its count,
// its records forwards, backwards and by number, the same records for
// pxlib, no journal beside it, and it takes one more append that is still
// there after reopening. Once the change has returned, every state must be
// the table after it. A table with a memo field must also hold the memo
// values of the one or the other, read by the engine and by pxlib.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/DsJournal.h"
#include "engine/paradox/DsPdxApi.h"
#include "platform/env.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using pdxtest::AppendRange;
using pdxtest::DeleteAt;
using pdxtest::PathNumber;
using namespace ds;

constexpr int64_t kSector = 512;

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// ---------------------------------------------------------------------------
// Recording the file operations of a change.

enum class OpKind { kCreate, kWrite, kCut, kSync, kSyncFolder, kDelete };

struct FileOp {
  OpKind kind;
  std::string name;    // the file's name in the folder (none for a folder sync)
  int64_t offset = 0;  // a write's offset, a cut's new length
  std::string bytes;   // a write's bytes
};

std::string Describe(const FileOp& op) {
  std::ostringstream s;
  switch (op.kind) {
    case OpKind::kCreate: s << "create " << op.name; break;
    case OpKind::kWrite:
      s << "write " << op.name << " [" << op.offset << ", " << op.offset + static_cast<int64_t>(op.bytes.size()) << ")";
      break;
    case OpKind::kCut: s << "cut " << op.name << " at " << op.offset; break;
    case OpKind::kSync: s << "sync " << op.name; break;
    case OpKind::kSyncFolder: s << "sync the folder"; break;
    case OpKind::kDelete: s << "delete " << op.name; break;
  }
  return s.str();
}

// Passes everything through to the system and notes each operation that
// changes the folder or makes it durable, once it has succeeded.
class RecordingEnv : public platform::EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(platform::Env::Default()) {}

  std::vector<FileOp> ops;

  std::unique_ptr<platform::File> CreateFile(const std::string& p) override {
    auto f = target()->CreateFile(p);
    if (f == nullptr) return f;
    ops.push_back({OpKind::kCreate, BaseName(p), 0, {}});
    return std::make_unique<RecordingFile>(std::move(f), this, BaseName(p));
  }
  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    auto f = target()->OpenFile(p, a, s);
    if (f == nullptr) return f;
    return std::make_unique<RecordingFile>(std::move(f), this, BaseName(p));
  }
  bool DeleteFile(const std::string& p) override {
    if (!target()->DeleteFile(p)) return false;
    ops.push_back({OpKind::kDelete, BaseName(p), 0, {}});
    return true;
  }
  bool SyncFolder(const std::string& folder) override {
    if (!target()->SyncFolder(folder)) return false;
    ops.push_back({OpKind::kSyncFolder, "", 0, {}});
    return true;
  }

 private:
  class RecordingFile : public platform::File {
   public:
    RecordingFile(std::unique_ptr<platform::File> f, RecordingEnv* env, std::string name)
        : f_(std::move(f)), env_(env), name_(std::move(name)) {}
    int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
    int32_t Read(void* b, int32_t n) override { return f_->Read(b, n); }
    int32_t Write(const void* b, int32_t n) override {
      const int32_t at = f_->Seek(0, platform::SeekOrigin::Current);
      const int32_t put = f_->Write(b, n);
      Note(at, b, put);
      return put;
    }
    int32_t WriteAt(int32_t o, const void* b, int32_t n) override {
      const int32_t put = f_->WriteAt(o, b, n);
      Note(o, b, put);
      return put;
    }
    bool SetEndOfFile() override {
      const int32_t at = f_->Seek(0, platform::SeekOrigin::Current);
      if (!f_->SetEndOfFile()) return false;
      env_->ops.push_back({OpKind::kCut, name_, at, {}});
      return true;
    }
    bool Sync() override {
      if (!f_->Sync()) return false;
      env_->ops.push_back({OpKind::kSync, name_, 0, {}});
      return true;
    }

   private:
    void Note(int32_t at, const void* b, int32_t put) {
      if (put <= 0) return;
      env_->ops.push_back({OpKind::kWrite, name_, at,
                           std::string(static_cast<const char*>(b), static_cast<size_t>(put))});
    }
    std::unique_ptr<platform::File> f_;
    RecordingEnv* env_;
    std::string name_;
  };
};

// ---------------------------------------------------------------------------
// Folder states.

using Files = std::map<std::string, std::string>;  // name -> bytes

// The folder after the first n operations, over `start`, leaving out those
// marked lost; the n-th operation, a write, keeps only its first `keep`
// bytes when keep >= 0. A write to a file whose create was lost goes
// nowhere.
Files Replay(const Files& start, const std::vector<FileOp>& ops, size_t n,
             const std::vector<bool>& lost, int64_t keep = -1) {
  Files files = start;
  for (size_t i = 0; i < n; ++i) {
    if (!lost.empty() && lost[i]) continue;
    const FileOp& op = ops[i];
    switch (op.kind) {
      case OpKind::kCreate: files[op.name].clear(); break;
      case OpKind::kDelete: files.erase(op.name); break;
      case OpKind::kWrite: {
        auto it = files.find(op.name);
        if (it == files.end()) break;
        size_t len = op.bytes.size();
        if (i + 1 == n && keep >= 0) len = static_cast<size_t>(keep);
        const auto at = static_cast<size_t>(op.offset);
        if (it->second.size() < at + len) it->second.resize(at + len, '\0');
        it->second.replace(at, len, op.bytes, 0, len);
        break;
      }
      case OpKind::kCut: {
        auto it = files.find(op.name);
        if (it != files.end()) it->second.resize(static_cast<size_t>(op.offset), '\0');
        break;
      }
      case OpKind::kSync:
      case OpKind::kSyncFolder: break;
    }
  }
  return files;
}

std::string Key(const Files& files) {
  std::string key;
  for (const auto& [name, bytes] : files)
    key += name + '\n' + std::to_string(bytes.size()) + '\n' + bytes;
  return key;
}

struct CrashState {
  std::string how;
  Files files;
  bool committed;  // the change had returned: only the table after it may be found
};

// Every crash state of the recorded change, as described at the top.
std::vector<CrashState> CrashStates(const Files& start, const std::vector<FileOp>& ops) {
  std::vector<CrashState> states;
  for (size_t n = 0; n <= ops.size(); ++n) {
    const std::string at = "after " + std::to_string(n) + " operations" +
                           (n > 0 ? " (last: " + Describe(ops[n - 1]) + ")" : "");
    const bool committed = n == ops.size();
    states.push_back({at, Replay(start, ops, n, {}), committed});

    // The last write torn at each sector boundary inside it.
    if (n > 0 && ops[n - 1].kind == OpKind::kWrite &&
        static_cast<int64_t>(ops[n - 1].bytes.size()) > kSector) {
      const FileOp& w = ops[n - 1];
      const int64_t end = w.offset + static_cast<int64_t>(w.bytes.size());
      for (int64_t b = (w.offset / kSector + 1) * kSector; b < end; b += kSector)
        states.push_back({at + ", torn after " + std::to_string(b - w.offset) + " bytes",
                          Replay(start, ops, n, {}, b - w.offset), committed});
    }

    // A power loss: what was not synced may be lost.
    std::map<std::string, size_t> last_sync;
    size_t last_folder_sync = 0;  // 1 + the index of the last folder sync
    for (size_t i = 0; i < n; ++i) {
      if (ops[i].kind == OpKind::kSync) last_sync[ops[i].name] = i + 1;
      if (ops[i].kind == OpKind::kSyncFolder) last_folder_sync = i + 1;
    }
    std::vector<size_t> unsynced_data, unsynced_names;
    for (size_t i = 0; i < n; ++i) {
      const FileOp& op = ops[i];
      if ((op.kind == OpKind::kWrite || op.kind == OpKind::kCut) && i + 1 > last_sync[op.name])
        unsynced_data.push_back(i);
      if ((op.kind == OpKind::kCreate || op.kind == OpKind::kDelete) && i + 1 > last_folder_sync)
        unsynced_names.push_back(i);
    }
    std::vector<bool> all_data(n, false), everything(n, false);
    for (size_t i : unsynced_data) {
      std::vector<bool> one(n, false);
      one[i] = true;
      all_data[i] = everything[i] = true;
      states.push_back({at + ", power loss: " + Describe(ops[i]) + " lost",
                        Replay(start, ops, n, one), committed});
    }
    for (size_t i : unsynced_names) {
      std::vector<bool> one(n, false);
      one[i] = true;
      everything[i] = true;
      states.push_back({at + ", power loss: " + Describe(ops[i]) + " undone",
                        Replay(start, ops, n, one), committed});
    }
    if (!unsynced_data.empty())
      states.push_back({at + ", power loss: every unsynced write lost",
                        Replay(start, ops, n, all_data), committed});
    if (!unsynced_names.empty())
      states.push_back({at + ", power loss: every unsynced write lost and every unsynced "
                             "create or delete undone",
                        Replay(start, ops, n, everything), committed});
  }
  return states;
}

// ---------------------------------------------------------------------------
// Reading a table.

std::string Show(const std::vector<int>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

std::vector<int> Forwards(TPdxHandle* h) {
  std::vector<int> v;
  for (const auto& rec : pdxtest::ReadAll(h)) v.push_back(PathNumber(h, rec));
  return v;
}

// What differs between the table and the records expected: its count, its
// records forwards, backwards, and by number. Empty when nothing does.
std::string Differences(TPdxHandle* h, const std::vector<int>& expected) {
  std::string out;
  int32_t count = -1;
  PdxGetRecordCount(h, count);
  if (count != static_cast<int32_t>(expected.size()))
    out += " count " + std::to_string(count) + ";";
  const std::vector<int> forward = Forwards(h);
  if (forward != expected) out += " forwards " + Show(forward) + ";";
  std::vector<int> backward;
  for (const auto& rec : pdxtest::ReadAllBackwards(h)) backward.push_back(PathNumber(h, rec));
  if (backward != expected) out += " backwards " + Show(backward) + ";";
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  for (int i = static_cast<int>(expected.size()); i >= 1; --i) {
    if (PdxSetToRecNo(h, i) != RES_OK || PdxGetRecord(h, rec.data(), nullptr) != RES_OK) {
      out += " record " + std::to_string(i) + " unreadable;";
      continue;
    }
    if (PathNumber(h, rec) != expected[static_cast<size_t>(i - 1)])
      out += " record " + std::to_string(i) + " is p" + std::to_string(PathNumber(h, rec)) + ";";
  }
  if (PdxSetToRecNo(h, static_cast<int32_t>(expected.size()) + 1) != RES_EOF)
    out += " a record past the last;";
  return out.empty() ? out : "expected " + Show(expected) + ":" + out;
}

std::unique_ptr<TPdxHandle> Open(const std::string& path, platform::Env* env, DsResult* res) {
  IOpenParams params{};
  params.CodePage = Pdox_ANSI_Cyrillic;
  params.Env = env;
  std::unique_ptr<TPdxHandle> h;
  *res = PdxOpenTable(path, false, true, &params, h);
  return h;
}

// ---------------------------------------------------------------------------
// The changes.

struct Case {
  const char* name;
  std::function<void(TPdxHandle*)> prepare;  // registry layout, 4 records a block
  std::function<DsResult(TPdxHandle*)> change;
  std::vector<int> before, after;
  // Keyed on Name ("module <n>"): the records in key order, the primary
  // index beside the table, both checked in every state.
  bool keyed = false;
  // The index's levels after the change (0: not checked).
  int levels_after = 0;
  // With a memo field, Notes (field 6), whose value for p<n> is MemoFor(n),
  // checked in every state through the engine and pxlib.
  bool memo = false;
};

// The memo value of record p<n>: kept in the record (n % 4 == 0), in a
// shared block of the memo file (1, 2) or in blocks of its own (3).
std::string MemoFor(int n) {
  const size_t len = n % 4 == 0 ? 7 : n % 4 == 3 ? 2500 + static_cast<size_t>(n)
                                                 : 100 + 17 * static_cast<size_t>(n % 50);
  std::string v(len, ' ');
  for (size_t i = 0; i < len; ++i) v[i] = static_cast<char>('a' + (static_cast<size_t>(n) + i) % 26);
  return v;
}

// Registry record p<n> with its memo value, appended.
DsResult AppendMemo(TPdxHandle* h, int n) {
  std::string rec = pdxtest::RegistryRecord(h, n);
  const std::string v = MemoFor(n);
  DsResult res = PdxPutBlob(h, rec.data(), 6, 0, static_cast<int32_t>(v.size()), v.data());
  return res != RES_OK ? res : PdxAppendRecord(h, rec.data());
}

void AppendMemos(TPdxHandle* h, int from, int to) {
  for (int n = from; n <= to; ++n) ASSERT_EQ(AppendMemo(h, n), RES_OK) << n;
}

// The value of Notes in a record image.
std::string NotesOf(TPdxHandle* h, const std::string& rec) {
  int32_t size = 0;
  if (PdxGetBlobSize(h, rec.data(), 6, size) != RES_OK || size < 0) return "<no size>";
  std::string v(static_cast<size_t>(size), '\0');
  int32_t read = 0;
  if (size > 0 && (PdxGetBlob(h, rec.data(), 6, 0, size, v.data(), read) != RES_OK || read != size))
    return "<unreadable>";
  return v;
}

// What differs between the memo values and those of the records expected.
std::string MemoDifferences(TPdxHandle* h, const std::vector<int>& expected) {
  std::string out;
  const std::vector<std::string> recs = pdxtest::ReadAll(h);
  for (size_t i = 0; i < recs.size() && i < expected.size(); ++i)
    if (NotesOf(h, recs[i]) != MemoFor(expected[i]))
      out += " the memo value of p" + std::to_string(expected[i]) + " differs;";
  return out;
}

DsResult AppendOne(TPdxHandle* h) {
  // On the last record, as a dataset appending after a scroll would be.
  PdxSetToEnd(h);
  std::string rec = pdxtest::RegistryRecord(h, 100);
  return PdxAppendRecord(h, rec.data());
}

std::function<DsResult(TPdxHandle*)> DeleteRecordNo(int n) {
  return [n](TPdxHandle* h) {
    DsResult res = PdxSetToRecNo(h, n);
    if (res != RES_OK) return res;
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    if ((res = PdxGetRecord(h, rec.data(), nullptr)) != RES_OK) return res;
    return PdxDeleteRecord(h);
  };
}

const std::vector<Case>& Cases() {
  using pdxtest::Plus;
  using pdxtest::Range;
  static const std::vector<Case> cases = {
      {"append, room in the last block", [](TPdxHandle* h) { AppendRange(h, 1, 6); }, AppendOne,
       Range(1, 6), Plus(Range(1, 6), {100})},
      {"append, a new block", [](TPdxHandle* h) { AppendRange(h, 1, 8); }, AppendOne, Range(1, 8),
       Plus(Range(1, 8), {100})},
      {"append, a reused free block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         DeleteAt(h, 5, 4);  // block 2 freed
         AppendRange(h, 10, 12);
       },
       AppendOne, {1, 2, 3, 4, 9, 10, 11, 12}, {1, 2, 3, 4, 9, 10, 11, 12, 100}},
      {"delete, a record sharing its block", [](TPdxHandle* h) { AppendRange(h, 1, 8); },
       DeleteRecordNo(6), Range(1, 8), {1, 2, 3, 4, 5, 7, 8}},
      {"delete, the only record of a middle block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         DeleteAt(h, 5, 3);  // block 2 keeps p8
       },
       DeleteRecordNo(5), {1, 2, 3, 4, 8, 9}, {1, 2, 3, 4, 9}},
      {"delete, the only record of the last block", [](TPdxHandle* h) { AppendRange(h, 1, 9); },
       DeleteRecordNo(9), Range(1, 9), Range(1, 8)},
      {"rewrite a record", [](TPdxHandle* h) { AppendRange(h, 1, 6); },
       [](TPdxHandle* h) {
         DsResult res = PdxSetToRecNo(h, 5);
         if (res != RES_OK) return res;
         std::string rec = pdxtest::RegistryRecord(h, 100);
         return PdxModifyRecord(h, rec.data());
       },
       Range(1, 6), {1, 2, 3, 4, 100, 6}},
      {"empty the table", [](TPdxHandle* h) { AppendRange(h, 1, 9); }, PdxEmptyTable, Range(1, 9),
       {}},
      {"three appends under the update lock, into a new block",
       [](TPdxHandle* h) { AppendRange(h, 1, 6); },
       [](TPdxHandle* h) {
         DsResult res = PdxBeginUpdate(h);
         for (int n = 100; n < 103 && res == RES_OK; ++n) {
           std::string rec = pdxtest::RegistryRecord(h, n);
           res = PdxAppendRecord(h, rec.data());
         }
         DsResult end = PdxEndUpdate(h);
         return res != RES_OK ? res : end;
       },
       Range(1, 6), Plus(Range(1, 6), {100, 101, 102})},
  };
  return cases;
}

// Memo tables: values stored, replaced, freed; the data file and the memo
// file change together or not at all.
const std::vector<Case>& MemoCases() {
  using pdxtest::Plus;
  using pdxtest::Range;
  auto append = [](int n) {
    return [n](TPdxHandle* h) {
      PdxSetToEnd(h);
      return AppendMemo(h, n);
    };
  };
  static const std::vector<Case> cases = {
      {"memo: append, a value in a shared block",
       [](TPdxHandle* h) { AppendMemos(h, 1, 6); }, append(101), Range(1, 6),
       Plus(Range(1, 6), {101}), false, 0, true},
      {"memo: append, a value in blocks of its own",
       [](TPdxHandle* h) { AppendMemos(h, 1, 6); }, append(103), Range(1, 6),
       Plus(Range(1, 6), {103}), false, 0, true},
      {"memo: rewrite, a shared value replaced by a long one",
       [](TPdxHandle* h) { AppendMemos(h, 1, 6); },
       [](TPdxHandle* h) {
         DsResult res = PdxSetToRecNo(h, 2);
         if (res != RES_OK) return res;
         std::string rec = pdxtest::RegistryRecord(h, 103);
         const std::string v = MemoFor(103);
         res = PdxPutBlob(h, rec.data(), 6, 0, static_cast<int32_t>(v.size()), v.data());
         return res != RES_OK ? res : PdxModifyRecord(h, rec.data());
       },
       Range(1, 6), {1, 103, 3, 4, 5, 6}, false, 0, true},
      {"memo: delete, a value in blocks of its own freed",
       [](TPdxHandle* h) { AppendMemos(h, 1, 8); }, DeleteRecordNo(3), Range(1, 8),
       {1, 2, 4, 5, 6, 7, 8}, false, 0, true},
      {"memo: empty the table", [](TPdxHandle* h) { AppendMemos(h, 1, 9); }, PdxEmptyTable,
       Range(1, 9), {}, false, 0, true},
      {"memo: three appends under the update lock",
       [](TPdxHandle* h) { AppendMemos(h, 1, 6); },
       [](TPdxHandle* h) {
         DsResult res = PdxBeginUpdate(h);
         for (int n = 101; n < 104 && res == RES_OK; ++n) res = AppendMemo(h, n);
         DsResult end = PdxEndUpdate(h);
         return res != RES_OK ? res : end;
       },
       Range(1, 6), Plus(Range(1, 6), {101, 102, 103}), false, 0, true},
  };
  return cases;
}

// Records p<from> to p<to> appended as one batch.
void AppendBatch(TPdxHandle* h, int from, int to) {
  ASSERT_EQ(PdxBeginUpdate(h), RES_OK);
  AppendRange(h, from, to);
  ASSERT_EQ(PdxEndUpdate(h), RES_OK);
}

// Keyed on Name, "module <n>": the numbers below sort as their texts.
const std::vector<Case>& KeyedCases() {
  using pdxtest::Plus;
  using pdxtest::Range;
  static const std::vector<Case> cases = {
      {"keyed: insert into a full middle block, which splits",
       [](TPdxHandle* h) { AppendBatch(h, 10, 17); },
       [](TPdxHandle* h) {
         // "module 100" sorts between "module 10" and "module 11".
         std::string rec = pdxtest::RegistryRecord(h, 100);
         return PdxAppendRecord(h, rec.data());
       },
       Range(10, 17), {10, 100, 11, 12, 13, 14, 15, 16, 17}, true},
      {"keyed: a rewrite that moves the record to a new last block",
       [](TPdxHandle* h) { AppendBatch(h, 10, 17); },
       [](TPdxHandle* h) {
         DsResult res = PdxSetToRecNo(h, 2);
         if (res != RES_OK) return res;
         std::string rec = pdxtest::RegistryRecord(h, 5);
         return PdxModifyRecord(h, rec.data());
       },
       Range(10, 17), {10, 12, 13, 14, 15, 16, 17, 5}, true},
      {"keyed: delete that empties the first block",
       [](TPdxHandle* h) {
         AppendBatch(h, 10, 17);
         DeleteAt(h, 1, 3);
       },
       DeleteRecordNo(1), {13, 14, 15, 16, 17}, {14, 15, 16, 17}, true},
      {"keyed: the index root fills and a new root is made",
       // 176 records fill 44 blocks, whose 44 entries fill the root.
       [](TPdxHandle* h) { AppendBatch(h, 1000, 1175); },
       [](TPdxHandle* h) {
         std::string rec = pdxtest::RegistryRecord(h, 1176);
         return PdxAppendRecord(h, rec.data());
       },
       Range(1000, 1175), Range(1000, 1176), true, 2},
  };
  return cases;
}

// ---------------------------------------------------------------------------

class CrashTest : public dstest::TempDirTest {
 protected:
  static constexpr const char* kTable = "t.db";
  static constexpr const char* kIndex = "t.px";
  static constexpr const char* kMemo = "t.mb";

  void RunCases(const std::vector<Case>& cases);

  // Writes the folder state into a fresh folder and checks it as described
  // at the top. Empty when it holds; else what went wrong.
  std::string Check(const CrashState& state, const Case& c, bool* after) {
    namespace fs = std::filesystem;
    const std::string folder = Path("crash");
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder, ec);
    for (const auto& [name, bytes] : state.files) dstest::WriteFileBytes(folder + "/" + name, bytes);
    const std::string table = folder + "/" + kTable;
    const std::string journal = DsJournalPath(table);

    std::vector<int> now;
    {
      DsResult res;
      auto h = Open(table, nullptr, &res);
      if (res != RES_OK || h == nullptr)
        return "opening with write access gives " + std::to_string(static_cast<int>(res));
      const std::vector<int> forward = Forwards(h.get());
      const bool before_ok = !state.committed && forward == c.before;
      if (!before_ok && forward != c.after)
        return "the table reads " + Show(forward) + ", neither before " + Show(c.before) +
               " nor after " + Show(c.after) +
               (state.committed ? " (the change had returned)" : "");
      now = before_ok ? c.before : c.after;
      *after = !before_ok;
      const std::string diff = Differences(h.get(), now);
      if (!diff.empty()) return diff;
      if (c.memo) {
        const std::string values = MemoDifferences(h.get(), now);
        if (!values.empty()) return values;
      }
    }
    if (dstest::FileExists(journal)) return "a journal is left after opening";
    if (c.memo) {
      // pxlib reads every memo value too.
      std::vector<std::vector<pxpeer::BlobRead>> rows;
      std::string error;
      if (!pxpeer::ReadBlobs(table, folder + "/" + kMemo, &rows, &error)) return "pxlib: " + error;
      if (rows.size() != now.size()) return "pxlib reads " + std::to_string(rows.size()) + " records";
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].empty() || rows[i][0].bytes != MemoFor(now[i]))
          return "pxlib reads another memo value for p" + std::to_string(now[i]);
    }
    const std::string index = folder + "/" + kIndex;
    if (c.keyed) {
      const std::string problem = pdxtest::CheckKeyedTable(table, index);
      if (!problem.empty()) return "the table and its index: " + problem;
    }

    // pxlib reads the same records (through the index, for a keyed table).
    std::vector<pxpeer::Field> fields;
    std::vector<pxpeer::Record> records;
    std::string error;
    if (!pxpeer::ReadTableWithIndex(table, c.keyed ? index : std::string(), &fields, &records,
                                    &error))
      return "pxlib: " + error;
    std::vector<int> px;
    for (const auto& r : records) {
      const std::string& path = r.size() > 1 ? r[1].str : std::string();
      px.push_back(path.size() > 1 && path[0] == 'p' ? std::atoi(path.c_str() + 1) : -1);
    }
    if (fields.size() < 2 || fields[1].name != "Path") return "pxlib sees other fields";
    if (px != now) return "pxlib reads " + Show(px) + ", expected " + Show(now);

    // One more append, kept across a reopening.
    std::vector<int> more = pdxtest::Plus(now, {999});
    {
      DsResult res;
      auto h = Open(table, nullptr, &res);
      if (h == nullptr) return "reopening gives " + std::to_string(static_cast<int>(res));
      if (c.memo) {
        res = AppendMemo(h.get(), 999);
      } else {
        std::string rec = pdxtest::RegistryRecord(h.get(), 999);
        res = PdxAppendRecord(h.get(), rec.data());
      }
      if (res != RES_OK) return "one more append gives " + std::to_string(static_cast<int>(res));
      const std::string diff =
          Differences(h.get(), more) + (c.memo ? MemoDifferences(h.get(), more) : "");
      if (!diff.empty()) return "after one more append: " + diff;
    }
    if (dstest::FileExists(journal)) return "a journal is left after one more append";
    if (c.keyed) {
      const std::string problem = pdxtest::CheckKeyedTable(table, index);
      if (!problem.empty()) return "after one more append, the table and its index: " + problem;
    }
    {
      DsResult res;
      auto h = Open(table, nullptr, &res);
      if (h == nullptr) return "reopening gives " + std::to_string(static_cast<int>(res));
      const std::string diff =
          Differences(h.get(), more) + (c.memo ? MemoDifferences(h.get(), more) : "");
      if (!diff.empty()) return "reopened after one more append: " + diff;
    }
    return "";
  }
};

TEST_F(CrashTest, EveryCrashStateOfAChangeIsTheTableBeforeOrAfter) { RunCases(Cases()); }

// Keyed tables: a block split, a rewrite that moves a record, a first block
// emptied, the index gaining a root; the data file and its index change
// together or not at all.
TEST_F(CrashTest, EveryCrashStateOfAKeyedChangeIsTheTableAndIndexBeforeOrAfter) {
  RunCases(KeyedCases());
}

// Memo values: the memo file is a companion of the data file's journal.
TEST_F(CrashTest, EveryCrashStateOfAMemoChangeIsBothFilesBeforeOrAfter) {
  RunCases(MemoCases());
}

void CrashTest::RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = Path(kTable);
    const std::string work_index = Path(kIndex);
    std::error_code ec;
    std::filesystem::remove(work, ec);
    std::filesystem::remove(work_index, ec);
    const std::string work_memo = Path(kMemo);
    std::filesystem::remove(work_memo, ec);
    if (c.memo) {
      IOpenParams params{};
      params.CreateFile = true;
      params.TableLevel = 7;
      params.BlockSize = 2048;
      params.CodePage = Pdox_ANSI_Cyrillic;
      auto h = TPdxHandle::CreateNew(work, &params);
      h->AddField("Name", platform::ftString, 40, false);
      h->AddField("Path", platform::ftString, 127, false);
      h->AddField("Type", platform::ftString, 1, false);
      h->AddField("Active", platform::ftBoolean, 0, false);
      h->AddField("Description", platform::ftString, 255, false);
      h->AddField("Notes", platform::ftMemo, 20, false);
      ASSERT_EQ(h->CreateTable(), RES_OK);
    } else {
      ASSERT_EQ(pdxtest::CreateRegistryTable(work, 7, 2048, Pdox_ANSI_Cyrillic, nullptr,
                                             c.keyed ? 1 : 0),
                RES_OK);
    }
    {
      auto h = pdxtest::OpenTable(work);
      ASSERT_NE(h, nullptr);
      c.prepare(h.get());
    }
    Files start = {{kTable, dstest::ReadFileBytes(work)}};
    if (c.keyed) start[kIndex] = dstest::ReadFileBytes(work_index);
    if (c.memo) start[kMemo] = dstest::ReadFileBytes(work_memo);

    // The change, recorded from the opening of the table to its closing.
    RecordingEnv env;
    {
      DsResult res;
      auto h = Open(work, &env, &res);
      ASSERT_EQ(res, RES_OK);
      ASSERT_EQ(Forwards(h.get()), c.before);
      ASSERT_EQ(c.change(h.get()), RES_OK);
      ASSERT_EQ(Forwards(h.get()), c.after);
    }
    ASSERT_FALSE(dstest::FileExists(DsJournalPath(work)));
    // The record is faithful: replayed whole, it is the folder the change
    // left.
    Files end = {{kTable, dstest::ReadFileBytes(work)}};
    if (c.keyed) end[kIndex] = dstest::ReadFileBytes(work_index);
    if (c.memo) end[kMemo] = dstest::ReadFileBytes(work_memo);
    if (c.levels_after != 0) {
      EXPECT_EQ(static_cast<uint8_t>(start.at(kIndex)[0x20]), c.levels_after - 1);
      EXPECT_EQ(static_cast<uint8_t>(end.at(kIndex)[0x20]), c.levels_after);
    }
    ASSERT_EQ(Key(Replay(start, env.ops, env.ops.size(), {})), Key(end));
    // Under full durability the table's bytes are not overwritten before
    // the journal holding them is synced.
    bool journal_synced = false, table_overwritten = false;
    for (const FileOp& op : env.ops) {
      if (op.kind == OpKind::kSync && op.name == std::string(kTable) + "-journal")
        journal_synced = true;
      if (op.kind == OpKind::kWrite && start.count(op.name) != 0 &&
          op.offset < static_cast<int64_t>(start.at(op.name).size()) && !journal_synced)
        table_overwritten = true;
    }
    EXPECT_TRUE(journal_synced);
    EXPECT_FALSE(table_overwritten);

    // The check tells a table whose header and blocks disagree: the table
    // before, its header counting one record more.
    {
      Files wrong = start;
      std::string& bytes = wrong.at(kTable);
      pdxtest::Put32(&bytes, 6, pdxtest::Get32(bytes, 6) + 1);
      bool ignored = false;
      EXPECT_NE(Check({"miscounted", wrong, false}, c, &ignored), "");
    }

    const std::vector<CrashState> states = CrashStates(start, env.ops);
    std::set<std::string> seen;
    size_t checked = 0, failed = 0, after = 0;
    std::vector<std::string> failures;
    for (const CrashState& state : states) {
      // A state met once more (a sync changes no bytes) is checked once,
      // unless it is one where only the table after may be found.
      std::string key = Key(state.files) + (state.committed ? "!" : "");
      if (!seen.insert(std::move(key)).second) continue;
      ++checked;
      bool was_after = false;
      const std::string error = Check(state, c, &was_after);
      after += was_after ? 1 : 0;
      if (!error.empty()) {
        ++failed;
        if (failures.size() < 5) failures.push_back(state.how + ": " + error);
      }
    }
    std::printf("[ crashes  ] %s: %zu operations, %zu crash states, %zu distinct checked "
                "(%zu read as after), %zu failed\n",
                c.name, env.ops.size(), states.size(), checked, after, failed);
    std::string property = std::string("crash_states_") + c.name;
    for (char& ch : property)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    RecordProperty(property, static_cast<int>(checked));
    EXPECT_EQ(failed, 0u);
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
}

}  // namespace
