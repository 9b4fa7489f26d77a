// The installer run as a separate process in a temporary folder tree: every
// scenario of the table, and registries written and read by pxlib, an
// independent engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/InstallerTexts.h"
#include "platform/ansi.h"
#include "tests/installer/harness/scenarios.h"

#ifdef DS_HAVE_PXLIB
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#endif

namespace {

using insttest::Scenario;

#ifdef DS_HAVE_PXLIB
// A table as pxlib reads it, in pdxtool's dump format.
std::string PxlibDump(const std::string& path) {
  std::vector<pxpeer::Field> fields;
  std::vector<pxpeer::Record> records;
  std::string error;
  // The error comes back as the text itself, so a comparison with an expected dump fails and shows
  // pxlib's reason.
  if (!pxpeer::ReadTable(path, &fields, &records, &error)) return "pxlib: " + error;
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i].name;
  text += "\n";
  for (const pxpeer::Record& r : records) {
    // Values are taken by field position, so each record must hold at least as many values as
    // there are fields. The null flag is passed separately because a blank must be told apart from
    // an empty or false value.
    for (size_t i = 0; i < fields.size(); ++i)
      text += (i ? "\t" : "") + interop::DumpText(fields[i], r[i], r[i].null);
    text += "\n";
  }
  return text;
}
#endif

class InstallerRun : public ::testing::TestWithParam<Scenario> {};

TEST_P(InstallerRun, ShowsOneBoxAndLeavesTheExpectedState) {
  // The extra check runs while the tree still exists, since it reads the host registry again. An
  // empty host_dump means the file was to stay untouched and gives no text to compare, so pxlib is
  // not asked then.
  insttest::RunScenario(GetParam(), DS_INSTALLER_PATH,
                        [](const insttest::Tree& t, const insttest::Expectation& e) {
#ifdef DS_HAVE_PXLIB
                          // pxlib reads a damaged table its own way.
                          if (!e.host_dump.empty() &&
                              e.host_dump.find("pdxtool: ") == std::string::npos) {
                            EXPECT_EQ(PxlibDump(t.HostRegistry()), e.host_dump) << "read by pxlib";
                          }
#else
                          (void)t;
                          (void)e;
#endif
                        });
}

INSTANTIATE_TEST_SUITE_P(Scenarios, InstallerRun, ::testing::ValuesIn(insttest::Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           // Scenario names become part of the test names, so gtest needs them
                           // unique and made of ASCII letters, digits and underscores.
                           return info.param.name;
                         });

#ifdef DS_HAVE_PXLIB
// Registries created and filled by pxlib, Cyrillic text in Windows-1251,
// merged by the installer and read back by pxlib.
TEST(InstallerRunPxlib, MergesRegistriesWrittenByPxlibAndPxlibReadsTheResult) {
  constexpr int kAlpha = 0x01, kLogical = 0x09;  // pxlib's type codes
  // Must agree with kRegistryFields in names, order and widths, since the installer and pdxtool
  // both work on these tables.
  const std::vector<pxpeer::Field> fields = {{"Name", kAlpha, 40, 0},
                                             {"Path", kAlpha, 127, 0},
                                             {"Type", kAlpha, 1, 0},
                                             {"Active", kLogical, 1, 0},
                                             {"Description", kAlpha, 255, 0}};
  auto text = [](const char* utf8) {
    pxpeer::Value v;
    v.str = platform::AsBytes(platform::Utf8ToAnsi(utf8));
    return v;
  };
  auto logical = [](bool b) {
    pxpeer::Value v;
    v.lval = b ? 1 : 0;
    return v;
  };
  // One shared value serves for text and logical fields alike, as the null flag alone makes it
  // blank.
  pxpeer::Value blank;
  blank.null = true;

  insttest::Tree t;
  t.InstallProgram(DS_INSTALLER_PATH);
  std::string error;
  // The second record shares its path with a source record but not its name; the first shares its
  // name with one whose path differs in letter case. Together they show which field the merge
  // matches on.
  ASSERT_TRUE(pxpeer::CreateTableInCodePage(
      t.HostRegistry(), fields,
      {{text("Склад"), text("Modules\\Sklad.dll"), text("M"), logical(true), text("Учёт товаров")},
       {text("Касса"), text("Modules\\Kassa.dll"), text("M"), logical(false), blank},
       {text("Отчёты"), text("Modules\\Reports.dll"), blank, blank, text("Отчёты «для всех»")}},
      1251, &error))
      << error;
  ASSERT_TRUE(pxpeer::CreateTableInCodePage(
      t.SourceRegistry(), fields,
      {{text("Касса 2"), text("Modules\\Kassa.dll"), text("K"), logical(true),
        text("Кассовые смены")},
       {text("Зарплата"), text("Modules\\Salary.dll"), text("S"), logical(true),
        text("Расчёт зарплаты и налогов")},
       {text("Склад"), text("modules\\sklad.dll"), text("m"), logical(false), blank}},
      1251, &error))
      << error;
  // The one module file in the distribution folder. The source registry names other files, so the
  // box text shows that the list comes from the folder and not from the records.
  insttest::WriteFile(t.Dist() + "Зарплата.dll", "зарплата");

  insttest::RunResult r = insttest::RunInstaller(t);
  // Fatal, as is the check on the number of boxes, because the exit code and boxes[0] mean
  // something only after these hold.
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, installer::kInstallCaption);
  EXPECT_EQ(r.boxes[0].text, std::string(installer::kInstalledPrefix) + "Зарплата.dll");

  // Kassa.dll is matched by its exact path and replaced in place, new name included. Salary.dll is
  // new and goes to the end, and so does modules\sklad.dll, whose path differs in case from
  // Modules\Sklad.dll: 3 host records + 2 appended = 5. Four backslashes in the source are two in
  // the dump, standing for one in the field.
  const std::string expected =
      "Name\tPath\tType\tActive\tDescription\n"
      "Склад\tModules\\\\Sklad.dll\tM\ttrue\tУчёт товаров\n"
      "Касса 2\tModules\\\\Kassa.dll\tK\ttrue\tКассовые смены\n"
      "Отчёты\tModules\\\\Reports.dll\t\\N\t\\N\tОтчёты «для всех»\n"
      "Зарплата\tModules\\\\Salary.dll\tS\ttrue\tРасчёт зарплаты и налогов\n"
      "Склад\tmodules\\\\sklad.dll\tm\tfalse\t\\N\n";
  // Both engines dump in the same format, so one text checks that they agree on the merged table,
  // blanks and Cyrillic included.
  EXPECT_EQ(PxlibDump(t.HostRegistry()), expected);
  EXPECT_EQ(insttest::Dump(t.HostRegistry()), expected);
  // The module lands directly in the host folder, even though the registry paths begin with
  // Modules.
  EXPECT_EQ(insttest::ReadFile(t.Host() + "Зарплата.dll"), "зарплата");
}
#endif

}  // namespace
