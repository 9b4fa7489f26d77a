/*
 * Matches text against wildcard patterns, converts numbers in place to sortable bytes, and helps
 * with file masks, folder paths and booleans. Both public matchers run the one Match template and
 * differ only in the byte comparison they hand it. Each encoder loads a number in host order,
 * remaps its bits so that negatives come first and writes the high byte first; the matching
 * decoder undoes those steps in reverse. The fold table, built on first use and constant
 * afterwards, is the only state kept between calls.
 */
#include "engine/core/DsDbUtils.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/locale.h"

namespace ds {
namespace {

using platform::AnsiStringView;

// Two bytes fold together when their entries are equal, so 'a' and 'A' both hold 0x41. The static
// is initialised once, even when several threads make the first call.
const std::array<uint16_t, 256>& FoldTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      char32_t cp = platform::AnsiToCodePoint(static_cast<uint8_t>(b));
      char32_t up = platform::UpperCodePoint(cp);
      // An upper case outside the code page (µ's Greek capital) is not used.
      t[b] = static_cast<uint16_t>(platform::CodePointToAnsi(up) >= 0 ? up : cp);
    }
    return t;
  }();
  return table;
}

struct ExactByte {
  bool operator()(char p, char t) const { return p == t; }
};

struct FoldedByte {
  const std::array<uint16_t, 256>& fold = FoldTable();
  bool operator()(char p, char t) const {
    return p == t || fold[static_cast<uint8_t>(p)] == fold[static_cast<uint8_t>(t)];
  }
};

// Positions below are 0-based; the comments follow the matching rules in
// the header.
template <typename Same>
bool Match(AnsiStringView text, AnsiStringView pattern, char any_char, char any_run, Same same) {
  auto matches = [&](char p, char t) { return p == any_char || same(p, t); };

  size_t k = pattern.find(any_run);
  if (k == AnsiStringView::npos) {
    if (text.empty() || text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (!matches(pattern[i], text[i])) return false;
    return true;
  }

  // The prefix before the first run.
  if (text.size() < k) return false;
  for (size_t i = 0; i < k; ++i)
    if (!matches(pattern[i], text[i])) return false;
  // From here on cursor never exceeds text.size(), which keeps the unsigned subtractions below
  // from wrapping.
  size_t cursor = k;

  for (;;) {
    // Adjacent runs collapse into one, so with "*" as the run "a**b" matches like "a*b".
    size_t j = k;
    while (j < pattern.size() && pattern[j] == any_run) ++j;
    size_t next = pattern.find(any_run, j);
    if (next == AnsiStringView::npos) {
      // The tail, right-aligned against the end of the text.
      size_t tail = pattern.size() - j;
      size_t remaining = text.size() - cursor;
      // Keeps the tail off bytes already consumed: for "ab*ba" against "aba" the cursor is 2, one
      // byte remains and the tail needs two, so there is no match.
      if (tail > remaining) return false;
      size_t start = text.size() - tail;
      for (size_t i = 0; i < tail; ++i)
        if (!matches(pattern[j + i], text[start + i])) return false;
      return true;
    }
    // A segment: its leftmost fit at or after the cursor.
    size_t len = next - j;
    // The segment has at least one byte, since j stopped on a non-run byte before next. The length
    // test precedes each step, so the loop ends once too little text is left.
    for (;;) {
      if (text.size() - cursor < len) return false;
      size_t i = 0;
      while (i < len && matches(pattern[j + i], text[cursor + i])) ++i;
      if (i == len) break;
      ++cursor;
    }
    cursor += len;
    k = next;
  }
}

// Copying through memcpy lets p point anywhere in a record, with no alignment needed.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Big-endian bytes to and from an unsigned integer, whatever the host order.
template <typename T>
T LoadBigEndian(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | b[i]);
  return v;
}

template <typename T>
void StoreBigEndian(void* p, T v) {
  auto* b = static_cast<uint8_t*>(p);
  // The test comes before the decrement, so the unsigned index stops cleanly after byte 0.
  for (size_t i = sizeof(T); i-- > 0;) {
    b[i] = static_cast<uint8_t>(v & 0xFF);
    v = static_cast<T>(v >> 8);
  }
}

bool IsDelimiter(char c) { return c == platform::kPathDelimiter || c == '/'; }

}  // namespace

bool MatchWildcard(AnsiStringView Text, AnsiStringView Pattern, char AnyChar, char AnyRun) {
  return Match(Text, Pattern, AnyChar, AnyRun, ExactByte{});
}

bool MatchWildcardText(AnsiStringView Text, AnsiStringView Pattern, char AnyChar, char AnyRun) {
  return Match(Text, Pattern, AnyChar, AnyRun, FoldedByte{});
}

uint16_t WildcardFold(uint8_t byte) { return FoldTable()[byte]; }

void ReverseBytes(void* p, int N) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < N / 2; ++i) std::swap(b[i], b[N - 1 - i]);
}

// Adding 0x8000 modulo 65536 flips the sign bit: -1 is FFFF and becomes 7F FF, just below the 80
// 00 of 0.
void EncodeInt16(void* p) {
  StoreBigEndian<uint16_t>(p, static_cast<uint16_t>(Load<uint16_t>(p) + 0x8000u));
}

void DecodeInt16(void* p) {
  Store<uint16_t>(p, static_cast<uint16_t>(LoadBigEndian<uint16_t>(p) - 0x8000u));
}

void EncodeInt32(void* p) { StoreBigEndian<uint32_t>(p, Load<uint32_t>(p) + 0x80000000u); }

void DecodeInt32(void* p) { Store<uint32_t>(p, LoadBigEndian<uint32_t>(p) - 0x80000000u); }

void EncodeDouble(void* p) {
  constexpr uint64_t kSign = 0x8000000000000000ull;
  double value = Load<double>(p);
  uint64_t bits = Load<uint64_t>(p);
  // Zero of either sign is stored as positive zero: negative zero would
  // otherwise become eight zero bytes, which read back as a blank field.
  if (value == 0) bits = 0;
  // Inverting negatives reverses their order, as a larger magnitude has larger bits: -2.0 becomes
  // 3F FF FF..., below the 40 0F FF... of -1.0.
  bits = value >= 0 ? (bits | kSign) : ~bits;
  StoreBigEndian<uint64_t>(p, bits);
}

void DecodeDouble(void* p) {
  constexpr uint64_t kSign = 0x8000000000000000ull;
  uint64_t bits = LoadBigEndian<uint64_t>(p);
  // The stored top bit tells which mapping was used. Eight zero bytes would decode to all ones, a
  // NaN, so a blank field must be recognised before decoding.
  bits = (bits & kSign) != 0 ? (bits & ~kSign) : ~bits;
  Store<uint64_t>(p, bits);
}

int CountByte(uint8_t value, const void* p, int N) {
  const auto* b = static_cast<const uint8_t*>(p);
  int count = 0;
  for (int i = 0; i < N; ++i)
    if (b[i] == value) ++count;
  return count;
}

bool DeleteFilesByMask(const std::string& Mask, platform::Env* env) {
  std::string absolute = env->AbsolutePath(Mask);
  // Leaves cut just past the last delimiter, so the folder keeps its delimiter and the pattern has
  // none.
  size_t cut = absolute.size();
  while (cut > 0 && !IsDelimiter(absolute[cut - 1])) --cut;
  std::string folder = absolute.substr(0, cut);
  std::string pattern = absolute.substr(cut);
  if (folder.empty()) folder = std::string(1, platform::kPathDelimiter);

  std::vector<platform::DirEntry> entries;
  if (!env->ListDirectory(folder, pattern, &entries) || entries.empty()) return false;

  // Files are deleted through the folder part of the mask as it was passed.
  size_t passed_cut = Mask.size();
  while (passed_cut > 0 && !IsDelimiter(Mask[passed_cut - 1])) --passed_cut;
  // Empty for a bare mask such as "*.tmp", so the entry name alone is then passed on.
  std::string passed_folder = Mask.substr(0, passed_cut);
  for (const platform::DirEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.' || e.is_directory) continue;
    // Files deleted before a failure stay deleted; nothing is restored.
    if (!env->DeleteFile(passed_folder + e.name)) return false;
  }
  return true;
}

std::string CompleteFolderPath(const std::string& Folder) {
  if (Folder.empty() || Folder.back() == platform::kPathDelimiter) return Folder;
#ifdef _WIN32
  if (Folder.size() == 1 && ((Folder[0] >= 'A' && Folder[0] <= 'Z') ||
                             (Folder[0] >= 'a' && Folder[0] <= 'z')))
    return Folder + ":\\";
#endif
  return Folder + platform::kPathDelimiter;
}

// KeyLiteral puts this text unquoted into locate expressions, so the wording must stay readable to
// the expression parser.
std::string BoolToText(bool Value) { return Value ? "True" : "False"; }

}  // namespace ds
