// The rollback journal under failures of its own: every write and every
// sync of a change failing (the journal's among them), a journal that
// cannot be deleted at the commit, journals that are not to be played back
// (another table's, a torn one), a journal left by a crash met by a
// read-only and by a writing opener, a journal held by a live writer in
// another process, and changes made without syncs.
//
// After each failure the table is exactly the one before the change or the
// one after it, as the change's result says: in memory through the handle,
// in the file, and after reopening (count, records forwards, backwards and
// by number), and it takes one more append.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/core/DsJournal.h"
#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using pdxtest::AppendRange;
using pdxtest::ExpectReads;
using pdxtest::PathNumber;
void Append(ds::TPdxHandle* h, int n) { pdxtest::AppendP(h, n); }
using namespace ds;
using pdxtest::FaultEnv;
using pdxtest::Plus;
using pdxtest::Range;

std::unique_ptr<TPdxHandle> Open(const std::string& path, platform::Env* env,
                                 DsDurability durability = dsFull, bool read_only = false,
                                 DsResult expect = RES_OK) {
  IOpenParams params{};
  params.CodePage = Pdox_ANSI_Cyrillic;
  params.Env = env;
  params.Durability = durability;
  std::unique_ptr<TPdxHandle> h;
  EXPECT_EQ(PdxOpenTable(path, read_only, !read_only, &params, h), expect) << path;
  return h;
}

// A change of the table. `run` starts with *now the records before it and
// leaves there the records the table must hold after it, as its results
// say; it returns the first failure, or RES_OK.
struct Change {
  const char* name;
  std::function<void(TPdxHandle*)> prepare;  // registry layout, 4 records a block
  std::vector<int> before, after;
  std::function<DsResult(TPdxHandle*, std::vector<int>*)> run;
};

// A change made by one call: on success the table after, else the one before.
std::function<DsResult(TPdxHandle*, std::vector<int>*)> Single(
    std::function<DsResult(TPdxHandle*)> call, std::vector<int> after) {
  return [call, after](TPdxHandle* h, std::vector<int>* now) {
    const DsResult res = call(h);
    if (res == RES_OK) *now = after;
    return res;
  };
}

DsResult AppendP100(TPdxHandle* h) {
  std::string rec = pdxtest::RegistryRecord(h, 100);
  return PdxAppendRecord(h, rec.data());
}

std::function<DsResult(TPdxHandle*)> DeleteRecordNo(int n) {
  return [n](TPdxHandle* h) {
    if (PdxSetToRecNo(h, n) != RES_OK) return RES_EOF;
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    if (PdxGetRecord(h, rec.data(), nullptr) != RES_OK) return RES_CANNOTREADFILE;
    return PdxDeleteRecord(h);
  };
}

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"append, room in the last block", [](TPdxHandle* h) { AppendRange(h, 1, 6); }, Range(1, 6),
       Plus(Range(1, 6), {100}), Single(AppendP100, Plus(Range(1, 6), {100}))},
      {"append, a new block", [](TPdxHandle* h) { AppendRange(h, 1, 8); }, Range(1, 8),
       Plus(Range(1, 8), {100}), Single(AppendP100, Plus(Range(1, 8), {100}))},
      {"delete, a record sharing its block", [](TPdxHandle* h) { AppendRange(h, 1, 8); },
       Range(1, 8), {1, 2, 3, 4, 5, 7, 8}, Single(DeleteRecordNo(6), {1, 2, 3, 4, 5, 7, 8})},
      {"delete, the only record of the last block", [](TPdxHandle* h) { AppendRange(h, 1, 9); },
       Range(1, 9), Range(1, 8), Single(DeleteRecordNo(9), Range(1, 8))},
      {"rewrite a record", [](TPdxHandle* h) { AppendRange(h, 1, 6); }, Range(1, 6),
       {1, 2, 3, 4, 100, 6},
       Single(
           [](TPdxHandle* h) {
             if (PdxSetToRecNo(h, 5) != RES_OK) return RES_EOF;
             std::string rec = pdxtest::RegistryRecord(h, 100);
             return PdxModifyRecord(h, rec.data());
           },
           {1, 2, 3, 4, 100, 6})},
      // An append of the batch that fails is undone alone; the batch keeps
      // the appends before it when it ends, and none when the end fails.
      {"three appends under the update lock", [](TPdxHandle* h) { AppendRange(h, 1, 6); },
       Range(1, 6), Plus(Range(1, 6), {100, 101, 102}),
       [](TPdxHandle* h, std::vector<int>* now) {
         std::vector<int> made = *now;
         DsResult first = PdxBeginUpdate(h);
         for (int n = 100; n < 103 && first == RES_OK; ++n) {
           std::string rec = pdxtest::RegistryRecord(h, n);
           first = PdxAppendRecord(h, rec.data());
           if (first == RES_OK) made.push_back(n);
         }
         const DsResult end = PdxEndUpdate(h);
         if (end == RES_OK) *now = made;
         return first != RES_OK ? first : end;
       }},
  };
  return changes;
}

// A FaultEnv that also fails the n-th folder sync, and counts them.
class FolderFaultEnv : public FaultEnv {
 public:
  void FailFolderSyncAt(int n) {
    folder_fail_at_ = n;
    folder_syncs = 0;
  }
  bool SyncFolder(const std::string& folder) override {
    if (folder_fail_at_ > 0 && ++folder_syncs == folder_fail_at_) {
      folder_failed_ = true;
      return false;
    }
    return FaultEnv::SyncFolder(folder);
  }
  bool FolderFailed() const { return folder_failed_; }
  int folder_syncs = 0;

 private:
  int folder_fail_at_ = 0;
  bool folder_failed_ = false;
};

enum class Mode { kWrite, kSync, kFolderSync, kWritesFrom };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kWrite: return "one write fails";
    case Mode::kSync: return "one sync fails";
    case Mode::kFolderSync: return "one folder sync fails";
    case Mode::kWritesFrom: return "every write fails from one on, until the handle is closed";
  }
  return "";
}

class JournalTest : public dstest::TempDirTest {
 protected:
  std::string Table() const { return Path("t.db"); }
  std::string Journal() const { return DsJournalPath(Table()); }

  // The change's table before it, as bytes.
  std::string Prepare(const Change& c) {
    const std::string pristine = Path("pristine.db");
    EXPECT_EQ(pdxtest::CreateRegistryTable(pristine, 7, 2048), RES_OK);
    {
      auto h = pdxtest::OpenTable(pristine);
      c.prepare(h.get());
    }
    return dstest::ReadFileBytes(pristine);
  }

  // One more append goes in and stays across a reopening; no journal stays.
  void ExpectOneMoreAppend(const std::vector<int>& now) {
    {
      auto h = Open(Table(), nullptr);
      ASSERT_NE(h, nullptr);
      ExpectReads(h.get(), now, "reopened");
      Append(h.get(), 999);
      ExpectReads(h.get(), Plus(now, {999}), "after one more append");
    }
    EXPECT_FALSE(dstest::FileExists(Journal()));
    auto h = Open(Table(), nullptr);
    ExpectReads(h.get(), Plus(now, {999}), "reopened after one more append");
  }

  // Runs the change with failure n of the mode, for every n until the
  // change runs through without one.
  void RunFailures(const Change& c, Mode mode) {
    const std::string bytes = Prepare(c);
    int failures = 0;
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts = result->total_part_count();
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", failure " + std::to_string(n));
      dstest::WriteFileBytes(Table(), bytes);
      FolderFaultEnv env;
      auto h = Open(Table(), &env);
      ASSERT_NE(h, nullptr);
      switch (mode) {
        case Mode::kWrite: env.FailAt(FaultEnv::Op::kWrite, n); break;
        case Mode::kSync: env.FailAt(FaultEnv::Op::kSync, n); break;
        case Mode::kFolderSync: env.FailFolderSyncAt(n); break;
        case Mode::kWritesFrom: env.FailFrom(FaultEnv::Op::kWrite, n); break;
      }
      std::vector<int> now = c.before;
      const DsResult res = c.run(h.get(), &now);
      const bool failed = env.Failed() || env.FolderFailed();
      if (!failed) {
        EXPECT_EQ(res, RES_OK);
        EXPECT_EQ(now, c.after);
      }
      if (res != RES_OK) {
        EXPECT_TRUE(failed) << DsResultMessage(res);
      }
      failures += failed ? 1 : 0;

      if (mode != Mode::kWritesFrom) {
        env.FailAt(FaultEnv::Op::kWrite, 0);  // the disk works again
        env.FailFolderSyncAt(0);
        // Rolled back or committed: no journal either way.
        EXPECT_FALSE(dstest::FileExists(Journal()));
        ExpectReads(h.get(), now, "in memory");
        h.reset();
        EXPECT_FALSE(dstest::FileExists(Journal()));
        // A failed change leaves the file as it was, byte for byte.
        if (res != RES_OK && now == c.before) {
          EXPECT_EQ(dstest::ReadFileBytes(Table()), bytes);
        }
      } else {
        // The roll-back may not get through while the disk refuses writes;
        // the handle still reads the table as it was, and closing it (the
        // last try) may leave the journal for the next opener.
        ExpectReads(h.get(), now, "in memory, the disk still failing");
        h.reset();
        const bool left = dstest::FileExists(Journal());
        {
          // A read-only opener is refused while a journal is to be played
          // back, and touches nothing.
          const std::string table = dstest::ReadFileBytes(Table());
          const std::string journal = left ? dstest::ReadFileBytes(Journal()) : "";
          std::unique_ptr<TPdxHandle> ro;
          IOpenParams params{};
          params.CodePage = Pdox_ANSI_Cyrillic;
          const DsResult r = PdxOpenTable(Table(), true, false, &params, ro);
          if (left && journal.size() >= 512) {
            EXPECT_EQ(r, RES_UNFINISHEDCHANGE);
          }
          ro.reset();
          EXPECT_EQ(dstest::ReadFileBytes(Table()), table);
          EXPECT_EQ(dstest::FileExists(Journal()), left);
          if (left) {
            EXPECT_EQ(dstest::ReadFileBytes(Journal()), journal);
          }
        }
        {
          auto r = Open(Table(), nullptr);
          ASSERT_NE(r, nullptr);
          EXPECT_FALSE(dstest::FileExists(Journal()));
          ExpectReads(r.get(), now, "reopened with write access");
        }
        if (res != RES_OK && now == c.before) {
          // Whatever was written past the table's end, what it held is
          // back.
          const std::string file = dstest::ReadFileBytes(Table());
          ASSERT_GE(file.size(), bytes.size());
          EXPECT_EQ(file.substr(0, bytes.size()), bytes);
        }
      }
      ExpectOneMoreAppend(now);
      // The first failure n that goes wrong is enough to tell.
      if (result->total_part_count() != parts) return;
      if (!failed) {
        // Every kind of call the mode fails was made by the change.
        EXPECT_GT(failures, 0);
        return;
      }
    }
    FAIL() << "the change never ran through";
  }
};

TEST_F(JournalTest, EachWriteFailing) {
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.name);
    RunFailures(c, Mode::kWrite);
  }
}

TEST_F(JournalTest, EachSyncFailing) {
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.name);
    RunFailures(c, Mode::kSync);
  }
}

TEST_F(JournalTest, EachFolderSyncFailing) {
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.name);
    RunFailures(c, Mode::kFolderSync);
  }
}

TEST_F(JournalTest, EveryWriteFailingFromOneOnUntilClosed) {
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.name);
    RunFailures(c, Mode::kWritesFrom);
  }
}

// A journal that cannot be deleted at the commit is emptied: the change
// counts, and the next opener throws the empty journal away rather than
// playing it back.
TEST_F(JournalTest, UndeletableJournalIsEmptiedAndTheChangeCounts) {
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.name);
    dstest::WriteFileBytes(Table(), Prepare(c));
    FaultEnv env;
    env.undeletable_suffix = "-journal";
    {
      auto h = Open(Table(), &env);
      ASSERT_NE(h, nullptr);
      std::vector<int> now = c.before;
      ASSERT_EQ(c.run(h.get(), &now), RES_OK);
      ASSERT_EQ(now, c.after);
      ExpectReads(h.get(), c.after, "in memory");
      ASSERT_TRUE(dstest::FileExists(Journal()));
      EXPECT_EQ(dstest::ReadFileBytes(Journal()), "");
      // The next change goes through the same journal file.
      Append(h.get(), 200);
      ExpectReads(h.get(), Plus(c.after, {200}), "in memory after one more append");
      EXPECT_EQ(dstest::ReadFileBytes(Journal()), "");
    }
    const std::vector<int> now = Plus(c.after, {200});
    {
      auto h = Open(Table(), nullptr, dsFull, true);
      ExpectReads(h.get(), now, "reopened read-only");
    }
    EXPECT_TRUE(dstest::FileExists(Journal()));
    {
      auto h = Open(Table(), &env);
      ExpectReads(h.get(), now, "reopened, the journal still undeletable");
    }
    ExpectOneMoreAppend(now);
    EXPECT_FALSE(dstest::FileExists(Journal()));
  }
}

// ---------------------------------------------------------------------------
// Journals left by a crash.

// Takes the folder as a crash would leave it once the change's overwrites
// have reached the table and before the table is synced: the table's bytes
// are the ones after the change, and the journal is whole.
class CrashCopyEnv : public platform::EnvWrapper {
 public:
  explicit CrashCopyEnv(std::string table)
      : EnvWrapper(platform::Env::Default()), table_(std::move(table)) {}
  std::string table_bytes, journal_bytes;

  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    auto f = target()->OpenFile(p, a, s);
    if (f == nullptr || p != table_) return f;
    return std::make_unique<HeldFile>(std::move(f), this, /*table=*/true);
  }
  // The journal is read through the writer's own handle: where the system
  // enforces exclusive opening, nobody else can read it while it is held.
  std::unique_ptr<platform::File> CreateFile(const std::string& p) override {
    auto f = target()->CreateFile(p);
    if (f == nullptr || p != DsJournalPath(table_)) return f;
    return std::make_unique<HeldFile>(std::move(f), this, /*table=*/false);
  }

 private:
  class HeldFile : public platform::File {
   public:
    HeldFile(std::unique_ptr<platform::File> f, CrashCopyEnv* env, bool table)
        : f_(std::move(f)), env_(env), table_(table) {
      if (!table_) env_->journal_ = this;
    }
    ~HeldFile() override {
      if (!table_ && env_->journal_ == this) env_->journal_ = nullptr;
    }
    int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
    int32_t Read(void* b, int32_t n) override { return f_->Read(b, n); }
    int32_t Write(const void* b, int32_t n) override { return f_->Write(b, n); }
    int32_t WriteAt(int32_t o, const void* b, int32_t n) override { return f_->WriteAt(o, b, n); }
    bool SetEndOfFile() override { return f_->SetEndOfFile(); }
    bool Sync() override {
      // The table synced while the journal is still there: the moment
      // before the commit.
      if (table_ && env_->journal_bytes.empty() && env_->journal_ != nullptr) {
        env_->table_bytes = pdxtest::HeldFileContents(f_.get());
        env_->journal_bytes = pdxtest::HeldFileContents(env_->journal_->f_.get());
      }
      return f_->Sync();
    }

   private:
    std::unique_ptr<platform::File> f_;
    CrashCopyEnv* env_;
    bool table_;
  };
  std::string table_;
  HeldFile* journal_ = nullptr;
};

struct Crashed {
  std::string before, table, journal, after;
};

class HotJournalTest : public JournalTest {
 protected:
  // The delete of p6 from 1..8, cut short by a crash.
  Crashed Crash() {
    const Change& c = Changes()[2];
    Crashed out;
    out.before = Prepare(c);
    dstest::WriteFileBytes(Table(), out.before);
    CrashCopyEnv env(Table());
    {
      auto h = Open(Table(), &env);
      std::vector<int> now = c.before;
      EXPECT_EQ(c.run(h.get(), &now), RES_OK);
    }
    out.table = env.table_bytes;
    out.journal = env.journal_bytes;
    out.after = dstest::ReadFileBytes(Table());
    EXPECT_FALSE(dstest::FileExists(Journal()));
    EXPECT_GT(out.journal.size(), 512u);
    EXPECT_EQ(out.table, out.after);
    EXPECT_NE(out.table, out.before);
    return out;
  }
  const std::vector<int> kBefore = Range(1, 8);
  const std::vector<int> kAfter = {1, 2, 3, 4, 5, 7, 8};
};

TEST_F(HotJournalTest, ReadOnlyOpenIsRefusedAndWriteOpenPlaysItBack) {
  const Crashed crash = Crash();
  dstest::WriteFileBytes(Table(), crash.table);
  dstest::WriteFileBytes(Journal(), crash.journal);
  for (bool exclusive : {false, true}) {
    IOpenParams params{};
    params.CodePage = Pdox_ANSI_Cyrillic;
    std::unique_ptr<TPdxHandle> h;
    EXPECT_EQ(PdxOpenTable(Table(), true, exclusive, &params, h), RES_UNFINISHEDCHANGE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(dstest::ReadFileBytes(Table()), crash.table);
    EXPECT_EQ(dstest::ReadFileBytes(Journal()), crash.journal);
  }
  {
    auto h = Open(Table(), nullptr);
    ExpectReads(h.get(), kBefore, "played back");
    EXPECT_FALSE(dstest::FileExists(Journal()));
  }
  EXPECT_EQ(dstest::ReadFileBytes(Table()), crash.before);
  ExpectOneMoreAppend(kBefore);
}

TEST_F(HotJournalTest, AnotherTablesJournalIsNotPlayedBack) {
  const Crashed crash = Crash();
  // The table changed and whole; beside it, as its journal, the journal of
  // t.db.
  const std::string other = Path("other.db");
  const std::string other_journal = DsJournalPath(other);
  dstest::WriteFileBytes(other, crash.after);
  dstest::WriteFileBytes(other_journal, crash.journal);
  {
    auto h = Open(other, nullptr, dsFull, true);
    ExpectReads(h.get(), kAfter, "read-only");
  }
  EXPECT_EQ(dstest::ReadFileBytes(other), crash.after);
  EXPECT_EQ(dstest::ReadFileBytes(other_journal), crash.journal);
  {
    auto h = Open(other, nullptr);
    ExpectReads(h.get(), kAfter, "with write access");
  }
  EXPECT_FALSE(dstest::FileExists(other_journal));
  EXPECT_EQ(dstest::ReadFileBytes(other), crash.after);
  // The same journal beside its own table is played back.
  dstest::WriteFileBytes(Table(), crash.after);
  dstest::WriteFileBytes(Journal(), crash.journal);
  auto h = Open(Table(), nullptr);
  ExpectReads(h.get(), kBefore, "its own table");
}

// A journal whose header is not whole was being written when the crash
// came, before any byte of the table was: it is deleted, the table left as
// it is.
TEST_F(HotJournalTest, IncompleteJournalIsDeleted) {
  const Crashed crash = Crash();
  // The journal cut after `keep` bytes, with its header zeroed, or with
  // one byte of it changed.
  struct Torn {
    const char* name;
    size_t keep = std::string::npos;
    bool zero_header = false;
    size_t flip = std::string::npos;
    std::string Of(const std::string& journal) const {
      std::string j = journal.substr(0, keep);
      if (zero_header) j.replace(0, 512, 512, '\0');
      if (flip < j.size()) j.replace(flip, 1, 1, static_cast<char>(j[flip] ^ 0x21));
      return j;
    }
  };
  const std::vector<Torn> torn = {
      {"empty", 0},
      {"the first 100 bytes", 100},
      {"the header short of its last byte", 511},
      {"a header sector of zeros, the entries whole", std::string::npos, true},
      {"the header's table length changed", std::string::npos, false, 8},
      {"the header's name changed", std::string::npos, false, 26},
      {"the header's checksum changed", std::string::npos, false, 509},
  };
  for (const Torn& t : torn) {
    SCOPED_TRACE(t.name);
    const std::string journal = t.Of(crash.journal);
    dstest::WriteFileBytes(Table(), crash.before);
    dstest::WriteFileBytes(Journal(), journal);
    {
      // Read-only: nothing to play back, nothing touched.
      auto h = Open(Table(), nullptr, dsFull, true);
      ExpectReads(h.get(), kBefore, "read-only");
    }
    EXPECT_EQ(dstest::ReadFileBytes(Journal()), journal);
    {
      auto h = Open(Table(), nullptr);
      ExpectReads(h.get(), kBefore, "with write access");
    }
    EXPECT_FALSE(dstest::FileExists(Journal()));
    EXPECT_EQ(dstest::ReadFileBytes(Table()), crash.before);
  }
  // Beside the table after the change (its commit reached the table), the
  // same torn journals change nothing either.
  for (const Torn& t : torn) {
    SCOPED_TRACE(std::string(t.name) + ", the table after");
    dstest::WriteFileBytes(Table(), crash.after);
    dstest::WriteFileBytes(Journal(), t.Of(crash.journal));
    {
      auto h = Open(Table(), nullptr);
      ExpectReads(h.get(), kAfter, "with write access");
    }
    EXPECT_FALSE(dstest::FileExists(Journal()));
    EXPECT_EQ(dstest::ReadFileBytes(Table()), crash.after);
  }
}

#ifndef _WIN32
// A change in progress in another process: its journal is held by its
// writer, and an opener here is told the table is busy and rolls nothing
// back. Once the writer dies, the journal is one a crash left.
TEST_F(HotJournalTest, LiveWritersJournalIsLeftAlone) {
  const std::string before = Prepare(Changes()[2]);
  dstest::WriteFileBytes(Table(), before);
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The writer: a change of block 2 made through the journal, pushed out
    // to the table by a sync, and left open.
    close(to_parent[0]);
    close(to_child[1]);
    platform::Env* env = platform::Env::Default();
    auto f = env->OpenFile(Table(), platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    if (f == nullptr) _exit(2);
    TDsJournaledFile j(env, Table(), std::move(f), dsFull);
    j.BeginChange();
    const std::string junk(1024, 'X');
    const bool ok = j.WriteAt(4096, junk.data(), 1024) == 1024 && j.Sync();
    char c = ok ? 'r' : 'e';
    if (write(to_parent[1], &c, 1) != 1) _exit(3);
    // Waits for its end, then dies with the change open: no destructor
    // runs.
    (void)!read(to_child[0], &c, 1);
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  struct Reaper {
    pid_t pid;
    int fd;
    ~Reaper() {
      char c = 'x';
      if (fd >= 0) {
        (void)!write(fd, &c, 1);
        close(fd);
      }
      int status = 0;
      if (pid > 0) waitpid(pid, &status, 0);
    }
  } reaper{pid, to_child[1]};
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  close(to_parent[0]);
  ASSERT_EQ(c, 'r');
  ASSERT_TRUE(dstest::FileExists(Journal()));
  const std::string live_table = dstest::ReadFileBytes(Table());
  const std::string live_journal = dstest::ReadFileBytes(Journal());
  ASSERT_NE(live_table, before);
  ASSERT_EQ(live_table.substr(4096, 1024), std::string(1024, 'X'));

  for (bool read_only : {false, true})
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(read_only ? "read-only" : "write access") +
                   (exclusive ? ", exclusive" : ", shared"));
      IOpenParams params{};
      params.CodePage = Pdox_ANSI_Cyrillic;
      std::unique_ptr<TPdxHandle> h;
      EXPECT_EQ(PdxOpenTable(Table(), read_only, exclusive, &params, h), RES_TABLEISBUSY);
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(dstest::ReadFileBytes(Table()), live_table);
      EXPECT_EQ(dstest::ReadFileBytes(Journal()), live_journal);
    }

  // The writer dies.
  c = 'x';
  ASSERT_EQ(write(reaper.fd, &c, 1), 1);
  close(reaper.fd);
  reaper.fd = -1;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  reaper.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  {
    auto h = Open(Table(), nullptr);
    ExpectReads(h.get(), kBefore, "after the writer died");
  }
  EXPECT_FALSE(dstest::FileExists(Journal()));
  EXPECT_EQ(dstest::ReadFileBytes(Table()), before);
}
#endif

// ---------------------------------------------------------------------------
// Durability off.

// Counts syncs of files and folders, and what goes to the journal.
class CountingEnv : public platform::EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(platform::Env::Default()) {}
  int syncs = 0, folder_syncs = 0, journals_created = 0, journal_writes = 0;

  std::unique_ptr<platform::File> CreateFile(const std::string& p) override {
    auto f = target()->CreateFile(p);
    if (f == nullptr) return f;
    const bool journal = IsJournal(p);
    journals_created += journal ? 1 : 0;
    return std::make_unique<Counted>(std::move(f), this, journal);
  }
  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    auto f = target()->OpenFile(p, a, s);
    if (f == nullptr) return f;
    return std::make_unique<Counted>(std::move(f), this, IsJournal(p));
  }
  bool SyncFolder(const std::string& folder) override {
    ++folder_syncs;
    return target()->SyncFolder(folder);
  }

 private:
  static bool IsJournal(const std::string& p) {
    return p.size() > 8 && p.compare(p.size() - 8, 8, "-journal") == 0;
  }
  class Counted : public platform::File {
   public:
    Counted(std::unique_ptr<platform::File> f, CountingEnv* env, bool journal)
        : f_(std::move(f)), env_(env), journal_(journal) {}
    int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
    int32_t Read(void* b, int32_t n) override { return f_->Read(b, n); }
    int32_t Write(const void* b, int32_t n) override {
      env_->journal_writes += journal_ ? 1 : 0;
      return f_->Write(b, n);
    }
    int32_t WriteAt(int32_t o, const void* b, int32_t n) override {
      env_->journal_writes += journal_ ? 1 : 0;
      return f_->WriteAt(o, b, n);
    }
    bool SetEndOfFile() override { return f_->SetEndOfFile(); }
    bool Sync() override {
      ++env_->syncs;
      return f_->Sync();
    }

   private:
    std::unique_ptr<platform::File> f_;
    CountingEnv* env_;
    bool journal_;
  };
};

TEST_F(JournalTest, DurabilityOffSyncsNothingAndStillJournals) {
  for (const Change& c : Changes()) {
    for (DsDurability durability : {dsOff, dsFull}) {
      SCOPED_TRACE(std::string(c.name) + (durability == dsOff ? ", durability off" : ", full"));
      dstest::WriteFileBytes(Table(), Prepare(c));
      CountingEnv env;
      {
        auto h = Open(Table(), &env, durability);
        ASSERT_NE(h, nullptr);
        std::vector<int> now = c.before;
        ASSERT_EQ(c.run(h.get(), &now), RES_OK);
        ExpectReads(h.get(), c.after, "in memory");
      }
      // The journal is made and written (its header, then the copies) and
      // gone once the change is made.
      EXPECT_EQ(env.journals_created, 1);
      EXPECT_GE(env.journal_writes, 2);
      EXPECT_FALSE(dstest::FileExists(Journal()));
      if (durability == dsOff) {
        EXPECT_EQ(env.syncs, 0);
        EXPECT_EQ(env.folder_syncs, 0);
      } else {
        EXPECT_GE(env.syncs, 2);         // the journal, then the table
        EXPECT_GE(env.folder_syncs, 2);  // the journal made, then deleted
      }
      ExpectOneMoreAppend(c.after);
    }
  }
}

}  // namespace
