// Behaviour of the POSIX implementation that Windows does not share: sharing
// between processes shown with fork(2), symbolic links, the Program Files
// folder taken from the environment, and the message box written to the
// standard streams.

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/message_box.h"
#include "tests/test_util.h"

namespace {

using platform::Env;
using platform::FileAccess;
using platform::FileShare;

class EnvPosixTest : public dstest::TempDirTest {
 protected:
  Env* env = Env::Default();
};

// Runs an open in a child process; true when the child could open the file.
bool OpenInChild(const std::string& path, FileShare share) {
  pid_t pid = fork();
  if (pid == 0) {
    auto f = Env::Default()->OpenFile(path, FileAccess::ReadWrite, share);
    _exit(f ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(EnvPosixTest, ExclusiveKeepsOtherProcessesOut) {
  dstest::WriteFileBytes(Path("x.db"), "abc");
  {
    auto held = env->OpenFile(Path("x.db"), FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_TRUE(held);
    EXPECT_FALSE(OpenInChild(Path("x.db"), FileShare::Exclusive));
    EXPECT_FALSE(OpenInChild(Path("x.db"), FileShare::Shared));
  }
  EXPECT_TRUE(OpenInChild(Path("x.db"), FileShare::Exclusive));
  {
    auto shared = env->OpenFile(Path("x.db"), FileAccess::ReadOnly, FileShare::Shared);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(OpenInChild(Path("x.db"), FileShare::Shared));
    EXPECT_FALSE(OpenInChild(Path("x.db"), FileShare::Exclusive));
  }
}

TEST_F(EnvPosixTest, ExistenceFollowsLinks) {
  dstest::WriteFileBytes(Path("src"), "payload");
  ASSERT_EQ(symlink(Path("src").c_str(), Path("link").c_str()), 0);
  EXPECT_TRUE(env->FileExists(Path("link")));
  EXPECT_TRUE(env->DeleteFile(Path("src")));
  EXPECT_FALSE(env->FileExists(Path("link")));  // dangling link: the target is gone
}

// A module in the distribution folder that is a link to the host's copy:
// copying it onto that copy leaves it whole.
TEST_F(EnvPosixTest, CopyThroughALinkOntoItsOwnTargetLeavesItWhole) {
  dstest::WriteFileBytes(Path("host.dll"), "the host's module");
  ASSERT_EQ(symlink(Path("host.dll").c_str(), Path("dist.dll").c_str()), 0);
  EXPECT_TRUE(env->CopyFile(Path("dist.dll"), Path("host.dll")));
  EXPECT_TRUE(env->CopyFile(Path("host.dll"), Path("dist.dll")));
  EXPECT_EQ(dstest::ReadFileBytes(Path("host.dll")), "the host's module");
}

// A target that is a link: the file it names gets the copy, the link stays.
TEST_F(EnvPosixTest, CopyOntoALinkReplacesTheFileItNames) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  dstest::WriteFileBytes(Path("real/m.dll"), "old");
  ASSERT_EQ(chmod(Path("real/m.dll").c_str(), 0640), 0);
  ASSERT_EQ(symlink(Path("real/m.dll").c_str(), Path("m.dll").c_str()), 0);
  dstest::WriteFileBytes(Path("new.dll"), "new");
  EXPECT_TRUE(env->CopyFile(Path("new.dll"), Path("m.dll")));
  struct stat st;
  ASSERT_EQ(lstat(Path("m.dll").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dstest::ReadFileBytes(Path("real/m.dll")), "new");
  ASSERT_EQ(stat(Path("real/m.dll").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

// A copy that fails midway (here the file-size limit, as a full disk would)
// leaves the old module whole and no partial file beside it.
TEST_F(EnvPosixTest, CopyThatFailsMidwayLeavesTheOldFileWhole) {
  const std::string old_module(2 * 1000 * 1000, 'o');
  const std::string new_module(2 * 1000 * 1000, 'n');
  dstest::WriteFileBytes(Path("host.dll"), old_module);
  dstest::WriteFileBytes(Path("dist.dll"), new_module);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = 1024 * 1024;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool copied = env->CopyFile(Path("dist.dll"), Path("host.dll"));
  platform::FileFailure failure = platform::LastFileFailure();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(copied);
  EXPECT_EQ(failure.error, platform::FileError::TooLarge);
  EXPECT_EQ(failure.system_code, EFBIG);
  EXPECT_TRUE(dstest::ReadFileBytes(Path("host.dll")) == old_module);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(env->ListDirectory(Dir(), "*", &entries));
  EXPECT_EQ(entries.size(), 2u) << "no partial copy left beside the module";
}

TEST(EnvPosix, ProgramFilesFromTheEnvironment) {
  Env* env = Env::Default();
  const char* old = std::getenv("ProgramFiles(x86)");
  std::string saved = old ? old : "";
  std::string folder;
  setenv("ProgramFiles(x86)", "/opt/pf86", 1);
  EXPECT_TRUE(env->ProgramFilesX86(&folder));
  EXPECT_EQ(folder, "/opt/pf86");
  setenv("ProgramFiles(x86)", "", 1);
  EXPECT_FALSE(env->ProgramFilesX86(&folder));
  unsetenv("ProgramFiles(x86)");
  EXPECT_FALSE(env->ProgramFilesX86(&folder));
  if (old) setenv("ProgramFiles(x86)", saved.c_str(), 1);
}

TEST(MessageBoxPosix, WritesOneLineToTheStreamOfItsIcon) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Установка", "Готово", platform::MessageIcon::Information);
  platform::ShowMessageBox("Ошибка", "Нет файла", platform::MessageIcon::Error);
  // A text of several lines: the further lines indented.
  platform::ShowMessageBox("Ошибка", "Итог\nпервый сбой\nвторой сбой",
                           platform::MessageIcon::Error);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Установка: Готово\n");
  EXPECT_EQ(err, "Ошибка: Нет файла\nОшибка: Итог\n  первый сбой\n  второй сбой\n");
}

}  // namespace

#endif  // !_WIN32
