/*
 * Converts single values between their stored form and text, with no state kept between calls.
 * Dates go through a pair of civil-calendar helpers that count from the Unix epoch, which
 * FormatDate and ParseDate shift to the day count used by callers. Timestamps are split into a day
 * and a time of day and handed to the date and time functions, or to the double functions when
 * they have no calendar form. The parsers demand that the whole text matches and assign their
 * result only after the last check, so a failed call leaves the caller's value as it was.
 */
#include "tools/pdxtool/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pdxtool {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day number of 1970-01-01, the origin of the civil-date arithmetic below.
constexpr int64_t kDayOfUnixEpoch = 719163;
// Largest integer a double holds exactly.
constexpr double kMaxExactDouble = 9007199254740992.0;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (after
// H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so years start in March and the
  // leap day is the last day of its year.
  y -= m <= 2;
  // Subtracting 399 first turns truncating division into floor division for negative years: -1
  // gives era -1 and year-of-era 399, so yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
  // 1970-01-01 the era is 4 and doe is 135080, which gives 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same eras and March-based years; the last line moves January
// and February back into the following calendar year.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far so that a plain division by 365 finds the year. On the
  // last day of an era, 146096 - 100 + 4 - 1 = 145999, which still yields year 399 rather than
  // 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

bool IsLeapYear(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// m must be 1..12, since it indexes the table directly.
unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Rounds toward negative infinity, unlike the built-in division, so that a - FloorDiv(a, b) * b is
// never negative for positive b. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Appends v in decimal, zero-padded to at least `width` digits.
void AppendPadded(std::string* out, uint64_t v, int width) {
  // A 64-bit unsigned value has at most 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  for (int n = static_cast<int>(res.ptr - buf); n < width; ++n) out->push_back('0');
  out->append(buf, res.ptr);
}

// Reads exactly `count` decimal digits at text[*pos] (count 0: one or more,
// at most `max` of them).
bool ReadDigits(std::string_view text, size_t* pos, size_t count, size_t max, uint64_t* value) {
  size_t start = *pos;
  size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  size_t n = end - start;
  // The whole run of digits is measured first, so a run longer than `count` fails instead of being
  // cut short. `max` matters only when count is 0. On failure neither *pos nor *value changes.
  if (count != 0 ? n != count : (n == 0 || n > max)) return false;
  uint64_t v = 0;
  for (size_t i = start; i < end; ++i) v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  *value = v;
  *pos = end;
  return true;
}

// Steps past c only if it is the next character; at the end of the text it fails without reading.
bool Expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormatDate(int64_t day) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(day - kDayOfUnixEpoch, &y, &m, &d);
  std::string out;
  if (y < 0) out.push_back('-');
  AppendPadded(&out, static_cast<uint64_t>(y < 0 ? -y : y), 4);
  out.push_back('-');
  AppendPadded(&out, m, 2);
  out.push_back('-');
  AppendPadded(&out, d, 2);
  return out;
}

bool ParseDate(std::string_view text, int64_t* day) {
  size_t pos = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++pos;
  uint64_t y, m, d;
  // The sign is subtracted from pos so that only digits count toward the minimum of four.
  if (!ReadDigits(text, &pos, 0, 9, &y) || pos - (negative ? 1 : 0) < 4) return false;
  if (!Expect(text, &pos, '-') || !ReadDigits(text, &pos, 2, 2, &m)) return false;
  if (!Expect(text, &pos, '-') || !ReadDigits(text, &pos, 2, 2, &d)) return false;
  if (pos != text.size()) return false;
  int64_t year = negative ? -static_cast<int64_t>(y) : static_cast<int64_t>(y);
  // The month is tested before DaysInMonth is called, because the short circuit is what keeps its
  // table index in range.
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(year, static_cast<unsigned>(m))) return false;
  *day = DaysFromCivil(year, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kDayOfUnixEpoch;
  return true;
}

std::string FormatTime(int64_t ms) {
  std::string out;
  uint64_t v = static_cast<uint64_t>(ms);
  if (ms < 0) {
    out.push_back('-');
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t,
    // whose negation does not fit in the signed type. A count of -1500 becomes "-00:00:01.500".
    v = 0 - v;
  }
  AppendPadded(&out, v / 3600000, 2);
  out.push_back(':');
  AppendPadded(&out, v / 60000 % 60, 2);
  out.push_back(':');
  AppendPadded(&out, v / 1000 % 60, 2);
  out.push_back('.');
  AppendPadded(&out, v % 1000, 3);
  return out;
}

bool ParseTime(std::string_view text, int64_t* ms) {
  size_t pos = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++pos;
  uint64_t h, m, s, f;
  // Hours need at least two digits but have no upper limit of 23, because FormatTime writes counts
  // beyond one day that way.
  if (!ReadDigits(text, &pos, 0, 9, &h) || pos - (negative ? 1 : 0) < 2) return false;
  if (!Expect(text, &pos, ':') || !ReadDigits(text, &pos, 2, 2, &m) || m > 59) return false;
  if (!Expect(text, &pos, ':') || !ReadDigits(text, &pos, 2, 2, &s) || s > 59) return false;
  if (!Expect(text, &pos, '.') || !ReadDigits(text, &pos, 3, 3, &f)) return false;
  if (pos != text.size()) return false;
  auto v = static_cast<int64_t>(((h * 60 + m) * 60 + s) * 1000 + f);
  *ms = negative ? -v : v;
  return true;
}

std::string FormatTimestamp(double ms) {
  if (!std::isfinite(ms) || std::fabs(ms) >= kMaxExactDouble) return FormatDouble(ms);
  auto t = static_cast<int64_t>(std::nearbyint(ms));
  // Floor division keeps the time of day within 0..86399999 before the epoch of the count too: -1
  // ms is day -1 at 23:59:59.999, not day 0 with a negative time.
  int64_t day = FloorDiv(t, kMsPerDay);
  return FormatDate(day) + " " + FormatTime(t - day * kMsPerDay);
}

bool ParseTimestamp(std::string_view text, double* ms) {
  size_t space = text.find(' ');
  // The calendar form always contains a space and the float form never does, so the space alone
  // picks the parser.
  if (space == std::string_view::npos) return ParseDouble(text, ms);
  int64_t day, time;
  if (!ParseDate(text.substr(0, space), &day) || !ParseTime(text.substr(space + 1), &time))
    return false;
  // ParseTime accepts negative and multi-day counts, but here they would give one timestamp
  // several spellings, such as 24:00:00.000 for the next midnight.
  if (time < 0 || time >= kMsPerDay) return false;
  int64_t t = day * kMsPerDay + time;
  auto v = static_cast<double>(t);
  if (std::fabs(v) >= kMaxExactDouble) return false;
  *ms = v;
  return true;
}

std::string FormatDouble(double value) {
  char buf[64];
  // Whole numbers that a double holds exactly are written as integers
  // (33000000, not 3.3e+07); -0 keeps its sign.
  if (value == std::trunc(value) && std::fabs(value) <= kMaxExactDouble &&
      !(value == 0 && std::signbit(value))) {
    auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<int64_t>(value));
    return std::string(buf, res.ptr);
  }
  // Fractions, larger magnitudes, -0, infinities and NaN arrive here. NaN fails the comparison
  // with its truncation and infinities fail the magnitude test, so neither reaches the integer
  // cast above.
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

bool ParseDouble(std::string_view text, double* value) {
  if (text.empty()) return false;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer must be compared to
  // reject trailing text; a number out of range is reported through ec.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  *value = v;
  return true;
}

bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* value) {
  if (text.empty()) return false;
  int64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

std::string FormatBcd(const platform::TBcd& bcd) {
  constexpr int kDigits = 32;
  char digits[kDigits];
  bool valid = true;
  for (int i = 0; i < kDigits; ++i) {
    int nibble = (i % 2 == 0 ? bcd.Fraction[i / 2] >> 4 : bcd.Fraction[i / 2] & 0x0F);
    if (nibble > 9) valid = false;
    // Once valid turns false it stays false, so the bad nibble and everything after it become
    // zeros.
    digits[i] = valid ? static_cast<char>('0' + nibble) : '0';
  }
  // The low six bits hold the number of decimals (0..63) and bit 0x80 the sign.
  int places = bcd.SignSpecialPlaces & 0x3F;
  std::string out;
  if ((bcd.SignSpecialPlaces & 0x80) != 0) out.push_back('-');
  // All 32 digits lie behind the point, and further places become zeros in front of them: 34
  // places give "0.00" followed by the 32 digits.
  if (places >= kDigits) {
    out += "0.";
    out.append(static_cast<size_t>(places - kDigits), '0');
    out.append(digits, kDigits);
    return out;
  }
  // The point has a fixed position in the digit array. Leading zeros are skipped up to the last
  // integer digit, which is kept so that a fraction prints as "0.50" and not ".50".
  int int_digits = kDigits - places;
  int first = 0;
  while (first < int_digits - 1 && digits[first] == '0') ++first;
  out.append(digits + first, static_cast<size_t>(int_digits - first));
  if (places > 0) {
    out.push_back('.');
    out.append(digits + int_digits, static_cast<size_t>(places));
  }
  return out;
}

bool ParseBcd(std::string_view text, int places, platform::TBcd* bcd, std::string* error) {
  constexpr int kDigits = 32;
  if (places < 0 || places > kDigits) {
    *error = "the field has " + std::to_string(places) + " decimal places, more than 32";
    return false;
  }
  size_t pos = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++pos;
  size_t int_start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  std::string_view int_part = text.substr(int_start, pos - int_start);
  std::string_view frac_part;
  if (pos < text.size() && text[pos] == '.') {
    size_t frac_start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    frac_part = text.substr(frac_start, pos - frac_start);
    // npos can never equal text.size(), so the check below rejects the text.
    if (frac_part.empty()) pos = std::string_view::npos;  // "1." is not a number
  }
  if (int_part.empty() || pos != text.size()) {
    *error = "not a decimal number";
    return false;
  }
  while (int_part.size() > 1 && int_part[0] == '0') int_part.remove_prefix(1);
  if (frac_part.size() > static_cast<size_t>(places)) {
    *error = "more than " + std::to_string(places) + " decimal places";
    return false;
  }
  size_t int_room = static_cast<size_t>(kDigits - places);
  // A zero integer part needs no digit of its own. This lets "0.5" pass when places is 32 and
  // int_room is 0.
  bool int_zero = int_part == "0";
  if (!int_zero && int_part.size() > int_room) {
    *error = "more than " + std::to_string(int_room) + " integer digits";
    return false;
  }
  // Digits are aligned on the point: integers end just before int_room and decimals start at it.
  // For "-1.5" with 2 places, digits[29] is 1 and digits[30] is 5, so the last two bytes are 0x01
  // and 0x50 and the sign-and-places byte is 0x82.
  char digits[kDigits];
  std::memset(digits, 0, sizeof(digits));
  if (!int_zero)
    for (size_t i = 0; i < int_part.size(); ++i)
      digits[int_room - int_part.size() + i] = static_cast<char>(int_part[i] - '0');
  for (size_t i = 0; i < frac_part.size(); ++i)
    digits[int_room + i] = static_cast<char>(frac_part[i] - '0');
  *bcd = platform::TBcd();
  bcd->Precision = kDigits;
  bcd->SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | places);
  for (int i = 0; i < kDigits; i += 2)
    bcd->Fraction[i / 2] = static_cast<uint8_t>(digits[i] << 4 | digits[i + 1]);
  return true;
}

void AppendHex(std::string* out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : bytes) {
    // Plain char may be signed; without this cast, bytes from 0x80 up could give a negative table
    // index.
    auto b = static_cast<uint8_t>(c);
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 0x0F]);
  }
}

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  AppendHex(&out, bytes);
  return out;
}

bool HexDecode(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    // Decoding goes into a local string, so a bad digit midway leaves *bytes untouched.
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  *bytes = std::move(out);
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  AppendBase64(&out, bytes);
  return out;
}

void AppendBase64(std::string* out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  // Widening through uint8_t prevents sign extension, which would spill ones over the neighbouring
  // bytes of the 24-bit group.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out->push_back(kAlphabet[(v >> s) & 0x3F]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes fill the top of a group whose missing bits are zero. One byte
    // gives two characters and "==", two give three and "="; the single byte 0x41 becomes "QQ==".
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out->push_back(kAlphabet[(v >> 18) & 0x3F]);
    out->push_back(kAlphabet[(v >> 12) & 0x3F]);
    out->push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
    out->push_back('=');
  }
}

}  // namespace pdxtool
