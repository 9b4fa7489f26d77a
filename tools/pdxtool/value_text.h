// Text forms of single values, as pdxtool writes and reads them: dates,
// times, timestamps, floats, BCD numbers, byte strings. Every Format has a
// Parse that reads its output back to the same value.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db_types.h"

namespace pdxtool {

// Day numbers count from day 1 = 0001-01-01 (proleptic Gregorian calendar);
// day 693594 is 1899-12-30. Years before 1 are counted astronomically (year
// 0 is 1 BC) and written with a minus sign when negative; years after 9999
// take more digits. Such days occur only in damaged tables.
std::string FormatDate(int64_t day);
// "YYYY-MM-DD" (year of four or more digits, optionally negative). False when
// the text is not such a date or names a day that does not exist.
bool ParseDate(std::string_view text, int64_t* day);

// Milliseconds since midnight as "HH:MM:SS.mmm". Values outside one day
// (found only in damaged tables) keep their count: hours go beyond 23 and a
// negative count is written with a leading minus sign.
std::string FormatTime(int64_t ms);
bool ParseTime(std::string_view text, int64_t* ms);

// A timestamp value (milliseconds on the day count above, day 1 starting at
// 86 400 000) as "YYYY-MM-DD HH:MM:SS.mmm", brought to the nearest
// millisecond. A value that is no finite millisecond count within +-2^53 is
// written in the float form of FormatDouble instead; ParseTimestamp accepts
// both forms.
std::string FormatTimestamp(double ms);
bool ParseTimestamp(std::string_view text, double* ms);

// The shortest text that reads back to the same double ("0.1", "1e+300",
// "-0", "nan", "inf", "-inf"); a whole number up to 2^53 in magnitude is
// written as an integer, without an exponent ("33000000").
std::string FormatDouble(double value);
// Reads a whole text as a double; false for anything else (empty text,
// trailing characters, a leading '+').
bool ParseDouble(std::string_view text, double* value);

// Reads a whole text as a decimal integer within [min, max].
bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* value);

// A BCD record of 32 packed digits as a decimal number with as many
// decimals as its places byte says ("1.23", "-0.50", "7"). A digit nibble
// above 9 (found only in damaged values) ends the digits: it and the
// nibbles after it read as 0.
std::string FormatBcd(const platform::TBcd& bcd);
// The BCD record of a decimal number with at most `places` decimals (fewer
// are padded with zeros) and at most 32 - places integer digits. The record
// has precision 32 and `places` decimal places.
bool ParseBcd(std::string_view text, int places, platform::TBcd* bcd, std::string* error);

// Lowercase hexadecimal of bytes, and back (either case accepted).
std::string HexEncode(std::string_view bytes);
void AppendHex(std::string* out, std::string_view bytes);
bool HexDecode(std::string_view text, std::string* bytes);

// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
void AppendBase64(std::string* out, std::string_view bytes);

}  // namespace pdxtool
