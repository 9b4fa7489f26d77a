// Appends and deletions are all or nothing. For every write of a change
// failing alone (and every seek, every read), the change either reports
// success with the table changed, or a failure with the table exactly as
// before: in memory (count, records forwards, backwards and by number, the
// record the handle stood on with its neighbours, the active record, the
// counters) and in the file (header, block headers, chain, free-block list).
// With every write failing from some point on (a disk that fills up or goes
// away; the undo writes fail too) the table still reads every record it
// counts, forwards, backwards and by number, and loses no record whose
// change reported success. Afterwards an append stores exactly one record,
// in memory and after reopening.
//
// Snapshots of the file taken after each append of a batch, with and
// without the update lock, read every record appended so far.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/variant.h"
#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using pdxtest::AppendRange;
using pdxtest::DeleteAt;
using pdxtest::ExpectReads;
using pdxtest::PathNumber;
void Append(ds::TPdxHandle* h, int n) { pdxtest::AppendP(h, n); }
using pdxtest::Plus;
using pdxtest::Range;

using namespace ds;
using pdxtest::FaultEnv;
using pdxtest::Get16;
using pdxtest::Get32;

// The Path number of the active record.
int ActiveNumber(TPdxHandle* h) {
  std::vector<char> buf(300, '\0');
  bool blank = false;
  EXPECT_EQ(PdxGetField(h, 2, nullptr, buf.data(), blank), RES_OK);
  return buf[0] == 'p' ? std::stoi(std::string(buf.data() + 1)) : -1;
}

// The record GetRecord, GetNextRecord or GetPriorRecord gives: its Path
// number, or 0 at an end or on a failure.
int Read(TPdxHandle* h, DsResult (*reader)(TPdxHandle*, void*, IRecProps*)) {
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  return reader(h, rec.data(), nullptr) == RES_OK ? PathNumber(h, rec) : 0;
}

// The chain and the free-block list as the file holds them.
struct FileBlocks {
  std::vector<int> forward, backward, free;  // block numbers
  std::vector<int> filled, filled_backward;  // the chain's blocks that hold records
  int records = 0;                           // records in the chain
  int total = 0;                             // NumBlocksTotal
  uint32_t counted = 0;                      // NumRecords
};

FileBlocks WalkFile(const std::string& bytes) {
  FileBlocks b;
  const size_t header = Get16(bytes, 2);
  const size_t block_size = static_cast<size_t>(static_cast<uint8_t>(bytes[5])) * 1024;
  const int record_size = Get16(bytes, 0);
  b.total = Get16(bytes, 12);
  b.counted = Get32(bytes, 6);
  auto at = [&](int n) { return header + block_size * static_cast<size_t>(n - 1); };
  auto valid = [&](int n) { return n >= 1 && n <= b.total && at(n) + 6 <= bytes.size(); };
  // The chain runs from BlockFirst to BlockLast whatever the links beyond
  // its ends say.
  const int first = Get16(bytes, 14), last = Get16(bytes, 16);
  for (int n = first; valid(n) && static_cast<int>(b.forward.size()) < b.total;
       n = Get16(bytes, at(n))) {
    b.forward.push_back(n);
    const int count = static_cast<int16_t>(Get16(bytes, at(n) + 4)) / record_size + 1;
    b.records += count;
    if (count > 0) b.filled.push_back(n);
    if (n == last) break;
  }
  for (int n = last; valid(n) && static_cast<int>(b.backward.size()) < b.total;
       n = Get16(bytes, at(n) + 2)) {
    b.backward.insert(b.backward.begin(), n);
    if (static_cast<int16_t>(Get16(bytes, at(n) + 4)) / record_size + 1 > 0)
      b.filled_backward.insert(b.filled_backward.begin(), n);
    if (n == first) break;
  }
  for (int n = Get16(bytes, 77); valid(n) && static_cast<int>(b.free.size()) < b.total;
       n = Get16(bytes, at(n)))
    b.free.push_back(n);
  return b;
}

// The file's chain agrees with its header and with itself; no block is both
// in the chain and free; with `whole`, every block is one or the other.
void ExpectFile(const std::string& bytes, bool whole, const std::string& where) {
  SCOPED_TRACE(where);
  FileBlocks b = WalkFile(bytes);
  // After a disk gave out in the middle of a change, an emptied block may
  // still be linked one way only, or lost to both the chain and the list.
  if (whole)
    EXPECT_EQ(b.forward, b.backward);
  else
    EXPECT_EQ(b.filled, b.filled_backward);
  EXPECT_EQ(static_cast<uint32_t>(b.records), b.counted);
  std::set<int> seen(b.forward.begin(), b.forward.end());
  for (int n : b.free) EXPECT_TRUE(seen.insert(n).second) << "block " << n << " twice";
  if (whole) {
    EXPECT_EQ(static_cast<int>(seen.size()), b.total);
  }
}

struct Case {
  const char* name;
  std::function<void(TPdxHandle*)> prepare;  // registry layout, 4 records a block
  bool append;                               // else delete record `target`
  int target;
  std::vector<int> before, after;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"append, room in the last block", [](TPdxHandle* h) { AppendRange(h, 1, 6); }, true, 0,
       Range(1, 6), Plus(Range(1, 6), {100})},
      {"append, a new block", [](TPdxHandle* h) { AppendRange(h, 1, 8); }, true, 0, Range(1, 8),
       Plus(Range(1, 8), {100})},
      {"append, a reused free block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         DeleteAt(h, 5, 4);  // block 2 freed
         AppendRange(h, 10, 12);
       },
       true, 0, {1, 2, 3, 4, 9, 10, 11, 12}, {1, 2, 3, 4, 9, 10, 11, 12, 100}},
      {"append, a reused free block with another behind it",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 16);
         DeleteAt(h, 9, 4);  // block 3 freed
         DeleteAt(h, 5, 4);  // block 2 freed: the list is 2, 3
       },
       true, 0, Plus(Range(1, 4), {13, 14, 15, 16}), Plus(Range(1, 4), {13, 14, 15, 16, 100})},
      {"append to an empty table", [](TPdxHandle*) {}, true, 0, {}, {100}},
      {"delete, a record sharing its block", [](TPdxHandle* h) { AppendRange(h, 1, 8); }, false, 6,
       Range(1, 8), {1, 2, 3, 4, 5, 7, 8}},
      {"delete, the only record of the last block", [](TPdxHandle* h) { AppendRange(h, 1, 9); },
       false, 9, Range(1, 9), Range(1, 8)},
      {"delete, the only record of a middle block",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 9);
         DeleteAt(h, 5, 3);  // block 2 keeps p8
       },
       false, 5, {1, 2, 3, 4, 8, 9}, {1, 2, 3, 4, 9}},
      {"delete, the only record of a middle block, the free list not empty",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 16);
         DeleteAt(h, 9, 4);  // block 3 freed
         DeleteAt(h, 5, 3);  // block 2 keeps p8
       },
       false, 5, {1, 2, 3, 4, 8, 13, 14, 15, 16}, {1, 2, 3, 4, 13, 14, 15, 16}},
      {"delete, the only record of the last block, the free list not empty",
       [](TPdxHandle* h) {
         AppendRange(h, 1, 13);
         DeleteAt(h, 5, 4);  // block 2 freed
       },
       false, 9, {1, 2, 3, 4, 9, 10, 11, 12, 13}, {1, 2, 3, 4, 9, 10, 11, 12}},
      {"delete, the last record of the first block", [](TPdxHandle* h) { AppendRange(h, 1, 1); },
       false, 1, {1}, {}},
  };
  return cases;
}

enum class Mode { kWriteAlone, kSeekAlone, kReadAlone, kWritesFrom };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kWriteAlone: return "one write fails";
    case Mode::kSeekAlone: return "one seek fails";
    case Mode::kReadAlone: return "one read fails";
    case Mode::kWritesFrom: return "every write fails from one on";
  }
  return "";
}

class ChangeTest : public dstest::TempDirTest {
 protected:
  // Runs the case's change with failure n of the mode injected, for every n
  // until the change runs through without one.
  void RunCase(const Case& c, Mode mode, bool locked) {
    // Where the handle stands when the change begins, as a dataset would:
    // on the record to delete; for an append on record 2 (the cache holding
    // a block before the last) and on the last record (the cache holding
    // the last block).
    const int last = static_cast<int>(c.before.size());
    std::vector<int> positions{c.target};
    if (c.append) positions = last > 2 ? std::vector<int>{2, last} : std::vector<int>{last};
    for (int on : positions) {
      SCOPED_TRACE("on record " + std::to_string(on));
      RunCaseOn(c, mode, locked, on);
    }
  }

  void RunCaseOn(const Case& c, Mode mode, bool locked, int on) {
    const std::string pristine = Path("pristine.db");
    ASSERT_EQ(pdxtest::CreateRegistryTable(pristine, 7, 2048), RES_OK);
    {
      auto h = pdxtest::OpenTable(pristine);
      c.prepare(h.get());
    }
    const std::string bytes = dstest::ReadFileBytes(pristine);
    {
      auto h = pdxtest::OpenTable(pristine);
      ExpectReads(h.get(), c.before, "the table before");
    }
    const std::string work = Path("work.db");
    const size_t n_before = c.before.size();
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", failure " + std::to_string(n));
      dstest::WriteFileBytes(work, bytes);
      FaultEnv env;
      auto h = pdxtest::OpenTable(work, &env);
      ASSERT_NE(h, nullptr);
      if (locked) {
        ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
      }
      if (on > 0) {
        ASSERT_EQ(PdxSetToRecNo(h.get(), on), RES_OK);
        ASSERT_EQ(Read(h.get(), PdxGetRecord), c.before[static_cast<size_t>(on - 1)]);
      }
      switch (mode) {
        case Mode::kWriteAlone: env.FailAt(FaultEnv::Op::kWrite, n); break;
        case Mode::kSeekAlone: env.FailAt(FaultEnv::Op::kSeek, n); break;
        case Mode::kReadAlone: env.FailAt(FaultEnv::Op::kRead, n); break;
        case Mode::kWritesFrom: env.FailFrom(FaultEnv::Op::kWrite, n); break;
      }
      DsResult res;
      if (c.append) {
        std::string rec = pdxtest::RegistryRecord(h.get(), 100);
        res = PdxAppendRecord(h.get(), rec.data());
      } else {
        res = PdxDeleteRecord(h.get());
      }
      const bool failed = env.Failed();
      env.FailAt(FaultEnv::Op::kWrite, 0);  // the disk works again

      std::vector<int> now;
      if (!failed || res == RES_OK) {
        EXPECT_EQ(res, RES_OK);
        now = c.after;
      } else if (mode != Mode::kWritesFrom) {
        EXPECT_TRUE(res == RES_CANNOTWRITEFILE || res == RES_CANNOTSEEKFILE ||
                    res == RES_CANNOTREADFILE)
            << DsResultMessage(res);
        now = c.before;
        // Exactly as before: the record the handle stood on, the active
        // record, its neighbours.
        if (on > 0) {
          EXPECT_EQ(ActiveNumber(h.get()), c.before[static_cast<size_t>(on - 1)]);
          EXPECT_EQ(Read(h.get(), PdxGetRecord), c.before[static_cast<size_t>(on - 1)]);
          EXPECT_EQ(Read(h.get(), PdxGetNextRecord),
                    static_cast<size_t>(on) < n_before ? c.before[static_cast<size_t>(on)] : 0);
          PdxSetToRecNo(h.get(), on);
          EXPECT_EQ(Read(h.get(), PdxGetPriorRecord),
                    on > 1 ? c.before[static_cast<size_t>(on - 2)] : 0);
        }
      } else {
        // The undo could not be written: the table is the one before or the
        // one after, and whole.
        int32_t count = 0;
        PdxGetRecordCount(h.get(), count);
        now = static_cast<size_t>(count) == c.after.size() ? c.after : c.before;
        if (on > 0 && on <= count) {
          PdxSetToRecNo(h.get(), on);
          EXPECT_EQ(Read(h.get(), PdxGetRecord), now[static_cast<size_t>(on - 1)]);
        }
      }
      ExpectReads(h.get(), now, "in memory after the change");
      if (failed && res != RES_OK && mode != Mode::kWritesFrom) {
        PdxTableInfo info;
        ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
        PdxTableInfo was;
        {
          auto p = pdxtest::OpenTable(pristine);
          PdxGetTableInfo(p.get(), was);
        }
        EXPECT_EQ(info.RecordCount, was.RecordCount);
        EXPECT_EQ(info.NumBlocksUsed, was.NumBlocksUsed);
        EXPECT_EQ(info.NumBlocksTotal, was.NumBlocksTotal);
        EXPECT_EQ(info.BlockFirst, was.BlockFirst);
        EXPECT_EQ(info.BlockLast, was.BlockLast);
        EXPECT_EQ(info.FreeBlockFirst, was.FreeBlockFirst);
        EXPECT_EQ(info.MaxBlocks, was.MaxBlocks);
      }
      // Then an append stores exactly one record.
      Append(h.get(), 999);
      ExpectReads(h.get(), Plus(now, {999}), "in memory after one more append");
      if (locked) {
        EXPECT_EQ(PdxEndUpdate(h.get()), RES_OK);
      }
      h.reset();
      const std::string after = dstest::ReadFileBytes(work);
      ExpectFile(after, mode != Mode::kWritesFrom, "the file after one more append");
      h = pdxtest::OpenTable(work);
      ASSERT_NE(h, nullptr);
      ExpectReads(h.get(), Plus(now, {999}), "reopened after one more append");
      h.reset();
      if (!failed) {
        // Every change here writes (a deletion within a cached block reads
        // nothing); under the update lock the writes are held back until
        // the batch ends.
        if (mode != Mode::kReadAlone && !locked) {
          EXPECT_GT(n, 1);
        }
        return;
      }
      if (res != RES_OK && mode != Mode::kWritesFrom) {
        // The file as before the change: its header, and the header of
        // every block it had (only bytes nothing reads may differ).
        dstest::WriteFileBytes(work, bytes);
        FaultEnv again;
        auto h2 = pdxtest::OpenTable(work, &again);
        if (locked) PdxBeginUpdate(h2.get());
        if (on > 0) PdxSetToRecNo(h2.get(), on);
        if (on > 0) Read(h2.get(), PdxGetRecord);
        switch (mode) {
          case Mode::kWriteAlone: again.FailAt(FaultEnv::Op::kWrite, n); break;
          case Mode::kSeekAlone: again.FailAt(FaultEnv::Op::kSeek, n); break;
          default: again.FailAt(FaultEnv::Op::kRead, n); break;
        }
        if (c.append) {
          std::string rec = pdxtest::RegistryRecord(h2.get(), 100);
          EXPECT_NE(PdxAppendRecord(h2.get(), rec.data()), RES_OK);
        } else {
          EXPECT_NE(PdxDeleteRecord(h2.get()), RES_OK);
        }
        h2.reset();
        const std::string undone = dstest::ReadFileBytes(work);
        ASSERT_GE(undone.size(), bytes.size());
        EXPECT_EQ(undone.substr(0, 120), bytes.substr(0, 120)) << "the header";
        const FileBlocks was = WalkFile(bytes);
        for (int b = 1; b <= was.total; ++b) {
          const size_t at = 2048u * static_cast<size_t>(b);
          EXPECT_EQ(undone.substr(at, 6), bytes.substr(at, 6)) << "block " << b;
        }
        ExpectFile(undone, true, "the file after the failed change");
      }
    }
    FAIL() << "the change never ran through";
  }
};

TEST_F(ChangeTest, EachWriteFailingAlone) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kWriteAlone, false);
  }
}

TEST_F(ChangeTest, EachWriteFailingAloneUnderTheUpdateLock) {
  for (const Case& c : Cases()) {
    if (!c.append) continue;
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kWriteAlone, true);
  }
}

TEST_F(ChangeTest, EachSeekFailingAlone) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kSeekAlone, false);
  }
}

TEST_F(ChangeTest, EachReadFailingAlone) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kReadAlone, false);
  }
}

// Failure 1 is a disk that refuses every write of the change.
TEST_F(ChangeTest, EveryWriteFailingFromOneOn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kWritesFrom, false);
  }
}

TEST_F(ChangeTest, EveryWriteFailingFromOneOnUnderTheUpdateLock) {
  for (const Case& c : Cases()) {
    if (!c.append) continue;
    SCOPED_TRACE(c.name);
    RunCase(c, Mode::kWritesFrom, true);
  }
}

// A rewrite is one write: the record is the old one or the new one, in
// memory and in the file.
TEST_F(ChangeTest, RewriteIsOldOrNew) {
  const std::string pristine = Path("pristine.db");
  ASSERT_EQ(pdxtest::CreateRegistryTable(pristine, 7, 2048), RES_OK);
  {
    auto h = pdxtest::OpenTable(pristine);
    AppendRange(h.get(), 1, 6);
  }
  const std::string bytes = dstest::ReadFileBytes(pristine);
  const std::string work = Path("work.db");
  for (Mode mode : {Mode::kWriteAlone, Mode::kSeekAlone, Mode::kWritesFrom}) {
    for (int n = 1; n < 50; ++n) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", failure " + std::to_string(n));
      dstest::WriteFileBytes(work, bytes);
      FaultEnv env;
      auto h = pdxtest::OpenTable(work, &env);
      ASSERT_EQ(PdxSetToRecNo(h.get(), 5), RES_OK);
      ASSERT_EQ(Read(h.get(), PdxGetRecord), 5);
      if (mode == Mode::kSeekAlone)
        env.FailAt(FaultEnv::Op::kSeek, n);
      else if (mode == Mode::kWritesFrom)
        env.FailFrom(FaultEnv::Op::kWrite, n);
      else
        env.FailAt(FaultEnv::Op::kWrite, n);
      std::string rec = pdxtest::RegistryRecord(h.get(), 100);
      DsResult res = PdxModifyRecord(h.get(), rec.data());
      const bool failed = env.Failed();
      env.FailAt(FaultEnv::Op::kWrite, 0);
      const std::vector<int> now = res == RES_OK ? std::vector<int>{1, 2, 3, 4, 100, 6} : Range(1, 6);
      EXPECT_EQ(Read(h.get(), PdxGetRecord), now[4]);
      ExpectReads(h.get(), now, "in memory");
      h.reset();
      h = pdxtest::OpenTable(work);
      ExpectReads(h.get(), now, "reopened");
      if (!failed) break;
    }
  }
}

// Copies of the file taken after each append, read as another program
// would after a crash: every record appended so far, forwards, backwards
// and by number, and the table takes one more. Under the update lock the
// bytes the table held are not overwritten before the batch ends: each copy
// reads as the table before the batch, whole, and takes one more.
class SnapshotTest : public dstest::TempDirTest {
 protected:
  // Gives the bytes of the held data file, read through the held file
  // itself (a second reader would be refused where exclusive opening is
  // enforced by the system); the position is left where it was.
  class HeldEnv : public platform::EnvWrapper {
   public:
    explicit HeldEnv(std::string path)
        : EnvWrapper(platform::Env::Default()), path_(std::move(path)) {}
    std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                             platform::FileShare s) override {
      auto f = target()->OpenFile(p, a, s);
      if (f == nullptr || p != path_) return f;
      auto held = std::make_unique<HeldFile>(std::move(f));
      held_ = held.get();
      return held;
    }
    std::string Contents() { return held_ != nullptr ? held_->Contents() : std::string(); }

   private:
    class HeldFile : public platform::File {
     public:
      explicit HeldFile(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
      int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
      int32_t Read(void* b, int32_t n) override { return f_->Read(b, n); }
      int32_t Write(const void* b, int32_t n) override { return f_->Write(b, n); }
      bool SetEndOfFile() override { return f_->SetEndOfFile(); }
      bool Sync() override { return f_->Sync(); }
      std::string Contents() { return pdxtest::HeldFileContents(f_.get()); }

     private:
      std::unique_ptr<platform::File> f_;
    };
    std::string path_;
    HeldFile* held_ = nullptr;
  };

  void RunBatch(const std::function<void(TPdxHandle*)>& prepare, std::vector<int> expected,
                bool locked) {
    const std::string work = Path("work.db");
    ASSERT_EQ(pdxtest::CreateRegistryTable(work, 7, 2048), RES_OK);
    {
      auto h = pdxtest::OpenTable(work);
      prepare(h.get());
    }
    HeldEnv env(work);
    auto h = pdxtest::OpenTable(work, &env);
    ASSERT_NE(h, nullptr);
    if (locked) {
      ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    }
    const std::string copy = Path("copy.db");
    const std::vector<int> before = expected;
    auto check_copy = [&](const std::vector<int>& reads) {
      const std::string bytes = env.Contents();
      ASSERT_FALSE(bytes.empty());
      dstest::WriteFileBytes(copy, bytes);
      ExpectFile(bytes, true, "the copy");
      auto c = pdxtest::OpenTable(copy);
      ASSERT_NE(c, nullptr);
      ExpectReads(c.get(), reads, "the copy");
      Append(c.get(), 999);
      ExpectReads(c.get(), Plus(reads, {999}), "the copy after one more append");
    };
    for (int i = 100; i < 114; ++i) {
      SCOPED_TRACE("after appending p" + std::to_string(i));
      Append(h.get(), i);
      expected.push_back(i);
      check_copy(locked ? before : expected);
    }
    if (locked) {
      EXPECT_EQ(PdxEndUpdate(h.get()), RES_OK);
      SCOPED_TRACE("after the batch");
      check_copy(expected);
    }
  }
};

TEST_F(SnapshotTest, NewTable) {
  RunBatch([](TPdxHandle*) {}, {}, false);
}

TEST_F(SnapshotTest, NewTableUnderTheUpdateLock) {
  RunBatch([](TPdxHandle*) {}, {}, true);
}

TEST_F(SnapshotTest, FreeBlocksReusedUnderTheUpdateLock) {
  RunBatch(
      [](TPdxHandle* h) {
        AppendRange(h, 1, 16);
        DeleteAt(h, 9, 4);
        DeleteAt(h, 5, 4);  // free blocks 2 and 3
      },
      Plus(Range(1, 4), {13, 14, 15, 16}), true);
}

TEST_F(SnapshotTest, FreeBlocksReused) {
  RunBatch(
      [](TPdxHandle* h) {
        AppendRange(h, 1, 16);
        DeleteAt(h, 9, 4);
        DeleteAt(h, 5, 4);
      },
      Plus(Range(1, 4), {13, 14, 15, 16}), false);
}

// A locate that finds nothing leaves the handle on its record, with that
// record active and its block cached, numbered as before.
TEST_F(ChangeTest, MissedLocateKeepsTheActiveRecord) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 7, 2048), RES_OK);
  auto h = pdxtest::OpenTable(Path("t.db"));
  AppendRange(h.get(), 1, 10);
  for (int on : {2, 6, 10}) {
    SCOPED_TRACE("on record " + std::to_string(on));
    ASSERT_EQ(PdxSetToRecNo(h.get(), on), RES_OK);
    ASSERT_EQ(Read(h.get(), PdxGetRecord), on);
    const int32_t block = h->CurrBlock(), first = h->BufFirst();
    EXPECT_EQ(PdxLocate(h.get(), "Path", platform::Variant("nowhere"), {}), RES_RECORDNOTFOUND);
    EXPECT_EQ(ActiveNumber(h.get()), on);
    EXPECT_EQ(h->CurrBlock(), block);
    EXPECT_EQ(h->BufFirst(), first);
    EXPECT_EQ(Read(h.get(), PdxGetNextRecord), on < 10 ? on + 1 : 0);
    ASSERT_EQ(PdxSetToRecNo(h.get(), on), RES_OK);
    EXPECT_EQ(Read(h.get(), PdxGetPriorRecord), on - 1);
  }
  // A locate that finds its record moves there.
  EXPECT_EQ(PdxLocate(h.get(), "Path", platform::Variant("p7"), {}), RES_OK);
  EXPECT_EQ(ActiveNumber(h.get()), 7);
  EXPECT_EQ(Read(h.get(), PdxGetRecord), 7);
}

}  // namespace
