// pdxtool: inspects, dumps, searches, creates and loads Paradox tables.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
// Unavoidable here: the C runtime's switch between text and binary streams,
// and its test for a terminal.
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/pdxtool/commands.h"

int main(int argc, char** argv) {
  pdxtool::RunOptions options;
#ifdef _WIN32
  // Records go out and come in byte for byte, the same on every system; in
  // text mode the runtime would turn each "\n" into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  options.progress = _isatty(_fileno(stderr)) != 0;
#else
  options.progress = isatty(fileno(stderr)) != 0;
#endif
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return pdxtool::RunPdxTool(args, std::cin, std::cout, std::cerr, options);
}
