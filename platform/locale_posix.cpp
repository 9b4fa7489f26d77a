// Collation and case mapping through ICU; a plain code-point fallback when
// the build has no ICU.

#include "platform/locale.h"

#ifdef DS_HAVE_ICU
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#endif

namespace platform {
namespace {

#ifdef DS_HAVE_ICU

// The user's collators, made once. The POSIX ("C") locale maps to
// en_US_POSIX, whose collation orders by code point and so cannot ignore
// case; the root collation stands in for it.
class Collators {
 public:
  Collators() {
    icu::Locale locale = icu::Locale::getDefault();
    std::string name = locale.getBaseName();
    if (name.empty() || name == "en_US_POSIX" || name == "c" || name == "posix")
      locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    with_case_.reset(icu::Collator::createInstance(locale, status));
    // With no collator left in the pointer, Get returns null and Compare falls back to comparing
    // code units.
    if (U_FAILURE(status)) with_case_.reset();
    // ICU calls do nothing when the status passed in already holds a failure, so a failed first
    // creation would stop the second one too.
    status = U_ZERO_ERROR;
    without_case_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) {
      without_case_.reset();
    } else {
      // Secondary strength drops the case difference but keeps accents: "a" equals "A", while "e"
      // and "é" still differ.
      without_case_->setStrength(icu::Collator::SECONDARY);
    }
  }
  const icu::Collator* Get(bool ignore_case) const {
    return ignore_case ? without_case_.get() : with_case_.get();
  }

 private:
  std::unique_ptr<icu::Collator> with_case_;
  std::unique_ptr<icu::Collator> without_case_;
};

// The collators are made at the first comparison and kept until exit, so a later change of ICU's
// default locale has no effect here.
const Collators& UserCollators() {
  static const Collators collators;
  return collators;
}

icu::UnicodeString FromAnsi(AnsiStringView text) {
  icu::UnicodeString out;
  // The cast to uint8_t comes first because char may be signed: byte 0xE0 would otherwise arrive
  // as a negative number.
  for (char c : text) out.append(static_cast<UChar>(AnsiToCodePoint(static_cast<uint8_t>(c))));
  return out;
}

int Compare(const icu::UnicodeString& a, const icu::UnicodeString& b, bool ignore_case) {
  const icu::Collator* coll = UserCollators().Get(ignore_case);
  if (coll != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = coll->compare(a, b, status);
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  // Reached without a collator or when it reports an error. The order is then by code unit, after
  // case folding if case is ignored.
  return ignore_case ? a.caseCompare(b, U_FOLD_CASE_DEFAULT) : a.compare(b);
}

#else  // no ICU

// Simple case mapping of the scripts that Windows-1251 and Latin-1 hold.
char32_t FallbackUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // The small letters lie 0x20 above their capitals, so U+00E9 gives U+00C9. U+00F7 is the
  // division sign and has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  // The capital of U+00FF lies outside Latin-1, so the fixed distance does not apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // This Cyrillic row lies 80 (0x50) above its capitals: U+0451 gives U+0401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c == 0x491) return 0x490;
  return c;
}

// The inverse of FallbackUpper, range by range; U+00D7, the multiplication sign, is left out as
// U+00F7 is there.
char32_t FallbackLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x490) return 0x491;
  return c;
}

// Goes through the ANSI form, so UTF-8 and ANSI text reach Compare alike, one element for each
// ANSI byte.
std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  AnsiString ansi = Utf8ToAnsi(utf8);
  for (char c : ansi) out.push_back(AnsiToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

std::u32string FromAnsi(AnsiStringView text) {
  std::u32string out;
  for (char c : text) out.push_back(AnsiToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

// Letters decide first without regard to case, then length, and case only breaks a tie. "a" sorts
// before "B" because 0x41 < 0x42, although 'a' itself is 0x61.
int Compare(const std::u32string& a, const std::u32string& b, bool ignore_case) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char32_t x = FallbackUpper(a[i]), y = FallbackUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A text that is a prefix of the other, case aside, sorts first: "ab" before "ABC".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ignore_case) return 0;
  // For "ab" and "Ab", a < b is false as 0x61 > 0x41, which gives -1.
  return a == b ? 0 : (a < b ? 1 : -1);  // lower case first
}

#endif

template <char32_t (*Map)(char32_t)>
AnsiString MapAnsi(AnsiStringView text) {
  AnsiString out(text);
  for (char& c : out) {
    int mapped = CodePointToAnsi(Map(AnsiToCodePoint(static_cast<uint8_t>(c))));
    // A negative result means that the mapped character has no ANSI byte; the old byte then stays,
    // so the text keeps its length.
    if (mapped >= 0) c = static_cast<char>(mapped);
  }
  return out;
}

}  // namespace

#ifdef DS_HAVE_ICU
// u_toupper maps one code point to one, so U+00DF stays as it is instead of becoming "SS".
char32_t UpperCodePoint(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t LowerCodePoint(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

int Utf8CompareStr(std::string_view a, std::string_view b) {
  return Compare(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size()))),
                 icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))),
                 false);
}
int Utf8CompareText(std::string_view a, std::string_view b) {
  return Compare(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size()))),
                 icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))),
                 true);
}
#else
char32_t UpperCodePoint(char32_t c) { return FallbackUpper(c); }
char32_t LowerCodePoint(char32_t c) { return FallbackLower(c); }

int Utf8CompareStr(std::string_view a, std::string_view b) { return Compare(Decode(a), Decode(b), false); }
int Utf8CompareText(std::string_view a, std::string_view b) { return Compare(Decode(a), Decode(b), true); }
#endif

// FromAnsi returns the string type that the build's Compare takes, so these definitions serve both
// builds.
int AnsiCompareStr(AnsiStringView a, AnsiStringView b) { return Compare(FromAnsi(a), FromAnsi(b), false); }
int AnsiCompareText(AnsiStringView a, AnsiStringView b) { return Compare(FromAnsi(a), FromAnsi(b), true); }

AnsiString AnsiUpperCase(AnsiStringView text) { return MapAnsi<UpperCodePoint>(text); }
AnsiString AnsiLowerCase(AnsiStringView text) { return MapAnsi<LowerCodePoint>(text); }

}  // namespace platform
