// The pdxtool commands: info, dump, locate, create and load.
//
//   pdxtool info FILE [--codepage NAME]
//   pdxtool dump FILE [--format tsv|csv|json] [--codepage NAME] [--exact]
//                [--where EXPR [--case-insensitive] [--no-partial]]
//   pdxtool locate FILE --key FIELD[;FIELD...] --value V [--value V...]
//                  [--case-insensitive] [--partial] [--format tsv|csv|json]
//                  [--codepage NAME] [--exact]
//   pdxtool create FILE.db --field NAME:TYPE[:SIZE] ... [--level 3|4|5|7]
//                  [--block-size BYTES] [--codepage NAME]
//   pdxtool load FILE [--format tsv|csv] [--codepage NAME] [--renumber]
//   pdxtool codepages | --help | --version | COMMAND --help
//
// Exit status 0 on success, 1 on any failure with the reason on the error
// stream (the engine's message text for a failure of the engine; for a
// command line that cannot be run, one line and where help is), 2 when a
// table ends before its header's record count, and 3 when locate finds no
// record ("Record not found").

#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace pdxtool {

struct RunOptions {
  // Standard error is a terminal: loads and dumps that run longer than
  // progress_after show their progress there, on one line that they clear
  // when done.
  bool progress = false;
  std::chrono::milliseconds progress_after{1000};
};

// Runs one command line (the arguments after the program name) against the
// given streams and returns the exit status.
int RunPdxTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err, const RunOptions& options = {});

}  // namespace pdxtool
