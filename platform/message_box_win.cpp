// The message box on Windows: MessageBoxW with one OK button and the icon,
// owned by the given window, else by the program's active window, or by none
// while the program has no window.

#include <windows.h>

#undef MessageBox

#include "platform/message_box.h"
#include "platform/windows_util.h"

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                    void* owner) {
  UINT flags = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
  HWND window = owner != nullptr ? static_cast<HWND>(owner) : ::GetActiveWindow();
  ::MessageBoxW(window, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), flags);
}

}  // namespace platform
