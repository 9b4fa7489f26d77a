#include "platform/ansi.h"

#include <gtest/gtest.h>

namespace {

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
  auto reference = [](const platform::AnsiString& a) {
    std::string out;
    for (char c : a) platform::AppendUtf8(&out, platform::AnsiToCodePoint(static_cast<uint8_t>(c)));
    return out;
  };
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

TEST(Ansi, AppendKeepsWhatIsThere) {
  std::string out = "x:";
  platform::AppendAnsiAsUtf8(out, platform::AsAnsi("\xCF\xF0\xE8\xE2\xE5\xF2, world \xB9"));
  EXPECT_EQ(out, "x:Привет, world №");
  platform::AppendAnsiAsUtf8(out, platform::AnsiStringView());
  EXPECT_EQ(out, "x:Привет, world №");
}

}  // namespace
