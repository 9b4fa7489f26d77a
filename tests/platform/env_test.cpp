/*
 * Checks the Env file calls against real files in a temporary folder: reading, writing and seeking
 * through handles, sharing between openers, listing, copying and path queries. A test acts through
 * Env and then reads the bytes or the folder back, closing a handle first where the content it
 * wrote is compared. Refused calls answer with false, null or -1. For opens and copies the cause
 * is read from the recorded failure, which a later success does not erase, so the tests that look
 * at it clear it beforehand.
 */
#include "platform/env.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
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
  // From 11 back by 6 is 5, and SetEndOfFile cuts the file at that position, leaving "hello".
  EXPECT_EQ(f->Seek(-6, SeekOrigin::Current), 5);
  EXPECT_TRUE(f->SetEndOfFile());
  // Closes the handle before the file is read by other means.
  f.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("a.db")), "hello");

  // Creating again empties the existing file.
  f = env->CreateFile(Path("a.db"));
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("a.db")), "");
}

TEST_F(EnvTest, WriteAtAnOffset) {
  auto f = env->CreateFile(Path("a.db"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("hello world", 11), 11);
  EXPECT_EQ(f->WriteAt(0, "J", 1), 1);      // inside the file
  EXPECT_EQ(f->WriteAt(11, "!!", 2), 2);    // at its end
  // The file ends at 13 after the previous write, so offsets 13 and 14 become zeros and the x
  // makes it 16 bytes long.
  EXPECT_EQ(f->WriteAt(15, "x", 1), 1);     // past it: the gap reads as zeros
  EXPECT_EQ(f->WriteAt(-1, "x", 1), -1);
  // A read from a position set afterwards sees every write.
  EXPECT_EQ(f->Seek(0, SeekOrigin::Begin), 0);
  char buf[20] = {};
  EXPECT_EQ(f->Read(buf, 20), 16);
  // The length is given because the text holds zeros; without it the string would stop at 13
  // characters.
  EXPECT_EQ(std::string(buf, 16), std::string("Jello world!!\0\0x", 16));
  f.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("a.db")), std::string("Jello world!!\0\0x", 16));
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
  // Refused because of the access the handle was opened with.
  EXPECT_EQ(f->Write("x", 1), -1);
  EXPECT_EQ(dstest::ReadFileBytes(Path("r.db")), "abc");
}

TEST_F(EnvTest, SharingInOneProcess) {
  dstest::WriteFileBytes(Path("t.db"), "abc");
  {
    // The block ends the life of this handle; the shared opens below need it gone.
    auto ex = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_TRUE(ex);
    EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive));
    // CreateFile counts as an opener too, and must be refused before it empties the file.
    EXPECT_FALSE(env->CreateFile(Path("t.db")));
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.db")), "abc");  // the refused create truncated nothing
  auto s1 = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Shared);
  auto s2 = env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(s1);
  ASSERT_TRUE(s2);
  EXPECT_EQ(s1->Write("X", 1), 1);
  char c = 0;
  // Each handle has its own position, so s2 reads from offset 0, where s1 has just written; the
  // write must not wait in s1 for a close.
  EXPECT_EQ(s2->Read(&c, 1), 1);
  EXPECT_EQ(c, 'X');
  EXPECT_FALSE(env->OpenFile(Path("t.db"), FileAccess::ReadWrite, FileShare::Exclusive));
}

TEST_F(EnvTest, ListDirectoryMatchesWithoutCase) {
  dstest::WriteFileBytes(Path("One.DLL"), "1");
  dstest::WriteFileBytes(Path("two.dll"), "2");
  dstest::WriteFileBytes(Path("three.txt"), "3");
  dstest::WriteFileBytes(Path("four.dllx"), "4");  // a short-name match would find it
  // Directories are matched by name like files and told apart by is_directory.
  std::filesystem::create_directory(Path("sub.dll"));
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(env->ListDirectory(Dir(), "*.dll", &entries));
  std::vector<std::string> files, dirs;
  for (auto& e : entries) (e.is_directory ? dirs : files).push_back(e.name);
  // The order of a listing is not relied on.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"One.DLL", "two.dll"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"sub.dll"}));
  EXPECT_FALSE(env->ListDirectory(Path("nowhere"), "*", &entries));
}

TEST(FileNameMatch, Cases) {
  // A question mark takes exactly one character, a star takes none or more and crosses dots, and
  // *.* also takes a name without a dot.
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
  // 14 bytes against the 7 of the source, so a copy that did not cut the target would leave a
  // tail.
  dstest::WriteFileBytes(Path("dst"), "old and longer");
  EXPECT_TRUE(env->FileExists(Path("src")));
  EXPECT_TRUE(env->FileExists(Dir()));
  EXPECT_TRUE(env->CopyFile(Path("src"), Path("dst")));
  EXPECT_EQ(dstest::ReadFileBytes(Path("dst")), "payload");
  // A copy without a source must not leave an empty target behind.
  EXPECT_FALSE(env->CopyFile(Path("missing"), Path("dst2")));
  EXPECT_FALSE(env->FileExists(Path("dst2")));
  EXPECT_TRUE(env->DeleteFile(Path("src")));
  EXPECT_FALSE(env->FileExists(Path("src")));
  EXPECT_FALSE(env->DeleteFile(Path("src")));
}

// The names in the test's folder, sorted: what a copy leaves behind.
std::vector<std::string> Names(Env* env, const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  // An ASSERT needs a function that returns void, so a failure here is recorded and the function
  // goes on.
  EXPECT_TRUE(env->ListDirectory(dir, "*", &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(EnvTest, CopyReplacesTheTargetWholeAndLeavesNoOtherFile) {
  const std::string big(300 * 1024, 'n');  // more than one buffer of the copy
  dstest::WriteFileBytes(Path("new.dll"), big);
  dstest::WriteFileBytes(Path("old.dll"), "old module, longer than nothing");
  EXPECT_TRUE(env->CopyFile(Path("new.dll"), Path("old.dll")));
  EXPECT_EQ(dstest::ReadFileBytes(Path("old.dll")), big);
  EXPECT_TRUE(env->CopyFile(Path("new.dll"), Path("first.dll")));  // no target yet
  EXPECT_EQ(dstest::ReadFileBytes(Path("first.dll")), big);
  // A temporary file left behind by the copy would show in this list.
  EXPECT_EQ(Names(env, Dir()), (std::vector<std::string>{"first.dll", "new.dll", "old.dll"}));
}

// The same file under two names is copied onto itself: nothing happens to
// it, and that counts as done.
TEST_F(EnvTest, CopyOntoTheSameFileLeavesItUntouched) {
  namespace fs = std::filesystem;
  dstest::WriteFileBytes(Path("m.dll"), "module bytes");
  // Drops what an earlier test may have recorded, so None at the end speaks for these copies
  // alone.
  platform::ClearFileFailure();
  EXPECT_TRUE(env->CopyFile(Path("m.dll"), Path("m.dll")));
  // The same file under another spelling, so comparing the paths as texts would not find it.
  EXPECT_TRUE(env->CopyFile(Path("m.dll"), Dir() + "/./m.dll"));
  std::error_code ec;
  // Two names for one file: copying by truncating the target would empty the source as well.
  fs::create_hard_link(fs::u8path(Path("m.dll")), fs::u8path(Path("hard.dll")), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(env->CopyFile(Path("hard.dll"), Path("m.dll")));
  EXPECT_TRUE(env->CopyFile(Path("m.dll"), Path("hard.dll")));
  EXPECT_EQ(dstest::ReadFileBytes(Path("m.dll")), "module bytes");
  EXPECT_EQ(dstest::ReadFileBytes(Path("hard.dll")), "module bytes");
#ifndef _WIN32  // Wine counts no links
  // A copy that put a new file in the target's place would part the names and bring the count to
  // 1.
  EXPECT_EQ(fs::hard_link_count(fs::u8path(Path("m.dll"))), 2u);
#endif
  EXPECT_EQ(platform::LastFileFailure().error, platform::FileError::None);
  EXPECT_EQ(Names(env, Dir()), (std::vector<std::string>{"hard.dll", "m.dll"}));
}

// Each refusal names its cause and leaves the target as it was.
TEST_F(EnvTest, RefusedCopiesSayWhyAndLeaveTheTarget) {
  using platform::FileError;
  dstest::WriteFileBytes(Path("new.dll"), "new");
  dstest::WriteFileBytes(Path("old.dll"), "old");
  std::filesystem::create_directory(std::filesystem::u8path(Path("folder.dll")));
  // The cases share old.dll and folder.dll, so the checks after the loop cover all the refusals
  // together.
  struct Case {
    std::string from, to;
    FileError error;
  } cases[] = {
      {Path("missing.dll"), Path("old.dll"), FileError::NotFound},
      {Path("folder.dll"), Path("old.dll"), FileError::IsDirectory},
      {Path("new.dll"), Path("folder.dll"), FileError::IsDirectory},
      {Path("new.dll"), Path("no-such-folder/old.dll"), FileError::NotFound},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that a cause left by the one before cannot pass for this one's.
    platform::ClearFileFailure();
    EXPECT_FALSE(env->CopyFile(c.from, c.to)) << c.from << " -> " << c.to;
    EXPECT_EQ(platform::LastFileFailure().error, c.error) << c.from << " -> " << c.to;
    // Only its presence is checked, as the wording belongs to the system.
    EXPECT_FALSE(platform::LastFileFailure().system_text.empty());
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("old.dll")), "old");
  EXPECT_EQ(Names(env, Dir()),
            (std::vector<std::string>{"folder.dll", "new.dll", "old.dll"}));
}

// A failed open says why: no such file, or a file another opener holds.
TEST_F(EnvTest, FailedOpenSaysWhy) {
  using platform::FileError;
  platform::ClearFileFailure();
  EXPECT_EQ(env->OpenFile(Path("missing.db"), FileAccess::ReadOnly, FileShare::Shared), nullptr);
  EXPECT_EQ(platform::LastFileFailure().error, FileError::NotFound);
  dstest::WriteFileBytes(Path("held.db"), "abc");
  auto held = env->OpenFile(Path("held.db"), FileAccess::ReadWrite, FileShare::Exclusive);
  ASSERT_TRUE(held);
  EXPECT_EQ(env->OpenFile(Path("held.db"), FileAccess::ReadWrite, FileShare::Exclusive), nullptr);
  EXPECT_EQ(platform::LastFileFailure().error, FileError::InUse);
  // A call that succeeds leaves the recorded failure alone.
  EXPECT_TRUE(env->FileExists(Path("held.db")));
  EXPECT_EQ(platform::LastFileFailure().error, FileError::InUse);
  platform::ClearFileFailure();
  EXPECT_EQ(platform::LastFileFailure().error, FileError::None);
}

// Names outside ASCII pass through every call as UTF-8.
TEST_F(EnvTest, NonAsciiNames) {
  const std::string name = "Модули.db";
  auto f = env->CreateFile(Path(name));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("ok", 2), 2);
  f.reset();
  EXPECT_TRUE(env->FileExists(Path(name)));
  std::vector<platform::DirEntry> entries;
  // The pattern differs from the name in case, and its star covers the Cyrillic part.
  ASSERT_TRUE(env->ListDirectory(Dir(), "*.DB", &entries));
  ASSERT_EQ(entries.size(), 1u);
  // Byte for byte the UTF-8 that was given to CreateFile.
  EXPECT_EQ(entries[0].name, name);
  EXPECT_TRUE(env->CopyFile(Path(name), Path("Копия.db")));
  auto g = env->OpenFile(Path("Копия.db"), FileAccess::ReadOnly, FileShare::Shared);
  ASSERT_TRUE(g);
  char buf[2] = {};
  EXPECT_EQ(g->Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ok");
  g.reset();
  EXPECT_TRUE(env->DeleteFile(Path(name)));
  EXPECT_FALSE(env->FileExists(Path(name)));
}

TEST(Env, ExecutablePath) {
  std::string exe = Env::Default()->ExecutablePath();
  // Ties the test to the name of its program: a renamed test target fails here.
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
  EXPECT_TRUE(Env::Default()->FileExists(exe)) << exe;
}

TEST_F(EnvTest, AbsolutePath) {
  namespace fs = std::filesystem;
  std::string abs = env->AbsolutePath(Dir());
  EXPECT_EQ(fs::path(abs), fs::absolute(Dir()));
  // Resolved against the current folder; nothing named sub has to exist there.
  std::string rel = env->AbsolutePath("sub");
  EXPECT_EQ(fs::path(rel), fs::current_path() / "sub") << rel;
}

TEST(Exceptions, DatabaseErrorIsAnException) {
  try {
    throw platform::EDatabaseError("Table not found");
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Table not found");
    // Catching by reference keeps the thrown type, so the cast succeeds; reaching this handler at
    // all shows that code catching Exception gets database errors.
    EXPECT_NE(dynamic_cast<const platform::EDatabaseError*>(&e), nullptr);
  }
}

}  // namespace
