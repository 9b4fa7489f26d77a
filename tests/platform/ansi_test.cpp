#include "platform/ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/ansi_detail.h"

namespace {

std::string Reference(const platform::AnsiString& a) {
  std::string out;
  for (char c : a) platform::AppendUtf8(&out, platform::AnsiToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

using Converter = std::function<char*(char*, const uint8_t*, size_t)>;

struct NamedConverter {
  const char* name;
  Converter convert;
  bool stops_at_zero;
};

// Every converter this machine can run, the one ConvertAnsiToUtf8 picks
// and those behind it.
std::vector<NamedConverter> Converters() {
  std::vector<NamedConverter> v = {
      {"ConvertAnsiToUtf8",
       [](char* d, const uint8_t* s, size_t n) {
         return platform::ConvertAnsiToUtf8(d, platform::AnsiStringView(reinterpret_cast<const char*>(s), n));
       },
       false},
      {"ConvertAnsiZToUtf8",
       [](char* d, const uint8_t* s, size_t n) {
         return platform::ConvertAnsiZToUtf8(d, platform::AnsiStringView(reinterpret_cast<const char*>(s), n));
       },
       true},
      {"portable", platform::ansi_detail::ConvertPortable, false},
  };
#if DS_ANSI_SSSE3
  if (platform::ansi_detail::HaveSsse3()) {
    v.push_back({"ssse3", platform::ansi_detail::ConvertSsse3, false});
    v.push_back({"ssse3 to zero", platform::ansi_detail::ConvertZSsse3, true});
  }
  if (platform::ansi_detail::HaveWide()) {
    v.push_back({"wide", platform::ansi_detail::ConvertWide, false});
    v.push_back({"wide to zero", platform::ansi_detail::ConvertZWide, true});
  }
#endif
  return v;
}

// Converts a into a buffer of exactly the promised room, kUtf8Room bytes a
// byte and one more (a heap block of its own, so that the sanitizer build
// catches a store past it) and checks the text against the byte-by-byte
// definition.
void ExpectConverts(const NamedConverter& c, const platform::AnsiString& a, const std::string& where) {
  std::unique_ptr<char[]> out(new char[platform::kUtf8Room * a.size() + 1]);
  std::unique_ptr<uint8_t[]> in(new uint8_t[a.size() + 1]);
  std::memcpy(in.get(), a.data(), a.size());  // a heap block of the text's size alone
  char* end = c.convert(out.get(), in.get(), a.size());
  platform::AnsiString expect = a;
  if (c.stops_at_zero) expect = expect.substr(0, std::min(expect.size(), expect.find('\0')));
  ASSERT_EQ(std::string(out.get(), end), Reference(expect)) << c.name << " " << where;
}

TEST(Ansi, RoundTripsEveryByte) {
  platform::AnsiString all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(platform::Utf8ToAnsi(platform::AnsiToUtf8(all)), all);
}

TEST(Ansi, CyrillicAndUnmappable) {
  EXPECT_EQ(platform::AsBytes(platform::Utf8ToAnsi("Привет")), "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(platform::AnsiToUtf8(platform::AsAnsi("\xA8\xB8\x88")), "Ёё€");
  EXPECT_EQ(platform::AsBytes(platform::Utf8ToAnsi("日é")), "??");
  EXPECT_EQ(platform::AsBytes(platform::Utf8ToAnsi("\xFF\xC3")), "??");  // malformed UTF-8
  EXPECT_EQ(platform::AnsiToCodePoint(0x98), 0x98u);
}

// The word-at-a-time conversion against the byte-by-byte definition, for
// texts of every length around the eight-byte steps with the non-ASCII
// byte at every position, and for all-ASCII and all-Cyrillic runs.
TEST(Ansi, ToUtf8MatchesEachByteConverted) {
  auto reference = Reference;
  const char kHigh[] = {'\xC0', '\xFF', '\xB9', '\x88', '\x80', '\xA0', '\x98'};
  for (size_t n = 0; n <= 33; ++n) {
    const platform::AnsiString ascii(n, 'a');
    EXPECT_EQ(platform::AnsiToUtf8(ascii), reference(ascii)) << n;
    const platform::AnsiString cyrillic(n, '\xE9');
    EXPECT_EQ(platform::AnsiToUtf8(cyrillic), reference(cyrillic)) << n;
    for (size_t at = 0; at < n; ++at) {
      for (char high : kHigh) {
        platform::AnsiString a = ascii;
        a[at] = high;
        EXPECT_EQ(platform::AnsiToUtf8(a), reference(a)) << n << " " << at;
      }
    }
  }
  platform::AnsiString all;
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(platform::AnsiToUtf8(all), reference(all));
}

// Each converter on texts of every length around its steps (8, 16 and 64
// bytes), with a byte of each class at every position of a text of ASCII,
// of letters and of mixed bytes (at the positions around the steps for the
// longer texts; every byte value at the ends), and on random texts drawn
// from the byte classes the converters treat apart (ASCII, zero, 0x80-0x9F,
// 0xA0-0xBF, 0xB9, letters).
TEST(Ansi, EveryConverterMatchesEachByteConverted) {
  const char kFill[] = {'a', '\xE0', '\xAB'};
  std::vector<int> kEveryByte(256);
  for (int b = 0; b < 256; ++b) kEveryByte[static_cast<size_t>(b)] = b;
  const std::vector<int> kClassEdges = {0x00, 0x01, 0x41, 0x7F, 0x80, 0x82, 0x88, 0x98,
                                        0x9F, 0xA0, 0xA8, 0xAB, 0xAF, 0xB0, 0xB8, 0xB9,
                                        0xBA, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xF0, 0xFF};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {60, 63, 64, 65, 71, 75, 79, 80, 81, 127, 128, 129, 140}) lengths.push_back(n);
  for (const NamedConverter& c : Converters()) {
    for (size_t n : lengths) {
      std::vector<size_t> positions;
      for (size_t at = 0; at < n; ++at) {
        if (n <= 40 || at % 16 <= 1 || at % 16 >= 14 || at + 2 >= n) positions.push_back(at);
      }
      for (char fill : kFill) {
        platform::AnsiString base(n, fill);
        for (size_t k = 0; k < n; k += 3) base[k] = static_cast<char>('0' + k % 10);
        ExpectConverts(c, base, "fill " + std::to_string(n));
        for (size_t at : positions) {
          // Every byte value at the ends; elsewhere the values at the edges
          // of the classes.
          const bool all = at < 2 || at + 1 == n;
          for (int b : all ? kEveryByte : kClassEdges) {
            platform::AnsiString a = base;
            a[at] = static_cast<char>(b);
            ExpectConverts(c, a, std::to_string(n) + " " + std::to_string(at) + " " + std::to_string(b));
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
    std::mt19937 rng(7);
    const std::vector<std::pair<int, int>> kClasses = {{0x20, 0x7E}, {0, 0},       {0x80, 0x9F},
                                                       {0xA0, 0xBF}, {0xB9, 0xB9}, {0xC0, 0xFF}};
    for (int round = 0; round < 3000; ++round) {
      platform::AnsiString a(rng() % 200, ' ');
      const unsigned classes = rng() % 63 + 1;  // which classes this text draws from
      for (char& ch : a) {
        size_t k;
        do k = rng() % kClasses.size();
        while ((classes >> k & 1) == 0);
        ch = static_cast<char>(kClasses[k].first + static_cast<int>(rng() % static_cast<unsigned>(
                                                       kClasses[k].second - kClasses[k].first + 1)));
      }
      ExpectConverts(c, a, "random " + std::to_string(round));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(Ansi, AppendKeepsWhatIsThere) {
  std::string out = "x:";
  platform::AppendAnsiAsUtf8(out, platform::AsAnsi("\xCF\xF0\xE8\xE2\xE5\xF2, world \xB9"));
  EXPECT_EQ(out, "x:Привет, world №");
  platform::AppendAnsiAsUtf8(out, platform::AnsiStringView());
  EXPECT_EQ(out, "x:Привет, world №");
}

}  // namespace
