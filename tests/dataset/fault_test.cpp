// Posting with the file layer failing a chosen write or seek: Post raises
// the engine's message, the dataset stays in its editing state with the
// edited values, Cancel recovers, and the table reopened holds every
// earlier record (the change itself either whole or not at all).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace platform;
using pdxtest::FaultEnv;

struct FaultCase {
  const char* name;
  int records;       // in the table before the change (4 to a block)
  bool append;       // else an edit of record 2
  FaultEnv::Op op;
};

class PostFaults : public dstest::TempDirTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PostFaults, EveryFailingCallLeavesARecoverableDataset) {
  const FaultCase& c = GetParam();
  int failures = 0;
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE(std::string("failing call ").append(std::to_string(n)));
    const std::string table = std::string("t").append(std::to_string(n)) + ".db";
    dstest::MakeRegistry(Path(table), c.records);
    const std::vector<std::string> earlier = dstest::PathRange(1, c.records);
    FaultEnv env;
    bool failed = false;
    bool posted_anyway = false;
    {
      dstest::Module m(Dir(), table);
      m.table->SetEnv(&env);
      m.table->SetExclusive(true);
      m.table->Open();
      m.table->SetBufferCount(3);
      if (c.append) {
        m.table->Append();
        m.table->FieldByName("Path")->SetAsString("new");
      } else {
        m.table->SetRecNo(2);
        m.table->Edit();
        m.table->FieldByName("Path")->SetAsString("edited");
      }
      m.table->FieldByName("Name")->SetAsString("Изменено");
      const TDataSetState editing = m.table->State();
      env.FailAt(c.op, n);
      try {
        m.table->Post();
      } catch (const EDatabaseError& e) {
        failed = true;
        const std::string msg = e.what();
        EXPECT_TRUE(msg == "Cannot write file" || msg == "Cannot seek file" || msg == "Cannot read file")
            << msg;
      }
      const bool tripped = env.Failed();
      env.FailAt(c.op, 0);
      if (failed) {
        EXPECT_TRUE(tripped) << "an error without a failing call";
      }
      if (!tripped) break;  // the change needs fewer calls: every one has been failed
      if (!failed || m.table->State() == dsBrowse) {
        // The call failed after the record was written (a read to refill
        // the window, raised as the read error it is, or a write the engine
        // can do without): the post stands and the dataset is browsing.
        EXPECT_EQ(m.table->State(), dsBrowse);
        posted_anyway = true;
      } else {
        ++failures;
        // Still editing, with the edited values.
        EXPECT_EQ(m.table->State(), editing);
        EXPECT_EQ(m.table->FieldByName("Name")->AsString(), "Изменено");
        m.table->Cancel();
        EXPECT_EQ(m.table->State(), dsBrowse);
        if (!c.append) {
          EXPECT_EQ(m.table->RecNo(), 2);
        }
        // The dataset reads the table through the same handle.
        std::vector<std::string> seen;
        for (m.table->First(); !m.table->Eof(); m.table->Next())
          seen.push_back(m.table->FieldByName("Path")->AsString());
        ASSERT_GE(seen.size(), earlier.size());
        for (size_t i = 0; i < earlier.size(); ++i)
          if (c.append || i != 1) {
            EXPECT_EQ(seen[i], earlier[i]);
          }
      }
    }
    // Reopened: every earlier record, the change whole or absent (present
    // when the post did not fail).
    std::vector<std::string> on_disk = dstest::PathsOnDisk(Path(table));
    std::vector<std::string> after = earlier;
    if (c.append)
      after.push_back("new");
    else
      after[1] = "edited";
    if (posted_anyway)
      EXPECT_EQ(on_disk, after);
    else
      EXPECT_TRUE(on_disk == earlier || on_disk == after) << ::testing::PrintToString(on_disk);
  }
  EXPECT_GT(failures, 0) << "no call of the post was failed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostFaults,
    ::testing::Values(FaultCase{"edit_write", 6, false, FaultEnv::Op::kWrite},
                      FaultCase{"edit_seek", 6, false, FaultEnv::Op::kSeek},
                      FaultCase{"append_into_block_write", 6, true, FaultEnv::Op::kWrite},
                      FaultCase{"append_into_block_seek", 6, true, FaultEnv::Op::kSeek},
                      FaultCase{"append_new_block_write", 8, true, FaultEnv::Op::kWrite},
                      FaultCase{"append_new_block_seek", 8, true, FaultEnv::Op::kSeek},
                      FaultCase{"append_first_record_write", 0, true, FaultEnv::Op::kWrite}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed post in a bulk update, cancelled, and the update carried on.
class BulkFaults : public dstest::TempDirTest {};

TEST_F(BulkFaults, FailedAppendInABulkUpdateThenMoreAppends) {
  dstest::MakeRegistry(Path("bulk.db"), 3);
  FaultEnv env;
  {
    dstest::Module m(Dir(), "bulk.db");
    m.table->SetEnv(&env);
    m.table->Open();
    m.table->BeginDataUpdate();
    m.table->Append();
    m.table->FieldByName("Path")->SetAsString("p4");
    m.table->Post();
    m.table->Append();
    m.table->FieldByName("Path")->SetAsString("lost");
    env.FailAt(FaultEnv::Op::kWrite, 1);
    EXPECT_THROW(m.table->Post(), EDatabaseError);
    env.FailAt(FaultEnv::Op::kWrite, 0);
    EXPECT_EQ(m.table->State(), dsInsert);
    m.table->Cancel();
    m.table->Append();
    m.table->FieldByName("Path")->SetAsString("p5");
    m.table->Post();
    m.table->EndDataUpdate();
  }
  EXPECT_EQ(dstest::PathsOnDisk(Path("bulk.db")), dstest::PathRange(1, 5));
}

// Durability: every Post a change synced to the disk (the journal, then the
// table) by default; with dsOff the same changes are made, journal and all,
// without a single sync; a batch pays its syncs once, at its end.
TEST_F(BulkFaults, DurabilitySetsWhatIsSynced) {
  dstest::MakeRegistry(Path("d.db"), 3);
  FaultEnv env;
  {
    dstest::Module m(Dir(), "d.db");
    m.table->SetEnv(&env);
    EXPECT_EQ(m.table->Durability(), ds::dsFull);
    m.table->Open();
    auto post = [&](const char* path) {
      m.table->Append();
      m.table->FieldByName("Path")->SetAsString(path);
      m.table->Post();
    };
    env.FailAt(FaultEnv::Op::kSync, 0);
    post("p4");
    EXPECT_GE(env.syncs, 2) << "the journal, then the table";
    m.table->SetDurability(ds::dsOff);
    env.FailAt(FaultEnv::Op::kSync, 0);
    post("p5");
    EXPECT_EQ(env.syncs, 0);
    EXPECT_GT(env.writes, 0);
    m.table->SetDurability(ds::dsFull);
    env.FailAt(FaultEnv::Op::kSync, 0);
    m.table->BeginDataUpdate();
    post("p6");
    post("p7");
    EXPECT_EQ(env.syncs, 0) << "nothing synced inside the batch";
    m.table->EndDataUpdate();
    EXPECT_GE(env.syncs, 2);
    EXPECT_LE(env.syncs, 4) << "once for the whole batch";
  }
  EXPECT_FALSE(dstest::FileExists(Path("d.db-journal")));
  EXPECT_EQ(dstest::PathsOnDisk(Path("d.db")), dstest::PathRange(1, 7));
}

// A block that cannot be read in the middle of a walk raises the engine's
// read error: the walk does not end early as if the table ended there, and
// the dataset stays on the last record it read.
TEST_F(BulkFaults, ReadFaultInAWalkRaises) {
  dstest::MakeRegistry(Path("w.db"), 20);  // five blocks
  FaultEnv env;
  dstest::Module m(Dir(), "w.db");
  m.table->SetEnv(&env);
  m.table->Open();
  m.table->SetBufferCount(1);
  env.FailFrom(FaultEnv::Op::kRead, 3);
  std::vector<std::string> seen;
  bool raised = false;
  try {
    for (m.table->First(); !m.table->Eof(); m.table->Next())
      seen.push_back(m.table->FieldByName("Path")->AsString());
  } catch (const EDatabaseError& e) {
    raised = true;
    EXPECT_STREQ(e.what(), "Cannot read file");
  }
  EXPECT_TRUE(raised);
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(seen.size(), 20u);
  EXPECT_FALSE(m.table->Eof());
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), seen.back());
  // Locating past the damage raises too, rather than answering "not found".
  EXPECT_THROW(m.table->Locate("Path", Variant("nowhere"), {}), EDatabaseError);
  env.FailAt(FaultEnv::Op::kRead, 0);
  m.table->Close();
  EXPECT_EQ(dstest::PathsOnDisk(Path("w.db")), dstest::PathRange(1, 20));
}

}  // namespace
