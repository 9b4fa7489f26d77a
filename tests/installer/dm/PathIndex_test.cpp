// The merge's index of host paths: the first record noted for a path is the
// one found, whole text and case count, and lookups stay right as the table
// grows past several sizes and after it is cleared.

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

TEST(PathIndex, FirstNotedRecordIsFoundWhileTheTableGrows) {
  TPathIndex index;
  platform::TBookmark found;
  EXPECT_FALSE(index.Find(PathOf(1), &found));
  constexpr int kPaths = 5000;  // past 1024, 2048, 4096 and 8192 slots
  for (int n = 0; n < kPaths; ++n) {
    index.Add(PathOf(n), Mark(n));
    // A later record with the same path is not noted.
    index.Add(PathOf(n / 2), Mark(100000 + n));
  }
  EXPECT_EQ(index.Count(), static_cast<size_t>(kPaths));
  for (int n = 0; n < kPaths; ++n) {
    ASSERT_TRUE(index.Find(PathOf(n), &found)) << n;
    EXPECT_EQ(found, Mark(n)) << n;
  }
  // Whole text and case count.
  EXPECT_FALSE(index.Find("c:\\marvenda\\modules\\module1.dll", &found));
  EXPECT_FALSE(index.Find(PathOf(1) + " ", &found));
  EXPECT_FALSE(index.Find(PathOf(1).substr(1), &found));
  EXPECT_FALSE(index.Find("", &found));

  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_FALSE(index.Find(PathOf(1), &found));
  index.Add(PathOf(1), Mark(7));
  ASSERT_TRUE(index.Find(PathOf(1), &found));
  EXPECT_EQ(found, Mark(7));
}

}  // namespace
