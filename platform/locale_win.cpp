// Collation and case mapping through the Windows locale functions:
// CompareStringW by the user's locale, LCMapStringW for case. ANSI text is
// widened through the built-in Windows-1251 table, which agrees with the
// system's, one character for one byte.

#include <windows.h>

#include <climits>
#include <string>

#include "platform/locale.h"
#include "platform/windows_util.h"

namespace platform {
namespace {

std::wstring WidenAnsi(AnsiStringView text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<wchar_t>(AnsiToCodePoint(static_cast<uint8_t>(c))));
  return out;
}

int Compare(const std::wstring& a, const std::wstring& b, bool ignore_case) {
  if (a.size() <= INT_MAX && b.size() <= INT_MAX) {
    int r = ::CompareStringW(LOCALE_USER_DEFAULT, ignore_case ? NORM_IGNORECASE : 0, a.data(),
                             static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    if (r != 0) return r - CSTR_EQUAL;
  }
  // The system could not compare: by code unit.
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Maps one UTF-16 code unit; a character outside the basic plane stays.
char32_t MapCase(char32_t c, DWORD how) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in = static_cast<wchar_t>(c), out = 0;
  if (::LCMapStringW(LOCALE_USER_DEFAULT, how, &in, 1, &out, 1) != 1) return c;
  return out;
}

AnsiString MapAnsi(AnsiStringView text, DWORD how) {
  AnsiString out(text);
  if (text.empty() || text.size() > INT_MAX) return out;
  std::wstring wide = WidenAnsi(text);
  std::wstring mapped(wide.size(), L'\0');
  int n = static_cast<int>(wide.size());
  if (::LCMapStringW(LOCALE_USER_DEFAULT, how, wide.data(), n, mapped.data(), n) != n) return out;
  // A character whose other case the code page lacks keeps its byte.
  for (size_t i = 0; i < out.size(); ++i) {
    int b = CodePointToAnsi(mapped[i]);
    if (b >= 0) out[i] = static_cast<char>(b);
  }
  return out;
}

}  // namespace

char32_t UpperCodePoint(char32_t c) { return MapCase(c, LCMAP_UPPERCASE); }
char32_t LowerCodePoint(char32_t c) { return MapCase(c, LCMAP_LOWERCASE); }

int Utf8CompareStr(std::string_view a, std::string_view b) {
  return Compare(Utf8ToWide(a), Utf8ToWide(b), false);
}
int Utf8CompareText(std::string_view a, std::string_view b) {
  return Compare(Utf8ToWide(a), Utf8ToWide(b), true);
}

int AnsiCompareStr(AnsiStringView a, AnsiStringView b) {
  return Compare(WidenAnsi(a), WidenAnsi(b), false);
}
int AnsiCompareText(AnsiStringView a, AnsiStringView b) {
  return Compare(WidenAnsi(a), WidenAnsi(b), true);
}

AnsiString AnsiUpperCase(AnsiStringView text) { return MapAnsi(text, LCMAP_UPPERCASE); }
AnsiString AnsiLowerCase(AnsiStringView text) { return MapAnsi(text, LCMAP_LOWERCASE); }

}  // namespace platform
