// Record writing: appends into the last block, a reused free block or a new
// block; rewrites; deletions with the free-block list; emptying;
// auto-increment values; the update lock.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::Get16;
using pdxtest::Get32;
using pdxtest::PathOf;

class WriteTest : public dstest::TempDirTest {
 protected:
  // A registry table (4 records to a 2048-byte block) with records p1..pN.
  std::unique_ptr<TPdxHandle> Make(int count) {
    EXPECT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 7, 2048), RES_OK);
    auto h = pdxtest::OpenTable(Path("t.db"), &env_);
    for (int i = 1; i <= count; ++i) Append(h.get(), i);
    return h;
  }
  void Append(TPdxHandle* h, int n) {
    std::string rec = pdxtest::RegistryRecord(h, n);
    ASSERT_EQ(PdxAppendRecord(h, rec.data()), RES_OK);
  }
  // The Path numbers of the table, read forwards.
  std::vector<int> Paths(TPdxHandle* h) {
    std::vector<int> out;
    for (const auto& rec : pdxtest::ReadAll(h)) out.push_back(std::stoi(PathOf(h, rec).substr(1)));
    return out;
  }
  // Closes the handle and returns the file's bytes.
  std::string Bytes(std::unique_ptr<TPdxHandle>* h) {
    h->reset();
    return dstest::ReadFileBytes(Path("t.db"));
  }
  // Deletes record n (positioned by number).
  void Delete(TPdxHandle* h, int n) {
    ASSERT_EQ(PdxSetToRecNo(h, n), RES_OK);
    ASSERT_EQ(PdxGetRecord(h, nullptr, nullptr), RES_OK);
    ASSERT_EQ(PdxDeleteRecord(h), RES_OK);
  }
  static size_t Block(int n) { return 2048u * static_cast<size_t>(n); }

  pdxtest::FaultEnv env_;
};

TEST_F(WriteTest, FirstAppendAddsBlockOne) {
  auto h = Make(1);
  std::string bytes = Bytes(&h);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(Get16(bytes, 14), 1);  // BlockFirst
  EXPECT_EQ(Get16(bytes, 16), 1);  // BlockLast
  EXPECT_EQ(Get16(bytes, 10), 1);  // NumBlocksUsed
  EXPECT_EQ(Get16(bytes, 12), 1);  // NumBlocksTotal
  EXPECT_EQ(Get16(bytes, 58), 1);  // MaxBlocks
  EXPECT_EQ(Get32(bytes, 6), 1u);  // NumRecords
  EXPECT_EQ(Get16(bytes, Block(1)), 0);
  EXPECT_EQ(Get16(bytes, Block(1) + 2), 0);
  EXPECT_EQ(Get16(bytes, Block(1) + 4), 0);  // one record
  EXPECT_EQ(bytes.substr(Block(1) + 6, 8), "module 1");
}

TEST_F(WriteTest, FifthAppendAddsBlockTwo) {
  auto h = Make(5);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 5}));
  std::string bytes = Bytes(&h);
  ASSERT_EQ(bytes.size(), 2048u * 3);
  EXPECT_EQ(Get16(bytes, Block(1)), 2);      // next of block 1
  EXPECT_EQ(Get16(bytes, Block(1) + 4), 3 * 424);
  EXPECT_EQ(Get16(bytes, Block(2) + 2), 1);  // previous of block 2
  EXPECT_EQ(Get16(bytes, Block(2) + 4), 0);
  EXPECT_EQ(Get16(bytes, 16), 2);
  EXPECT_EQ(Get16(bytes, 12), 2);
  EXPECT_EQ(Get16(bytes, 58), 2);
}

TEST_F(WriteTest, AppendKeepsTheHeaderBytesItDoesNotMaintain) {
  auto h = Make(1);
  h.reset();
  std::string bytes = dstest::ReadFileBytes(Path("t.db"));
  pdxtest::Put32(&bytes, 96, 0x5EEEDDCCu);  // FileUpdateTime
  bytes[45] = 7;                           // ChangeCount1
  bytes[18] = 0x33;                        // Unknown_01
  dstest::WriteFileBytes(Path("t.db"), bytes);
  h = pdxtest::OpenTable(Path("t.db"));
  Append(h.get(), 2);
  bytes = Bytes(&h);
  EXPECT_EQ(Get32(bytes, 96), 0x5EEEDDCCu);
  EXPECT_EQ(bytes[45], 7);
  EXPECT_EQ(bytes[18], 0x33);
  EXPECT_EQ(Get32(bytes, 6), 2u);
}

TEST_F(WriteTest, OldVersionsWriteNoSubHeader) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 3, 2048), RES_OK);
  std::string before = dstest::ReadFileBytes(Path("t.db"));
  auto h = pdxtest::OpenTable(Path("t.db"));
  Append(h.get(), 1);
  std::string after = Bytes(&h);
  EXPECT_EQ(after.substr(88, 32), before.substr(88, 32));  // field info, not a sub-header
  EXPECT_EQ(after[57], 4);
  h = pdxtest::OpenTable(Path("t.db"));
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1}));
}

TEST_F(WriteTest, AppendThenMoveByNumber) {
  auto h = Make(6);
  // The cache now holds the last block, numbered as the table's last records.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 6), RES_OK);
  std::string rec(424, '\0');
  ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p6");
  Append(h.get(), 7);
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p2");
  // From before the first record, the next record is the first.
  Append(h.get(), 8);
  PdxSetToBegin(h.get());
  Append(h.get(), 9);
  ASSERT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p1");
  EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()).size(), 9u);
}

TEST_F(WriteTest, RewriteInPlaceLeavesTheHeader) {
  auto h = Make(6);
  h.reset();
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  h = pdxtest::OpenTable(Path("t.db"));
  ASSERT_EQ(PdxSetToRecNo(h.get(), 5), RES_OK);
  std::string rec(424, '\0');
  ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  ASSERT_EQ(PdxPutField(h.get(), 2, rec.data(), "changed"), RES_OK);
  ASSERT_EQ(PdxModifyRecord(h.get(), rec.data()), RES_OK);
  ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "changed");
  const std::string after = Bytes(&h);
  EXPECT_EQ(after.substr(0, 2048), before.substr(0, 2048));
  EXPECT_EQ(after.substr(Block(2) + 6 + 40, 7), "changed");
  // Nothing else moved.
  EXPECT_EQ(after.substr(Block(1)), [&] {
    std::string b = before.substr(Block(1));
    b.replace(Block(1) + 6 + 40, 7, "changed");
    b[Block(1) + 6 + 40 + 7] = '\0';
    return b;
  }());
}

TEST_F(WriteTest, RewriteOrDeleteNeedsACurrentRecord) {
  auto h = Make(3);
  std::string rec = pdxtest::RegistryRecord(h.get(), 9);
  PdxSetToBegin(h.get());
  EXPECT_EQ(PdxModifyRecord(h.get(), rec.data()), RES_NOCURRREC);
  EXPECT_EQ(PdxDeleteRecord(h.get()), RES_NOCURRREC);
  PdxSetToEnd(h.get());
  EXPECT_EQ(PdxDeleteRecord(h.get()), RES_NOCURRREC);
  // A current record that is not cached is brought in first.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  PdxSetToEnd(h.get());
  ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
  ASSERT_EQ(PdxModifyRecord(h.get(), rec.data()), RES_OK);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{9, 2, 3}));
}

TEST_F(WriteTest, ReadOnlyHandleRefusesWrites) {
  auto h = Make(2);
  h.reset();
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  std::unique_ptr<TPdxHandle> ro;
  ASSERT_EQ(PdxOpenTable(Path("t.db"), true, true, nullptr, ro), RES_OK);
  std::string rec = pdxtest::RegistryRecord(ro.get(), 9);
  EXPECT_EQ(PdxAppendRecord(ro.get(), rec.data()), RES_TABLEREADONLY);
  ASSERT_EQ(PdxSetToRecNo(ro.get(), 1), RES_OK);
  EXPECT_EQ(PdxModifyRecord(ro.get(), rec.data()), RES_TABLEREADONLY);
  EXPECT_EQ(PdxDeleteRecord(ro.get()), RES_TABLEREADONLY);
  EXPECT_EQ(PdxEmptyTable(ro.get()), RES_TABLEREADONLY);
  EXPECT_EQ(PdxBeginUpdate(ro.get()), RES_OK);
  EXPECT_EQ(PdxEndUpdate(ro.get()), RES_OK);
  ro.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), before);
}

TEST_F(WriteTest, DeleteInsideABlockMovesTheRecordsDown) {
  auto h = Make(4);
  Delete(h.get(), 2);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 3, 4}));
  int32_t count = 0;
  PdxGetRecordCount(h.get(), count);
  EXPECT_EQ(count, 3);
  std::string bytes = Bytes(&h);
  EXPECT_EQ(Get16(bytes, Block(1) + 4), 2 * 424);
  EXPECT_EQ(Get32(bytes, 6), 3u);
}

TEST_F(WriteTest, FirstBlockStaysInTheChainWhenEmptied) {
  auto h = Make(1);
  Delete(h.get(), 1);
  EXPECT_TRUE(Paths(h.get()).empty());
  Append(h.get(), 2);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{2}));
  Delete(h.get(), 1);
  std::string bytes = Bytes(&h);
  EXPECT_EQ(static_cast<int16_t>(Get16(bytes, Block(1) + 4)), -424);
  EXPECT_EQ(Get16(bytes, 14), 1);
  EXPECT_EQ(Get16(bytes, 10), 1);
  EXPECT_EQ(Get16(bytes, 77), 0);
  EXPECT_EQ(bytes.size(), 4096u);
}

TEST_F(WriteTest, EmptiedBlockGoesToTheFreeListAndIsReused) {
  // Blocks 1 (p1-p4), 2 (p5-p8), 3 (p9).
  auto h = Make(9);
  for (int i = 0; i < 3; ++i) Delete(h.get(), 5);  // block 2 keeps p8
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 8, 9}));
  Delete(h.get(), 5);  // its only record: block 2 leaves the chain
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()).size(), 5u);
  std::string bytes = Bytes(&h);
  EXPECT_EQ(Get16(bytes, Block(1)), 3);      // block 1 -> 3
  EXPECT_EQ(Get16(bytes, Block(3) + 2), 1);  // block 3 <- 1
  EXPECT_EQ(Get16(bytes, 77), 2);            // FreeBlockFirst
  EXPECT_EQ(Get16(bytes, Block(2)), 0);
  EXPECT_EQ(Get16(bytes, Block(2) + 2), 0);
  EXPECT_EQ(static_cast<int16_t>(Get16(bytes, Block(2) + 4)), -424);
  EXPECT_EQ(Get16(bytes, 10), 2);  // NumBlocksUsed
  EXPECT_EQ(Get16(bytes, 12), 3);  // NumBlocksTotal
  EXPECT_EQ(Get32(bytes, 6), 5u);

  // Block 3 fills up with p10..p12; p13 needs a block and takes block 2.
  h = pdxtest::OpenTable(Path("t.db"));
  for (int i = 10; i <= 13; ++i) Append(h.get(), i);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 9, 10, 11, 12, 13}));
  bytes = Bytes(&h);
  EXPECT_EQ(bytes.size(), 2048u * 4);  // the file did not grow
  EXPECT_EQ(Get16(bytes, Block(3)), 2);
  EXPECT_EQ(Get16(bytes, Block(2) + 2), 3);
  EXPECT_EQ(Get16(bytes, Block(2)), 0);
  EXPECT_EQ(Get16(bytes, 16), 2);  // BlockLast
  EXPECT_EQ(Get16(bytes, 77), 0);
  EXPECT_EQ(Get16(bytes, 10), 3);
}

TEST_F(WriteTest, DeletingTheLastBlockAndTwoFreeBlocks) {
  auto h = Make(12);  // three full blocks
  for (int i = 0; i < 4; ++i) Delete(h.get(), 9);  // empties block 3, the last
  for (int i = 0; i < 4; ++i) Delete(h.get(), 5);  // then block 2
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4}));
  std::string bytes = Bytes(&h);
  EXPECT_EQ(Get16(bytes, 16), 1);            // BlockLast
  EXPECT_EQ(Get16(bytes, Block(1)), 0);      // block 1 ends the chain
  EXPECT_EQ(Get16(bytes, 77), 2);            // free list: 2 -> 3
  EXPECT_EQ(Get16(bytes, Block(2)), 3);
  EXPECT_EQ(Get16(bytes, Block(3) + 2), 2);
  h = pdxtest::OpenTable(Path("t.db"));
  for (int i = 13; i <= 21; ++i) Append(h.get(), i);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  bytes = Bytes(&h);
  EXPECT_EQ(bytes.size(), 2048u * 5);  // blocks 2 and 3 reused, block 4 added
}

TEST_F(WriteTest, AutoIncrementValues) {
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 2048;
  auto c = TPdxHandle::CreateNew(Path("a.db"), &params);
  c->AddField("First", platform::ftAutoInc, 0, false);
  c->AddField("Name", platform::ftString, 10, false);
  c->AddField("Second", platform::ftAutoInc, 0, false);
  ASSERT_EQ(c->CreateTable(), RES_OK);
  c.reset();
  std::string bytes = dstest::ReadFileBytes(Path("a.db"));
  pdxtest::Put32(&bytes, 73, 41);  // AutoInc
  dstest::WriteFileBytes(Path("a.db"), bytes);

  auto h = pdxtest::OpenTable(Path("a.db"));
  EXPECT_EQ(h->GetAutoIncValue(1), 41);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  PdxInitRecord(h.get(), rec.data());
  int32_t given = 1000;
  PdxPutField(h.get(), 1, rec.data(), &given);  // replaced by the counter
  ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 1, rec), 42);
  EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 3, rec), 43);
  ASSERT_EQ(PdxInsertRecord(h.get(), rec.data()), RES_OK);
  EXPECT_EQ(h->PdxHeader()->GetField(0)->AutoInc(), 45);
  h.reset();
  EXPECT_EQ(Get32(dstest::ReadFileBytes(Path("a.db")), 73), 45u);
  h = pdxtest::OpenTable(Path("a.db"));
  auto records = pdxtest::ReadAll(h.get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 1, records[1]), 44);
  EXPECT_EQ(pdxtest::FieldValue<int32_t>(h.get(), 3, records[1]), 45);
}

// Under the update lock the bytes the table held are not overwritten until
// the batch ends: appends into room in the last block write nothing; the
// batch's end journals the sectors, syncs, writes them and syncs again.
TEST_F(WriteTest, UpdateLockHoldsTheWritesBackUntilTheBatchEnds) {
  auto h = Make(1);
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  Append(h.get(), 2);
  EXPECT_GT(env_.writes, 0);
  EXPECT_GE(env_.syncs, 2) << "the journal, then the table";
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  EXPECT_EQ(h->UpdateLock(), ulUpdateLock);
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  Append(h.get(), 3);
  Append(h.get(), 4);
  EXPECT_EQ(env_.writes, 0);
  EXPECT_EQ(env_.syncs, 0);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4}));  // reads see them
#ifndef _WIN32  // where the system enforces exclusive opening, nobody else reads it now
  // The file still holds the table before the batch.
  dstest::WriteFileBytes(Path("copy.db"), dstest::ReadFileBytes(Path("t.db")));
  EXPECT_EQ(Paths(pdxtest::OpenTable(Path("copy.db")).get()), (std::vector<int>{1, 2}));
#endif
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
  EXPECT_GT(env_.writes, 0);
  EXPECT_GE(env_.syncs, 2);
  EXPECT_EQ(h->UpdateLock(), ulNoLock);
  EXPECT_FALSE(dstest::FileExists(Path("t.db-journal")));
  h.reset();
  h = pdxtest::OpenTable(Path("t.db"));
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4}));
}

// Bytes past the table's end at the start of the batch need no copy and go
// to the file at once; closing the handle without ending the batch commits
// it.
TEST_F(WriteTest, UpdateLockWritesNewBlocksAtOnceAndClosingCommits) {
  auto h = Make(4);  // block 1 full
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  Append(h.get(), 5);
  EXPECT_EQ(env_.writes, 1);  // block 2 with the record; block 1's link and the header wait
  for (int i = 6; i <= 10; ++i) {
    env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
    Append(h.get(), i);
    EXPECT_LE(env_.writes, 2) << i;  // the record and the count of a new block, or a new block
  }
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  h.reset();
  EXPECT_FALSE(dstest::FileExists(Path("t.db-journal")));
  h = pdxtest::OpenTable(Path("t.db"));
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  std::string bytes = Bytes(&h);
  EXPECT_EQ(Get32(bytes, 6), 10u);
  EXPECT_EQ(Get16(bytes, 12), 3);                  // NumBlocksTotal
  EXPECT_EQ(Get16(bytes, Block(3) + 4), 1 * 424);  // two records in block 3
}

TEST_F(WriteTest, EmptyingResetsTheTable) {
  auto h = Make(9);
  Delete(h.get(), 6);
  h.reset();
  auto shared = pdxtest::OpenTable(Path("t.db"), nullptr, RES_OK, /*exclusive=*/false);
  EXPECT_EQ(PdxEmptyTable(shared.get()), RES_TABLEISBUSY);
  shared.reset();

  h = pdxtest::OpenTable(Path("t.db"));
  ASSERT_EQ(PdxEmptyTable(h.get()), RES_OK);
  EXPECT_TRUE(Paths(h.get()).empty());
  EXPECT_EQ(h->CurrentRec(), 1);
  std::string bytes = Bytes(&h);
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(Get32(bytes, 6), 0u);
  for (size_t at : {10, 12, 14, 16, 58, 77}) EXPECT_EQ(Get16(bytes, at), 0) << at;

  // The next append starts a new first block.
  h = pdxtest::OpenTable(Path("t.db"));
  Append(h.get(), 20);
  Append(h.get(), 21);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{20, 21}));
  bytes = Bytes(&h);
  EXPECT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(Get16(bytes, 14), 1);
  EXPECT_EQ(Get16(bytes, 12), 1);
}

TEST_F(WriteTest, UndeleteChangesNothing) {
  auto h = Make(3);
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  ASSERT_EQ(PdxGetRecord(h.get(), nullptr, nullptr), RES_OK);
  EXPECT_EQ(h->UnDeleteRecord(true), RES_OK);
  EXPECT_EQ(h->RecCount(), 3);
  EXPECT_EQ(Paths(h.get()), (std::vector<int>{1, 2, 3}));
}

}  // namespace
