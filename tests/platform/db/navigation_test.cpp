// The framework's cursor on the in-memory dataset: the window of buffers
// at both ends and in the middle, for several window sizes and table sizes;
// Bof and Eof; bookmarks; fetch failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/db/mem_dataset.h"

namespace {

using namespace platform;
using memds::TMemDataSet;

// Walks the in-memory dataset with windows of several sizes and compares what the framework shows
// with plain arithmetic on positions. This works because People, which makes the tables for the
// tests, fills Id with 1 to n in row order, so an Id is also its record number; another numbering
// would break the expectations. The dataset comes back closed with its buffer count set, and a
// test opens it before moving. ExpectWindowSound is the check shared between tests, while WalkCase
// carries the table and window sizes for the parameterised ones.
std::unique_ptr<TMemDataSet> People(int n, int buffers) {
  auto ds = std::make_unique<TMemDataSet>(nullptr, memds::PeopleSpecs());
  ds->SetName("People");
  for (int i = 1; i <= n; ++i) ds->AddRow({std::to_string(i), std::string("p").append(std::to_string(i)), "1"});
  ds->SetBufferCount(buffers);
  return ds;
}

// The window invariants of the header, checked after every move.
void ExpectWindowSound(TMemDataSet& ds, const std::string& where) {
  SCOPED_TRACE(where);
  // A failed ASSERT leaves only this helper, not the test that called it; the trace above adds the
  // place to the message.
  ASSERT_LE(ds.WindowCount(), ds.BufferCount());
  if (ds.WindowCount() == 0) {
    EXPECT_EQ(ds.WindowActive(), 0);
    return;
  }
  ASSERT_LT(ds.WindowActive(), ds.WindowCount());
  // The window holds consecutive records and the active one is the field
  // values' record.
  std::vector<int> w = ds.Window();
  for (size_t i = 1; i < w.size(); ++i) EXPECT_EQ(w[i], w[i - 1] + 1);
  // WindowActive is an index into the window, so with window 2, 3, 4 and active 2 the Id must be
  // 4.
  EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), w[static_cast<size_t>(ds.WindowActive())]);
  EXPECT_EQ(ds.RecNo(), ds.FieldByName("Id")->AsInteger());
}

struct WalkCase {
  int records;
  int buffers;
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, ForwardsAndBackwardsVisitEachRecordOnce) {
  const auto [n, buffers] = GetParam();
  auto ds = People(n, buffers);
  ds->Open();
  EXPECT_EQ(ds->IsEmpty(), n == 0);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->Eof(), n == 0);
  std::vector<int> seen;
  // Eof turns true only when Next finds no further record, not on reaching the last one, so the
  // body runs for all n records.
  for (ds->First(); !ds->Eof(); ds->Next()) {
    ExpectWindowSound(*ds, std::string("forwards at ").append(std::to_string(seen.size())));
    seen.push_back(ds->FieldByName("Id")->AsInteger());
    EXPECT_EQ(ds->Bof(), seen.size() == 1);
  }
  std::vector<int> want;
  for (int i = 1; i <= n; ++i) want.push_back(i);
  EXPECT_EQ(seen, want);
  if (n > 0) {
    EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), n);  // Next on the last stays
  }
  seen.clear();
  for (ds->Last(); !ds->Bof(); ds->Prior()) {
    ExpectWindowSound(*ds, std::string("backwards at ").append(std::to_string(seen.size())));
    // Collected from the front, so the backward walk must give the same ascending list as the
    // forward one.
    seen.insert(seen.begin(), ds->FieldByName("Id")->AsInteger());
    EXPECT_EQ(ds->Eof(), seen.size() == 1);
  }
  EXPECT_EQ(seen, want);
  if (n > 0) {
    EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 1);
  }
}

TEST_P(Walk, MoveByAcrossTheWindowEdges) {
  const auto [n, buffers] = GetParam();
  if (n == 0) return;
  auto ds = People(n, buffers);
  ds->Open();
  int at = 1;
  // Strides of several sizes, forwards then backwards, beyond both ends.
  for (int step : {2, 3, -1, 5, -4, 100, -2, -100, 1}) {
    int moved = ds->MoveBy(step);
    int expect_at = std::clamp(at + step, 1, n);
    EXPECT_EQ(moved, expect_at - at) << "step " << step;
    at = expect_at;
    ExpectWindowSound(*ds, std::string("after MoveBy(").append(std::to_string(step)) + ")");
    EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), at);
    // Landing exactly on the last record does not set Eof; a stride that was cut short does, as 5
    // from record 5 of 7, which moves 2.
    EXPECT_EQ(ds->Eof(), step > 0 && moved < step);
    EXPECT_EQ(ds->Bof(), step < 0 && moved > step);
  }
}

TEST_P(Walk, BookmarksComeBackToTheirRecordCentred) {
  const auto [n, buffers] = GetParam();
  if (n == 0) return;
  auto ds = People(n, buffers);
  ds->Open();
  std::vector<TBookmark> marks;
  for (ds->First(); !ds->Eof(); ds->Next()) marks.push_back(ds->GetBookmark());
  for (int i = n - 1; i >= 0; i -= 2) {
    ds->GotoBookmark(marks[static_cast<size_t>(i)]);
    ExpectWindowSound(*ds, std::string("bookmark ").append(std::to_string(i)));
    EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), i + 1);
    // Centred: as many records before the active one as the table has, up
    // to half the window.
    const int before = std::min(i, (buffers - 1) / 2);
    const int after = std::min(n - 1 - i, buffers - 1 - before);
    const int more_before = std::min(i - before, buffers - 1 - before - after);
    EXPECT_EQ(ds->WindowActive(), before + more_before);
    EXPECT_EQ(ds->WindowCount(), std::min(n, buffers));
  }
}

// Empty and one-record tables, a one-buffer window, and windows smaller than, equal to and larger
// than the table.
INSTANTIATE_TEST_SUITE_P(Sizes, Walk,
                         ::testing::Values(WalkCase{0, 1}, WalkCase{0, 4}, WalkCase{1, 1},
                                           WalkCase{1, 3}, WalkCase{2, 3}, WalkCase{7, 1},
                                           WalkCase{7, 3}, WalkCase{7, 4}, WalkCase{7, 7},
                                           WalkCase{7, 10}),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, as in n7_buffers3.
                           return std::string("n").append(std::to_string(info.param.records)) + "_buffers" +
                                  std::to_string(info.param.buffers);
                         });

TEST(Navigation, WindowSlidesAtBothEndsAndKeepsItsRecords) {
  auto ds = People(10, 3);
  ds->Open();
  EXPECT_EQ(ds->Window(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ds->WindowActive(), 0);
  ds->MoveBy(2);
  EXPECT_EQ(ds->Window(), (std::vector<int>{1, 2, 3}));  // moved inside the window
  EXPECT_EQ(ds->WindowActive(), 2);
  ds->Next();  // one fetch at the edge
  EXPECT_EQ(ds->Window(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(ds->WindowActive(), 2);
  ds->Last();
  EXPECT_EQ(ds->Window(), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(ds->WindowActive(), 2);
  // Two steps stay within the window and the third slides it back by one record.
  ds->MoveBy(-3);
  EXPECT_EQ(ds->Window(), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(ds->WindowActive(), 0);
  EXPECT_EQ(ds->buffers_allocated, 4);  // three plus the spare, once
}

TEST(Navigation, BufferCountChangedWhileOpenKeepsTheActiveRecord) {
  auto ds = People(10, 1);
  ds->Open();
  // Goes to record 5, which has neighbours on both sides for the window to take in.
  ds->MoveBy(4);
  ds->SetBufferCount(5);
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 5);
  EXPECT_EQ(ds->WindowCount(), 5);
  ExpectWindowSound(*ds, "grown");
  ds->SetBufferCount(2);
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 5);
  ExpectWindowSound(*ds, "shrunk");
  ds->Close();
  // The counts cover both resizes and the close, so a buffer lost on the way shows here.
  EXPECT_EQ(ds->buffers_allocated, ds->buffers_freed);
}

TEST(Navigation, FetchErrorStopsTheMoveAndLeavesTheWindow) {
  auto ds = People(5, 2);
  ds->Open();
  ds->Next();  // record 2, last of the window
  // One failure only: the counter is back to 0 by the time Next is called again below.
  ds->fail_fetch = 1;
  try {
    ds->Next();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot read file");
  }
  EXPECT_EQ(ds->Window(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 2);
  // The handle position is unknown now; the next move re-positions it.
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 3);
  ExpectWindowSound(*ds, "after the failure");
}

TEST(Navigation, BookmarksOfNoRecordAndComparison) {
  auto ds = People(3, 1);
  ds->Open();
  TBookmark b1 = ds->GetBookmark();
  ds->Last();
  TBookmark b3 = ds->GetBookmark();
  EXPECT_EQ(b1.size(), 4u);
  EXPECT_EQ(ds->CompareBookmarks(b1, b1), 0);
  EXPECT_NE(ds->CompareBookmarks(b1, b3), 0);
  // Only opposite signs are required, not which bookmark comes first.
  EXPECT_EQ(ds->CompareBookmarks(b1, b3), -ds->CompareBookmarks(b3, b1));
  EXPECT_TRUE(ds->BookmarkValid(b1));
  ds->GotoBookmark(TBookmark());  // nothing happens
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 3);
  EXPECT_THROW(ds->GotoBookmark(TBookmark{1, 2}), EDatabaseError);  // wrong size
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 3);
  ds->Append();
  EXPECT_TRUE(ds->GetBookmark().empty());  // a new record has none
  ds->Cancel();
  auto empty = People(0, 1);
  empty->Open();
  EXPECT_TRUE(empty->GetBookmark().empty());
}

TEST(Navigation, ClosedDatasetRefusesWork) {
  auto ds = People(3, 1);
  for (auto op : std::vector<std::function<void()>>{
           [&] { ds->First(); }, [&] { ds->Next(); }, [&] { ds->Edit(); }, [&] { ds->Append(); },
           [&] { ds->Delete(); }, [&] { ds->RecordCount(); }}) {
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      // The name set in People leads the message.
      EXPECT_STREQ(e.what(), "People: Cannot perform this operation on a closed dataset");
    }
  }
  ds->Open();
  try {
    ds->CheckInactive();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Cannot perform this operation on an open dataset");
  }
  // While this is set, CheckInactive closes an open dataset rather than raising.
  ds->SetUpdating(true);
  ds->CheckInactive();  // closes it
  EXPECT_FALSE(ds->Active());
}

}  // namespace
