// The application window on Windows: a hidden, zero-sized pop-up window under
// the application's title. It never shows; message boxes name it as their
// owner, so they belong to the program rather than to whatever window is
// active.

#include <windows.h>

#include "platform/application.h"
#include "platform/windows_util.h"

namespace platform {
namespace {

constexpr wchar_t kWindowClass[] = L"TApplication";

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

void TApplication::CreateHandle() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW cls = {};
  cls.lpfnWndProc = ApplicationWindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = kWindowClass;
  ::RegisterClassW(&cls);  // fails harmlessly when already registered
  HWND window = ::CreateWindowExW(0, kWindowClass, Utf8ToWide(title_).c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU |
                                      WS_MINIMIZEBOX,
                                  0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  handle_ = window;  // null when the window could not be made: boxes then have no owner
}

void TApplication::DestroyHandle() {
  if (handle_ != nullptr) ::DestroyWindow(static_cast<HWND>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
