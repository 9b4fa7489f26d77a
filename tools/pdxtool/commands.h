// The pdxtool commands: info, dump, locate, create and load.
//
//   pdxtool info FILE [--codepage NAME]
//   pdxtool dump FILE [--format tsv|csv|json] [--codepage NAME]
//                [--where EXPR [--case-insensitive] [--no-partial]]
//   pdxtool locate FILE --key FIELD[;FIELD...] --value V [--value V...]
//                  [--case-insensitive] [--partial] [--format tsv|csv|json]
//                  [--codepage NAME]
//   pdxtool create FILE --field NAME:TYPE[:SIZE] ... [--level 3|4|5|7]
//                  [--block-size BYTES] [--codepage NAME]
//   pdxtool load FILE [--format tsv|csv] [--codepage NAME]
//
// Exit status 0 on success, 1 on any failure with the reason on the error
// stream (the engine's message text for a failure of the engine), and 3
// when locate finds no record ("Record not found").

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pdxtool {

// Runs one command line (the arguments after the program name) against the
// given streams and returns the exit status.
int RunPdxTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace pdxtool
