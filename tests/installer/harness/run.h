// Runs the copy of the installer in a Tree as a separate process and
// collects what it showed.
//
// POSIX: the program's message boxes are lines "caption: text" on standard
// output (information) and standard error (errors). Windows: real message
// boxes; each box of the program is found, its caption and text read, the
// screen kept as a bitmap beside the test, and its OK button pressed.
//
// The 32-bit Program Files folder the program sees is the tree's (the
// environment variable ProgramFiles(x86) on POSIX; on Windows the system's
// setting for it, changed for the run and put back after).

#pragma once

#include <string>
#include <vector>

#include "tests/installer/harness/tree.h"

namespace insttest {

struct Box {
  std::string caption;
  std::string text;
  bool error = false;       // error icon (else information)
  bool icon_known = true;   // false where the icon cannot be observed
  std::string owner;        // Windows: the class of the window owning the box
  std::string screenshot;   // Windows: the bitmap file kept for the box
};

struct RunResult {
  bool finished = false;  // the process ended by itself in time
  // POSIX: the run's surroundings (a read-only mount) could not be set up;
  // the program did not run.
  bool setup_failed = false;
  int exit_code = -1;
  std::vector<Box> boxes;
  std::string unparsed;  // output that is not a box line (POSIX)
};

struct RunOptions {
  // False: the Program Files lookup fails (POSIX: the variable is unset;
  // Windows: the setting names a folder that does not exist).
  bool program_files = true;
  // Working folder of the process; empty: the tree's root.
  std::string working_folder;
  // Windows: names the screenshots of the run's boxes.
  std::string label;
  // POSIX: the limit on the size of a file the program writes (0: none), so
  // that a write past it fails as on a full disk. A scenario may give -1: the
  // host registry's size when the run starts.
  long file_size_limit = 0;
  // POSIX: the distribution folder, or the host's data folder, mounted
  // read-only for the run (a private mount, seen by the program alone).
  bool read_only_dist = false;
  bool read_only_host_data = false;
};

// POSIX: every run goes without the capabilities that let root pass over
// file permissions, so that a read-only file or folder refuses the program
// as it would refuse an administrator's ordinary account.

RunResult RunInstaller(const Tree& tree, const RunOptions& options = {});

}  // namespace insttest
