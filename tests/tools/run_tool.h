// Runs pdxtool in-process for the CLI tests.

#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/pdxtool/commands.h"

namespace pdxtool {

struct Result {
  int status = 0;
  std::string out;
  std::string err;
};

// The tool's exit status and what it wrote, given its arguments and
// standard input.
inline Result Tool(const std::vector<std::string>& args, const std::string& input = "",
                   const RunOptions& options = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Result r;
  r.status = RunPdxTool(args, in, out, err, options);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace pdxtool
