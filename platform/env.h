// The operating system as the engine and the installer see it: data files
// opened by handle with access and sharing modes, folder listings, file copy
// and a few well-known locations.
//
// Every file operation of the engine goes through an Env, so that tests can
// wrap the real one (EnvWrapper) and make a chosen call fail. The POSIX
// implementation is env_posix.cpp; a Windows one sits beside it as env_win.cpp.
// No engine source includes an operating-system header.
//
// Paths and names are UTF-8 text.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class FileAccess : uint8_t { ReadOnly, ReadWrite };

// Exclusive: no other opener, in this process or another, while the file is
// held. Shared: other shared openers may read and write; an exclusive holder
// keeps them out.
enum class FileShare : uint8_t { Exclusive, Shared };

enum class SeekOrigin : uint8_t { Begin, Current, End };

// Why a file operation failed, in the kinds that callers tell their users
// apart. The system's own code and text come with it (FileFailure).
enum class FileError : uint8_t {
  None,           // nothing failed
  NotFound,       // the file, or a folder on its path, does not exist
  AccessDenied,   // the access asked for is not allowed (rights, a read-only file)
  InUse,          // another opener holds the file in a way this open does not allow
  ReadOnlyMedia,  // the file system or medium takes no writes
  DiskFull,       // no room left on the device
  TooLarge,       // the file would pass a size limit
  IsDirectory,    // a folder stands where a file is expected
  Other,          // anything else: see the system's text
};

struct FileFailure {
  FileError error = FileError::None;
  int system_code = 0;      // errno on POSIX, GetLastError() on Windows
  std::string system_text;  // the system's description of system_code (UTF-8)
};

// The failure of the last file operation of this thread that failed: every
// call of the system's Env and of its files that reports a failure records
// why here first, the way errno or GetLastError does; calls that succeed
// leave it alone. ClearFileFailure before a sequence of calls makes what is
// read afterwards belong to that sequence. A wrapper that invents a failure
// may record one with SetFileFailure.
const FileFailure& LastFileFailure();
void SetFileFailure(FileError error, int system_code = 0, std::string system_text = {});
void ClearFileFailure();

// An open data file. Closed when destroyed. Not copyable.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() = default;

  // Moves the file position. Offsets are 32-bit signed, so a file is limited
  // to 2 GiB. Returns the new position, or -1 on failure (the position is then
  // unspecified).
  virtual int32_t Seek(int32_t offset, SeekOrigin origin) = 0;

  // Reads up to n bytes at the position and advances it. Returns the number of
  // bytes read (fewer than n only at the end of the file), or -1 on failure.
  virtual int32_t Read(void* buffer, int32_t n) = 0;

  // Writes n bytes at the position and advances it. Returns the number of
  // bytes written (n on success), or -1 on failure.
  virtual int32_t Write(const void* buffer, int32_t n) = 0;

  // Writes n bytes at offset, as Seek to offset and Write would, in one call
  // where the system has one; the position afterwards is unspecified.
  // Returns n on success, or -1 on failure.
  virtual int32_t WriteAt(int32_t offset, const void* buffer, int32_t n) {
    if (offset < 0 || Seek(offset, SeekOrigin::Begin) != offset) return -1;
    return Write(buffer, n);
  }

  // Reads up to n bytes at offset, as Seek to offset and Read would, in one
  // call where the system has one; the position afterwards is unspecified.
  // Returns the number of bytes read, or -1 on failure.
  virtual int32_t ReadAt(int32_t offset, void* buffer, int32_t n) {
    if (offset < 0 || Seek(offset, SeekOrigin::Begin) != offset) return -1;
    return Read(buffer, n);
  }

  // Makes the current position the end of the file, cutting or extending it.
  virtual bool SetEndOfFile() = 0;

  // Makes every write so far durable: on the device, surviving a power loss
  // or a crash of the system (fsync; FlushFileBuffers). False on failure.
  virtual bool Sync() = 0;

  // Read, Write, WriteAt, SetEndOfFile and Sync of the system's files record
  // the cause of a failure in LastFileFailure().
};

struct DirEntry {
  std::string name;  // the entry's own name, without the folder
  bool is_directory = false;
};

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The process-wide environment of this operating system. Never null; lives
  // as long as the program.
  static Env* Default();

  // Creates the file, or empties an existing one, and opens it for reading
  // and writing, not shared. Returns null on failure.
  virtual std::unique_ptr<File> CreateFile(const std::string& path) = 0;

  // Opens an existing file. Returns null when it does not exist, cannot be
  // opened with that access, or is held by another opener in a way the
  // sharing choice does not allow; LastFileFailure() tells which.
  virtual std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access,
                                         FileShare share) = 0;

  // Deletes a file. False when it could not be deleted (missing included).
  virtual bool DeleteFile(const std::string& path) = 0;

  // True when path names an existing file or folder; links are followed.
  virtual bool FileExists(const std::string& path) = 0;

  // The entries of one folder whose names match a wildcard pattern ("*" any
  // run, "?" any one character), compared without regard to case, in the
  // order the file system yields them; "." and ".." are left out. False when
  // the folder cannot be read.
  virtual bool ListDirectory(const std::string& folder, const std::string& pattern,
                             std::vector<DirEntry>* entries) = 0;

  // Copies a file over the target, which is never seen cut short: the bytes
  // go to a new file in the target's folder, are flushed to the device, and
  // that file then replaces the target in one rename. Until the rename the
  // target is its old self; afterwards it is the whole copy; a failure at
  // any point removes the new file and leaves the target as it was. A target
  // that is a link is resolved first, so that the file it names is replaced.
  //
  // A source and target that are the same file (the same path, a link to
  // it, another hard link of it) count as copied and are not touched.
  // Refused: a source that is a folder or cannot be read, a target that is a
  // folder, a target that exists but may not be written (a read-only file;
  // the system would not overwrite it either), a target held by another
  // opener that does not share it (Windows). False on failure, with the
  // cause in LastFileFailure().
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;

  // Makes the folder's entries durable: a file created, renamed or deleted
  // in it survives a power loss. False on failure. (Windows keeps folder
  // entries durable by itself: always true there.)
  virtual bool SyncFolder(const std::string& folder) = 0;

  // Full path of the running executable; empty when unknown.
  virtual std::string ExecutablePath() = 0;

  // The 32-bit Program Files folder. False when the system cannot say.
  virtual bool ProgramFilesX86(std::string* folder) = 0;

  // Turns a relative path into an absolute one (no link resolution, the
  // path need not exist).
  virtual std::string AbsolutePath(const std::string& path) = 0;
};

// Forwards every call to another Env. Tests derive from it and override the
// calls they want to observe or make fail.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::unique_ptr<File> CreateFile(const std::string& path) override {
    return target_->CreateFile(path);
  }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access,
                                 FileShare share) override {
    return target_->OpenFile(path, access, share);
  }
  bool DeleteFile(const std::string& path) override { return target_->DeleteFile(path); }
  bool FileExists(const std::string& path) override { return target_->FileExists(path); }
  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<DirEntry>* entries) override {
    return target_->ListDirectory(folder, pattern, entries);
  }
  bool CopyFile(const std::string& from, const std::string& to) override {
    return target_->CopyFile(from, to);
  }
  bool SyncFolder(const std::string& folder) override { return target_->SyncFolder(folder); }
  std::string ExecutablePath() override { return target_->ExecutablePath(); }
  bool ProgramFilesX86(std::string* folder) override { return target_->ProgramFilesX86(folder); }
  std::string AbsolutePath(const std::string& path) override {
    return target_->AbsolutePath(path);
  }

 private:
  Env* target_;
};

// The path delimiter of this platform: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// True when a name matches a wildcard pattern the way folder listings match
// it: "*" any run, "?" any one character, ASCII letters without regard to
// case; "*.*" matches every name.
bool MatchFileName(const std::string& name, const std::string& pattern);

}  // namespace platform
