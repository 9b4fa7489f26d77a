// The sectors a journaled file keeps in memory inside a change: a read
// served from them must return what the file would, after every kind of
// write of the change (held back, past the former end, after a mid-change
// flush), a cut, a roll-back and a write from outside between changes; and
// reads that are served so do not reach the disk. A savepoint inside a
// change puts back exactly what followed it, whatever became of the bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsJournal.h"
#include "tests/test_util.h"

namespace {

using ds::TDsJournaledFile;

// Counts the reads and writes that reach the file; fails the next
// *fail_writes writes.
class CountedFile : public platform::File {
 public:
  CountedFile(std::unique_ptr<platform::File> f, int* reads, int* writes, int* fail_writes)
      : f_(std::move(f)), reads_(reads), writes_(writes), fail_writes_(fail_writes) {}
  int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
  int32_t Read(void* b, int32_t n) override {
    ++*reads_;
    return f_->Read(b, n);
  }
  int32_t ReadAt(int32_t o, void* b, int32_t n) override {
    ++*reads_;
    return f_->ReadAt(o, b, n);
  }
  int32_t Write(const void* b, int32_t n) override {
    ++*writes_;
    if (*fail_writes_ > 0) return --*fail_writes_, -1;
    return f_->Write(b, n);
  }
  int32_t WriteAt(int32_t o, const void* b, int32_t n) override {
    ++*writes_;
    if (*fail_writes_ > 0) return --*fail_writes_, -1;
    return f_->WriteAt(o, b, n);
  }
  bool SetEndOfFile() override { return f_->SetEndOfFile(); }
  bool Sync() override { return f_->Sync(); }

 private:
  std::unique_ptr<platform::File> f_;
  int* reads_;
  int* writes_;
  int* fail_writes_;
};

class KeptSectorsTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    path_ = Path("t.db");
    // 8 KiB of a known pattern: what the file is expected to hold is kept
    // beside it in `model_`.
    model_.resize(8192);
    for (size_t i = 0; i < model_.size(); ++i) model_[i] = static_cast<uint8_t>(i * 7 + 3);
    auto f = env()->CreateFile(path_);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->WriteAt(0, model_.data(), static_cast<int32_t>(model_.size())),
              static_cast<int32_t>(model_.size()));
    f.reset();
    Reopen();
  }
  void TearDown() override {
    j_.reset();
    TempDirTest::TearDown();
  }
  static platform::Env* env() { return platform::Env::Default(); }
  void Reopen() {
    j_.reset();
    auto f = env()->OpenFile(path_, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    ASSERT_NE(f, nullptr);
    j_ = std::make_unique<TDsJournaledFile>(env(), path_,
                                            std::make_unique<CountedFile>(std::move(f), &reads_, &writes_,
                                                                          &fail_writes_),
                                            ds::dsOff);
  }
  void Write(int32_t at, const std::string& text) {
    ASSERT_EQ(j_->WriteAt(at, text.data(), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    if (model_.size() < at + text.size()) model_.resize(at + text.size());
    std::memcpy(model_.data() + at, text.data(), text.size());
  }
  // Reads [at, at + n) through the journaled file and compares it with the
  // model; returns how many reads reached the disk.
  int ReadAndCompare(int32_t at, int32_t n) {
    const int before = reads_;
    std::vector<uint8_t> got(static_cast<size_t>(n));
    EXPECT_EQ(j_->Seek(at, platform::SeekOrigin::Begin), at);
    const int32_t expect =
        std::max<int32_t>(0, std::min<int32_t>(n, static_cast<int32_t>(model_.size()) - at));
    EXPECT_EQ(j_->Read(got.data(), n), expect) << "at " << at;
    got.resize(static_cast<size_t>(std::max(expect, 0)));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), model_.begin() + at)) << "at " << at;
    return reads_ - before;
  }
  std::string OnDisk() {
    auto f = env()->OpenFile(path_, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    std::string s(static_cast<size_t>(f->Seek(0, platform::SeekOrigin::End)), '\0');
    f->ReadAt(0, s.data(), static_cast<int32_t>(s.size()));
    return s;
  }

  std::string path_;
  std::vector<uint8_t> model_;
  std::unique_ptr<TDsJournaledFile> j_;
  int reads_ = 0, writes_ = 0, fail_writes_ = 0;
};

TEST_F(KeptSectorsTest, ReadsInsideAChangeSeeEveryWriteAndReachTheDiskOnce) {
  // Outside a change nothing is kept.
  EXPECT_EQ(ReadAndCompare(0, 4096), 1);
  EXPECT_EQ(ReadAndCompare(0, 4096), 1);

  j_->BeginChange();
  EXPECT_EQ(ReadAndCompare(1024, 4096), 1);
  EXPECT_EQ(ReadAndCompare(1024, 4096), 0);
  EXPECT_EQ(ReadAndCompare(2048, 512), 0);
  // Not whole sectors: from the disk, with the held-back bytes on top.
  EXPECT_EQ(ReadAndCompare(1030, 100), 1);

  // A write held back, its sector's copy taken from what was kept.
  const int before = reads_;
  Write(1500, "held back");
  EXPECT_EQ(reads_, before);
  EXPECT_EQ(ReadAndCompare(1024, 4096), 0);

  // A write past the former end goes straight to the file and is kept as
  // written. A later write to a sector of it that is on the disk whole is
  // held back like the others: the disk has the first write only.
  Write(8192, std::string(1024, 'a'));
  EXPECT_EQ(ReadAndCompare(8192, 1024), 0);
  Write(8300, "second write past the end");
  EXPECT_EQ(ReadAndCompare(8192, 1024), 0);
  EXPECT_EQ(OnDisk().substr(8192), std::string(1024, 'a'));
  // Past the end of the disk's last whole sector: straight to the file.
  Write(9216, "partial");
  EXPECT_EQ(OnDisk().substr(9216), "partial");
  EXPECT_EQ(ReadAndCompare(8192, 1024 + 7), 1);

  // The held-back sectors written out in mid-change (as a full queue does)
  // and written again.
  ASSERT_TRUE(j_->Sync());
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
  Write(1500, "after the flush");
  EXPECT_EQ(ReadAndCompare(1024, 4096), 0);

  // A cut inside the change: kept sectors past it are gone.
  ASSERT_EQ(j_->Seek(8704, platform::SeekOrigin::Begin), 8704);
  ASSERT_TRUE(j_->SetEndOfFile());
  model_.resize(8704);
  EXPECT_EQ(ReadAndCompare(8192, 1024), 1);
  ASSERT_TRUE(j_->EndChange());
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
}

TEST_F(KeptSectorsTest, RollBackAndWritesBetweenChangesAreNotServedStale) {
  const std::vector<uint8_t> original = model_;
  j_->BeginChange();
  EXPECT_EQ(ReadAndCompare(0, 8192), 1);
  Write(600, "rolled back");
  Write(8192, std::string(600, 'b'));
  ASSERT_TRUE(j_->Sync());  // on the disk before the roll-back
  EXPECT_EQ(ReadAndCompare(0, 8192), 0);
  ASSERT_TRUE(j_->RollBack());
  j_->EndChange();
  model_ = original;
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));

  // Between changes another writer changes the file.
  {
    auto f = env()->OpenFile(path_, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->WriteAt(700, "from outside", 12), 12);
    std::memcpy(model_.data() + 700, "from outside", 12);
  }
  j_->BeginChange();
  EXPECT_EQ(ReadAndCompare(0, 8192), 1);
  Write(701, "X");
  EXPECT_EQ(ReadAndCompare(512, 512), 0);
  ASSERT_TRUE(j_->EndChange());
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
}

// Writes held back in one block reach the file in one write at the end of
// the change, the kept sectors between them written along unchanged; a gap
// that is not kept is not.
TEST_F(KeptSectorsTest, HeldSectorsOfOneBlockAreWrittenOnce) {
  j_->BeginChange();
  EXPECT_EQ(ReadAndCompare(0, 4096), 1);
  Write(600, "one");
  Write(2600, "two");
  Write(7000, "not near");  // its sector and the ones before it not kept
  writes_ = 0;
  ASSERT_TRUE(j_->EndChange());
  EXPECT_EQ(writes_, 2);
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
}

TEST_F(KeptSectorsTest, OnlyTheNewestSectorsAreKept) {
  // A file longer than what is kept, read whole inside one change: its
  // first sectors are read again, its last are not.
  const int32_t sectors = static_cast<int32_t>(TDsJournaledFile::kMaxKept) + 64;
  Write(8192, std::string(static_cast<size_t>(sectors) * 512 - 8192, 'c'));
  j_->BeginChange();
  EXPECT_EQ(ReadAndCompare(0, sectors * 512), 1);
  EXPECT_EQ(ReadAndCompare(0, 512), 1);
  EXPECT_EQ(ReadAndCompare((sectors - 1) * 512, 512), 0);
  // A copy for the journal of a sector no longer kept reads it again.
  const int before = reads_;
  Write(512 * 5 + 3, "old sector");
  EXPECT_EQ(reads_, before + 1);
  ASSERT_TRUE(j_->EndChange());
  Reopen();
  EXPECT_EQ(ReadAndCompare(0, sectors * 512), 1);
}

// Everything a savepoint is followed by goes: overwrites held back and
// written out, bytes past the end (held and not), a cut; what came before it
// in the change stays, and commits with what follows a savepoint released.
TEST_F(KeptSectorsTest, RollBackToSavepointPutsBackWhatFollowedIt) {
  j_->BeginChange();
  Write(100, "before the savepoint");
  const std::vector<uint8_t> at_savepoint = model_;
  j_->Savepoint();
  Write(110, "overwritten");
  Write(3000, "a sector not touched before");
  ASSERT_TRUE(j_->Sync());  // on the disk, in mid-change
  Write(8192, std::string(1024, 'c'));
  Write(8300, "held past the end");
  Write(120, "after the flush");
  ASSERT_EQ(j_->Seek(6000, platform::SeekOrigin::Begin), 6000);
  ASSERT_TRUE(j_->SetEndOfFile());
  Write(7000, "past the cut");
  ASSERT_TRUE(j_->RollBackToSavepoint());
  model_ = at_savepoint;
  ReadAndCompare(0, 9216);

  // A second savepoint, released: its writes stay.
  j_->Savepoint();
  Write(50, "kept");
  j_->ReleaseSavepoint();
  ASSERT_TRUE(j_->EndChange());
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
  Reopen();
  ReadAndCompare(0, 9216);
}

// Bytes that cannot be put back to the savepoint: the whole change is
// rolled back, as a crash would leave it, and the file goes on.
TEST_F(KeptSectorsTest, SavepointThatCannotBeRestoredRollsBackTheChange) {
  const std::vector<uint8_t> original = model_;
  j_->BeginChange();
  Write(100, "first");
  j_->Savepoint();
  Write(100, "second");
  Write(8192, "past the end");  // on the disk at once: putting back cuts it
  fail_writes_ = 1;            // and writes what is held back first
  EXPECT_FALSE(j_->RollBackToSavepoint());
  EXPECT_EQ(fail_writes_, 0);
  EXPECT_FALSE(j_->Broken());
  model_ = original;
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
  EXPECT_FALSE(platform::Env::Default()->FileExists(ds::DsJournalPath(path_)));
  ReadAndCompare(0, 8192);
  // Still inside the change: a write after it commits with it.
  Write(200, "after");
  ASSERT_TRUE(j_->EndChange());
  EXPECT_EQ(OnDisk(), std::string(model_.begin(), model_.end()));
}

}  // namespace
