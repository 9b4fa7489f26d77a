// The file layer pdxtool load writes through: after Undo, every file opened for
// writing goes back to its original bytes and length when it is closed.

#include "tools/pdxtool/undo_env.h"

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace pdxtool {
namespace {

class UndoEnvTest : public dstest::TempDirTest {};

std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 251);
  return s;
}

TEST_F(UndoEnvTest, UndoPutsBackOverwrittenAndAppendedBytes) {
  const std::string original = Pattern(10000, 1);
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo);
    dstest::WriteFileBytes(Path("f"), original);
    UndoEnv env(platform::Env::Default());
    {
      auto f = env.OpenFile(Path("f"), platform::FileAccess::ReadWrite,
                            platform::FileShare::Exclusive);
      ASSERT_TRUE(f);
      // A write across a page boundary, one at the start, one past the end.
      ASSERT_EQ(f->Seek(4090, platform::SeekOrigin::Begin), 4090);
      ASSERT_EQ(f->Write("abcdefghijkl", 12), 12);
      char head[4];
      ASSERT_EQ(f->Seek(0, platform::SeekOrigin::Begin), 0);
      ASSERT_EQ(f->Read(head, 4), 4);
      ASSERT_EQ(f->Write("XY", 2), 2);  // at offset 4, after the read
      ASSERT_EQ(f->Seek(0, platform::SeekOrigin::End), 10000);
      const std::string more = Pattern(5000, 7);
      ASSERT_EQ(f->Write(more.data(), 5000), 5000);
      // Cutting below the original length keeps copies first.
      ASSERT_EQ(f->Seek(9000, platform::SeekOrigin::Begin), 9000);
      ASSERT_TRUE(f->SetEndOfFile());
      if (undo) env.Undo();
    }
    EXPECT_TRUE(env.Restored()) << env.Failure();
    std::string now = dstest::ReadFileBytes(Path("f"));
    if (undo) {
      EXPECT_EQ(now, original);
    } else {
      EXPECT_EQ(now.size(), 9000u);
      EXPECT_EQ(now.substr(4090, 12), "abcdefghijkl");
      EXPECT_EQ(now.substr(4, 2), "XY");
    }
  }
}

TEST_F(UndoEnvTest, ReadOnlyFilesAndFilesOpenedAfterUndoAreLeftAlone) {
  dstest::WriteFileBytes(Path("f"), "0123456789");
  UndoEnv env(platform::Env::Default());
  env.Undo();
  {
    auto f = env.OpenFile(Path("f"), platform::FileAccess::ReadWrite,
                          platform::FileShare::Exclusive);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Write("ab", 2), 2);
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("f")), "ab23456789");
  EXPECT_FALSE(env.OpenFile(Path("missing"), platform::FileAccess::ReadWrite,
                            platform::FileShare::Exclusive));
}

}  // namespace
}  // namespace pdxtool
