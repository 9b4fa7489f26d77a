// POSIX implementation of Env. Sharing modes are realised with flock(2)
// locks taken at open: an exclusive opener holds LOCK_EX, a shared opener
// LOCK_SH, both without waiting, so a conflicting open fails at once. flock
// locks belong to the open file description, so they also separate two
// openers inside one process.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/env.h"

namespace platform {
namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0 || pos > INT32_MAX) return -1;
    return static_cast<int32_t>(pos);
  }

  int32_t Read(void* buffer, int32_t n) override {
    if (n < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      ssize_t got = ::read(fd_, p + done, static_cast<size_t>(n - done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (got == 0) break;
      done += static_cast<int32_t>(got);
    }
    return done;
  }

  int32_t Write(const void* buffer, int32_t n) override {
    if (n < 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      ssize_t put = ::write(fd_, p + done, static_cast<size_t>(n - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      done += static_cast<int32_t>(put);
    }
    return done;
  }

  int32_t WriteAt(int32_t offset, const void* buffer, int32_t n) override {
    if (n < 0 || offset < 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      ssize_t put = ::pwrite(fd_, p + done, static_cast<size_t>(n - done),
                             static_cast<off_t>(offset) + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      done += static_cast<int32_t>(put);
    }
    return done;
  }

  bool SetEndOfFile() override {
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(fd_, pos) == 0;
  }

 private:
  int fd_;
};

// Opens path with the given flags and takes the lock; -1 when either fails.
int OpenLocked(const std::string& path, int flags, int lock) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || ::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> CreateFile(const std::string& path) override {
    // Take the lock before truncating, so a file held by another opener is
    // left as it is.
    int fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_EX);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access,
                                 FileShare share) override {
    int flags = access == FileAccess::ReadOnly ? O_RDONLY : O_RDWR;
    int lock = share == FileShare::Exclusive ? LOCK_EX : LOCK_SH;
    int fd = OpenLocked(path, flags, lock);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool DeleteFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<DirEntry>* entries) override {
    entries->clear();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    while (struct dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!MatchFileName(name, pattern)) continue;
      std::string full = folder.empty() ? name : folder + "/" + name;
      struct stat st;
      bool is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      entries->push_back(DirEntry{name, is_dir});
    }
    ::closedir(dir);
    return true;
  }

  bool CopyFile(const std::string& from, const std::string& to) override {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(in);
      return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
      ::close(in);
      return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
      ssize_t got = ::read(in, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      for (ssize_t done = 0; done < got;) {
        ssize_t put = ::write(out, buf + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          ok = false;
          break;
        }
        done += put;
      }
      if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
  }

  std::string ExecutablePath() override {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
  }

  bool ProgramFilesX86(std::string* folder) override {
    // Windows publishes this folder under the same variable name.
    const char* value = std::getenv("ProgramFiles(x86)");
    if (value == nullptr || *value == '\0') return false;
    *folder = value;
    return true;
  }

  std::string AbsolutePath(const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return path;
    std::string cwd = buf;
    if (path.empty()) return cwd;
    if (cwd.back() != '/') cwd += '/';
    return cwd + path;
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

}  // namespace platform
