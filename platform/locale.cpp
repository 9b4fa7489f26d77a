// Format settings and the conversions between text and numbers, dates and
// times. Collation and case mapping live in locale_posix.cpp.

#include "platform/locale.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

// The one settings object of the process, built on first use. The readers and formatters below
// take it by reference, without a lock.
FormatSettings& Settings() {
  static FormatSettings settings;
  return settings;
}

constexpr double kMSecsPerDay = 86400000.0;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochShift = 25569;
// 1 January of year 1 and 31 December 9999 as TDateTime day counts.
constexpr double kMinDate = -693593.0;
constexpr double kMaxDate = 2958466.0;  // exclusive

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, which puts the leap day at
  // the very end of a year and keeps the month formula below free of leap cases.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are numbered from March = 0, and (153 * m + 2) / 5 gives the days before a month: 0 for
  // March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970.
  // For that last date era is 4 and doe is 135080, so the result is 4 * 146097 + 135080 - 719468 =
  // 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, working on the same years that start in March.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  // The adjustment makes the division round down for negative values, so that doe stays within 0
  // to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days passed so far leaves years of exactly 365 days to divide by.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// The month must be 1 to 12, because it indexes the table; EncodeDate checks it first.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Splits a date-time into whole days (with the value's sign) and
// milliseconds of the day. False when the value is not a date of years 1 to
// 9999.
bool SplitDateTime(TDateTime value, int64_t* days, int64_t* msec) {
  // The lower bound is one day below kMinDate because a time moves a negative value away from
  // zero: -693593.75 is still 1 January of year 1, at 18:00. Testing for a finite value first
  // keeps NaN and infinities away from llround.
  if (!std::isfinite(value) || value <= kMinDate - 1 || value >= kMaxDate) return false;
  // Round to milliseconds before splitting, so that a value just short of midnight carries into
  // the day instead of giving a time of 24:00. The magnitude is split and the sign goes back to
  // the day only: -1.25 gives 108000000 ms, hence day -1 and 21600000 ms, which is 06:00.
  int64_t total = std::llround(std::fabs(value) * kMSecsPerDay);
  int64_t whole = total / static_cast<int64_t>(kMSecsPerDay);
  *msec = total % static_cast<int64_t>(kMSecsPerDay);
  *days = value < 0 ? -whole : whole;
  // The range is tested again because the rounding above can carry a value into a day outside it.
  return *days >= static_cast<int64_t>(kMinDate) && *days < static_cast<int64_t>(kMaxDate);
}

// The year is that of the UTC date, not of the local time zone.
int CurrentYear() {
  using namespace std::chrono;
  year_month_day ymd{floor<days>(system_clock::now())};
  return static_cast<int>(ymd.year());
}

// A cursor over text being read.
struct Scanner {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i >= s.size(); }
  void SkipBlanks() {
    while (i < s.size() && IsBlank(s[i])) ++i;
  }
  // Moves past c only when it is the next character, so a caller can try an optional separator and
  // go on from the same place.
  bool Take(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Reads up to max_digits decimal digits; false when there is none.
  bool Number(int* value, int* digits, int max_digits = 9) {
    // The default limit of nine digits keeps v within an int.
    int v = 0, n = 0;
    while (i < s.size() && IsDigit(s[i]) && n < max_digits) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    // A digit left over after max_digits fails the read instead of being left for the next one:
    // "12345" with a limit of 4 is no number. The cursor has moved by then, so callers give up on
    // false.
    if (n == 0 || (i < s.size() && IsDigit(s[i]))) return false;
    *value = v;
    if (digits != nullptr) *digits = n;
    return true;
  }
};

// The order of day, month and year in the short date format, as the letters
// 'd', 'm', 'y'; day, month, year when the format does not name all three.
void DateOrder(char order[3]) {
  int found = 0;
  for (char c : Settings().ShortDateFormat) {
    // Setting bit 0x20 folds an ASCII letter to lower case.
    char l = static_cast<char>(c | 0x20);
    if ((l == 'd' || l == 'm' || l == 'y') && found < 3) {
      bool seen = false;
      for (int k = 0; k < found; ++k) seen = seen || order[k] == l;
      // Only the first appearance of a letter counts, so "dd.mm.yyyy" yields d, m, y and
      // "yyyy-mm-dd" yields y, m, d.
      if (!seen) order[found++] = l;
    }
  }
  if (found != 3) {
    order[0] = 'd';
    order[1] = 'm';
    order[2] = 'y';
  }
}

// Reads the date at the cursor and leaves whatever follows to the caller. Blanks may come before
// the first number, but not around the separators.
bool ScanDate(Scanner* sc, TDateTime* value) {
  const FormatSettings& fs = Settings();
  char order[3];
  DateOrder(order);
  int parts[3], digits[3];
  sc->SkipBlanks();
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && !sc->Take(fs.DateSeparator)) return false;
    if (!sc->Number(&parts[k], &digits[k], 4)) return false;
  }
  int day = 0, month = 0, year = 0, year_digits = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'd') day = parts[k];
    if (order[k] == 'm') month = parts[k];
    if (order[k] == 'y') {
      year = parts[k];
      year_digits = digits[k];
    }
  }
  // The number of digits typed decides, not the value: "80" goes through the window, while "0080"
  // is the year 80.
  if (year_digits <= 2) {
    int threshold = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    // With a current year of 2024 and a window of 50 the threshold is 1974. Then 80 becomes 1980,
    // while 30 first becomes 1930, lies below the threshold and moves to 2030.
    year += threshold - threshold % 100;
    if (year < threshold) year += 100;
  }
  return EncodeDate(year, month, day, value);
}

// Reads the time at the cursor and leaves what follows to the caller. Milliseconds are looked for
// only after seconds.
bool ScanTime(Scanner* sc, TDateTime* value) {
  const FormatSettings& fs = Settings();
  int hour = 0, minute = 0, second = 0, msec = 0;
  sc->SkipBlanks();
  if (!sc->Number(&hour, nullptr, 2) || !sc->Take(fs.TimeSeparator) ||
      !sc->Number(&minute, nullptr, 2))
    return false;
  if (sc->Take(fs.TimeSeparator)) {
    if (!sc->Number(&second, nullptr, 2)) return false;
    if (sc->Take(fs.DecimalSeparator)) {
      int digits = 0;
      if (!sc->Number(&msec, &digits, 3)) return false;
      // The digits are a decimal fraction of a second, so missing places are filled on the right:
      // ".5" is 500 ms and ".05" is 50 ms.
      for (; digits < 3; ++digits) msec *= 10;
    }
  }
  // Blanks before AM or PM are consumed only if the marker is there; otherwise the cursor goes
  // back to this place.
  size_t before = sc->i;
  sc->SkipBlanks();
  if (sc->i + 1 < sc->s.size() && Upper(sc->s[sc->i + 1]) == 'M' &&
      (Upper(sc->s[sc->i]) == 'A' || Upper(sc->s[sc->i]) == 'P')) {
    bool pm = Upper(sc->s[sc->i]) == 'P';
    sc->i += 2;
    // With a marker the hour must be 1 to 12. Twelve becomes 0 before the afternoon is added, so
    // 12 AM is hour 0, 12 PM is 12 and 3 PM is 15.
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
  } else {
    sc->i = before;
  }
  return EncodeTime(hour, minute, second, msec, value);
}

}  // namespace

const FormatSettings& GetFormatSettings() { return Settings(); }

// Assigns into the shared object, so references obtained earlier from GetFormatSettings show the
// new values.
void SetFormatSettings(const FormatSettings& settings) { Settings() = settings; }

// ---------------------------------------------------------------------------
// Numbers

bool TextToInt(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  std::string_view digits = text.substr(i);
  // A sign or a prefix with nothing after it, such as "-" or "$", is not a number.
  if (digits.empty()) return false;
  uint64_t magnitude = 0;
  for (char c : digits) {
    int d;
    if (IsDigit(c)) {
      d = c - '0';
    } else if (base == 16 && Upper(c) >= 'A' && Upper(c) <= 'F') {
      d = Upper(c) - 'A' + 10;
    } else {
      // Trailing blanks end here too, since only leading ones are skipped.
      return false;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Stopping as soon as 32 bits are exceeded keeps the 64-bit product from overflowing, however
    // long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  int64_t v;
  if (base == 16) {
    // A hexadecimal number is a 32-bit pattern.
    v = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    // The negative side reaches one further: "-2147483648" reads, "2147483648" does not.
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
    v = static_cast<int64_t>(magnitude);
  }
  if (negative) v = -v;
  // Needed for a negated hexadecimal number: "$80000000" is -2147483648, and its negation does not
  // fit.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool TextToFloat(std::string_view text, char decimal_separator, double* value) {
  text = TrimBlanks(text);
  // Rewrite into the form std::from_chars reads, which knows no locale.
  std::string buf;
  buf.reserve(text.size());
  size_t i = 0;
  bool negative = false;
  // The sign is kept out of the buffer because from_chars does not accept a leading plus; it is
  // applied to the result at the end.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int mantissa_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      buf.push_back(c);
      ++mantissa_digits;
    } else if (c == decimal_separator && !point) {
      buf.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  // At least one digit must stand before the exponent, on either side of the separator: "5." and
  // ".5" read, "." and "e5" do not.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    buf.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) buf.push_back(text[i++]);
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) buf.push_back(text[i++]);
    if (i == start) return false;
  }
  // Whatever stopped the scan, such as a second separator or a letter, makes the whole text
  // invalid.
  if (i != text.size()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (end != buf.data() + buf.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // An underflow reads as zero; an overflow does not read. Tell them apart
    // by the decimal magnitude: the position of the first significant digit
    // plus the exponent.
    size_t e = buf.find('e');
    std::string_view mantissa(buf.data(), e == std::string::npos ? buf.size() : e);
    size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) dot = mantissa.size();
    size_t first = mantissa.find_first_of("123456789");
    // The magnitude of "12e400" is 2 + 400 = 402, an overflow; that of "0.001e-400" is -3 - 400 =
    // -403, an underflow.
    long magnitude = first == std::string_view::npos ? 0
                     : first < dot ? static_cast<long>(dot - first)
                                   : -static_cast<long>(first - dot);
    // strtol returns the limits of long for a huge exponent, and the clamp keeps the addition from
    // overflowing.
    if (e != std::string::npos)
      magnitude += std::clamp(std::strtol(buf.c_str() + e + 1, nullptr, 10), -1000000L, 1000000L);
    if (magnitude > 0) return false;
    // The sign still applies, so a negative underflow yields -0.0.
    v = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

std::string FloatToText(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero also compares equal to 0, so it comes out without a sign.
  if (value == 0) return "0";
  // Fifteen significant digits: d.dddddddddddddde±x.
  char buf[64];
  // One digit before the point and 14 after it. The exponent is read from this rounded text, not
  // from the value, because rounding can carry: 999999999999999.9 becomes 1.00000000000000e+15 and
  // is written "1E15".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e_pos = sci.find('e');
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (IsDigit(c)) digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  // The exponent is one less than the number of integer digits, so 15 means sixteen of them.
  // 0.00001 has exponent -5 and stays plain, while 0.000001 becomes "1E-6".
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimal_separator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += decimal_separator;
    // 0.00123 has exponent -3 and digits "123", so two zeros go between the separator and the
    // digits.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t int_len = static_cast<size_t>(exponent) + 1;
    // Restores the zeros trimmed from an integer: 1200 has digits "12" and int_len 4, so two zeros
    // are added.
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len);
      out += decimal_separator;
      out += digits.substr(int_len);
    }
  }
  return out;
}

std::string CurrencyToText(int64_t scaled, char decimal_separator) {
  bool negative = scaled < 0;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude has no
  // signed counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // Leading zeros must be restored before trailing ones are cut: 1 gives "0001" and the text
    // "0.0001", and 15000 gives "5000", then "5" and the text "1.5". The cut stops because frac is
    // not zero.
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    out += decimal_separator;
    out += f;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Dates and times

bool EncodeDate(int year, int month, int day, TDateTime* date) {
  // The month is tested before DaysInMonth uses it as an index. On failure *date is left
  // untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  *date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                            static_cast<unsigned>(day)) +
                              kEpochShift);
  return true;
}

bool EncodeTime(int hour, int minute, int second, int msec, TDateTime* time) {
  // These limits keep the result at 0 or above and below 1, so a time never spills into the day;
  // 12:00 gives 0.5.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  *time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

void DecodeDate(TDateTime date, int* year, int* month, int* day) {
  int64_t days = 0, msec = 0;
  // A value outside the years 1 to 9999 gives zeros for all three parts, which no real date does.
  if (!SplitDateTime(date, &days, &msec)) {
    *year = *month = *day = 0;
    return;
  }
  CivilFromDays(days - kEpochShift, year, month, day);
}

void DecodeTime(TDateTime time, int* hour, int* minute, int* second, int* msec) {
  int64_t days = 0, ms = 0;
  // A value that does not split reads as midnight, so the caller cannot tell the two apart.
  if (!SplitDateTime(time, &days, &ms)) ms = 0;
  *msec = static_cast<int>(ms % 1000);
  *second = static_cast<int>(ms / 1000 % 60);
  *minute = static_cast<int>(ms / 60000 % 60);
  *hour = static_cast<int>(ms / 3600000);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Day -1 with time 0.25 must give -1.25, since SplitDateTime takes the time from the magnitude.
  // The date has to be a whole number of days.
  return date < 0 ? date - time : date + time;
}

bool TextToDate(std::string_view text, TDateTime* value) {
  Scanner sc{text};
  TDateTime d;
  if (!ScanDate(&sc, &d)) return false;
  sc.SkipBlanks();
  // Anything left after the date fails the read, a time included; *value is written only on
  // success.
  if (!sc.AtEnd()) return false;
  *value = d;
  return true;
}

bool TextToTime(std::string_view text, TDateTime* value) {
  Scanner sc{text};
  TDateTime t;
  if (!ScanTime(&sc, &t)) return false;
  sc.SkipBlanks();
  if (!sc.AtEnd()) return false;
  *value = t;
  return true;
}

bool TextToDateTime(std::string_view text, TDateTime* value) {
  Scanner sc{text};
  TDateTime d, t = 0;
  if (!ScanDate(&sc, &d)) return false;
  sc.SkipBlanks();
  // Without further text t stays 0 and the result is midnight; text that is there must read as a
  // time.
  if (!sc.AtEnd() && !ScanTime(&sc, &t)) return false;
  sc.SkipBlanks();
  if (!sc.AtEnd()) return false;
  *value = ComposeDateTime(d, t);
  return true;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(value, &days, &ms)) return std::string();
  int year, month, day;
  CivilFromDays(days - kEpochShift, &year, &month, &day);
  const FormatSettings& fs = Settings();
  auto two = [](int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    char l = static_cast<char>(c | 0x20);
    // Counts repeats of the letter regardless of case, so "Dd" is a run of two.
    size_t run = 1;
    while (i + run < pattern.size() && (pattern[i + run] | 0x20) == l) ++run;
    if (c == '"' || c == '\'') {
      size_t close = pattern.find(c, i + 1);
      // A quote that is never closed takes the rest of the pattern, and i then lies past the end,
      // which stops the loop.
      if (close == std::string_view::npos) close = pattern.size();
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    // Fields are never negative, so -1 marks a letter that is not handled by this switch. Months
    // are "m" and minutes "n", whatever stands beside them.
    int field = -1;
    switch (l) {
      case 'd': field = day; break;
      case 'm': field = month; break;
      case 'h': field = static_cast<int>(ms / 3600000); break;
      case 'n': field = static_cast<int>(ms / 60000 % 60); break;
      case 's': field = static_cast<int>(ms / 1000 % 60); break;
      default: break;
    }
    if (field >= 0) {
      out += run >= 2 ? two(field) : std::to_string(field);
      // Only the letters used are consumed; the rest start a new field, so "ddd" on the 5th gives
      // "05" and then "5".
      run = std::min<size_t>(run, 2);
    } else if (l == 'y') {
      // Three letters already give the four-digit year, padded with zeros: year 80 is "0080".
      if (run >= 3) {
        std::string y = std::to_string(year);
        out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
        run = std::min<size_t>(run, 4);
      } else {
        out += two(year % 100);
        run = std::min<size_t>(run, 2);
      }
    } else if (l == 'z') {
      std::string z = std::to_string(ms % 1000);
      // Only "zzz" pads: 5 ms is "005" there, but "5" for "z" or "zz".
      if (run >= 3) z.insert(0, 3 - z.size(), '0');
      out += z;
      run = std::min<size_t>(run, 3);
    } else if (c == '/') {
      out += fs.DateSeparator;
      run = 1;
    } else if (c == ':') {
      out += fs.TimeSeparator;
      run = 1;
    } else {
      out += c;
      run = 1;
    }
    i += run;
  }
  return out;
}

std::string DateToText(TDateTime value) {
  return FormatDateTime(Settings().ShortDateFormat, value);
}

std::string TimeToText(TDateTime value) {
  return FormatDateTime(Settings().LongTimeFormat, value);
}

std::string DateTimeToText(TDateTime value) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(value, &days, &ms)) return std::string();
  std::string out = DateToText(value);
  // The test uses the rounded milliseconds, so a value that rounds to midnight gets no time.
  if (ms != 0) out += " " + TimeToText(value);
  return out;
}

std::string DateToReadableText(TDateTime value) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(value, &days, &ms)) return std::string();
  char order[3];
  DateOrder(order);
  std::string pattern;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) pattern += '/';
    // Four year digits keep ScanDate from applying the century window when the text is read back.
    // The '/' placed between the parts is turned into DateSeparator by FormatDateTime.
    pattern += order[k] == 'd' ? "dd" : order[k] == 'm' ? "mm" : "yyyy";
  }
  return FormatDateTime(pattern, value);
}

std::string TimeToReadableText(TDateTime value) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(value, &days, &ms)) return std::string();
  std::string out = FormatDateTime("hh:nn:ss", value);
  // Added outside the pattern, so that the separator is not read as a pattern character; 250 ms
  // after six gives "06:00:00.250" with the default settings.
  if (ms % 1000 != 0) out += Settings().DecimalSeparator + FormatDateTime("zzz", value);
  return out;
}

std::string DateTimeToReadableText(TDateTime value) {
  std::string date = DateToReadableText(value);
  // An invalid value gives an empty text, without the joining blank.
  if (date.empty()) return date;
  return date + " " + TimeToReadableText(value);
}

}  // namespace platform
