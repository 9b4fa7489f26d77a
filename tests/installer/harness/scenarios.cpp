#include "tests/installer/harness/scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "installer/InstallerTexts.h"
#include "platform/env.h"

namespace insttest {
namespace {

using installer::kFileNotFound;
using installer::kInstallCaption;
using installer::kInstalledPrefix;
using installer::kInstallFailedCaption;

// The host registry before the run: two modules.
const char kHostRecords[] =
    "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
    "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n";
// The source registry: a new version of one of them and a new module.
const char kSourceRecords[] =
    "Склад 2.0\tModules\\\\Sklad.dll\tM\tfalse\tСкладской учёт, версия 2\n"
    "Отчёты\tModules\\\\Reports.dll\tR\ttrue\tПечатные формы «для руководства»\n";
const char kMergedRecords[] =
    "Склад 2.0\tModules\\\\Sklad.dll\tM\tfalse\tСкладской учёт, версия 2\n"
    "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\n"
    "Отчёты\tModules\\\\Reports.dll\tR\ttrue\tПечатные формы «для руководства»\n";

// The module files beside the program, and one already in the host folder.
const std::vector<std::pair<std::string, std::string>> kModules = {
    {"Склад.dll", "склад, версия 2"}, {"Отчёты.dll", "отчёты"}};
const std::pair<std::string, std::string> kHostModule = {"Касса.dll", "касса"};

void PutModules(const Tree& t, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) WriteFile(t.Dist() + name, bytes);
}

// The usual tree: both registries, the two module files and a file that is
// not a module beside the program, one module already in the host folder.
void Usual(const Tree& t, const std::string& source = kSourceRecords,
           const std::string& host = kHostRecords) {
  MakeRegistry(t.SourceRegistry(), source);
  MakeRegistry(t.HostRegistry(), host);
  PutModules(t, kModules);
  WriteFile(t.Dist() + "readme.txt", "не модуль");
  WriteFile(t.Host() + kHostModule.first, kHostModule.second);
}

std::shared_ptr<void> Nothing() { return nullptr; }

// Host records that fill the registry's blocks exactly, so that one more
// record needs a new block: the host's two modules and as many others as
// that takes.
std::string FullHostRecords() {
  static const std::string records = [] {
    Tree scratch;
    std::string text = kHostRecords;
    std::string path = scratch.Root() + "probe.db";
    MakeRegistry(path, text);
    size_t size = ReadFile(path).size();
    for (int i = 0; i < 1000; ++i) {
      std::string more = text + "Модуль " + std::to_string(i) + "\tModules\\\\M" +
                         std::to_string(i) + ".dll\tM\ttrue\t\\N\n";
      RemoveAll(path);
      MakeRegistry(path, more);
      if (ReadFile(path).size() > size) break;
      text = more;
    }
    return text;
  }();
  return records;
}

// The error box about a registry that could not be opened.
std::string OpenFailed(const std::string& registry, const std::string& cause) {
  return std::string(installer::kRegistryOpenFailed) + registry + ": " + cause;
}

// A box that reports failures: the success text, then a line for each.
Expectation WithFailures(Expectation e, const std::vector<std::string>& lines) {
  e.caption = kInstallFailedCaption;
  e.error = true;
  for (const std::string& line : lines) e.text += "\n" + line;
  return e;
}

// The success text listing only some of the distribution's modules, in
// directory order.
std::string InstalledText(const Tree& t, const std::vector<std::string>& left_out) {
  std::string text = kInstalledPrefix;
  bool first = true;
  for (const std::string& name : DllFiles(t.Dist())) {
    if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
    text += (first ? "" : ";") + name;
    first = false;
  }
  return text;
}

Expectation Success(const Tree& t, const std::string& records,
                    std::vector<std::pair<std::string, std::string>> files = kModules) {
  Expectation e;
  e.caption = kInstallCaption;
  e.text = SuccessText(t);
  e.host_dump = kRegistryHeader + records;
  files.push_back(kHostModule);
  e.host_files = std::move(files);
  return e;
}

// A failure before any module was copied: the host registry and folder as
// they were.
Expectation Failure(const std::string& text) {
  Expectation e;
  e.caption = kInstallFailedCaption;
  e.text = text;
  e.error = true;
  e.host_files = {kHostModule};
  return e;
}

// The host's Склад.dll could not be replaced: it keeps its old bytes and is
// reported with the cause; the other module is installed.
Expectation SkladKept(const Tree& t, const std::string& old_bytes, const std::string& cause) {
  Expectation e =
      Success(t, kMergedRecords, {{"Склад.dll", old_bytes}, {"Отчёты.dll", "отчёты"}});
  e.text = InstalledText(t, {"Склад.dll"});
  return WithFailures(e, {"Модуль Склад.dll не скопирован: " + cause});
}

std::vector<Scenario> MakeScenarios() {
  std::vector<Scenario> list;
  auto add = [&](std::string name, bool on_windows, auto arrange, auto expect,
                 RunOptions options = {}) {
    Scenario s;
    s.name = std::move(name);
    s.on_windows = on_windows;
    s.options = options;
    s.arrange = arrange;
    s.expect = expect;
    list.push_back(std::move(s));
  };

  add("Success", true, [](const Tree& t) { Usual(t); return Nothing(); },
      [](const Tree& t) { return Success(t, kMergedRecords); });

  add("EmptySourceRegistry", false, [](const Tree& t) { Usual(t, ""); return Nothing(); },
      [](const Tree& t) { return Success(t, kHostRecords); });

  add("PathDifferingOnlyInCaseIsAppended", false,
      [](const Tree& t) {
        Usual(t, "Склад 3\tmodules\\\\sklad.dll\tM\ttrue\tстрочными\n");
        return Nothing();
      },
      [](const Tree& t) {
        return Success(t, std::string(kHostRecords) +
                              "Склад 3\tmodules\\\\sklad.dll\tM\ttrue\tстрочными\n");
      });

  add("SamePathTwiceKeepsTheLaterRecord", false,
      [](const Tree& t) {
        Usual(t,
              "Новый 1\tModules\\\\New.dll\tA\ttrue\tпервый\n"
              "Касса 2\tModules\\\\Kassa.dll\tB\tfalse\tпервая\n"
              "Новый 2\tModules\\\\New.dll\tC\tfalse\tвторой\n"
              "Касса 3\tModules\\\\Kassa.dll\t\\N\ttrue\tвторая\n");
        return Nothing();
      },
      [](const Tree& t) {
        return Success(t,
                       "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\n"
                       "Касса 3\tModules\\\\Kassa.dll\t\\N\ttrue\tвторая\n"
                       "Новый 2\tModules\\\\New.dll\tC\tfalse\tвторой\n");
      });

  add("EmptyPathMatchesTheFirstHostRecordWithAnEmptyPath", false,
      [](const Tree& t) {
        Usual(t, "Без пути 2\t\\N\tX\tfalse\tновый\n",
              std::string(kHostRecords) + "Без пути\t\\N\tX\ttrue\tстарый\n" +
                  "Тоже без пути\t\\N\tY\ttrue\tне тронут\n");
        return Nothing();
      },
      [](const Tree& t) {
        return Success(t, std::string(kHostRecords) + "Без пути 2\t\\N\tX\tfalse\tновый\n" +
                              "Тоже без пути\t\\N\tY\ttrue\tне тронут\n");
      });

  add("EmptyPathWithoutAMatchIsAppended", false,
      [](const Tree& t) { Usual(t, "Без пути\t\\N\tX\tfalse\t\\N\n"); return Nothing(); },
      [](const Tree& t) {
        return Success(t, std::string(kHostRecords) + "Без пути\t\\N\tX\tfalse\t\\N\n");
      });

  add("NoModuleFiles", true,
      [](const Tree& t) {
        MakeRegistry(t.SourceRegistry(), kSourceRecords);
        MakeRegistry(t.HostRegistry(), kHostRecords);
        WriteFile(t.Host() + kHostModule.first, kHostModule.second);
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords, {});
        EXPECT_EQ(e.text, kInstalledPrefix);
        return e;
      });

  add("ThreeModulesListedInDirectoryOrder", false,
      [](const Tree& t) {
        MakeRegistry(t.SourceRegistry(), kSourceRecords);
        MakeRegistry(t.HostRegistry(), kHostRecords);
        WriteFile(t.Host() + kHostModule.first, kHostModule.second);
        PutModules(t, {{"alpha.dll", "a"}, {"Beta.DLL", "b"}, {"gamma.dll", "c"}});
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords,
                                {{"alpha.dll", "a"}, {"Beta.DLL", "b"}, {"gamma.dll", "c"}});
        std::vector<std::string> names = DllFiles(t.Dist());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Beta.DLL", "alpha.dll", "gamma.dll"}));
        return e;
      });

  add("SubfoldersAndAFolderNamedLikeAModuleAreLeftOut", true,
      [](const Tree& t) {
        Usual(t);
        MakeFolders(t.Dist() + "Подпапка");
        WriteFile(t.Dist() + "Подпапка" + kDelim + "inner.dll", "inner");
        MakeFolders(t.Dist() + "x.dll");
        WriteFile(t.Dist() + "x.dll" + kDelim + "y.dll", "y");
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords);
        EXPECT_EQ(e.text.find("x.dll"), std::string::npos);
        return e;
      });

  add("ModuleAlreadyPresentIsOverwritten", false,
      [](const Tree& t) {
        Usual(t);
        WriteFile(t.Host() + "Склад.dll", "склад, старая версия, длиннее новой");
        return Nothing();
      },
      [](const Tree& t) { return Success(t, kMergedRecords); });

  add("ModuleWhereAFolderStandsIsReported", true,
      [](const Tree& t) {
        Usual(t);
        MakeFolders(t.Host() + "Отчёты.dll");  // a folder where the copy should go
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords, {{"Склад.dll", "склад, версия 2"}});
        e.text = std::string(kInstalledPrefix) + "Склад.dll";
        return WithFailures(e, {"Модуль Отчёты.dll не скопирован: на месте файла находится папка"});
      });

  // A module the host already has, which may not be written: it stays as it
  // was and is reported; the other module is installed.
  add("ReadOnlyHostModuleIsKeptAndReported", true,
      [](const Tree& t) {
        Usual(t);
        WriteFile(t.Host() + "Склад.dll", "склад, старая версия");
        SetReadOnly(t.Host() + "Склад.dll", true);
        return Nothing();
      },
      [](const Tree& t) {
        return SkladKept(t, "склад, старая версия", "нет прав на запись в файл");
      });

  // The distribution folder is the host folder itself: every module is
  // copied onto itself, which leaves it whole and counts as installed.
  add("DistributionFolderIsTheHostFolder", true,
      [](Tree& t) {
        t.UseDistAt(t.Host());
        MakeRegistry(t.SourceRegistry(), kSourceRecords);
        MakeRegistry(t.HostRegistry(), kHostRecords);
        PutModules(t, kModules);
        WriteFile(t.Host() + kHostModule.first, kHostModule.second);
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords);
        EXPECT_EQ(DllFiles(t.Dist()).size(), 3u);
        return e;
      });

  // The distribution folder cannot be written (a CD, a read-only share):
  // the source registry is only read, so the run goes through.
  add("ReadOnlyDistributionFolder", true,
      [](const Tree& t) {
        Usual(t);
        for (const std::string& name : Entries(t.Dist())) SetReadOnly(t.Dist() + name, true);
        SetReadOnly(t.Dist(), true);
        return Nothing();
      },
      [](const Tree& t) { return Success(t, kMergedRecords); },
      RunOptions{true, "", "", 0, /*read_only_dist=*/true});

  // A host registry that may not be written: the box names it and why.
  add("ReadOnlyHostRegistry", true,
      [](const Tree& t) {
        Usual(t);
        SetReadOnly(t.HostRegistry(), true);
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(OpenFailed(t.HostRegistry(), "нет прав на запись в файл"));
      });

  // The host folder is then empty: the registry is looked for in MarvBases
  // at the root of the current drive (POSIX: of the file system).
  add("ProgramFilesLookupFails", true, [](const Tree& t) { Usual(t); return Nothing(); },
      [](const Tree&) {
        EXPECT_FALSE(Exists(std::string(1, kDelim) + "MarvBases")) << "the test needs it absent";
        return Failure(std::string(kFileNotFound) + kDelim + "MarvBases" + kDelim + "Modules.DB");
      },
      RunOptions{false, "", ""});

#ifdef _WIN32
  // The same with a MarvBases at the root of the current drive: the drive
  // DS_SCRATCH_DRIVE ("M:"), which the Windows test command maps to an empty
  // folder. The registry there is merged and the module files are copied
  // into the current working folder.
  if (const char* drive = std::getenv("DS_SCRATCH_DRIVE"); drive != nullptr && *drive != '\0') {
    const std::string root = std::string(drive) + "\\";
    add("ProgramFilesLookupFailsWithMarvBasesAtTheDriveRoot", true,
        [root](Tree& t) {
          t.UseHostAt(root);
          Usual(t);
          return Nothing();
        },
        [](const Tree& t) { return Success(t, kMergedRecords); }, RunOptions{false, "", ""});
    list.back().working_folder = [root](const Tree&) { return root; };
  }
#endif

  // A host registry cut short (its last block lost): the engine writes
  // nothing into a table whose chain ends before its header's count, so
  // each source record is reported with the damage and how to mend it,
  // the registry stays as it was, and the modules are copied.
  add("HostRegistryCutShort", true,
      [](const Tree& t) {
        std::string host = kHostRecords;
        for (int i = 0; i < 8; ++i)
          host += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
                  ".dll\tM\ttrue\t\\N\n";
        Usual(t, kSourceRecords, host);
        std::string bytes = ReadFile(t.HostRegistry());
        WriteFile(t.HostRegistry(), bytes.substr(0, bytes.size() - 2048));
        return Nothing();
      },
      [](const Tree& t) {
        std::string records = kHostRecords;
        for (int i = 0; i < 6; ++i)
          records += "Модуль " + std::to_string(i) + "\tModules\\\\M" + std::to_string(i) +
                     ".dll\tM\ttrue\t\\N\n";
        Expectation e = Success(t, records);
        // Still cut short, as it was before the run.
        e.host_dump += "pdxtool: " + t.HostRegistry() + ": the table ends after 8 of 10 records " +
                       "(pdxtool check --repair " + t.HostRegistry() + " mends it)\n";
        const std::string cause = installer::kCauseDamagedTable;
        return WithFailures(e, {"Запись «Modules\\Sklad.dll» не внесена в реестр: " + cause,
                                "Запись «Modules\\Reports.dll» не внесена в реестр: " + cause});
      });

#ifndef _WIN32
  // Modules of the distribution that are links to the host's own copies (a
  // symbolic link, a hard link): copying one onto itself leaves it whole.
  add("ModulesLinkedToTheHostsCopies", false,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.Dist() + "Склад.dll");
        RemoveAll(t.Dist() + "Отчёты.dll");
        WriteFile(t.Host() + "Склад.dll", "склад, в хосте");
        WriteFile(t.Host() + "Отчёты.dll", "отчёты, в хосте");
        EXPECT_EQ(::symlink((t.Host() + "Склад.dll").c_str(), (t.Dist() + "Склад.dll").c_str()), 0);
        EXPECT_EQ(::link((t.Host() + "Отчёты.dll").c_str(), (t.Dist() + "Отчёты.dll").c_str()), 0);
        return Nothing();
      },
      [](const Tree& t) {
        return Success(t, kMergedRecords,
                       {{"Склад.dll", "склад, в хосте"}, {"Отчёты.dll", "отчёты, в хосте"}});
      });

  // Copies that fail midway (a file-size limit of 1 MiB, as a full disk
  // would): the old module stays whole, the new one is not left cut short,
  // and both are reported.
  add("CopiesFailingMidwayLeaveTheOldModules", false,
      [](const Tree& t) {
        Usual(t);
        WriteFile(t.Dist() + "Склад.dll", std::string(2000000, 'n'));
        WriteFile(t.Dist() + "Отчёты.dll", std::string(2000000, 'r'));
        WriteFile(t.Host() + "Склад.dll", std::string(2000000, 'o'));
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords, {{"Склад.dll", std::string(2000000, 'o')}});
        e.text = kInstalledPrefix;
        std::vector<std::string> lines;
        for (const std::string& name : DllFiles(t.Dist()))
          lines.push_back("Модуль " + name + " не скопирован: превышен допустимый размер файла");
        return WithFailures(e, lines);
      },
      RunOptions{true, "", "", 1024 * 1024});

  // A module of the distribution that cannot be read.
  add("UnreadableModuleIsReported", false,
      [](const Tree& t) {
        Usual(t);
        std::filesystem::permissions(std::filesystem::u8path(t.Dist() + "Отчёты.dll"),
                                     std::filesystem::perms::none);
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, kMergedRecords, {{"Склад.dll", "склад, версия 2"}});
        e.text = InstalledText(t, {"Отчёты.dll"});
        return WithFailures(e, {"Модуль Отчёты.dll не скопирован: нет прав на чтение файла"});
      });

  // The host's data folder on a read-only file system.
  add("HostRegistryOnAReadOnlyFileSystem", false,
      [](const Tree& t) { Usual(t); return Nothing(); },
      [](const Tree& t) {
        return Failure(OpenFailed(t.HostRegistry(), "носитель доступен только для чтения"));
      },
      RunOptions{true, "", "", 0, false, /*read_only_host_data=*/true});

  // The host registry cannot grow (a file-size limit at its size, as a full
  // disk would): the record that overwrites a host record is merged, the
  // new records that need a new block are reported, and the module named by
  // a failed record is left out.
  add("RecordsThatCannotBePostedAreReported", false,
      [](const Tree& t) {
        Usual(t,
              "Склад 2.0\tModules\\\\Sklad.dll\tM\tfalse\tСкладской учёт, версия 2\n"
              "Отчёты\tModules\\\\Отчёты.dll\tR\ttrue\tПечатные формы\n",
              FullHostRecords());
        return Nothing();
      },
      [](const Tree& t) {
        std::string records = FullHostRecords();
        records.replace(0, records.find('\n') + 1,
                        "Склад 2.0\tModules\\\\Sklad.dll\tM\tfalse\tСкладской учёт, версия 2\n");
        Expectation e = Success(t, records, {{"Склад.dll", "склад, версия 2"}});
        e.text = InstalledText(t, {"Отчёты.dll"});
        return WithFailures(e,
                            {"Запись «Modules\\Отчёты.dll» не внесена в реестр: "
                             "превышен допустимый размер файла",
                             "Модуль Отчёты.dll не скопирован: его запись не внесена в реестр"});
      });
  list.back().options.file_size_limit = -1;  // set to the registry's size below
#endif

#ifdef _WIN32
  // A module the running host holds open (as it holds a loaded module): it
  // stays as it was and is reported.
  add("HostModuleHeldOpenIsKeptAndReported", true,
      [](const Tree& t) {
        Usual(t);
        WriteFile(t.Host() + "Склад.dll", "склад, загружен хостом");
        return Nothing();
      },
      [](const Tree& t) {
        return SkladKept(t, "склад, загружен хостом", "файл занят другим процессом");
      });
  list.back().hold = [](const Tree& t) -> std::shared_ptr<void> {
    std::unique_ptr<platform::File> held = platform::Env::Default()->OpenFile(
        t.Host() + "Склад.dll", platform::FileAccess::ReadOnly, platform::FileShare::Exclusive);
    EXPECT_NE(held, nullptr);
    return std::shared_ptr<platform::File>(std::move(held));
  };
#endif

  add("SourceRegistryMissing", true,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.SourceRegistry());
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(std::string(kFileNotFound) + t.Dist() + "Modules.DB");
      });

  add("HostRegistryMissing", true,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.HostRegistry());
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(std::string(kFileNotFound) + t.HostData() + "Modules.DB");
      });

  add("HostRegistryHeldExclusivelyByAnotherProcess", true,
      [](const Tree& t) { Usual(t); return Nothing(); },
      [](const Tree& t) {
        return Failure(OpenFailed(t.HostRegistry(), "файл занят другим процессом"));
      });
  list.back().hold = [](const Tree& t) -> std::shared_ptr<void> {
    std::unique_ptr<platform::File> held = platform::Env::Default()->OpenFile(
        t.HostRegistry(), platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
    EXPECT_NE(held, nullptr);
    return std::shared_ptr<platform::File>(std::move(held));
  };

  add("HostRegistryDamaged", true,
      [](const Tree& t) {
        Usual(t);
        std::string bytes = ReadFile(t.HostRegistry());
        bytes.replace(0, 8, std::string(8, '\xFF'));
        WriteFile(t.HostRegistry(), bytes);
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(OpenFailed(t.HostRegistry(),
                                  "файл не является таблицей Paradox или его заголовок повреждён"));
      });

  add("SourceRegistryDamaged", false,
      [](const Tree& t) {
        Usual(t);
        std::string bytes = ReadFile(t.SourceRegistry());
        WriteFile(t.SourceRegistry(), bytes.substr(0, 100));
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(
            OpenFailed(t.SourceRegistry(), "файл не читается: он обрезан или повреждён"));
      });

  add("HostRegistryWithARenamedField", false,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.HostRegistry());
        MakeTable(t.HostRegistry(),
                  {"Name:A:40", "Pfad:A:127", "Type:A:1", "Active:L", "Description:A:255"},
                  std::string("Name\tPfad\tType\tActive\tDescription\n") + kHostRecords);
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(OpenFailed(t.HostRegistry(), "в таблице нет поля «Path»"));
      });

  add("HostRegistryWithAShorterPath", false,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.HostRegistry());
        MakeTable(t.HostRegistry(),
                  {"Name:A:40", "Path:A:100", "Type:A:1", "Active:L", "Description:A:255"},
                  std::string(kRegistryHeader) + kHostRecords);
        return Nothing();
      },
      [](const Tree& t) {
        return Failure(
            OpenFailed(t.HostRegistry(), "поле «Path» должно иметь длину 127, а имеет длину 100"));
      });

  add("HostRegistryWithASixthField", false,
      [](const Tree& t) {
        Usual(t);
        RemoveAll(t.HostRegistry());
        MakeTable(t.HostRegistry(),
                  {"Name:A:40", "Path:A:127", "Type:A:1", "Active:L", "Description:A:255",
                   "Version:A:10"},
                  "Name\tPath\tType\tActive\tDescription\tVersion\n"
                  "Склад\tModules\\\\Sklad.dll\tM\ttrue\tСкладской учёт\t1.0\n"
                  "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\t1.1\n");
        return Nothing();
      },
      [](const Tree& t) {
        Expectation e = Success(t, "");
        e.host_dump =
            "Name\tPath\tType\tActive\tDescription\tVersion\n"
            "Склад 2.0\tModules\\\\Sklad.dll\tM\tfalse\tСкладской учёт, версия 2\t1.0\n"
            "Касса\tModules\\\\Kassa.dll\tM\ttrue\tКассовые операции\t1.1\n"
            "Отчёты\tModules\\\\Reports.dll\tR\ttrue\tПечатные формы «для руководства»\t\\N\n";
        return e;
      });

  return list;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> list = MakeScenarios();
  return list;
}

std::string SuccessText(const Tree& t) {
  std::string text = kInstalledPrefix;
  std::vector<std::string> names = DllFiles(t.Dist());
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ";" : "") + names[i];
  return text;
}

void RunScenario(const Scenario& s, const std::string& built_program,
                 const std::function<void(const Tree&, const Expectation&)>& extra) {
  Tree t;
  t.InstallProgram(built_program);
  std::shared_ptr<void> held = s.arrange(t);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string host_before = ReadFile(t.HostRegistry());
  const bool host_existed = Exists(t.HostRegistry());
  const Expectation e = s.expect(t);
  if (s.hold) held = s.hold(t);
  // What the host folder holds besides module files: the run adds nothing
  // there (no partial copy left behind).
  auto others = [&]() {
    std::vector<std::string> names = Entries(t.Host());
    std::vector<std::string> dlls = DllFiles(t.Host());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& n) {
                                 return std::find(dlls.begin(), dlls.end(), n) != dlls.end();
                               }),
                names.end());
    return names;
  };
  const std::vector<std::string> others_before = others();

  RunOptions options = s.options;
  if (options.label.empty()) options.label = s.name;
  if (s.working_folder) options.working_folder = s.working_folder(t);
  if (options.file_size_limit < 0) options.file_size_limit = static_cast<long>(host_before.size());
  RunResult r = RunInstaller(t, options);
  held.reset();

  if (r.setup_failed) GTEST_SKIP() << "this system does not allow the run's read-only mount";
  ASSERT_TRUE(r.finished) << "the program did not end by itself";
  EXPECT_EQ(r.exit_code, e.error ? 1 : 0);
  EXPECT_EQ(r.unparsed, "");
  ASSERT_EQ(r.boxes.size(), 1u) << "expected exactly one message box";
  EXPECT_EQ(r.boxes[0].caption, e.caption);
  EXPECT_EQ(r.boxes[0].text, e.text);
  if (r.boxes[0].icon_known) {
    EXPECT_EQ(r.boxes[0].error, e.error);
  }
#ifdef _WIN32
  EXPECT_TRUE(r.boxes[0].icon_known) << "the box's icon was not recognised";
  EXPECT_EQ(r.boxes[0].owner, "TApplication") << "the application window owns the box";
  EXPECT_TRUE(Exists(r.boxes[0].screenshot)) << r.boxes[0].screenshot;
#endif

  if (e.host_dump.empty()) {
    EXPECT_EQ(Exists(t.HostRegistry()), host_existed);
    EXPECT_TRUE(ReadFile(t.HostRegistry()) == host_before) << "the host registry changed";
  } else {
    EXPECT_EQ(Dump(t.HostRegistry()), e.host_dump);
  }

  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : DllFiles(t.Host()))
    files.emplace_back(name, ReadFile(t.Host() + name));
  std::vector<std::pair<std::string, std::string>> expected = e.host_files;
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  EXPECT_EQ(others(), others_before);

  if (extra) extra(t, e);
}

}  // namespace insttest
