// MVDllInstaller.exe run as a separate process under Windows (Wine in the
// virtual display of the Windows test command): the scenarios marked for
// Windows, each box read, its screen kept as a bitmap under the build's
// tests/installer/screenshots, and its OK button pressed.

#include <gtest/gtest.h>

#include "tests/installer/harness/scenarios.h"

namespace {

using insttest::Scenario;

std::vector<Scenario> WindowsScenarios() {
  std::vector<Scenario> list;
  for (const Scenario& s : insttest::Scenarios())
    if (s.on_windows) list.push_back(s);
  return list;
}

class InstallerUnderWindows : public ::testing::TestWithParam<Scenario> {};

TEST_P(InstallerUnderWindows, ShowsOneBoxAndLeavesTheExpectedState) {
  insttest::RunScenario(GetParam(), DS_INSTALLER_PATH);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, InstallerUnderWindows, ::testing::ValuesIn(WindowsScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

}  // namespace
