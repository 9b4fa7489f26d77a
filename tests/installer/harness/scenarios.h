// The installer's scenarios, each a folder tree to build, a way to run the
// program in it, and what must be seen afterwards: the one box, the exit
// code (0), the host registry, and the module files of the host folder. The
// same table runs natively and, where marked, under Wine.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/installer/harness/run.h"
#include "tests/installer/harness/tree.h"

namespace insttest {

struct Expectation {
  std::string caption;
  std::string text;
  bool error = false;
  // The host registry afterwards as pdxtool dumps it. Empty: the file is
  // byte for byte what it was before the run (or still missing).
  std::string host_dump;
  // The *.dll files of the host folder afterwards with their contents, in
  // any order.
  std::vector<std::pair<std::string, std::string>> host_files;
};

struct Scenario {
  std::string name;
  bool on_windows = false;  // also run under Wine
  RunOptions options;
  // Builds the tree.
  std::function<std::shared_ptr<void>(Tree&)> arrange;
  // Where the program runs (empty: the tree's root); may name the tree's
  // folders, so it is asked after arrange.
  std::function<std::string(const Tree&)> working_folder;
  // Optional, after the tree is built and its state noted: what it returns
  // is held while the program runs (a file held open, for instance).
  std::function<std::shared_ptr<void>(const Tree&)> hold;
  std::function<Expectation(const Tree&)> expect;
};

const std::vector<Scenario>& Scenarios();

// Runs one scenario in a fresh tree with the given built program and checks
// everything the scenario expects. `extra` runs after the checks with the
// tree still in place (for further reads of the host registry).
void RunScenario(const Scenario& s, const std::string& built_program,
                 const std::function<void(const Tree&, const Expectation&)>& extra = {});

// The success text for the module files of the distribution folder, in
// directory order.
std::string SuccessText(const Tree& t);

}  // namespace insttest
