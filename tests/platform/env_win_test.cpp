// Behaviour of the Windows implementation: sharing modes enforced by the
// system between two processes, the system's folders, and the agreement of
// the system's Windows-1251 tables with the built-in one.
//
// The second process is this test program itself, started again to run only
// EnvWinChild.OpenAsAsked, which reads its job from the environment and
// reports through its exit code.

#ifdef _WIN32

#include <process.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ansi.h"
#include "platform/env.h"
#include "platform/windows_util.h"
#include "tests/test_util.h"

namespace {

using platform::Env;
using platform::FileAccess;
using platform::FileShare;
using platform::SeekOrigin;

// What the child reports.
enum ChildResult : int {
  kOpened = 0,            // opened, and for a shared open read and wrote
  kRefusedSharing = 10,   // refused: sharing violation
  kRefusedOther = 11,     // refused for another reason
  kReadWriteFailed = 12,  // opened, but the read or the write failed
  kNotStarted = -1,
};

constexpr char kChildJobVariable[] = "DS_ENV_CHILD_JOB";

// Starts this program again to open path with share; the child's result.
int RunChild(const std::string& path, FileShare share) {
  std::string job = std::string(share == FileShare::Exclusive ? "exclusive" : "shared") + "|" + path;
  std::wstring var = platform::Utf8ToWide(kChildJobVariable);
  if (_wputenv_s(var.c_str(), platform::Utf8ToWide(job).c_str()) != 0) return kNotStarted;
  std::wstring exe = platform::Utf8ToWide(Env::Default()->ExecutablePath());
  std::wstring quoted = L"\"" + exe + L"\"";
  const wchar_t* argv[] = {quoted.c_str(), L"--gtest_filter=EnvWinChild.OpenAsAsked",
                           L"--gtest_brief=1", nullptr};
  intptr_t code = _wspawnv(_P_WAIT, exe.c_str(), argv);
  _wputenv_s(var.c_str(), L"");
  return code < 0 ? kNotStarted : static_cast<int>(code);
}

// The child: opens the file for reading and writing as asked. A shared
// opener reads what the file holds and appends ":" and the same bytes.
TEST(EnvWinChild, OpenAsAsked) {
  const char* job = std::getenv(kChildJobVariable);
  if (job == nullptr || *job == '\0') GTEST_SKIP() << "runs only as the second process";
  std::string text = job;
  size_t bar = text.find('|');
  ASSERT_NE(bar, std::string::npos);
  FileShare share = text.substr(0, bar) == "exclusive" ? FileShare::Exclusive : FileShare::Shared;
  auto f = Env::Default()->OpenFile(text.substr(bar + 1), FileAccess::ReadWrite, share);
  if (!f) {
    std::exit(platform::LastSystemError() == platform::kErrorSharingViolation ? kRefusedSharing
                                                                               : kRefusedOther);
  }
  if (share == FileShare::Shared) {
    char buf[64];
    int32_t n = f->Read(buf, sizeof buf);
    if (n <= 0 || f->Seek(0, SeekOrigin::End) != n || f->Write(":", 1) != 1 ||
        f->Write(buf, n) != n)
      std::exit(kReadWriteFailed);
  }
  f.reset();
  std::exit(kOpened);
}

class EnvWinTest : public dstest::TempDirTest {
 protected:
  Env* env = Env::Default();
};

TEST_F(EnvWinTest, ExclusiveOpenIsRefusedToAnotherProcess) {
  const std::string path = Path("x.db");
  dstest::WriteFileBytes(path, "abc");
  {
    auto held = env->OpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_TRUE(held);
    EXPECT_EQ(RunChild(path, FileShare::Exclusive), kRefusedSharing);
    EXPECT_EQ(RunChild(path, FileShare::Shared), kRefusedSharing);
  }
  EXPECT_EQ(RunChild(path, FileShare::Exclusive), kOpened);
  {
    auto shared = env->OpenFile(path, FileAccess::ReadOnly, FileShare::Shared);
    ASSERT_TRUE(shared);
    EXPECT_EQ(RunChild(path, FileShare::Exclusive), kRefusedSharing);
  }
  // In one process too, the refusal is the system's sharing violation.
  auto held = env->OpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive);
  ASSERT_TRUE(held);
  EXPECT_FALSE(env->OpenFile(path, FileAccess::ReadOnly, FileShare::Shared));
  EXPECT_EQ(platform::LastSystemError(), platform::kErrorSharingViolation);
  EXPECT_EQ(dstest::ReadFileBytes(path), "");  // the C runtime's reader is kept out too
}

TEST_F(EnvWinTest, SharedOpenLetsTwoProcessesReadAndWrite) {
  const std::string path = Path("s.db");
  dstest::WriteFileBytes(path, "");
  auto mine = env->OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->Write("hello", 5), 5);
  // The child opens while this handle is held, reads "hello" and appends.
  ASSERT_EQ(RunChild(path, FileShare::Shared), kOpened);
  char buf[32] = {};
  ASSERT_EQ(mine->Seek(0, SeekOrigin::Begin), 0);
  ASSERT_EQ(mine->Read(buf, sizeof buf), 11);
  EXPECT_EQ(std::string(buf, 11), "hello:hello");
}

TEST(EnvWin, SystemFolders) {
  Env* env = Env::Default();
  std::string exe = env->ExecutablePath();
  ASSERT_GE(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe") << exe;

  std::string folder;
  ASSERT_TRUE(env->ProgramFilesX86(&folder));
  EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
  EXPECT_NE(folder.find("Program Files"), std::string::npos) << folder;
  EXPECT_TRUE(env->FileExists(folder)) << folder;
}

TEST(EnvWin, DriveRootsAndDelimiters) {
  Env* env = Env::Default();
  EXPECT_EQ(platform::kPathDelimiter, '\\');
  EXPECT_EQ(env->AbsolutePath("C:\\a\\..\\b"), "C:\\b");
  EXPECT_EQ(env->AbsolutePath("C:/a/b"), "C:\\a\\b");
  std::vector<platform::DirEntry> entries;
  EXPECT_TRUE(env->ListDirectory("C:\\", "*", &entries));
  EXPECT_FALSE(entries.empty());
  EXPECT_TRUE(env->ListDirectory("C:", "*", &entries));
}

// The system's code-page tables and the built-in one give the same text.
TEST(AnsiWin, SystemTablesAgreeWithTheBuiltInOne) {
  for (int b = 0; b < 256; ++b) {
    platform::AnsiString one(1, static_cast<char>(b));
    std::wstring wide = platform::AnsiToWide(one);
    ASSERT_EQ(wide.size(), 1u) << b;
    EXPECT_EQ(static_cast<char32_t>(wide[0]), platform::AnsiToCodePoint(static_cast<uint8_t>(b)))
        << "byte " << b;
    EXPECT_EQ(platform::WideToAnsi(wide), one) << "byte " << b;
    EXPECT_EQ(platform::Utf8ToAnsi(platform::WideToUtf8(wide)), one) << "byte " << b;
  }
  // Characters the code page lacks: '?' on both sides, no look-alikes.
  const std::string lacking = "é日Ω";
  EXPECT_EQ(platform::WideToAnsi(platform::Utf8ToWide(lacking)), platform::Utf8ToAnsi(lacking));
  EXPECT_EQ(platform::AsBytes(platform::Utf8ToAnsi(lacking)), "???");
  EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide("Привет, мир")), "Привет, мир");
}

}  // namespace

#endif  // _WIN32
