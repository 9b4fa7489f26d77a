// The installer's data module run in process, with the operating system and
// the tables' file layer wrapped: faults inside the merge (a record that
// cannot be posted, an Append that fails, EndDataUpdate failing), and module
// files that vanish or cannot be copied. After each fault the host registry
// is reopened and read back.

#include "installer/dm_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "installer/InstallerTexts.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/env.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/installer/harness/tree.h"

namespace {

using installer::kFileNotFound;
using installer::kInstallCaption;
using installer::kInstalledPrefix;
using installer::kInstallFailedCaption;
using insttest::Tree;

struct ShownBox {
  std::string caption, text;
  bool error = false;
};

// What a file operation sees: which file, where, and what is written.
struct FileCall {
  std::string path;
  int32_t position = 0;
  std::string bytes;  // the bytes to be written (writes only)
};

// A file of the wrapped layer: asks its Env before every read and write.
class WatchedFile;

// The test's operating system: the tree's folders, and file operations that
// fail when the test's rules say so.
class TestEnv : public platform::EnvWrapper {
 public:
  explicit TestEnv(const Tree& tree)
      : platform::EnvWrapper(platform::Env::Default()), tree_(tree) {}

  std::string ExecutablePath() override { return tree_.Dist() + "MVDllInstaller"; }
  bool ProgramFilesX86(std::string* folder) override {
    *folder = tree_.ProgramFiles();
    return true;
  }
  std::unique_ptr<platform::File> OpenFile(const std::string& path, platform::FileAccess access,
                                           platform::FileShare share) override;
  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<platform::DirEntry>* entries) override {
    bool ok = target()->ListDirectory(folder, pattern, entries);
    for (const std::string& name : extra_entries) entries->push_back({name, false});
    return ok;
  }
  bool CopyFile(const std::string& from, const std::string& to) override {
    copies.push_back(to);
    if (!refuse_copy.empty() && to.size() >= refuse_copy.size() &&
        to.compare(to.size() - refuse_copy.size(), refuse_copy.size(), refuse_copy) == 0) {
      platform::SetFileFailure(platform::FileError::InUse, 32, "The file is in use");
      return false;
    }
    return target()->CopyFile(from, to);
  }

  // Rules: a write fails when this says so; likewise a read.
  std::function<bool(const FileCall&)> fail_write;
  std::function<bool(const FileCall&)> fail_read;
  // Names ListDirectory adds to what the folder holds.
  std::vector<std::string> extra_entries;
  // A copy to a target ending in this fails: the target is in use.
  std::string refuse_copy;
  // An open fails with the cause this gives (None: the open goes ahead).
  std::function<platform::FileError(const std::string& path, platform::FileAccess,
                                    platform::FileShare)>
      refuse_open;
  // Every open that reached the system: path, access, sharing.
  struct Open {
    std::string path;
    platform::FileAccess access;
    platform::FileShare share;
  };
  std::vector<Open> opens;
  // Reads of each file, and the bytes asked for, by path.
  std::map<std::string, int> reads;
  std::map<std::string, int64_t> read_bytes;
  std::vector<std::string> copies;
  int failed_writes = 0;
  int failed_reads = 0;

 private:
  const Tree& tree_;
};

class WatchedFile : public platform::File {
 public:
  WatchedFile(TestEnv* env, std::string path, std::unique_ptr<platform::File> file)
      : env_(env), path_(std::move(path)), file_(std::move(file)) {}
  int32_t Seek(int32_t offset, platform::SeekOrigin origin) override {
    int32_t p = file_->Seek(offset, origin);
    if (p >= 0) position_ = p;
    return p;
  }
  int32_t Read(void* buffer, int32_t n) override {
    ++env_->reads[path_];
    env_->read_bytes[path_] += n;
    if (env_->fail_read && env_->fail_read(FileCall{path_, position_, {}})) {
      ++env_->failed_reads;
      platform::SetFileFailure(platform::FileError::Other, 5, "Input/output error");
      return -1;
    }
    int32_t got = file_->Read(buffer, n);
    if (got > 0) position_ += got;
    return got;
  }
  int32_t Write(const void* buffer, int32_t n) override {
    if (env_->fail_write &&
        env_->fail_write(FileCall{path_, position_,
                                  std::string(static_cast<const char*>(buffer),
                                              static_cast<size_t>(n))})) {
      ++env_->failed_writes;
      platform::SetFileFailure(platform::FileError::DiskFull, 28, "No space left on device");
      return -1;
    }
    int32_t put = file_->Write(buffer, n);
    if (put > 0) position_ += put;
    return put;
  }
  bool SetEndOfFile() override { return file_->SetEndOfFile(); }
  bool Sync() override { return file_->Sync(); }

 private:
  TestEnv* env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  int32_t position_ = 0;
};

std::unique_ptr<platform::File> TestEnv::OpenFile(const std::string& path,
                                                  platform::FileAccess access,
                                                  platform::FileShare share) {
  if (refuse_open) {
    platform::FileError error = refuse_open(path, access, share);
    if (error != platform::FileError::None) {
      platform::SetFileFailure(error, 13, "refused by the test");
      return nullptr;
    }
  }
  opens.push_back({path, access, share});
  std::unique_ptr<platform::File> file = target()->OpenFile(path, access, share);
  if (file == nullptr) return nullptr;
  return std::make_unique<WatchedFile>(this, path, std::move(file));
}

// The same file: the table layer may spell the extension in another case
// (".db"), which Windows does not tell apart.
bool IsFile(const FileCall& c, const std::string& path) {
  if (c.path.size() != path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(c.path[i])) !=
        std::tolower(static_cast<unsigned char>(path[i])))
      return false;
  return true;
}

// The ANSI bytes of a text as the table stores them.
std::string Ansi(const char* utf8) { return platform::AsBytes(platform::Utf8ToAnsi(utf8)); }

bool Contains(const std::string& bytes, const std::string& what) {
  return bytes.find(what) != std::string::npos;
}

const char kHost[] =
    "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
    "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n"
    "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n";

class DataModuleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<TestEnv>(tree_);
    insttest::WriteFile(tree_.Dist() + "Склад.dll", "склад");
    insttest::WriteFile(tree_.Dist() + "Касса.dll", "касса");
  }

  // Creates the data module with the test's Env and box sink and runs its
  // creation handler; returns the boxes shown. The data module is destroyed
  // at the end (closing whatever the run left open) unless `keep`.
  std::vector<ShownBox> Run(const std::function<void(installer::TdmMain&)>& before = {}) {
    std::vector<ShownBox> boxes;
    installer::TInstallerSite site;
    site.env = env_.get();
    site.show_message = [&](const std::string& caption, const std::string& text,
                            platform::MessageIcon icon) {
      boxes.push_back({caption, text, icon == platform::MessageIcon::Error});
    };
    platform::Application->ResetTerminated();
    platform::Application->SetExitCode(0);
    {
      installer::TdmMain dm(nullptr, site);
      if (before) before(dm);
      dm.AfterConstruction();
      EXPECT_TRUE(platform::Application->Terminated()) << "the run asks to terminate";
      after_run_(dm);
    }
    return boxes;
  }

  // The host registry read back afterwards (reopened from disk), with the
  // fault rules lifted.
  std::string HostAfter() {
    env_->fail_read = nullptr;
    env_->fail_write = nullptr;
    // Opened once with write access, as the next run would: a change that
    // the run could not finish is rolled back from its journal.
    std::unique_ptr<ds::TPdxHandle> h;
    ds::IOpenParams params;
    params.CodePage = ds::Pdox_ANSI_Cyrillic;
    EXPECT_EQ(ds::PdxOpenTable(tree_.HostRegistry(), false, true, &params, h), ds::RES_OK);
    ds::PdxCloseTable(h);
    EXPECT_FALSE(insttest::Exists(tree_.HostRegistry() + "-journal"));
    return insttest::Dump(tree_.HostRegistry());
  }

  std::vector<std::string> HostModules() {
    std::vector<std::string> names = insttest::DllFiles(tree_.Host());
    std::sort(names.begin(), names.end());
    return names;
  }

  Tree tree_;
  std::unique_ptr<TestEnv> env_;
  std::function<void(installer::TdmMain&)> after_run_ = [](installer::TdmMain&) {};
};

TEST_F(DataModuleRun, MergesAndCopiesWithoutFaults) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                         "Склад\tModules\\\\Sklad2.dll\tM\ttrue\t\\N\n");
  std::vector<ShownBox> boxes = Run([](installer::TdmMain& dm) {
    // The components as the data module publishes them.
    EXPECT_EQ(dm.dbMV->Name(), "dbMV");
    EXPECT_EQ(dm.tblMVModules->Name(), "tblMVModules");
    EXPECT_EQ(dm.dbCoping->Name(), "dbCoping");
    EXPECT_EQ(dm.tblCoping->Name(), "tblCoping");
    EXPECT_EQ(dm.tblMVModulesPath->FieldName(), "Path");
    EXPECT_EQ(dm.tblMVModulesPath->Size(), 127);
    EXPECT_EQ(dm.tblCopingDescription->Size(), 255);
    EXPECT_EQ(dm.tblCopingActive->FieldName(), "Active");
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  EXPECT_FALSE(boxes[0].error);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
                "Склад\tModules\\\\Sklad2.dll\tM\ttrue\t\\N\n");
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll", "Склад.dll"}));
}

// The text of a box that reports failures: the success text with the
// modules installed, then one line for each failure.
std::string FailureText(const std::string& installed, const std::vector<std::string>& lines) {
  std::string text = std::string(kInstalledPrefix) + installed;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// The host registry of these tests with its one block full, so that the
// first record the merge appends goes to a new block, written as it is
// posted (a full disk shows there).
const char kFullHost[] =
    "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
    "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n"
    "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
    "Почта\tModules\\\\Mail.dll\tP\ttrue\t\\N\n";

// A record whose Post fails (its new block cannot be written: the disk is
// full) is cancelled and reported with its Path and the cause; the records
// before and after it are merged. The module file named like the failed
// record's Path is left out and reported; the others are copied. The box is
// the error box and the exit code 1.
TEST_F(DataModuleRun, PostThatFailsIsReportedAndTheMergeGoesOn) {
  insttest::WriteFile(tree_.Dist() + "Fail.dll", "не копировать");
  insttest::MakeRegistry(tree_.HostRegistry(), kFullHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tдо сбоя\n"
                         "СБОЙ\tModules\\\\fail.DLL\tX\tfalse\tне записать\n"
                         "Первый\tModules\\\\One.dll\tA\ttrue\tпосле сбоя\n"
                         "Второй\tModules\\\\Two.dll\tB\tfalse\tпосле сбоя\n");
  const std::string marker = Ansi("СБОЙ");
  env_->fail_write = [&](const FileCall& c) {
    return IsFile(c, tree_.HostRegistry()) && Contains(c.bytes, marker);
  };
  std::vector<ShownBox> boxes = Run();
  EXPECT_GE(env_->failed_writes, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_TRUE(boxes[0].error);
  std::vector<std::string> installed;
  for (const std::string& name : insttest::DllFiles(tree_.Dist()))
    if (name != "Fail.dll") installed.push_back(name);
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            FailureText(installed[0] + ";" + installed[1],
                        {"Запись «Modules\\fail.DLL» не внесена в реестр: на диске нет места",
                         "Модуль Fail.dll не скопирован: его запись не внесена в реестр"}));
  EXPECT_EQ(platform::Application->ExitCode(), 1);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n"
                "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tдо сбоя\n"
                "Почта\tModules\\\\Mail.dll\tP\ttrue\t\\N\n"
                "Первый\tModules\\\\One.dll\tA\ttrue\tпосле сбоя\n"
                "Второй\tModules\\\\Two.dll\tB\tfalse\tпосле сбоя\n");
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll", "Склад.dll"}));
}

// A host registry keyed on Name: the merge keeps its records in key order
// and its primary index exact. A source record whose Name another host
// record has is reported as failed through the failure lines; a record
// found by its Path whose Name changes moves to its new place.
TEST_F(DataModuleRun, KeyedHostKeepsKeyOrderAndReportsACollision) {
  insttest::MakeKeyedRegistry(tree_.HostRegistry(), kHost, 1);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Почта\tModules\\\\Mail.dll\tP\ttrue\tпочта\n"
                         "Склад\tModules\\\\Sklad2.dll\tM\ttrue\t\\N\n"
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n");
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  const std::vector<std::string> installed = insttest::DllFiles(tree_.Dist());
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            FailureText(installed[0] + ";" + installed[1],
                        {"Запись «Modules\\Sklad2.dll» не внесена в реестр: в реестре уже есть "
                         "запись с таким ключом"}));
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                "Почта\tModules\\\\Mail.dll\tP\ttrue\tпочта\n"
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n");
  EXPECT_EQ(pdxtest::CheckKeyedTable(tree_.HostRegistry(), tree_.HostRegistry().substr(0, tree_.HostRegistry().size() - 3) + ".px"), "");
}

// Keyed on Name and Path: every source record merges, in key order.
TEST_F(DataModuleRun, HostKeyedOnNameAndPathTakesEveryRecordInOrder) {
  insttest::MakeKeyedRegistry(tree_.HostRegistry(), kHost, 2);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                         "Склад\tModules\\\\Sklad2.dll\tM\ttrue\t\\N\n"
                         "Банк\tModules\\\\Bank0.dll\tB\ttrue\t\\N\n");
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
                "Банк\tModules\\\\Bank0.dll\tB\ttrue\t\\N\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Склад\tModules\\\\Sklad2.dll\tM\ttrue\t\\N\n");
  EXPECT_EQ(pdxtest::CheckKeyedTable(tree_.HostRegistry(), tree_.HostRegistry().substr(0, tree_.HostRegistry().size() - 3) + ".px"), "");
}

// More failures than the box has lines for: the first ones and a count of
// the rest.
TEST_F(DataModuleRun, ManyFailuresAreCounted) {
  insttest::MakeRegistry(tree_.HostRegistry(), kFullHost);
  std::string source;
  for (int i = 0; i < installer::kMaxFailureLines + 5; ++i)
    source += "СБОЙ\tModules\\\\F" + std::to_string(i) + ".dll\tX\tfalse\t\\N\n";
  insttest::MakeRegistry(tree_.SourceRegistry(), source);
  const std::string marker = Ansi("СБОЙ");
  env_->fail_write = [&](const FileCall& c) {
    return IsFile(c, tree_.HostRegistry()) && Contains(c.bytes, marker);
  };
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  std::vector<std::string> lines;
  for (int i = 0; i < installer::kMaxFailureLines; ++i)
    lines.push_back("Запись «Modules\\F" + std::to_string(i) +
                    ".dll» не внесена в реестр: на диске нет места");
  lines.push_back("…и ещё 5");
  std::vector<std::string> names = insttest::DllFiles(tree_.Dist());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(boxes[0].text, FailureText(names[0] + ";" + names[1], lines));
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + kFullHost);
}

// An Append that fails is reported like a failed Post: the merge goes on
// with the next record, and the module files are copied.
TEST_F(DataModuleRun, AppendThatFailsIsReportedAndTheMergeGoesOn) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                         "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n"
                         "Второй\tModules\\\\Two.dll\tB\tfalse\tне добавлен\n"
                         "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tправка после сбоя\n"
                         "Третий\tModules\\\\Three.dll\tC\ttrue\tдобавлен после сбоя\n");
  int appends = 0;
  std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
    dm.tblMVModules->SetBeforeInsert([&](platform::TDataSet*) {
      if (++appends == 2) throw platform::EDatabaseError("Append refused");
    });
    after_run_ = [&](installer::TdmMain& dm) {
      // The closing steps ran: both tables closed, both connections down.
      EXPECT_FALSE(dm.tblMVModules->Active());
      EXPECT_FALSE(dm.dbMV->Connected());
      EXPECT_FALSE(dm.tblCoping->Active());
      EXPECT_FALSE(dm.dbCoping->Connected());
    };
  });
  EXPECT_EQ(appends, 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  std::vector<std::string> names = insttest::DllFiles(tree_.Dist());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            FailureText(names[0] + ";" + names[1],
                        {"Запись «Modules\\Two.dll» не внесена в реестр: Append refused"}));
  EXPECT_TRUE(boxes[0].error);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tправка после сбоя\n"
                "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n"
                "Третий\tModules\\\\Three.dll\tC\ttrue\tдобавлен после сбоя\n");
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll", "Склад.dll"}));
}

// The host file stops being readable in the middle of the merge. A record
// whose host block cannot be read is reported with the system's cause and
// left as it was; the host registry keeps every record it held, gains the
// records that needed no read, and nothing broken.
TEST_F(DataModuleRun, ReadFaultDuringTheMergeLosesNoRecord) {
  // More records than the merge keeps in memory once it has read them (the
  // host's blocks and the table's kept sectors), so that reaching an early
  // record reads the file again.
  std::string host;
  for (int i = 0; i < 2400; ++i)
    host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
            ".dll\tM\ttrue\t" + std::string(200, 'x') + "\n";
  insttest::MakeRegistry(tree_.HostRegistry(), host);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Новый 1\tModules\\\\New1.dll\tA\ttrue\tдобавлен\n"
                         "Модуль 7\tModules\\\\M7.dll\tB\tfalse\tне изменён\n"
                         "Новый 2\tModules\\\\New2.dll\tB\tfalse\tдобавлен\n");
  std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
    // After the first record is posted, the host file cannot be read.
    dm.tblMVModules->SetAfterPost([&](platform::TDataSet*) {
      env_->fail_read = [&](const FileCall& c) { return IsFile(c, tree_.HostRegistry()); };
    });
  });
  EXPECT_GE(env_->failed_reads, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_NE(boxes[0].text.find("Запись «Modules\\M7.dll» не внесена в реестр: Input/output error"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + host +
                             "Новый 1\tModules\\\\New1.dll\tA\ttrue\tдобавлен\n"
                             "Новый 2\tModules\\\\New2.dll\tB\tfalse\tдобавлен\n");
}

// A host block that cannot be read while the run looks through the host
// registry is not its end: the run stops with the error box naming the
// registry and the system's cause, merges nothing (no record is appended
// for a Path the unread block may hold) and copies no module.
TEST_F(DataModuleRun, ReadFaultWhileReadingTheHostStopsTheRun) {
  std::string host;
  for (int i = 0; i < 40; ++i)
    host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) + ".dll\tM\ttrue\t\\N\n";
  insttest::MakeRegistry(tree_.HostRegistry(), host);
  insttest::MakeRegistry(tree_.SourceRegistry(), "Модуль 30\tModules\\\\M30.dll\tX\tfalse\tновый\n");
  int host_reads = 0;
  env_->fail_read = [&](const FileCall& c) {
    // The header and the first blocks read; then the disk fails.
    return IsFile(c, tree_.HostRegistry()) && ++host_reads > 6;
  };
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_EQ(boxes[0].text, std::string(installer::kRegistryReadFailed) + tree_.HostRegistry() +
                               ": Input/output error");
  EXPECT_EQ(platform::Application->ExitCode(), 1);
  EXPECT_TRUE(env_->copies.empty());
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + host);
}

// The merge is one change of the host registry: its writes to bytes the
// registry held wait for EndDataUpdate, which journals them, syncs and
// writes them. A write failing there (the disk full) rolls the whole merge
// back: the box names the host registry and the cause, no module is copied,
// and the registry is exactly as before the run. Whether the failure happens
// once or stays (the roll-back itself failing and leaving the journal for
// the next opener), the registry reads the same once opened again.
TEST_F(DataModuleRun, EndDataUpdateThatFailsRollsTheWholeMergeBack) {
  for (bool keeps_failing : {false, true}) {
    SCOPED_TRACE(keeps_failing ? "the write keeps failing" : "the write fails once");
    insttest::RemoveAll(tree_.HostRegistry());
    insttest::RemoveAll(tree_.SourceRegistry());
    insttest::MakeRegistry(tree_.HostRegistry(), kHost);
    insttest::MakeRegistry(tree_.SourceRegistry(),
                           "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                           "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n");
    env_->failed_writes = 0;
    bool merged = false;
    std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
      dm.tblCoping->SetAfterScroll([&](platform::TDataSet* ds) {
        if (!ds->Eof()) return;
        // The source is at its end: what the host table writes next is the
        // merge's held-back bytes, header first, in EndDataUpdate.
        merged = true;
        env_->fail_write = [&, keeps_failing](const FileCall& c) {
          if (!IsFile(c, tree_.HostRegistry()) || c.position != 0) return false;
          if (!keeps_failing) env_->fail_write = nullptr;
          return true;
        };
      });
      after_run_ = [&](installer::TdmMain& dm) {
        // The remaining closing steps were skipped.
        EXPECT_TRUE(dm.tblMVModules->Active());
        EXPECT_TRUE(dm.tblCoping->Active());
      };
    });
    EXPECT_TRUE(merged);
    EXPECT_GE(env_->failed_writes, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
    EXPECT_EQ(boxes[0].text, std::string(installer::kRegistryWriteFailed) +
                                 tree_.HostRegistry() + ": на диске нет места");
    EXPECT_EQ(platform::Application->ExitCode(), 1);
    EXPECT_TRUE(env_->copies.empty());
    EXPECT_TRUE(HostModules().empty());
    EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + kHost);
  }
}

// The source registry is only read: opened read-only and shared, so that a
// distribution on media that refuse writing installs; the host registry is
// opened exclusively for writing.
TEST_F(DataModuleRun, SourceRegistryIsOpenedReadOnlyAndShared) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n");
  env_->refuse_open = [&](const std::string& path, platform::FileAccess access,
                          platform::FileShare) {
    return path.rfind(tree_.Dist(), 0) == 0 && access != platform::FileAccess::ReadOnly
               ? platform::FileError::ReadOnlyMedia
               : platform::FileError::None;
  };
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  EXPECT_EQ(platform::Application->ExitCode(), 0);
  bool source_seen = false, host_seen = false;
  for (const auto& open : env_->opens) {
    if (IsFile(FileCall{open.path, 0, {}}, tree_.SourceRegistry())) {
      source_seen = true;
      EXPECT_EQ(open.access, platform::FileAccess::ReadOnly);
      EXPECT_EQ(open.share, platform::FileShare::Shared);
    }
    if (IsFile(FileCall{open.path, 0, {}}, tree_.HostRegistry())) {
      host_seen = true;
      EXPECT_EQ(open.access, platform::FileAccess::ReadWrite);
      EXPECT_EQ(open.share, platform::FileShare::Exclusive);
    }
  }
  EXPECT_TRUE(source_seen && host_seen);
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) +
                             "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                             "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tновая\n"
                             "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n");
}

// A host registry that cannot be opened: the box names it and the cause the
// system gave; nothing is merged or copied.
TEST_F(DataModuleRun, HostRegistryThatCannotBeOpenedIsNamedWithTheCause) {
  const struct {
    platform::FileError error;
    const char* cause;
  } cases[] = {
      {platform::FileError::InUse, "файл занят другим процессом"},
      {platform::FileError::AccessDenied, "нет прав на запись в файл"},
      {platform::FileError::ReadOnlyMedia, "носитель доступен только для чтения"},
  };
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "Новый\tModules\\\\New.dll\tA\ttrue\t\\N\n");
  const std::string before = insttest::ReadFile(tree_.HostRegistry());
  for (const auto& c : cases) {
    env_->refuse_open = [&](const std::string& path, platform::FileAccess, platform::FileShare) {
      return IsFile(FileCall{path, 0, {}}, tree_.HostRegistry()) ? c.error
                                                                  : platform::FileError::None;
    };
    std::vector<ShownBox> boxes = Run();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
    EXPECT_TRUE(boxes[0].error);
    EXPECT_EQ(boxes[0].text, std::string(installer::kRegistryOpenFailed) + tree_.HostRegistry() +
                                 ": " + c.cause);
    EXPECT_EQ(platform::Application->ExitCode(), 1);
    EXPECT_TRUE(insttest::ReadFile(tree_.HostRegistry()) == before);
    EXPECT_TRUE(HostModules().empty());
  }
}

// Finding the host record of each source record costs a lookup and a jump to
// its block, not a pass over the host table: after one pass to see every
// Path, the host file is read a few times per source record at most (the
// record's block, its neighbours for the dataset's window, the last block
// for an append, the sector the journal copies before the record is
// overwritten).
TEST_F(DataModuleRun, MergeReadsTheHostTableOnce) {
  std::string host;
  constexpr int kHostRecords = 400;
  for (int i = 0; i < kHostRecords; ++i)
    host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
            ".dll\tM\ttrue\t\\N\n";
  insttest::MakeRegistry(tree_.HostRegistry(), host);
  std::string source;
  constexpr int kSourceRecords = 40;
  for (int i = 0; i < kSourceRecords; ++i) {
    const int k = i % 2 == 0 ? (i * 37) % kHostRecords : kHostRecords + i;  // found, new
    source += "Правка " + std::to_string(i) + "\tModules\\\\M" + std::to_string(k) +
              ".dll\tN\tfalse\t\\N\n";
  }
  insttest::MakeRegistry(tree_.SourceRegistry(), source);
  const int blocks =
      static_cast<int>(insttest::ReadFile(tree_.HostRegistry()).size() / 2048);  // at most
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  int host_reads = 0;
  for (const auto& [path, n] : env_->reads)
    if (IsFile(FileCall{path, 0, {}}, tree_.HostRegistry())) host_reads += n;
  EXPECT_LE(host_reads, blocks + 6 * kSourceRecords + 10)
      << "host blocks: " << blocks << ", source records: " << kSourceRecords;
  // Every found record was overwritten, every new one appended once.
  std::string after = HostAfter();
  for (int i = 0; i < kSourceRecords; ++i)
    EXPECT_NE(after.find("Правка " + std::to_string(i) + "\t"), std::string::npos) << i;
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1 + kHostRecords + kSourceRecords / 2);
}

// Once every source path has its first host record, the rest of the host
// table cannot change what the merge finds: an upgrade of modules near the
// start of a large host reads only the blocks up to them. A path that the
// host holds again further on is not touched there.
TEST_F(DataModuleRun, HostPassEndsOnceEverySourcePathIsFound) {
  std::string host;
  constexpr int kHostRecords = 400;
  for (int i = 0; i < kHostRecords; ++i)
    host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i % 300) +
            ".dll\tM\ttrue\t\\N\n";
  insttest::MakeRegistry(tree_.HostRegistry(), host);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Правка 5\tModules\\\\M5.dll\tN\tfalse\t\\N\n"
                         "Правка 2\tModules\\\\M2.dll\tN\tfalse\t\\N\n");
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  // The records up to the sixth, in blocks of 2 KiB; past them, before the
  // first write, only the 6-byte block headers of the chain's check.
  int64_t host_bytes = 0;
  for (const auto& [path, n] : env_->read_bytes)
    if (IsFile(FileCall{path, 0, {}}, tree_.HostRegistry())) host_bytes += n;
  const int64_t host_size = static_cast<int64_t>(insttest::ReadFile(tree_.HostRegistry()).size());
  EXPECT_LT(host_bytes, host_size / 4) << "of " << host_size;
  std::string expected = host;
  for (int i : {5, 2}) {
    const std::string old_record =
        "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) + ".dll\tM\ttrue\t\\N\n";
    expected.replace(expected.find(old_record), old_record.size(),
                     "Правка " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
                         ".dll\tN\tfalse\t\\N\n");
  }
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + expected);
}

// A module file listed but gone when its turn comes: the error box naming
// it; the files copied before it stay; no success box.
TEST_F(DataModuleRun, ListedModuleFileThatVanishedEndsTheRun) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "");
  env_->extra_entries = {"Пропавший.dll", "Склад.dll"};
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_EQ(boxes[0].text, std::string(kFileNotFound) + "Пропавший.dll");
  EXPECT_TRUE(boxes[0].error);
  // Both real files came first in the listing and were copied.
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll", "Склад.dll"}));
  EXPECT_EQ(env_->copies.size(), 2u);
}

// A copy that fails leaves its file out of the list and is reported with
// the system's cause; the others are copied.
TEST_F(DataModuleRun, ModuleThatCannotBeCopiedIsReported) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "");
  env_->refuse_copy = "Склад.dll";
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_TRUE(boxes[0].error);
  EXPECT_EQ(boxes[0].text,
            FailureText("Касса.dll", {"Модуль Склад.dll не скопирован: файл занят другим процессом"}));
  EXPECT_EQ(platform::Application->ExitCode(), 1);
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll"}));
  EXPECT_EQ(env_->copies.size(), 2u);
}

#ifndef _WIN32
// What is not of the general exception family leaves the handler without
// the error box and without the request to terminate; the data module's
// creation gives it the application's standard report.
TEST_F(DataModuleRun, ExceptionOutsideTheFamilyGetsTheStandardReport) {
  class ThrowingEnv : public TestEnv {
   public:
    using TestEnv::TestEnv;
    bool ProgramFilesX86(std::string*) override { throw std::runtime_error("Out of memory"); }
  };
  env_ = std::make_unique<ThrowingEnv>(tree_);
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "");
  platform::Application->SetTitle("MVDllInstaller");
  std::vector<ShownBox> boxes;
  installer::TInstallerSite site;
  site.env = env_.get();
  site.show_message = [&](const std::string& caption, const std::string& text,
                          platform::MessageIcon icon) {
    boxes.push_back({caption, text, icon == platform::MessageIcon::Error});
  };
  platform::Application->ResetTerminated();
  ::testing::internal::CaptureStderr();
  {
    installer::TdmMain dm(nullptr, site);
    dm.AfterConstruction();
  }
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(platform::Application->Terminated());
  EXPECT_EQ(report, "MVDllInstaller: Out of memory.\n");
  EXPECT_TRUE(HostModules().empty());
}
#endif  // the report is a real message box on Windows

}  // namespace
