#include "platform/env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/message_box.h"
#include "tests/test_util.h"

namespace {

using platform::Env;
using platform::FileAccess;
using platform::FileShare;
using platform::SeekOrigin;

class EnvTest : public dstest::TempDirTest {
 protected:
  Env* env = Env::Default();
};

TEST_F(EnvTest, CreateWriteSeekReadAndTruncate) {
  auto f = env->CreateFile(Path("a.db"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("hello world", 11), 11);
  EXPECT_EQ(f->Seek(6, SeekOrigin::Begin), 6);
  char buf[16] = {};
  EXPECT_EQ(f->Read(buf, 16), 5);  // short read at the end
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f->Seek(0, SeekOrigin::End), 11);
  EXPECT_EQ(f->Seek(-6, SeekOrigin::Current), 5);
  EXPECT_TRUE(f->SetEndOfFile());
  f.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("a.db")), "hello");

  // Creating again empties the existing file.
  f = env->CreateFile(Path("a.db"));
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("a.db")), "");
}

TEST_F(EnvTest, SeekBeforeStartFails) {
  auto f = env->CreateFile(Path("a.db"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Seek(-1, SeekOrigin::Begin), -1);
}

TEST_F(EnvTest, OpenMissingOrReadOnlyWrite) {
  EXPECT_FALSE(env->OpenFile(Path("missing.db"), FileAccess::ReadOnly, FileShare::Shared));
  dstest::WriteFileBytes(Path("r.db"), "abc");
  auto f = env->OpenFile(Path("r.db"), FileAccess::ReadOnly, FileShare::Shared);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("x", 1), -1);
  EXPECT_EQ(dstest::ReadFileBytes(Path("r.db")), "abc");
}

TEST_F(EnvTest, SharingInOneProcess) {
  dstest::WriteFileBytes(Path("t.db"), "abc");
  {
    auto ex = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_TRUE(ex);
    EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive));
    EXPECT_FALSE(env->CreateFile(Path("t.db")));
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), "abc");  // the refused create truncated nothing
  auto s1 = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Shared);
  auto s2 = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(s1);
  ASSERT_TRUE(s2);
  EXPECT_EQ(s1->Write("X", 1), 1);
  char c = 0;
  EXPECT_EQ(s2->Read(&c, 1), 1);
  EXPECT_EQ(c, 'X');
  EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive));
}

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

TEST_F(EnvTest, ExclusiveKeepsOtherProcessesOut) {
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

TEST_F(EnvTest, ListDirectoryMatchesWithoutCase) {
  dstest::WriteFileBytes(Path("One.DLL"), "1");
  dstest::WriteFileBytes(Path("two.dll"), "2");
  dstest::WriteFileBytes(Path("three.txt"), "3");
  std::filesystem::create_directory(Path("sub.dll"));
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(env->ListDirectory(Dir(), "*.dll", &entries));
  std::vector<std::string> files, dirs;
  for (auto& e : entries) (e.is_directory ? dirs : files).push_back(e.name);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"One.DLL", "two.dll"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"sub.dll"}));
  EXPECT_FALSE(env->ListDirectory(Path("nowhere"), "*", &entries));
}

TEST(FileNameMatch, Cases) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.dll", "*.dll", true},   {"A.DLL", "*.dll", true},  {"a.dllx", "*.dll", false},
      {"abc", "a?c", true},       {"ac", "a?c", false},      {"anything", "*", true},
      {"noext", "*.*", true},     {"a.b.c", "*.c", true},    {"", "*", true},
      {"aXbXc", "a*b*c", true},   {"ab", "a*b*c", false},    {"Modules.DB", "modules.db", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::MatchFileName(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(EnvTest, ExistsCopyDelete) {
  dstest::WriteFileBytes(Path("src"), "payload");
  dstest::WriteFileBytes(Path("dst"), "old and longer");
  EXPECT_TRUE(env->FileExists(Path("src")));
  EXPECT_TRUE(env->CopyFile(Path("src"), Path("dst")));
  EXPECT_EQ(dstest::ReadFileBytes(Path("dst")), "payload");
  EXPECT_FALSE(env->CopyFile(Path("missing"), Path("dst2")));
  ASSERT_EQ(symlink(Path("src").c_str(), Path("link").c_str()), 0);
  EXPECT_TRUE(env->FileExists(Path("link")));
  EXPECT_TRUE(env->DeleteFile(Path("src")));
  EXPECT_FALSE(env->FileExists(Path("src")));
  EXPECT_FALSE(env->FileExists(Path("link")));  // dangling link: the target is gone
  EXPECT_FALSE(env->DeleteFile(Path("src")));
}

TEST(Env, ExecutablePathAndProgramFiles) {
  Env* env = Env::Default();
  std::string exe = env->ExecutablePath();
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;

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

TEST(MessageBox, WritesOneLineToTheStreamOfItsIcon) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Установка", "Готово", platform::MessageIcon::Information);
  platform::ShowMessageBox("Ошибка", "Нет файла", platform::MessageIcon::Error);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Установка: Готово\n");
  EXPECT_EQ(err, "Ошибка: Нет файла\n");
}

TEST(Exceptions, DatabaseErrorIsAnException) {
  try {
    throw platform::EDatabaseError("Table not found");
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Table not found");
    EXPECT_NE(dynamic_cast<const platform::EDatabaseError*>(&e), nullptr);
  }
}

}  // namespace
