// A table's text in UTF-8: every member's text converts to UTF-8 and back to
// the same bytes, characters come out as the published code pages have them,
// and a character a code page lacks is named.

#include "engine/core/DsCPUnicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ds {
namespace {

TEST(DsCPUnicode, EveryByteOfEveryMemberComesBackUnchanged) {
  for (int i = 0; i < ds::kCpTypeCount; ++i) {
    auto cp = static_cast<ds::CP_TYPE>(i);
    const TTextCodec& codec = TTextCodec::ForMember(cp);
    SCOPED_TRACE(ds::CpTypeName(cp));
    // Every byte alone (a lead byte of a multi-byte page stands alone at
    // the end of a text).
    for (int b = 1; b < 256; ++b) {
      const std::string native(1, static_cast<char>(b));
      std::string utf8 = codec.ToUtf8(native), back;
      char32_t missing = 0;
      ASSERT_TRUE(codec.FromUtf8(utf8, &back, &missing)) << b;
      ASSERT_EQ(back, native) << b;
    }
    if (!codec.MultiByte()) continue;
    // Every defined pair of a multi-byte page gives one character, which
    // converts back to a pair of the same character.
    int pairs = 0;
    for (int lead = 0x81; lead < 0xFF; ++lead) {
      for (int trail = 0x40; trail < 0xFF; ++trail) {
        const std::string native{static_cast<char>(lead), static_cast<char>(trail)};
        std::string utf8 = codec.ToUtf8(native), back;
        if (utf8.size() < 3 || (static_cast<uint8_t>(utf8[0]) & 0xF0) != 0xE0 ||
            utf8.size() != 3)
          continue;
        char32_t missing = 0;
        ASSERT_TRUE(codec.FromUtf8(utf8, &back, &missing));
        ASSERT_EQ(codec.ToUtf8(back), utf8);
        ++pairs;
      }
    }
    EXPECT_GT(pairs, 7000);
  }
}

// Long texts, where plain ASCII goes eight bytes at a time: runs of ASCII
// of every length around eight, bytes above ASCII, pairs whose second byte
// is ASCII. Each comes back unchanged, converts as its bytes one by one do
// (single-byte pages), and an ASCII prefix converts to itself.
TEST(DsCPUnicode, LongTextsConvertAsTheirCharactersDo) {
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  for (int t = 0; t < 200; ++t) {
    std::string text;
    while (text.size() < 80) {
      const int run = static_cast<int>(rng() % 12);
      for (int k = 0; k < run; ++k) text.push_back(static_cast<char>(0x20 + rng() % 0x5F));
      const int high = static_cast<int>(rng() % 4);
      for (int k = 0; k < high; ++k) text.push_back(static_cast<char>(0x80 + rng() % 0x80));
      if (rng() % 3 == 0) text.push_back(static_cast<char>(1 + rng() % 0x1F));
    }
    texts.push_back(text);
  }
  for (int i = 0; i < ds::kCpTypeCount; ++i) {
    auto cp = static_cast<ds::CP_TYPE>(i);
    const TTextCodec& codec = TTextCodec::ForMember(cp);
    SCOPED_TRACE(ds::CpTypeName(cp));
    for (const std::string& text : texts) {
      const std::string utf8 = codec.ToUtf8(text);
      std::string back;
      char32_t missing = 0;
      ASSERT_TRUE(codec.FromUtf8(utf8, &back, &missing));
      // A multi-byte page may hold a character under two pairs: the same
      // characters come back.
      ASSERT_EQ(codec.MultiByte() ? codec.ToUtf8(back) : back, codec.MultiByte() ? utf8 : text);
      if (!codec.MultiByte()) {
        std::string one_by_one;
        for (char c : text) codec.AppendUtf8(std::string_view(&c, 1), &one_by_one);
        ASSERT_EQ(utf8, one_by_one);
      }
      const std::string ascii = "plain ASCII text, 29 letters ";
      if (codec.ToUtf8(ascii) == ascii) {
        ASSERT_EQ(codec.ToUtf8(ascii + text), ascii + utf8);
      }
    }
  }
}

TEST(DsCPUnicode, KnownCharacters) {
  struct Case {
    ds::CP_TYPE member;
    int code_page;
    std::string native;
    const char* utf8;
  } cases[] = {
      {ds::Paradox_intl_850, 850, "Caf\x82 \x8E\x9D", "Café ÄØ"},
      {ds::dBASE_ENU_cp437, 437, "\x82\xE1\xDB", "éß█"},
      {ds::Paradox_Cyrr_866, 866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {ds::Pdox_ANSI_Cyrillic, 1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9", "Привет №"},
      {ds::Borland_DEU_Latin1, 1252, "\xC4rger \x80", "Ärger €"},
      {ds::Pdox_ANSI_Czech, 1250, "\x8A\xED\xF8", "Šíř"},
      {ds::Pdox_ANSI_Greek, 1253, "\xE1\xE2\xE3", "αβγ"},
      {ds::Pdox_ANSI_Turkish, 1254, "\xFD\xF0", "ığ"},
      {ds::Paradox_ANSI_HEBREW, 1255, "\xF9", "ש"},
      {ds::Borland_ANSI_Arabic, 1256, "\xC7", "ا"},
      {ds::Paradox_BUL_868, 868, "\x80\xBF", "Ая"},
      {ds::Paradox_Czech_867, 895, "\x80\x87", "Čč"},
      {ds::pdx_ISO_L_2_Czech, 28592, "\xA9", "Š"},
      {ds::SQL_Link_ROMAN8, 1051, "\xC5", "é"},
      {ds::Paradox_japan, 932, "\x82\xA0\x93\xFA\x96{", "あ日本"},
      {ds::Paradox_China_936, 936, "\xD6\xD0\xCE\xC4", "中文"},
      {ds::Paradox_Korea_949, 949, "\xC7\xD1\xB1\xDB", "한글"},
      {ds::Paradox_Taiwan_950, 950, "\xA4\xA4\xA4\xE5", "中文"},
      // Unassigned bytes stand for characters of their own.
      {ds::Pdox_ANSI_Intl, 1252, "\x81", "\u0081"},
      {ds::Pdox_ANSI_Greek, 1253, "\xAA", "\uF7AA"},
  };
  for (const Case& c : cases) {
    const TTextCodec& codec = TTextCodec::ForMember(c.member);
    SCOPED_TRACE(ds::CpTypeName(c.member));
    EXPECT_EQ(codec.CodePage(), c.code_page);
    EXPECT_EQ(MemberCodePage(c.member), c.code_page);
    EXPECT_EQ(codec.ToUtf8(c.native), c.utf8);
    std::string back;
    char32_t missing = 0;
    ASSERT_TRUE(codec.FromUtf8(c.utf8, &back, &missing));
    EXPECT_EQ(back, c.native);
  }
}

TEST(DsCPUnicode, CharactersTheCodePageLacksAreNamed) {
  struct Case {
    ds::CP_TYPE member;
    const char* utf8;
    char32_t missing;
  } cases[] = {
      {ds::Paradox_intl_850, "Дом", U'Д'},
      {ds::Pdox_ANSI_Cyrillic, "Café", U'é'},
      {ds::Paradox_Cyrr_866, "€", U'€'},
      {ds::Paradox_japan, "한", U'한'},
      {ds::Pdox_ANSI_Intl, "a\xC3", 0xFFFD},      // cut-off UTF-8
      {ds::Pdox_ANSI_Intl, "\xED\xA0\x80", 0xFFFD},  // a surrogate
      {ds::Pdox_ANSI_Intl, "😀", U'😀'},
  };
  for (const Case& c : cases) {
    std::string native;
    char32_t missing = 0;
    EXPECT_FALSE(TTextCodec::ForMember(c.member).FromUtf8(c.utf8, &native, &missing)) << c.utf8;
    EXPECT_EQ(missing, c.missing) << c.utf8;
  }
  EXPECT_EQ(DescribeChar(U'Д'), "U+0414 'Д'");
  EXPECT_EQ(DescribeChar(0x81), "U+0081");
  EXPECT_EQ(DescribeChar(U'😀'), "U+01F600 '😀'");
}

TEST(DsCPUnicode, CharBoundaryKeepsPairsWhole) {
  struct Case {
    CP_TYPE member;
    std::string native;
    size_t max_len;
    size_t want;
  } cases[] = {
      {Paradox_intl_850, "Caf\x82s", 4, 4},   // single bytes: any length
      {Paradox_intl_850, "abc", 5, 3},          // shorter than the limit
      {Paradox_japan, "a\x93\xFA", 2, 1},     // the pair would be split
      {Paradox_japan, "a\x93\xFA", 3, 3},
      {Paradox_japan, "\x93\xFA\x96{", 3, 2},
      {Paradox_japan, "\x93\xFA" "b", 2, 2},
      {Paradox_japan, "a\x81", 2, 2},          // a lead byte alone at the end is one character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTextCodec::ForMember(c.member).CharBoundary(c.native, c.max_len), c.want)
        << CpTypeName(c.member) << " " << c.max_len;
  }
}

TEST(DsCPUnicode, EveryMemberHasItsCodePage) {
  int ansi_members = 0;
  for (int i = 0; i < ds::kCpTypeCount; ++i) {
    auto cp = static_cast<ds::CP_TYPE>(i);
    const int native = ds::NativeCodePage(cp);
    // The engine's own DOS pages are the tool's; the rest are Windows or
    // multi-byte pages.
    if (native != 0) {
      EXPECT_EQ(MemberCodePage(cp), native) << ds::CpTypeName(cp);
    } else {
      ++ansi_members;
      const int page = MemberCodePage(cp);
      EXPECT_TRUE((page >= 1250 && page <= 1256) || page == 932 || page == 936 || page == 949 ||
                  page == 950)
          << ds::CpTypeName(cp) << " " << page;
    }
    ASSERT_NE(TTextCodec::ForCodePage(MemberCodePage(cp)), nullptr);
    // The member a page number stands for holds that page.
    std::optional<ds::CP_TYPE> preferred = PreferredMember(MemberCodePage(cp));
    ASSERT_TRUE(preferred.has_value());
    EXPECT_EQ(MemberCodePage(*preferred), MemberCodePage(cp));
  }
  EXPECT_EQ(ansi_members, 53);
  EXPECT_EQ(MemberCodePage(ds::ascii_ANSI), 1252);
  EXPECT_EQ(MemberCodePage(ds::Access_Japanese), 932);
  EXPECT_EQ(MemberCodePage(ds::FoxPro_Czech_1250), 1250);
}

}  // namespace
}  // namespace ds
