/*
 * Pins down exact results of the wildcard matchers, the number codecs, the byte helpers and the
 * path and file helpers. The codecs rewrite a value in place into bytes that sort as the numbers
 * do, so the tests hold them in byte vectors, whose comparison runs byte by byte from the front,
 * and check both round trips and the order of neighbours. The file tests work in a temporary
 * folder, once through an environment that makes a deletion fail.
 */
#include "engine/core/DsDbUtils.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using platform::AsAnsi;

// One row drives both matchers. Where only `folded` is true, text and pattern differ in nothing
// but letter case.
struct WildCase {
  const char* text;
  const char* pattern;
  bool exact;   // MatchWildcard
  bool folded;  // MatchWildcardText
};

TEST(Wildcard, Cases) {
  // An empty pattern matches nothing, not even empty text, while "*" matches both. A backslash
  // escapes nothing: "a\\?c" needs four characters. "a*?*c" needs at least one character between
  // the ends.
  const WildCase cases[] = {
      {"abd", "a?d", true, true},
      {"abd", "A?D", false, true},
      {"", "*", true, true},
      {"anything", "*", true, true},
      {"", "a*", false, false},
      {"", "", false, false},
      {"x", "?", true, true},
      {"xy", "?", false, false},
      {"", "?", false, false},
      {"abXcdYcdef", "ab*cd*ef", true, true},
      {"abcdef", "ab*cd*ef", true, true},
      {"abd", "a*bd*d", false, false},  // the tail may not reuse what a segment took
      {"xx", "*x", true, true},
      {"Tools", "To*", true, true},
      {"To*", "Tools", false, false},  // text bytes are never wildcards
      {"a*c", "a*c", true, true},
      {"a?c", "a\\?c", false, false},
      {"abc", "abc*", true, true},
      {"abc", "***", true, true},
      {"abc", "a**c", true, true},
      {"ab", "a*b*", true, true},
      {"abab", "*ab*ab", true, true},
      {"ab", "*ab*ab", false, false},
      {"aXbXc", "a*?*c", true, true},
      {"ac", "a*?*c", false, false},
      {"Tools", "to?ls", false, true},
      {"tools", "To?ls", false, true},
      {"abc", "abcd", false, false},
      {"abcd", "abc", false, false},
      {"\xB8", "\xA8", false, true},         // ё matches Ё
      {"\xE0\xE1", "\xC0*", false, true},    // аб against А*
      {"\xB5", "\xB5", true, true},          // µ matches itself
      {"\xB5", "\xCC", false, false},        // µ is not a Greek capital, nor М
      {"\x98", "\x98", true, true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(ds::MatchWildcard(AsAnsi(c.text), AsAnsi(c.pattern), '?', '*'), c.exact)
        << "'" << c.text << "' ~ '" << c.pattern << "'";
    EXPECT_EQ(ds::MatchWildcardText(AsAnsi(c.text), AsAnsi(c.pattern), '?', '*'), c.folded)
        << "'" << c.text << "' ~i '" << c.pattern << "'";
  }
  // Other wildcard bytes; embedded zero bytes are ordinary bytes.
  EXPECT_TRUE(ds::MatchWildcard(AsAnsi("abc"), AsAnsi("a_%"), '_', '%'));
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  EXPECT_TRUE(ds::MatchWildcard(AsAnsi(std::string("a\0c", 3)), AsAnsi("a?c"), '?', '*'));
}

TEST(Wildcard, FoldTable) {
  // Both cases of a letter fold to one 16-bit value: 0xC0 and 0xE0 both give 0x0410. Bytes without
  // a counterpart, such as '0' or 0xB5, keep a value of their own.
  struct {
    uint8_t byte;
    uint16_t fold;
  } cases[] = {
      {'a', 'A'},     {'z', 'Z'},     {'A', 'A'},     {'0', '0'},     {0x00, 0x00},
      {0x7F, 0x7F},   {0xC0, 0x0410}, {0xE0, 0x0410}, {0xFF, 0x042F}, {0xDF, 0x042F},
      {0xA8, 0x0401}, {0xB8, 0x0401}, {0xA1, 0x040E}, {0xA2, 0x040E}, {0x80, 0x0402},
      {0x90, 0x0402}, {0x81, 0x0403}, {0x83, 0x0403}, {0xA5, 0x0490}, {0xB4, 0x0490},
      {0x82, 0x201A}, {0xB0, 0x00B0}, {0xB5, 0x00B5}, {0x98, 0x0098}, {0x88, 0x20AC},
  };
  // Cast to int so that a failure prints a number instead of a raw character.
  for (const auto& c : cases) EXPECT_EQ(ds::WildcardFold(c.byte), c.fold) << int(c.byte);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// The codec gets a bare pointer and cannot check the size, so T must be the type it works on;
// EncodeInt32 on a two-byte buffer would run past its end. That is why the calls with plain
// literals spell out <int16_t>.
template <typename T>
std::vector<uint8_t> Encoded(T value, void (*encode)(void*)) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  encode(b.data());
  return b;
}

// Takes the bytes by value, because decoding overwrites them and the callers still compare the
// encoded form afterwards.
template <typename T>
T Decoded(std::vector<uint8_t> b, void (*decode)(void*)) {
  decode(b.data());
  T value;
  std::memcpy(&value, b.data(), sizeof(T));
  return value;
}

TEST(Codecs, Int16AndInt32) {
  // The sign bit is flipped and the high byte comes first: 1 is 0x0001 and becomes 80 01, -1 is
  // 0xFFFF and becomes 7F FF. Negative numbers thus sort below zero.
  EXPECT_EQ(Encoded<int16_t>(0, ds::EncodeInt16), Bytes({0x80, 0x00}));
  EXPECT_EQ(Encoded<int16_t>(1, ds::EncodeInt16), Bytes({0x80, 0x01}));
  EXPECT_EQ(Encoded<int16_t>(-1, ds::EncodeInt16), Bytes({0x7F, 0xFF}));
  EXPECT_EQ(Encoded<int16_t>(-32768, ds::EncodeInt16), Bytes({0x00, 0x00}));
  EXPECT_EQ(Encoded<int16_t>(32767, ds::EncodeInt16), Bytes({0xFF, 0xFF}));
  EXPECT_EQ(Encoded<int32_t>(0, ds::EncodeInt32), Bytes({0x80, 0, 0, 0}));
  EXPECT_EQ(Encoded<int32_t>(-1, ds::EncodeInt32), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Encoded<int32_t>(INT32_MIN, ds::EncodeInt32), Bytes({0, 0, 0, 0}));
  // Four different bytes show the order in full; only the top one changes, from 01 to 81.
  EXPECT_EQ(Encoded<int32_t>(0x01020304, ds::EncodeInt32), Bytes({0x81, 0x02, 0x03, 0x04}));

  // Must stay in ascending order, since each encoding is compared with the one before it. The
  // values sit at the ends of the range and around sign and byte boundaries.
  const int16_t shorts[] = {-32768, -32767, -256, -1, 0, 1, 255, 256, 32767};
  for (size_t i = 0; i < std::size(shorts); ++i) {
    auto e = Encoded(shorts[i], ds::EncodeInt16);
    EXPECT_EQ(Decoded<int16_t>(e, ds::DecodeInt16), shorts[i]);
    if (i > 0) {
      EXPECT_LT(Encoded(shorts[i - 1], ds::EncodeInt16), e) << shorts[i];
    }
  }
  const int32_t ints[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65536, INT32_MAX};
  for (size_t i = 0; i < std::size(ints); ++i) {
    auto e = Encoded(ints[i], ds::EncodeInt32);
    EXPECT_EQ(Decoded<int32_t>(e, ds::DecodeInt32), ints[i]);
    if (i > 0) {
      EXPECT_LT(Encoded(ints[i - 1], ds::EncodeInt32), e) << ints[i];
    }
  }
}

TEST(Codecs, DoubleEdges) {
  EXPECT_EQ(Encoded(0.0, ds::EncodeDouble), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // For positive values only the sign bit is set: 3F F0 becomes BF F0. For negative ones all bits
  // are inverted, so BF F0 becomes 40 0F and a larger magnitude sorts lower.
  EXPECT_EQ(Encoded(1.0, ds::EncodeDouble), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encoded(-1.0, ds::EncodeDouble),
            Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Negative zero is stored like zero, never as the all-zero blank pattern.
  auto negative_zero = Encoded(-0.0, ds::EncodeDouble);
  EXPECT_EQ(negative_zero, Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // Seven of the eight bytes are zero; a count of 8 would mean the blank pattern.
  EXPECT_NE(ds::CountByte(0, negative_zero.data(), 8), 8);
  EXPECT_EQ(Decoded<double>(negative_zero, ds::DecodeDouble), 0.0);

  constexpr double inf = std::numeric_limits<double>::infinity();
  // Ascending, as the neighbour check needs. Negative zero is left out because it would tie with
  // 0.0 and come back with a positive sign.
  const double values[] = {-inf,
                           -std::numeric_limits<double>::max(),
                           -1e300,
                           -1.0,
                           -std::numeric_limits<double>::min(),
                           -std::numeric_limits<double>::denorm_min(),
                           0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           0.5,
                           1.0,
                           1e300,
                           std::numeric_limits<double>::max(),
                           inf};
  for (size_t i = 0; i < std::size(values); ++i) {
    auto e = Encoded(values[i], ds::EncodeDouble);
    double back = Decoded<double>(e, ds::DecodeDouble);
    EXPECT_EQ(back, values[i]);
    // Compared separately because 0.0 and -0.0 are equal to EXPECT_EQ.
    EXPECT_EQ(std::signbit(back), std::signbit(values[i])) << values[i];
    EXPECT_NE(ds::CountByte(0, e.data(), 8), 8) << values[i];
    if (i > 0) {
      EXPECT_LT(Encoded(values[i - 1], ds::EncodeDouble), e) << values[i];
    }
  }
}

TEST(Codecs, ReverseAndCount) {
  auto b = Bytes({1, 2, 3, 4, 5});
  ds::ReverseBytes(b.data(), 5);
  EXPECT_EQ(b, Bytes({5, 4, 3, 2, 1}));
  // Only the first four bytes turn around; the 1 at the end stays.
  ds::ReverseBytes(b.data(), 4);
  EXPECT_EQ(b, Bytes({2, 3, 4, 5, 1}));
  // Lengths of one, zero and less change nothing.
  ds::ReverseBytes(b.data(), 1);
  ds::ReverseBytes(b.data(), 0);
  ds::ReverseBytes(b.data(), -3);
  EXPECT_EQ(b, Bytes({2, 3, 4, 5, 1}));

  auto z = Bytes({0, 7, 0, 0, 7});
  // Matches are counted anywhere in the range, not just at its start. The next call stops before
  // the last byte and so sees a single 7.
  EXPECT_EQ(ds::CountByte(0, z.data(), 5), 3);
  EXPECT_EQ(ds::CountByte(7, z.data(), 4), 1);
  EXPECT_EQ(ds::CountByte(0, z.data(), 0), 0);
  EXPECT_EQ(ds::CountByte(0, z.data(), -1), 0);
}

TEST(Text, CompleteFolderPathAndBoolToText) {
  const std::string d(1, platform::kPathDelimiter);
  // An empty path stays empty; with a delimiter added it would name the root instead.
  EXPECT_EQ(ds::CompleteFolderPath(""), "");
  EXPECT_EQ(ds::CompleteFolderPath("data"), "data" + d);
  EXPECT_EQ(ds::CompleteFolderPath("var" + d + "data" + d), "var" + d + "data" + d);
  // A single character that is not a letter is a folder name on every platform.
  EXPECT_EQ(ds::CompleteFolderPath("1"), "1" + d);
#ifdef _WIN32
  EXPECT_EQ(ds::CompleteFolderPath("x"), "x:\\");  // a drive letter keeps its case
  EXPECT_EQ(ds::CompleteFolderPath("C"), "C:\\");
#else
  EXPECT_EQ(ds::CompleteFolderPath("x"), "x/");
#endif
  EXPECT_EQ(ds::BoolToText(true), "True");
  EXPECT_EQ(ds::BoolToText(false), "False");
}

class DeleteFilesByMaskTest : public dstest::TempDirTest {};

TEST_F(DeleteFilesByMaskTest, DeletesMatchingFilesOnly) {
  dstest::WriteFileBytes(Path("t.xg0"), "a");
  dstest::WriteFileBytes(Path("t.xg1"), "b");
  dstest::WriteFileBytes(Path("t.db"), "c");
  dstest::WriteFileBytes(Path(".t.xg2"), "d");
  platform::Env* env = platform::Env::Default();
  // The mask has to fit the whole name, so the leading dot protects ".t.xg2".
  ASSERT_TRUE(ds::DeleteFilesByMask(Path("t.xg?")));
  EXPECT_FALSE(env->FileExists(Path("t.xg0")));
  EXPECT_FALSE(env->FileExists(Path("t.xg1")));
  EXPECT_TRUE(env->FileExists(Path("t.db")));
  EXPECT_TRUE(env->FileExists(Path(".t.xg2")));
  // Nothing left to match.
  EXPECT_FALSE(ds::DeleteFilesByMask(Path("t.xg?")));
  EXPECT_FALSE(ds::DeleteFilesByMask(Path("nosuchdir/*.*")));
}

TEST_F(DeleteFilesByMaskTest, OnlyFoldersMatchedDeletesNothing) {
  std::filesystem::create_directory(Path("sub.yg0"));
  // The result is true because something matched, even though a folder is left alone.
  EXPECT_TRUE(ds::DeleteFilesByMask(Path("*.yg0")));
  EXPECT_TRUE(platform::Env::Default()->FileExists(Path("sub.yg0")));
}

// Counts deletions and fails the second one.
class FailingDeleteEnv : public platform::EnvWrapper {
 public:
  FailingDeleteEnv() : EnvWrapper(platform::Env::Default()) {}
  bool DeleteFile(const std::string& path) override {
    // Recorded before the failure is decided, so the list holds attempts, including the one that
    // fails.
    deleted.push_back(path);
    if (deleted.size() == 2) return false;
    return target()->DeleteFile(path);
  }
  std::vector<std::string> deleted;
};

TEST_F(DeleteFilesByMaskTest, StopsAtFailedDeletionAndUsesMaskFolderAsPassed) {
  for (const char* n : {"a.val", "b.val", "c.val"}) dstest::WriteFileBytes(Path(n), "x");
  FailingDeleteEnv env;
  EXPECT_FALSE(ds::DeleteFilesByMask(Dir() + "/./*.val", &env));
  // The third file is never tried. Failing by call count keeps this independent of the order in
  // which the files are listed.
  ASSERT_EQ(env.deleted.size(), 2u);
  // Searching backward from position 0 makes this a prefix test. The "/./" must survive, so the
  // folder part of the mask is used unnormalized.
  EXPECT_EQ(env.deleted[0].rfind(Dir() + "/./", 0), 0u) << env.deleted[0];
}

}  // namespace
