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

}  // namespace
