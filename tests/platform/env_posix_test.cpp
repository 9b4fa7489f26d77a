// Behaviour of the POSIX implementation that Windows does not share: sharing
// between processes shown with fork(2), symbolic links, the Program Files
// folder taken from the environment, and the message box written to the
// standard streams.

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Установка: Готово\n");
  EXPECT_EQ(err, "Ошибка: Нет файла\n");
}

}  // namespace

#endif  // !_WIN32
