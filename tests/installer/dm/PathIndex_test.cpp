// The merge's index of source paths: each path has one entry, whole text and
// case count, the first place given to an entry is the one kept, and lookups
// stay right as the index grows past several sizes, after its places are
// forgotten and after it is cleared.

#include <gtest/gtest.h>

#include <string>

#include "installer/PathIndex.h"

namespace {

using installer::TPathIndex;

platform::TBookmark Mark(int n) {
  return platform::TBookmark{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n >> 16)};
}

std::string PathOf(int n) { return "C:\\Marvenda\\Modules\\module" + std::to_string(n) + ".dll"; }

TEST(PathIndex, EachPathHasOneEntryAndKeepsItsFirstPlace) {
  TPathIndex index;
  EXPECT_EQ(index.Find(PathOf(1)), TPathIndex::kNone);
  constexpr int kPaths = 5000;  // past 64, 128, ... 8192 slots
  for (int n = 0; n < kPaths; ++n) {
    ASSERT_EQ(index.Add(PathOf(n)), static_cast<size_t>(n));
    // A path noted again keeps its entry.
    ASSERT_EQ(index.Add(PathOf(n / 2)), static_cast<size_t>(n / 2));
  }
  EXPECT_EQ(index.Count(), static_cast<size_t>(kPaths));
  for (int n = 0; n < kPaths; n += 2) {
    index.Place(index.Find(PathOf(n)), Mark(n));
    // A later record with the same path does not move it.
    index.Place(index.Find(PathOf(n)), Mark(100000 + n));
  }
  EXPECT_EQ(index.PlacedCount(), static_cast<size_t>(kPaths / 2));
  for (int n = 0; n < kPaths; ++n) {
    const size_t entry = index.Find(PathOf(n));
    ASSERT_EQ(entry, static_cast<size_t>(n));
    ASSERT_EQ(index.Placed(entry), n % 2 == 0) << n;
    if (n % 2 == 0) {
      EXPECT_EQ(index.PlaceOf(entry), Mark(n)) << n;
    }
  }
  // Whole text and case count.
  EXPECT_EQ(index.Find("c:\\marvenda\\modules\\module1.dll"), TPathIndex::kNone);
  EXPECT_EQ(index.Find(PathOf(1) + " "), TPathIndex::kNone);
  EXPECT_EQ(index.Find(PathOf(1).substr(1)), TPathIndex::kNone);
  EXPECT_EQ(index.Find(""), TPathIndex::kNone);

  // Forgotten places are given anew; the entries stay.
  index.ForgetPlaces();
  EXPECT_EQ(index.PlacedCount(), 0u);
  EXPECT_FALSE(index.Placed(index.Find(PathOf(0))));
  index.Place(index.Find(PathOf(0)), Mark(9));
  EXPECT_EQ(index.PlaceOf(index.Find(PathOf(0))), Mark(9));
  EXPECT_EQ(index.Count(), static_cast<size_t>(kPaths));

  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.PlacedCount(), 0u);
  EXPECT_EQ(index.Find(PathOf(1)), TPathIndex::kNone);
  EXPECT_EQ(index.Add(PathOf(1)), 0u);
  EXPECT_EQ(index.Find(PathOf(1)), 0u);
}

}  // namespace
