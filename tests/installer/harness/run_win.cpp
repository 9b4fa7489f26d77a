// The Windows runner: starts the program with CreateProcessW and plays the
// user. Each message box of the program (a dialog window of its process) is
// read (caption, text, owner, and the icon by its colours on the screen),
// the screen is kept as a bitmap, and the box's OK button is pressed.
//
// The 32-bit Program Files folder is what SHGetFolderPathW reports; the
// system keeps it under HKLM\Software\Microsoft\Windows\CurrentVersion,
// value "ProgramFilesDir (x86)". The runner points it into the tree for the
// run and puts the old value back afterwards. The lookup fails when that
// folder does not exist.

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/windows_util.h"
#include "tests/installer/harness/run.h"


namespace insttest {
namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

constexpr int kTimeoutSeconds = 60;
constexpr wchar_t kVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr wchar_t kProgramFilesValue[] = L"ProgramFilesDir (x86)";

// Points the Program Files setting at a folder while alive.
class ProgramFilesSetting {
 public:
  explicit ProgramFilesSetting(const std::string& folder) {
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    wchar_t old[2049] = {};
    DWORD size = sizeof old - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key_, kProgramFilesValue, nullptr, &type,
                           reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS) {
      had_old_ = true;
      old_type_ = type;
      old_ = std::wstring(old);
    }
    Set(REG_SZ, Utf8ToWide(folder));
  }
  ~ProgramFilesSetting() {
    if (key_ == nullptr) return;
    if (had_old_)
      Set(old_type_, old_);
    else
      ::RegDeleteValueW(key_, kProgramFilesValue);
    ::RegCloseKey(key_);
  }

 private:
  void Set(DWORD type, const std::wstring& value) {
    ::RegSetValueExW(key_, kProgramFilesValue, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  HKEY key_ = nullptr;
  bool had_old_ = false;
  DWORD old_type_ = REG_SZ;
  std::wstring old_;
};

std::wstring ClassOf(HWND w) {
  wchar_t name[256] = {};
  ::GetClassNameW(w, name, 255);
  return name;
}

std::wstring TextOf(HWND w) {
  int n = ::GetWindowTextLengthW(w);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = ::GetWindowTextW(w, text.data(), n + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

struct Search {
  DWORD pid;
  HWND found = nullptr;
};

// The first visible dialog window of the process.
HWND FindBox(DWORD pid) {
  Search s{pid};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner_pid = 0;
        ::GetWindowThreadProcessId(w, &owner_pid);
        if (owner_pid == s->pid && ::IsWindowVisible(w) && ClassOf(w) == L"#32770") {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The box's text: the static control that carries text (the icon's has none).
std::wstring BoxText(HWND box) {
  std::wstring text;
  ::EnumChildWindows(
      box,
      [](HWND w, LPARAM p) -> BOOL {
        auto* text = reinterpret_cast<std::wstring*>(p);
        if (ClassOf(w) == L"Static") {
          std::wstring t = TextOf(w);
          if (!t.empty()) {
            *text = t;
            return FALSE;
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

// The icon the box shows, told by its colours on the screen: the error icon
// is red, the information icon blue. 0: neither seen; 1: information;
// 2: error.
int BoxIcon(HWND box) {
  HWND icon = nullptr;
  ::EnumChildWindows(
      box,
      [](HWND w, LPARAM p) -> BOOL {
        if (ClassOf(w) == L"Static" &&
            (::GetWindowLongW(w, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&icon));
  if (icon == nullptr) return 0;
  RECT r;
  ::GetWindowRect(icon, &r);
  HDC screen = ::GetDC(nullptr);
  int red = 0, blue = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF c = ::GetPixel(screen, x, y);
      int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
      if (R > G + 60 && R > B + 60) ++red;
      if (B > R + 60 && B > G + 20) ++blue;
    }
  ::ReleaseDC(nullptr, screen);
  if (red > 20 && red > blue) return 2;
  if (blue > 20 && blue > red) return 1;
  return 0;
}

// Writes the whole screen as a 24-bit bitmap file.
bool SaveScreen(const std::string& path) {
  int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  ::SelectObject(mem, old);

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  std::string pixels(static_cast<size_t>(stride) * static_cast<size_t>(h), '\0');
  int lines = ::GetDIBits(mem, bmp, 0, static_cast<UINT>(h), pixels.data(),
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  if (lines != h) return false;

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes += pixels;
  WriteFile(path, bytes);
  return true;
}

}  // namespace

RunResult RunInstaller(const Tree& tree, const RunOptions& options) {
  RunResult r;
  // A folder that does not exist makes the lookup fail.
  ProgramFilesSetting setting(options.program_files ? tree.ProgramFiles()
                                                    : tree.Root() + "нет такой папки");

  std::wstring program = Utf8ToWide(tree.Program());
  std::wstring command = L"\"" + program + L"\"";
  std::wstring cwd =
      Utf8ToWide(options.working_folder.empty() ? tree.Root() : options.working_folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.c_str(), &startup, &process))
    return r;
  ::CloseHandle(process.hThread);

  MakeFolders(DS_ARTEFACT_DIR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  HWND last = nullptr;
  for (;;) {
    if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::TerminateProcess(process.hProcess, 999);
      ::WaitForSingleObject(process.hProcess, 5000);
      ::CloseHandle(process.hProcess);
      return r;
    }
    HWND box = FindBox(process.dwProcessId);
    if (box == nullptr) continue;
    if (box != last) {
      // A new box: let it paint, read it, keep the screen.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      Box b;
      b.caption = WideToUtf8(TextOf(box));
      b.text = WideToUtf8(BoxText(box));
      int icon = BoxIcon(box);
      b.icon_known = icon != 0;
      b.error = icon == 2;
      HWND owner = ::GetWindow(box, GW_OWNER);
      if (owner != nullptr) b.owner = WideToUtf8(ClassOf(owner));
      b.screenshot = std::string(DS_ARTEFACT_DIR) + "\\" + options.label + "-" +
                     std::to_string(r.boxes.size() + 1) + ".bmp";
      if (!SaveScreen(b.screenshot)) b.screenshot.clear();
      r.boxes.push_back(b);
      last = box;
    }
    // Press OK.
    HWND ok = ::GetDlgItem(box, IDOK);
    if (ok != nullptr)
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    else
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  r.finished = true;
  r.exit_code = static_cast<int>(code);
  return r;
}

}  // namespace insttest
