#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/installer/harness/run.h"

namespace insttest {
namespace {

constexpr int kTimeoutSeconds = 60;
constexpr int kSetupFailed = 125;

// In the child before exec: the folders mounted read-only in a mount
// namespace of its own. False when the system does not allow it.
bool MountReadOnly(const std::vector<std::string>& folders) {
  if (folders.empty()) return true;
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const std::string& f : folders) {
    if (::mount(f.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    if (::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return false;
  }
  return true;
}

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
  std::vector<std::string> read_only;
  if (options.read_only_dist) read_only.push_back(tree.Dist());
  if (options.read_only_host_data) read_only.push_back(tree.HostData());

  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    if (!MountReadOnly(read_only)) _exit(kSetupFailed);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    if (options.file_size_limit > 0) {
      // Ignored, the signal lets the write fail with EFBIG instead of
      // killing the program; ignoring survives exec.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kSetupFailed);
    }
    // Without these, root writes and reads whatever the permissions say.
    // Dropped from the bounding set, they are gone after exec. A test run
    // that is not root has none of them to drop.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_LINUX_IMMUTABLE})
      ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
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
  r.setup_failed = r.exit_code == kSetupFailed;
  ParseBoxes(ReadFile(out_path), false, &r);
  ParseBoxes(ReadFile(err_path), true, &r);
  RemoveAll(out_path);
  RemoveAll(err_path);
  return r;
}

}  // namespace insttest
