#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/installer/harness/run.h"

namespace insttest {
namespace {

constexpr int kTimeoutSeconds = 60;

void ParseBoxes(const std::string& output, bool error, RunResult* r) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // A further line of the box before it.
    if (line.compare(0, 2, "  ") == 0 && !r->boxes.empty() && r->boxes.back().error == error) {
      r->boxes.back().text += "\n" + line.substr(2);
      continue;
    }
    size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      r->unparsed += line + "\n";
      continue;
    }
    Box box;
    box.caption = line.substr(0, colon);
    box.text = line.substr(colon + 2);
    box.error = error;
    r->boxes.push_back(box);
  }
}

}  // namespace

RunResult RunInstaller(const Tree& tree, const RunOptions& options) {
  RunResult r;
  const std::string out_path = tree.Root() + "stdout.txt";
  const std::string err_path = tree.Root() + "stderr.txt";
  const std::string cwd = options.working_folder.empty() ? tree.Root() : options.working_folder;
  const std::string program = tree.Program();
  const std::string program_files = tree.ProgramFiles();

  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    if (options.program_files)
      ::setenv("ProgramFiles(x86)", program_files.c_str(), 1);
    else
      ::unsetenv("ProgramFiles(x86)");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    _exit(127);
  }
  if (pid < 0) return r;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.finished = WIFEXITED(status);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ParseBoxes(ReadFile(out_path), false, &r);
  ParseBoxes(ReadFile(err_path), true, &r);
  RemoveAll(out_path);
  RemoveAll(err_path);
  return r;
}

}  // namespace insttest
