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
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/InstallerTexts.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/env.h"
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
        to.compare(to.size() - refuse_copy.size(), refuse_copy.size(), refuse_copy) == 0)
      return false;
    return target()->CopyFile(from, to);
  }

  // Rules: a write fails when this says so; likewise a read.
  std::function<bool(const FileCall&)> fail_write;
  std::function<bool(const FileCall&)> fail_read;
  // Names ListDirectory adds to what the folder holds.
  std::vector<std::string> extra_entries;
  // A copy to a target ending in this fails.
  std::string refuse_copy;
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
    if (env_->fail_read && env_->fail_read(FileCall{path_, position_, {}})) {
      ++env_->failed_reads;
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
      return -1;
    }
    int32_t put = file_->Write(buffer, n);
    if (put > 0) position_ += put;
    return put;
  }
  bool SetEndOfFile() override { return file_->SetEndOfFile(); }

 private:
  TestEnv* env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  int32_t position_ = 0;
};

std::unique_ptr<platform::File> TestEnv::OpenFile(const std::string& path,
                                                  platform::FileAccess access,
                                                  platform::FileShare share) {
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

// A record whose Post fails (its block cannot be written) is cancelled and
// skipped without a word; the records before and after it are merged.
TEST_F(DataModuleRun, PostThatFailsIsCancelledAndSkipped) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Первый\tModules\\\\One.dll\tA\ttrue\tдо сбоя\n"
                         "СБОЙ\tModules\\\\Kassa.dll\tX\tfalse\tне записать\n"
                         "СБОЙ\tModules\\\\Fail.dll\tX\tfalse\tне записать\n"
                         "Второй\tModules\\\\Two.dll\tB\tfalse\tпосле сбоя\n"
                         "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tпосле сбоя\n");
  const std::string marker = Ansi("СБОЙ");
  env_->fail_write = [&](const FileCall& c) {
    return IsFile(c, tree_.HostRegistry()) && Contains(c.bytes, marker);
  };
  std::vector<ShownBox> boxes = Run();
  EXPECT_GE(env_->failed_writes, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n"
                "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tпосле сбоя\n"
                "Первый\tModules\\\\One.dll\tA\ttrue\tдо сбоя\n"
                "Второй\tModules\\\\Two.dll\tB\tfalse\tпосле сбоя\n");
  EXPECT_EQ(HostModules(), (std::vector<std::string>{"Касса.dll", "Склад.dll"}));
}

// An Append that fails ends the merge: the closing steps run, then the error
// box with its message; no module file is copied; the records merged before
// it stay. (After the search has walked the host table to its end, Append
// finds the last block in the handle's cache and reads nothing, so the
// failure is raised by the table's BeforeInsert handler, the first step of
// Append.)
TEST_F(DataModuleRun, AppendThatFailsEndsTheRunAfterTheClosingSteps) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                         "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n"
                         "Второй\tModules\\\\Two.dll\tB\tfalse\tне добавлен\n"
                         "Банк 2\tModules\\\\Bank.dll\tB\ttrue\tне тронут\n");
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
  EXPECT_EQ(appends, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_EQ(boxes[0].text, "Append refused");
  EXPECT_TRUE(boxes[0].error);
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
                "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n");
  EXPECT_TRUE(env_->copies.empty());
  EXPECT_TRUE(HostModules().empty());
}

// The host file stops being readable in the middle of the merge. The
// engine's readers report a read that delivers no record as the end of the
// table, so the search finds nothing and the record's Append or Post fails
// in turn; whatever the box says, the host registry keeps every record it
// held and the one merged before the fault, and gains nothing broken.
TEST_F(DataModuleRun, ReadFaultDuringTheMergeLosesNoRecord) {
  // Enough records for several blocks, so that each search reads the file.
  std::string host;
  for (int i = 0; i < 40; ++i)
    host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
            ".dll\tM\ttrue\t" + std::string(200, 'x') + "\n";
  insttest::MakeRegistry(tree_.HostRegistry(), host);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Новый 1\tModules\\\\New1.dll\tA\ttrue\tдобавлен\n"
                         "Модуль 7\tModules\\\\M7.dll\tB\tfalse\tне изменён\n"
                         "Новый 2\tModules\\\\New2.dll\tB\tfalse\tне добавлен\n");
  std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
    // After the first record is posted, the host file cannot be read.
    dm.tblMVModules->SetAfterPost([&](platform::TDataSet*) {
      env_->fail_read = [&](const FileCall& c) { return IsFile(c, tree_.HostRegistry()); };
    });
  });
  EXPECT_GE(env_->failed_reads, 1);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(HostAfter(), std::string(insttest::kRegistryHeader) + host +
                             "Новый 1\tModules\\\\New1.dll\tA\ttrue\tдобавлен\n");
}

// EndDataUpdate fails (the header cannot be written): the engine's message,
// no module copied; once the header can be written again (the table closed
// when the data module goes) the host registry holds every record.
TEST_F(DataModuleRun, EndDataUpdateThatFailsShowsTheEngineMessageAndCopiesNothing) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                         "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n");
  bool merged = false;
  std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
    dm.tblCoping->SetAfterScroll([&](platform::TDataSet* ds) {
      if (!ds->Eof()) return;
      // The source is at its end: the next thing the host table writes is
      // its header, in EndDataUpdate. That write fails, once.
      merged = true;
      env_->fail_write = [&](const FileCall& c) {
        if (!IsFile(c, tree_.HostRegistry()) || c.position != 0) return false;
        env_->fail_write = nullptr;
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
  EXPECT_EQ(env_->failed_writes, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_EQ(boxes[0].text, "Cannot write file");
  EXPECT_TRUE(env_->copies.empty());
  EXPECT_TRUE(HostModules().empty());
  EXPECT_EQ(HostAfter(),
            std::string(insttest::kRegistryHeader) +
                "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                "Касса 2\tModules\\\\Kassa.dll\tK\tfalse\tправка\n"
                "Банк\tModules\\\\Bank.dll\tB\tfalse\tОбмен с банком\n"
                "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n");
}

// The header stays unwritable: the error box, no copy, and the registry
// still opens with every record it held before.
TEST_F(DataModuleRun, EndDataUpdateThatKeepsFailingLosesNoEarlierRecord) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(),
                         "Первый\tModules\\\\One.dll\tA\ttrue\tдобавлен\n");
  std::vector<ShownBox> boxes = Run([&](installer::TdmMain& dm) {
    dm.tblCoping->SetAfterScroll([&](platform::TDataSet* ds) {
      if (!ds->Eof()) return;
      env_->fail_write = [&](const FileCall& c) {
        return IsFile(c, tree_.HostRegistry()) && c.position == 0;
      };
    });
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallFailedCaption);
  EXPECT_EQ(boxes[0].text, "Cannot write file");
  EXPECT_TRUE(HostModules().empty());
  std::string after = HostAfter();
  EXPECT_EQ(after.substr(0, std::string(insttest::kRegistryHeader).size() + std::string(kHost).size()),
            std::string(insttest::kRegistryHeader) + kHost);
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

// A copy that fails leaves its file out of the list; the others are copied.
TEST_F(DataModuleRun, ModuleThatCannotBeCopiedIsLeftOut) {
  insttest::MakeRegistry(tree_.HostRegistry(), kHost);
  insttest::MakeRegistry(tree_.SourceRegistry(), "");
  env_->refuse_copy = "Склад.dll";
  std::vector<ShownBox> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kInstallCaption);
  EXPECT_EQ(boxes[0].text, std::string(kInstalledPrefix) + "Касса.dll");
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
