// Helpers of the Windows implementation, declared without <windows.h> so that
// Windows-only tests can reach them. The Win32 API speaks UTF-16 (wchar_t),
// the program UTF-8, the engine Windows-1251.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ansi.h"

namespace platform {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// Windows-1251 to UTF-16 and back through the system's code-page tables. A
// character that Windows-1251 lacks becomes '?' (no "best fit" look-alike).
std::wstring AnsiToWide(AnsiStringView ansi);
AnsiString WideToAnsi(std::wstring_view wide);

// The calling thread's last Win32 error code (GetLastError), and the one a
// refused open leaves when another opener's sharing mode forbids it.
uint32_t LastSystemError();
inline constexpr uint32_t kErrorSharingViolation = 32;  // ERROR_SHARING_VIOLATION

}  // namespace platform
