// Locale services: collation, case mapping, and the conversions between text
// and numbers, dates and times that follow the user's format settings.
//
// Collation and case mapping work on 8-bit ANSI text (Windows-1251) and on
// UTF-8 text; they go through the platform's Unicode services (ICU on POSIX).
// The number and date readers take text whose meaningful characters are
// ASCII, so either string type is accepted.
//
// The format settings are kept in one place (FormatSettings). The defaults
// read back everything the engine writes itself: dates "dd.mm.yyyy", times
// "hh:nn:ss", "." as the decimal separator.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ansi.h"
#include "platform/db_types.h"

namespace platform {

// ---------------------------------------------------------------------------
// Format settings

struct FormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  // The order of the day, month and year letters (d, m, y) gives the order in
  // which dates are read. When formatting, '/' stands for DateSeparator, ':'
  // for TimeSeparator; other punctuation is copied.
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  // A two-digit year is placed in the hundred years that begins this many
  // years before the current one.
  int TwoDigitYearCenturyWindow = 50;
};

// The settings in force for the process. The defaults are those above.
const FormatSettings& GetFormatSettings();

// Replaces the settings in force (tests change the decimal separator, for
// instance). Not synchronised: call it while no conversion runs.
void SetFormatSettings(const FormatSettings& settings);

// ---------------------------------------------------------------------------
// Collation by the user locale: negative, zero or positive as a sorts before,
// with or after b. "Str" compares with case, "Text" without.

int AnsiCompareStr(AnsiStringView a, AnsiStringView b);
int AnsiCompareText(AnsiStringView a, AnsiStringView b);
int Utf8CompareStr(std::string_view a, std::string_view b);
int Utf8CompareText(std::string_view a, std::string_view b);

// Identical texts are the same under every collation, and texts of
// printable ASCII alone that differ in more than the case of their letters
// are different under every collation (each such character weighs, and
// none weighs as another): the Same tests ask the collation only for what
// these do not settle, which spares a program that matches plain names the
// collator's loading. (Texts that differ only in ASCII case still go to the
// collation: in a Turkish locale I and i are two letters.)
namespace detail {
// 1: identical; 0: different whatever the collation; -1: ask it.
inline int PlainSameText(std::string_view a, std::string_view b) {
  if (a == b) return 1;
  bool folded_equal = a.size() == b.size();
  // Hyphens and apostrophes are left to the collation: some (Windows's
  // word sort) pass over them.
  auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '-' && c != '\''; };
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const bool in_a = i < a.size(), in_b = i < b.size();
    if ((in_a && !printable(static_cast<unsigned char>(a[i]))) ||
        (in_b && !printable(static_cast<unsigned char>(b[i]))))
      return -1;
    if (!folded_equal || !in_a || !in_b) continue;
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) folded_equal = false;
  }
  return folded_equal ? -1 : 0;
}
}  // namespace detail

inline bool AnsiSameText(AnsiStringView a, AnsiStringView b) {
  const int plain = detail::PlainSameText(std::string_view(a.data(), a.size()),
                                          std::string_view(b.data(), b.size()));
  return plain >= 0 ? plain == 1 : AnsiCompareText(a, b) == 0;
}
inline bool Utf8SameText(std::string_view a, std::string_view b) {
  const int plain = detail::PlainSameText(a, b);
  return plain >= 0 ? plain == 1 : Utf8CompareText(a, b) == 0;
}

// ---------------------------------------------------------------------------
// Case mapping. One character maps to one character, so the length never
// changes; a character whose other case the ANSI code page lacks stays as
// it is.

char32_t UpperCodePoint(char32_t c);
char32_t LowerCodePoint(char32_t c);
AnsiString AnsiUpperCase(AnsiStringView text);
AnsiString AnsiLowerCase(AnsiStringView text);

// ---------------------------------------------------------------------------
// Numbers

// Reads a 32-bit signed integer: optional leading blanks and sign, then
// decimal digits, or hexadecimal digits after "$" or "0x". A hexadecimal
// number is a 32-bit pattern ("$FFFFFFFF" is -1). False when the text does
// not read or the value lies outside the 32-bit range.
bool TextToInt(std::string_view text, int32_t* value);

// Reads a floating-point number: optional blanks around it, optional sign,
// digits with at most one decimal separator, optional exponent ("E" or "e",
// optional sign, digits). No thousands separators. False when the text does
// not read or the value overflows.
bool TextToFloat(std::string_view text, char decimal_separator, double* value);
inline bool TextToFloat(std::string_view text, double* value) {
  return TextToFloat(text, GetFormatSettings().DecimalSeparator, value);
}

// The general form of a float with up to 15 significant digits: plain
// decimal notation, or "1.5E20" style when the integer part would need more
// than 15 digits or the value is below 0.00001. "NAN", "INF", "-INF" for
// the special values.
std::string FloatToText(double value, char decimal_separator);
inline std::string FloatToText(double value) {
  return FloatToText(value, GetFormatSettings().DecimalSeparator);
}

// A currency value (a 64-bit integer scaled by 10 000) as text: its decimal
// form without trailing zero decimals, e.g. "1.5", "-3", "0.0001".
std::string CurrencyToText(int64_t scaled, char decimal_separator);
inline std::string CurrencyToText(int64_t scaled) {
  return CurrencyToText(scaled, GetFormatSettings().DecimalSeparator);
}

// ---------------------------------------------------------------------------
// Dates and times. A TDateTime counts days from 30 December 1899; the
// fraction is the time of day, taken away from zero for dates before then
// (-1.25 is 29 December 1899, 06:00). Years run from 1 to 9999.

// Composes a date from its parts. False when a part is out of range.
bool EncodeDate(int year, int month, int day, TDateTime* date);
bool EncodeTime(int hour, int minute, int second, int msec, TDateTime* time);
void DecodeDate(TDateTime date, int* year, int* month, int* day);
void DecodeTime(TDateTime time, int* hour, int* minute, int* second, int* msec);
// A date plus a time of day, following the sign rule above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Readers by the format settings. Blanks around the text and between a date
// and its time are allowed. A date holds whole days only.
//   date: three numbers in the order of ShortDateFormat, separated by
//         DateSeparator; a year of one or two digits takes the century window.
//   time: hour, TimeSeparator, minute, optionally TimeSeparator and second,
//         optionally DecimalSeparator and milliseconds, optionally AM or PM.
//   date-time: a date, optionally followed by a time.
bool TextToDate(std::string_view text, TDateTime* value);
bool TextToTime(std::string_view text, TDateTime* value);
bool TextToDateTime(std::string_view text, TDateTime* value);

// Formats a date-time by a pattern: d, dd, m, mm, yy, yyyy, h, hh, n, nn,
// s, ss, z, zzz; "/" gives DateSeparator and ":" TimeSeparator; text in
// double or single quotes and any other character is copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// ShortDateFormat, LongTimeFormat, and the two joined by a blank (the time
// left out when it is midnight).
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);

// Texts that TextToDate and TextToTime read back under the settings in
// force, whatever their formats: a date as day, month and four-digit year in
// the order of ShortDateFormat, separated by DateSeparator; a time as two-digit
// hour, minute and second separated by TimeSeparator, followed by
// DecimalSeparator and three digits of milliseconds when there are any. A
// date-time is the two joined by a blank. Empty when the value is no date of
// years 1 to 9999.
std::string DateToReadableText(TDateTime value);
std::string TimeToReadableText(TDateTime value);
std::string DateTimeToReadableText(TDateTime value);

// The bytes of ANSI text, for the readers above (whose meaningful characters
// are ASCII).
inline std::string_view AnsiView(AnsiStringView text) { return {text.data(), text.size()}; }

}  // namespace platform
