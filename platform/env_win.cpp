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

#include <climits>
#include <vector>

#include "platform/env.h"
#include "platform/windows_util.h"

namespace platform {
namespace {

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
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
    if (high != 0 || low > static_cast<DWORD>(INT32_MAX)) return -1;
    return static_cast<int32_t>(low);
  }

  int32_t Read(void* buffer, int32_t n) override {
    if (n < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
      DWORD got = 0;
      if (!::ReadFile(handle_, p + done, static_cast<DWORD>(n - done), &got, nullptr)) return -1;
      if (got == 0) break;  // end of file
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
      if (!::WriteFile(handle_, p + done, static_cast<DWORD>(n - done), &put, nullptr) || put == 0)
        return -1;
      done += static_cast<int32_t>(put);
    }
    return done;
  }

  bool SetEndOfFile() override { return ::SetEndOfFile(handle_) != FALSE; }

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
    std::wstring().swap(wide);  // freed before the error is restored
    ::SetLastError(error);
    return nullptr;
  }
  return std::make_unique<WinFile>(h);
}

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

class WinEnv final : public Env {
 public:
  std::unique_ptr<File> CreateFile(const std::string& path) override {
    // CREATE_ALWAYS empties the file only once the open has succeeded, so a
    // file held by another opener is left as it is.
    return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  }

  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access,
                                 FileShare share) override {
    DWORD rights = access == FileAccess::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD sharing = share == FileShare::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return Open(path, rights, sharing, OPEN_EXISTING);
  }

  bool DeleteFile(const std::string& path) override {
    return ::DeleteFileW(Utf8ToWide(path).c_str()) != FALSE;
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
    return ::CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(),
                       /*bFailIfExists=*/FALSE) != FALSE;
  }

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
