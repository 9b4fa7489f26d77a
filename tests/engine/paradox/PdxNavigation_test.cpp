// Navigation over the block chain, bookmarks, and the table access
// functions' handle checks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::PathOf;

// Drives a table handle through relative moves, moves by record number and bookmarks, and checks
// the position, the block cached and the result code at each edge. A test first calls Make, which
// fills t.db with records whose Path is p1, p2 and so on, so a record read back names its own
// number. Open then gives a fresh handle that reads through env_, where reads are counted and can
// be made to fail. Current reads the record at the position as a Path. The last tests cover handle
// checks, packing, shared opening and the lookup of companion files.
class NavigationTest : public dstest::TempDirTest {
 protected:
  // A registry table of `count` records in 2048-byte blocks of 4 records.
  void Make(int count) {
    ASSERT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 7, 2048), RES_OK);
    // This handle is exclusive and closes when Make returns; left open, it would keep the test's
    // own Open from succeeding.
    auto h = pdxtest::OpenTable(Path("t.db"));
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= count; ++i) {
      std::string rec = pdxtest::RegistryRecord(h.get(), i);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
  }
  std::unique_ptr<TPdxHandle> Open() { return pdxtest::OpenTable(Path("t.db"), &env_); }

  // The Path of the current record.
  std::string Current(TPdxHandle* h) {
    // 424 is the record size: four records take 1696 bytes of a 2048-byte block, and a fifth would
    // need 2120.
    std::string rec(424, '\0');
    // A failed read becomes a text that no record's Path equals, so the comparison in the test
    // fails and shows it.
    if (PdxGetRecord(h, rec.data(), nullptr) != RES_OK) return "<none>";
    return PathOf(h, rec);
  }

  // Handles from Open point at this environment, so it has to outlive them; a handle local to a
  // test body is gone before the fixture is. Make does not use it, so filling the table adds
  // nothing to the counts.
  pdxtest::FaultEnv env_;
};

TEST_F(NavigationTest, RecordsAreNumberedAcrossBlocks) {
  Make(10);
  auto h = Open();
  std::string rec(424, '\0');
  IRecProps props;
  PdxSetToBegin(h.get());
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(PdxGetNextRecord(h.get(), rec.data(), &props), RES_OK);
    EXPECT_EQ(PathOf(h.get(), rec), "p" + std::to_string(i));
    EXPECT_EQ(props.RecNum, i);
    EXPECT_EQ(props.RecStatus, rsNormal);
    EXPECT_FALSE(props.DeleteFlag);
    // Four records to a block: record 4 gives 3 / 4 + 1 = 1, record 5 gives 4 / 4 + 1 = 2, record
    // 10 gives 9 / 4 + 1 = 3.
    EXPECT_EQ(h->CurrBlock(), (i - 1) / 4 + 1);
  }
  EXPECT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_EOF);
  // Running off the end parks the position one past the last record, so the first step back
  // returns record 10 and not 9.
  EXPECT_EQ(h->CurrentRec(), 11);
  for (int i = 10; i >= 1; --i) {
    ASSERT_EQ(PdxGetPriorRecord(h.get(), rec.data(), &props), RES_OK);
    EXPECT_EQ(props.RecNum, i);
    EXPECT_EQ(PathOf(h.get(), rec), "p" + std::to_string(i));
  }
  EXPECT_EQ(PdxGetPriorRecord(h.get(), rec.data(), nullptr), RES_BOF);
  EXPECT_EQ(h->CurrentRec(), 0);
}

TEST_F(NavigationTest, SetToRecNoWalksFromTheCachedBlock) {
  Make(10);
  auto h = Open();
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);  // loads block 1
  EXPECT_EQ(Current(h.get()), "p2");
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);  // resets the counters
  ASSERT_EQ(PdxSetToRecNo(h.get(), 9), RES_OK);
  EXPECT_EQ(env_.reads, 2);  // blocks 2 and 3, one read each
  EXPECT_EQ(h->CurrBlock(), 3);
  EXPECT_EQ(Current(h.get()), "p9");

  // Record 10 puts block 3 in the cache, so the walk that follows has to go backwards along the
  // chain.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 10), RES_OK);
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  ASSERT_EQ(PdxSetToRecNo(h.get(), 3), RES_OK);
  EXPECT_EQ(env_.reads, 2);  // blocks 2 and 1
  EXPECT_EQ(h->CurrBlock(), 1);
  EXPECT_EQ(Current(h.get()), "p3");

  // Outside the table: nothing is read.
  env_.FailAt(pdxtest::FaultEnv::Op::kWrite, 0);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 0), RES_BOF);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 11), RES_EOF);
  EXPECT_EQ(env_.reads, 0);
  // The refused moves left both the position and the cached block as they were.
  EXPECT_EQ(Current(h.get()), "p3");
}

TEST_F(NavigationTest, FailedBlockReadKeepsTheCachedBlock) {
  Make(10);
  auto h = Open();
  ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);  // block 1 cached
  // Block 2's read fails after overwriting the buffer it was given.
  env_.FailAt(pdxtest::FaultEnv::Op::kRead, 1);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 6), RES_CANNOTREADFILE);
  // The failed read must not have gone into the cached block's own buffer, or the handle would
  // still say block 1 while holding other bytes.
  EXPECT_EQ(h->CurrBlock(), 1);
  EXPECT_EQ(Current(h.get()), "p2");
  env_.FailAt(pdxtest::FaultEnv::Op::kRead, 0);
  // Reads every record of block 1, since damage to the cached copy could spare record 2; the zero
  // count below shows that the file was not asked again.
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(PdxSetToRecNo(h.get(), i), RES_OK);
    EXPECT_EQ(Current(h.get()), "p" + std::to_string(i));
  }
  EXPECT_EQ(env_.reads, 0);  // served from the cache
  ASSERT_EQ(PdxSetToRecNo(h.get(), 6), RES_OK);
  EXPECT_EQ(Current(h.get()), "p6");
}

TEST_F(NavigationTest, SetToRecNoWithNoBlockCached) {
  Make(10);
  auto h = Open();
  ASSERT_EQ(PdxSetToRecNo(h.get(), 6), RES_OK);  // right after open
  EXPECT_EQ(Current(h.get()), "p6");
  // From the end position the target has to be found without a current record to start from; the
  // same is tried from the beginning below.
  PdxSetToEnd(h.get());
  ASSERT_EQ(PdxSetToRecNo(h.get(), 7), RES_OK);
  EXPECT_EQ(Current(h.get()), "p7");
  PdxSetToBegin(h.get());
  ASSERT_EQ(PdxSetToRecNo(h.get(), 10), RES_OK);
  EXPECT_EQ(Current(h.get()), "p10");
  std::string rec(424, '\0');
  // A move by number must also leave a position that relative moves can go on from, here from 10
  // to 9.
  ASSERT_EQ(PdxGetPriorRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p9");
}

TEST_F(NavigationTest, EmptyTable) {
  Make(0);
  auto h = Open();
  std::string rec(424, '\0');
  PdxSetToBegin(h.get());
  EXPECT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_EOF);
  PdxSetToEnd(h.get());
  EXPECT_EQ(PdxGetPriorRecord(h.get(), rec.data(), nullptr), RES_BOF);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 1), RES_EOF);
  // The failed step back and the refused move leave the position in front of the table, hence BOF
  // and not EOF.
  EXPECT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_BOF);
  // Starts at -1 so that the 0 expected below can only come from the call.
  int32_t count = -1;
  EXPECT_EQ(PdxGetRecordCount(h.get(), count), RES_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(NavigationTest, BookmarksReturnToTheirRecord) {
  Make(10);
  auto h = Open();
  uint8_t mark[12];
  ASSERT_EQ(PdxSetToRecNo(h.get(), 6), RES_OK);
  ASSERT_EQ(PdxGetBookmark(h.get(), mark), RES_OK);
  // Records 1 and 10 lie in blocks 1 and 3, so block 2, which holds record 6, is no longer the
  // cached one when the bookmark is used.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
  ASSERT_EQ(PdxSetToRecNo(h.get(), 10), RES_OK);
  ASSERT_EQ(PdxSetToBookmark(h.get(), mark), RES_OK);
  EXPECT_EQ(Current(h.get()), "p6");
  std::string rec(424, '\0');
  ASSERT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p7");

  // Bookmarks of the two ends.
  uint8_t begin[12], end[12];
  PdxSetToBegin(h.get());
  PdxGetBookmark(h.get(), begin);
  PdxSetToEnd(h.get());
  PdxGetBookmark(h.get(), end);
  ASSERT_EQ(PdxSetToBookmark(h.get(), begin), RES_OK);
  // The mark stands before the first record, not on it, so the next record is p1; likewise the one
  // prior to the end mark is p10.
  ASSERT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p1");
  ASSERT_EQ(PdxSetToBookmark(h.get(), end), RES_OK);
  ASSERT_EQ(PdxGetPriorRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(PathOf(h.get(), rec), "p10");

  // A bookmark whose block does not exist leaves the position alone.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 3), RES_OK);
  uint8_t bad[12];
  std::memcpy(bad, mark, 12);
  bad[0] = 99;
  EXPECT_EQ(PdxSetToBookmark(h.get(), bad), RES_INVALIDBOOKMARK);
  EXPECT_EQ(Current(h.get()), "p3");
}

TEST_F(NavigationTest, NullBufferMovesAndLeavesTheActiveRecord) {
  Make(6);
  auto h = Open();
  PdxSetToBegin(h.get());
  // Five steps cross into block 2, so moving without a buffer must still load blocks.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(PdxGetNextRecord(h.get(), nullptr, nullptr), RES_OK);
  EXPECT_EQ(h->CurrentRec(), 5);
  // The length is given because a record image can hold zero bytes, which would end a plain C
  // string early.
  std::string active(reinterpret_cast<const char*>(h->ActiveRecord()), 424);
  EXPECT_EQ(PathOf(h.get(), active), "p5");
  // Field readers without a record image read the active record.
  char name[41] = {};
  bool blank = true;
  ASSERT_EQ(PdxGetField(h.get(), 1, nullptr, name, blank), RES_OK);
  EXPECT_STREQ(name, "module 5");
  EXPECT_FALSE(blank);
  EXPECT_EQ(h->PdxHeader()->FindField("PATH")->AsString(), platform::AsAnsi("p5"));
}

TEST_F(NavigationTest, FilterThatRejectsEveryRecord) {
  Make(6);
  auto h = Open();
  std::string rec(424, '\0');
  ASSERT_EQ(PdxSetFilter(h.get(), "Type = 'Z'", platform::TFilterOptions()), RES_OK);
  PdxSetToBegin(h.get());
  EXPECT_EQ(PdxGetNextRecord(h.get(), rec.data(), nullptr), RES_EOF);
  PdxSetToEnd(h.get());
  EXPECT_EQ(PdxGetPriorRecord(h.get(), rec.data(), nullptr), RES_BOF);
  // A move by number does not apply the filter, so it succeeds on a rejected record; the read
  // after it does, finds no record to accept and reports EOF.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 3), RES_OK);
  EXPECT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_EOF);
  ASSERT_EQ(PdxDropFilter(h.get()), RES_OK);
  EXPECT_EQ(pdxtest::ReadAll(h.get()).size(), 6u);
}

TEST_F(NavigationTest, AccessFunctionHandleChecks) {
  Make(2);
  std::unique_ptr<TPdxHandle> h;
  EXPECT_EQ(PdxOpenTable(Path("missing.db"), false, true, nullptr, h), RES_CANNOTOPENFILE);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(PdxOpenTable(Path("t.db"), false, true, nullptr, h), RES_OK);
  // Kept to show that the refused second open neither replaces nor closes the handle already held.
  TPdxHandle* first = h.get();
  EXPECT_EQ(PdxOpenTable(Path("t.db"), false, true, nullptr, h), RES_INVALIDHANDLE);
  EXPECT_EQ(h.get(), first);
  EXPECT_EQ(PdxCloseTable(h), RES_OK);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(PdxCloseTable(h), RES_INVALIDHANDLE);

  // These stay unset on purpose: a null handle has to be refused before the other arguments are
  // looked at.
  char buf[424];
  bool blank;
  int32_t n;
  EXPECT_EQ(PdxSetToBegin(nullptr), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxSetToEnd(nullptr), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxSetToRecNo(nullptr, 1), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxGetBookmark(nullptr, buf), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxSetToBookmark(nullptr, buf), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxAppendRecord(nullptr, buf), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxModifyRecord(nullptr, buf), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxDeleteRecord(nullptr), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxGetField(nullptr, 1, buf, buf, blank), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxPutField(nullptr, 1, buf, buf), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxGetNextRecord(nullptr, buf, nullptr), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxGetRecordCount(nullptr, n), RES_INVALIDHANDLE);
  EXPECT_EQ(PdxDeleteTable(nullptr, "t"), RES_INVALIDHANDLE);
  EXPECT_TRUE(env_.FileExists(Path("t.db")));

  // Field numbers outside the table.
  h = pdxtest::OpenTable(Path("t.db"));
  EXPECT_EQ(PdxGetField(h.get(), 6, buf, buf, blank), RES_FIELDNOTFOUND);
  EXPECT_EQ(PdxGetField(h.get(), 0, buf, buf, blank), RES_FIELDNOTFOUND);
  EXPECT_EQ(PdxPutField(h.get(), 6, buf, buf), RES_FIELDNOTFOUND);
}

TEST_F(NavigationTest, PackAndSharing) {
  Make(2);
  const std::string before = dstest::ReadFileBytes(Path("t.db"));
  {
    // The inner scope closes the exclusive handle before the file is read back and opened shared.
    auto exclusive = pdxtest::OpenTable(Path("t.db"));
    EXPECT_EQ(PdxPackTable(exclusive.get()), RES_OK);
    // An exclusive opener keeps every other opener out.
    pdxtest::OpenTable(Path("t.db"), nullptr, RES_CANNOTOPENFILE, false);
  }
  // With no record deleted, packing has nothing to remove and leaves the file the same byte for
  // byte.
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), before);
  auto shared = pdxtest::OpenTable(Path("t.db"), nullptr, RES_OK, false);
  // Sharing alone makes the table busy: no second handle is open yet at this point.
  EXPECT_EQ(PdxPackTable(shared.get()), RES_TABLEISBUSY);
  auto second = pdxtest::OpenTable(Path("t.db"), nullptr, RES_OK, false);
  EXPECT_EQ(pdxtest::ReadAll(second.get()).size(), 2u);
}

TEST_F(NavigationTest, CompanionFilesAreFoundWhateverTheirCase) {
  Make(1);
  // The content is no real index; the test asks only that the file is found under its upper-case
  // extension and opened.
  dstest::WriteFileBytes(Path("t.PX"), "index");
  auto h = Open();
  EXPECT_NE(h->KeyFileHandle(), nullptr);
#ifdef _WIN32
  // Windows ignores case in names: the name as asked for is that file.
  EXPECT_EQ(PdxCompanionFile(&env_, Path("t.db"), ".px"), Path("t.px"));
#else
  // Where names differ by case, the name as it stands on disk must come back, since t.px would not
  // open.
  EXPECT_EQ(PdxCompanionFile(&env_, Path("t.db"), ".px"), Path("t.PX"));
#endif
  // No such file exists, so the name comes back with the extension as asked for.
  EXPECT_EQ(PdxCompanionFile(&env_, Path("t.db"), ".mb"), Path("t.mb"));
  // A table path without an extension gets the companion's extension added.
  EXPECT_EQ(PdxCompanionFile(&env_, Path("t"), ".val"), Path("t.val"));
}

}  // namespace
