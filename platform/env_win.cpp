// Windows implementation of Env, on the Win32 API. Paths arrive as UTF-8
// and go to the wide ("W") calls as UTF-16. Sharing modes are the system's
// own: an exclusive opener shares nothing, a shared opener shares reading and
// writing, so the system itself refuses a conflicting open (a sharing
// violation) in this process or another.

#include <windows.h>
#include <shlobj.h>

// <windows.h> maps these names to their "W" forms by macro; Env's members
// carry the same names.
#undef CreateFile
#undef DeleteFile
#undef CopyFile
#undef FormatMessage

#include <climits>
#include <vector>

#include "platform/env.h"
#include "platform/windows_util.h"

namespace platform {
namespace {

FileError Classify(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return FileError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return FileError::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileError::InUse;
    case ERROR_WRITE_PROTECT:
      return FileError::ReadOnlyMedia;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::DiskFull;
    case ERROR_FILE_TOO_LARGE:
      return FileError::TooLarge;
    case ERROR_DIRECTORY:
      return FileError::IsDirectory;
    default:
      return FileError::Other;
  }
}

// The system's text for an error code, without the line break it ends in.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "system error " + std::to_string(code);
  return WideToUtf8(text);
}

// Records `code` as the thread's last file failure and leaves it for
// GetLastError too; returns false so that a failing call can end in
// `return Fail(code)`.
bool Fail(DWORD code) {
  SetFileFailure(Classify(code), static_cast<int>(code), SystemText(code));
  ::SetLastError(code);
  return false;
}

bool FailLast() { return Fail(::GetLastError()); }

int32_t FailWith(DWORD code) {
  Fail(code);
  return -1;
}

class WinFile final : public File {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}
  ~WinFile() override { ::CloseHandle(handle_); }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                   : origin == SeekOrigin::Current ? FILE_CURRENT
                                                   : FILE_END;
    // The high half carries the sign, so that a negative offset moves back
    // and a position past 4 GiB is seen.
    LONG high = offset < 0 ? -1 : 0;
    ::SetLastError(NO_ERROR);
    DWORD low = ::SetFilePointer(handle_, offset, &high, method);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR)
      return FailWith(::GetLastError());
    if (high != 0 || low > static_cast<DWORD>(INT32_MAX)) return FailWith(ERROR_FILE_TOO_LARGE);
    return static_cast<int32_t>(low);
  }

  int32_t Read(void* buffer, int32_t n) override {
    if (n < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      DWORD got = 0;
      if (!::ReadFile(handle_, p + done, static_cast<DWORD>(n - done), &got, nullptr))
        return FailWith(::GetLastError());
      if (got == 0) break;  // end of file
      done += static_cast<int32_t>(got);
    }
    return done;
  }

  int32_t ReadAt(int32_t offset, void* buffer, int32_t n) override {
    if (n < 0 || offset < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      // On a handle opened for plain (not overlapped) use, the offset makes
      // the read positioned and it still completes before returning.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset + done);
      DWORD got = 0;
      if (!::ReadFile(handle_, p + done, static_cast<DWORD>(n - done), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return FailWith(::GetLastError());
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
      DWORD put = 0;
      if (!::WriteFile(handle_, p + done, static_cast<DWORD>(n - done), &put, nullptr))
        return FailWith(::GetLastError());
      if (put == 0) return FailWith(ERROR_WRITE_FAULT);
      done += static_cast<int32_t>(put);
    }
    return done;
  }

  bool SetEndOfFile() override { return ::SetEndOfFile(handle_) != FALSE || FailLast(); }

  bool Sync() override { return ::FlushFileBuffers(handle_) != FALSE || FailLast(); }

 private:
  HANDLE handle_;
};

// Opens path with CreateFileW. On failure the system's error code (a sharing
// violation, for one) is left for GetLastError.
std::unique_ptr<File> Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  std::wstring wide = Utf8ToWide(path);
  HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    std::wstring().swap(wide);  // freed before the error is recorded
    Fail(error);
    return nullptr;
  }
  return std::make_unique<WinFile>(h);
}

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// Closes a handle on every way out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opens a file or folder only to ask about it, sharing everything.
HANDLE OpenForQuery(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!::GetFileInformationByHandle(a, &ia) || !::GetFileInformationByHandle(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
}

// Copies into a new file beside `target` and flushes it to the device; the
// new file's name on success, empty (failure recorded) otherwise.
std::wstring CopyBeside(const std::wstring& from, const std::wstring& target) {
  wchar_t name[MAX_PATH + 16] = {};
  const std::wstring folder = FolderOf(target);
  // GetTempFileNameW makes the file, so that the name is ours.
  if (folder.size() >= MAX_PATH - 14 || ::GetTempFileNameW(folder.c_str(), L"mvi", 0, name) == 0) {
    FailLast();
    return {};
  }
  std::wstring temp = name;
  bool ok = ::CopyFileW(from.c_str(), temp.c_str(), /*bFailIfExists=*/FALSE) != FALSE || FailLast();
  // CopyFileW carries a read-only attribute over; flushing needs write
  // access, so the attribute goes back on once the file is flushed.
  const DWORD attributes = ok ? ::GetFileAttributesW(temp.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool read_only =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) ::SetFileAttributesW(temp.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (ok) {
    Handle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ok = (h.valid() || FailLast()) && (::FlushFileBuffers(h.get()) != FALSE || FailLast());
  }
  if (ok && read_only) ::SetFileAttributesW(temp.c_str(), attributes);
  if (!ok) {
    ::DeleteFileW(temp.c_str());  // records no failure of its own
    return {};
  }
  return temp;
}

class WinEnv final : public Env {
 public:
  std::unique_ptr<File> CreateFile(const std::string& path) override {
    // CREATE_ALWAYS empties the file only once the open has succeeded, so a
    // file held by another opener is left as it is.
    return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  }

  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access,
                                 FileShare share) override {
    // A read-only file is not opened for writing. The system refuses that
    // itself, but not for every caller (an administrator's process under
    // some layers); asked first, the answer is the same everywhere.
    if (access == FileAccess::ReadWrite) {
      DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
          !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
      }
    }
    DWORD rights = access == FileAccess::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD sharing = share == FileShare::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return Open(path, rights, sharing, OPEN_EXISTING);
  }

  bool DeleteFile(const std::string& path) override {
    return ::DeleteFileW(Utf8ToWide(path).c_str()) != FALSE || FailLast();
  }

  bool FileExists(const std::string& path) override {
    return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<DirEntry>* entries) override {
    entries->clear();
    // The system's own matching also tries short (8.3) names, so "*.dll"
    // would find "a.dllx"; every entry is listed and matched here instead.
    std::string all = folder;
    if (!all.empty() && !IsDelimiter(all.back()) && all.back() != ':') all += '\\';
    all += '*';
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(Utf8ToWide(all).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      // An empty drive root has no "." entry; any other failure means the
      // folder cannot be read.
      return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
      std::string name = WideToUtf8(data.cFileName);
      if (name == "." || name == "..") continue;
      if (!MatchFileName(name, pattern)) continue;
      entries->push_back(DirEntry{name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return true;
  }

  bool CopyFile(const std::string& from, const std::string& to) override {
    const std::wstring source = Utf8ToWide(from);
    std::wstring target = Utf8ToWide(to);
    {
      Handle in(OpenForQuery(source));
      if (!in.valid()) return FailLast();
      BY_HANDLE_FILE_INFORMATION info;
      if (!::GetFileInformationByHandle(in.get(), &info)) return FailLast();
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_DIRECTORY);
      Handle out(OpenForQuery(target));
      if (out.valid()) {
        if (SameFile(in.get(), out.get())) return true;
        BY_HANDLE_FILE_INFORMATION old;
        if (!::GetFileInformationByHandle(out.get(), &old)) return FailLast();
        if (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_DIRECTORY);
        if (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
        if (old.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // A link: the file it names is the one replaced.
          wchar_t final_path[32768];
          DWORD n = ::GetFinalPathNameByHandleW(out.get(), final_path, 32768, FILE_NAME_NORMALIZED);
          if (n == 0 || n >= 32768) return FailLast();
          target.assign(final_path, n);
        }
      } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return FailLast();
      }
    }
    // A target that another opener holds without sharing writes and
    // deletion (a module the running host has loaded) would refuse the
    // rename; it is asked first, so that nothing is copied in vain.
    {
      Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!probe.valid() && ::GetLastError() != ERROR_FILE_NOT_FOUND) return FailLast();
    }
    const std::wstring temp = CopyBeside(source, target);
    if (temp.empty()) return false;
    if (!::MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD error = ::GetLastError();
      ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(temp.c_str());
      return Fail(error);
    }
    return true;
  }

  bool SyncFolder(const std::string&) override { return true; }

  std::string ExecutablePath() override {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return {};
      if (n < buf.size()) return WideToUtf8(std::wstring_view(buf.data(), n));
      if (buf.size() >= 32768) return {};
      buf.resize(buf.size() * 2);
    }
  }

  bool ProgramFilesX86(std::string* folder) override {
    wchar_t buf[2049] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT,
                                  buf)))
      return false;
    if (buf[0] == L'\0') return false;
    *folder = WideToUtf8(buf);
    return true;
  }

  std::string AbsolutePath(const std::string& path) override {
    std::wstring wide = Utf8ToWide(path.empty() ? "." : path);
    DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<wchar_t> buf(needed);
    DWORD n = ::GetFullPathNameW(wide.c_str(), needed, buf.data(), nullptr);
    if (n == 0 || n >= needed) return path;
    return WideToUtf8(std::wstring_view(buf.data(), n));
  }
};

}  // namespace

Env* Env::Default() {
  static WinEnv env;
  return &env;
}

}  // namespace platform
