// UTF-16 conversions through MultiByteToWideChar and WideCharToMultiByte;
// the last system error.

#include <windows.h>

#include <climits>

#include "platform/windows_util.h"

namespace platform {
namespace {

constexpr UINT kAnsiCodePage = 1251;

// Converts with MultiByteToWideChar; every byte sequence converts.
std::wstring ToWide(UINT code_page, const char* data, size_t size) {
  if (size == 0 || size > INT_MAX) return {};
  int n = static_cast<int>(size);
  int needed = ::MultiByteToWideChar(code_page, 0, data, n, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<size_t>(needed), L'\0');
  int done = ::MultiByteToWideChar(code_page, 0, data, n, out.data(), needed);
  out.resize(done > 0 ? static_cast<size_t>(done) : 0);
  return out;
}

// Converts with WideCharToMultiByte. For UTF-8 the default-character
// arguments must be null; for an ANSI code page '?' replaces what is lacking.
std::string FromWide(UINT code_page, std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  int n = static_cast<int>(wide.size());
  bool utf8 = code_page == CP_UTF8;
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  int needed = ::WideCharToMultiByte(code_page, flags, wide.data(), n, nullptr, 0, fallback, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  int done =
      ::WideCharToMultiByte(code_page, flags, wide.data(), n, out.data(), needed, fallback, nullptr);
  out.resize(done > 0 ? static_cast<size_t>(done) : 0);
  return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8.data(), utf8.size()); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

std::wstring AnsiToWide(AnsiStringView ansi) {
  return ToWide(kAnsiCodePage, ansi.data(), ansi.size());
}

AnsiString WideToAnsi(std::wstring_view wide) { return AsAnsi(FromWide(kAnsiCodePage, wide)); }

uint32_t LastSystemError() { return ::GetLastError(); }

}  // namespace platform
