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

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace platform {
namespace {

FileError Classify(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return FileError::NotFound;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    case EWOULDBLOCK:
    case ETXTBSY:
      return FileError::InUse;
    case EROFS:
      return FileError::ReadOnlyMedia;
    case ENOSPC:
    case EDQUOT:
      return FileError::DiskFull;
    case EFBIG:
      return FileError::TooLarge;
    case EISDIR:
      return FileError::IsDirectory;
    default:
      return FileError::Other;
  }
}

// Records `code` as the thread's last file failure; returns false so that a
// failing call can end in `return Fail(errno)`.
bool Fail(int code) {
  SetFileFailure(Classify(code), code, std::strerror(code));
  return false;
}

// The same for calls that answer -1 on failure.
int FailWith(int code) {
  Fail(code);
  return -1;
}

// Moves n bytes through a call that may move fewer (read, write, pread,
// pwrite), given how many are done so far; stops early only at the end of
// the file (a call that moves nothing). The bytes moved, or -1 with the
// failure recorded.
template <class Call>
int32_t MoveAll(int32_t n, Call call) {
  if (n < 0) return -1;
  int32_t done = 0;
  while (done < n) {
    ssize_t moved = call(done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return FailWith(errno);
    }
    if (moved == 0) break;
    done += static_cast<int32_t>(moved);
  }
  return done;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) return FailWith(errno);
    if (pos > INT32_MAX) return FailWith(EFBIG);
    return static_cast<int32_t>(pos);
  }

  int32_t Read(void* buffer, int32_t n) override {
    auto* p = static_cast<char*>(buffer);
    return MoveAll(n, [&](int32_t done) {
      return ::read(fd_, p + done, static_cast<size_t>(n - done));
    });
  }

  int32_t Write(const void* buffer, int32_t n) override {
    const auto* p = static_cast<const char*>(buffer);
    return MoveAll(n, [&](int32_t done) {
      return ::write(fd_, p + done, static_cast<size_t>(n - done));
    });
  }

  int32_t WriteAt(int32_t offset, const void* buffer, int32_t n) override {
    if (offset < 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    return MoveAll(n, [&](int32_t done) {
      return ::pwrite(fd_, p + done, static_cast<size_t>(n - done),
                      static_cast<off_t>(offset) + done);
    });
  }

  int32_t ReadAt(int32_t offset, void* buffer, int32_t n) override {
    if (offset < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    return MoveAll(n, [&](int32_t done) {
      return ::pread(fd_, p + done, static_cast<size_t>(n - done),
                     static_cast<off_t>(offset) + done);
    });
  }

  bool Sync() override {
    while (::fsync(fd_) != 0)
      if (errno != EINTR) return Fail(errno);
    return true;
  }

  bool SetEndOfFile() override {
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd_, pos) != 0) return Fail(errno);
    return true;
  }

 private:
  int fd_;
};

// Opens path with the given flags and takes the lock; -1 when either fails.
int OpenLocked(const std::string& path, int flags, int lock) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return FailWith(errno);
  struct stat st;
  int code = 0;
  if (::fstat(fd, &st) != 0)
    code = errno;
  else if (S_ISDIR(st.st_mode))
    code = EISDIR;
  else if (::flock(fd, lock | LOCK_NB) != 0)
    code = errno;
  if (code != 0) {
    ::close(fd);
    return FailWith(code);
  }
  return fd;
}

// Closes a descriptor on every way out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now; false (with the failure recorded) when close reports one,
  // as a file system may for a write it could not complete.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail(errno);
  }

 private:
  int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Writes all of `from` into `out`; false with the failure recorded.
bool CopyBytes(int in, int out) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t got = ::read(in, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(errno);
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buf + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Fail(errno);
      done += put;
    }
  }
}

// A name for a new file beside the target: hidden, and marked with the
// process and a counter, so that each call gives another.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  size_t cut = target.find_last_of('/');
  std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> CreateFile(const std::string& path) override {
    // Take the lock before truncating, so a file held by another opener is
    // left as it is.
    int fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_EX);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, 0) != 0) {
      Fail(errno);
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

  bool DeleteFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 || Fail(errno);
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<DirEntry>* entries) override {
    entries->clear();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return Fail(errno);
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
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return Fail(errno);
    struct stat source;
    if (::fstat(in.get(), &source) != 0) return Fail(errno);
    if (S_ISDIR(source.st_mode)) return Fail(EISDIR);

    // The file to replace: the target, or the file it links to.
    std::string target = to;
    struct stat old;
    bool exists = ::stat(to.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Fail(errno);
    if (exists) {
      if (SameFile(source, old)) return true;
      if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
      if (::access(to.c_str(), W_OK) != 0) return Fail(errno);
      struct stat link;
      if (::lstat(to.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(to.c_str(), resolved) == nullptr) return Fail(errno);
        target = resolved;
      }
    }

    // The new file keeps the old one's permissions; a first copy takes the
    // source's, less the process's umask.
    std::string temp;
    Descriptor out;
    for (unsigned attempt = 0; out.get() < 0; ++attempt) {
      temp = TemporaryName(target);
      out.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       source.st_mode & 0777));
      if (out.get() < 0 && (errno != EEXIST || attempt >= 100)) return Fail(errno);
    }
    bool ok = CopyBytes(in.get(), out.get()) &&
              (!exists || ::fchmod(out.get(), old.st_mode & 07777) == 0 || Fail(errno)) &&
              (::fsync(out.get()) == 0 || Fail(errno)) && out.Close() &&
              (::rename(temp.c_str(), target.c_str()) == 0 || Fail(errno));
    if (!ok) {
      ::unlink(temp.c_str());  // records no failure of its own
      return false;
    }
    // The rename itself is made durable with the folder; a folder that
    // cannot be synced does not undo a copy that is complete.
    Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
  }

  bool SyncFolder(const std::string& folder) override {
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Fail(errno);
    while (::fsync(dir.get()) != 0)
      if (errno != EINTR) return Fail(errno);
    return true;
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
