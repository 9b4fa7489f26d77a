// ANSI text: 8-bit text in the system's ANSI code page (Windows-1251 on the
// systems the engine serves). The program itself speaks UTF-8 std::string;
// the engine speaks AnsiString. The two are distinct types so that one cannot
// be passed for the other by accident; convert only with the functions below.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct AnsiCharTraits : std::char_traits<char> {};

using AnsiString = std::basic_string<char, AnsiCharTraits>;
using AnsiStringView = std::basic_string_view<char, AnsiCharTraits>;

// Unicode code point of an ANSI byte (Windows-1251). Bytes the code page
// leaves unassigned (0x98) give their own value.
char32_t AnsiToCodePoint(uint8_t byte);

// The ANSI byte of a code point, or -1 when Windows-1251 has no such
// character.
int CodePointToAnsi(char32_t code_point);

// UTF-8 to ANSI. A character the code page lacks becomes '?'; a malformed
// UTF-8 sequence becomes '?' as well.
AnsiString Utf8ToAnsi(std::string_view utf8);

// ANSI to UTF-8; every byte converts.
std::string AnsiToUtf8(AnsiStringView ansi);

// An ANSI byte takes at most this many bytes in UTF-8.
inline constexpr size_t kUtf8Room = 3;

// Appends the UTF-8 form of ansi to out. Allocates nothing once out's
// capacity holds kUtf8Room * ansi.size() + 1 more bytes.
void AppendAnsiAsUtf8(std::string& out, AnsiStringView ansi);

// Writes the UTF-8 form of ansi at d, which has room for
// kUtf8Room * ansi.size() + 1 bytes (the rest of that room after the text
// may be overwritten); returns the end of the text written.
char* ConvertAnsiToUtf8(char* d, AnsiStringView ansi);

// The same for the text up to the first zero byte of ansi (all of ansi
// when it has none), as fixed-width fields store it; the same room.
char* ConvertAnsiZToUtf8(char* d, AnsiStringView ansi);

// Byte-for-byte moves between the two string types, for text that is known
// to be ASCII or that is carried through unchanged (file bytes, tests).
inline AnsiString AsAnsi(std::string_view bytes) { return AnsiString(bytes.data(), bytes.size()); }
inline std::string AsBytes(AnsiStringView ansi) { return std::string(ansi.data(), ansi.size()); }

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string* out, char32_t code_point);

// Decodes the UTF-8 sequence at s[*i] and advances *i past it. A malformed
// sequence (overlong, a surrogate, past U+10FFFF, cut short) gives U+FFFD
// and consumes one byte.
char32_t NextCodePoint(std::string_view s, size_t* i);

}  // namespace platform
