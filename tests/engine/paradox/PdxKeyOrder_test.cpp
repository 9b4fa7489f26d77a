// The order of alpha keys by language driver: which rule a header's sort
// order and code page name, single comparisons of that rule, keyed tables
// the engine fills in random order and reads back along the chain, and the
// corpus's keyed tables in order under the comparison.
//
// The expected orders are written out by hand from the alphabets (and, for
// nordan40, china and ANSII850, from what real files of the original engine
// hold), not computed by the code under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DsCPUnicode.h"
#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCheck.h"
#include "engine/paradox/PdxKey.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace {

using namespace ds;
using C = PdxCollation;

constexpr int kKeySize = 20;

// UTF-8 text as a key field of kKeySize bytes in the code page, NUL-padded.
std::string KeyBytes(int cp, const std::string& utf8) {
  const TTextCodec* codec = TTextCodec::ForCodePage(cp);
  EXPECT_NE(codec, nullptr) << cp;
  std::string native;
  char32_t missing = 0;
  if (codec == nullptr || !codec->FromUtf8(utf8, &native, &missing))
    ADD_FAILURE() << "'" << utf8 << "' is not text of code page " << cp;
  EXPECT_LE(native.size(), static_cast<size_t>(kKeySize)) << utf8;
  native.resize(kKeySize, '\0');
  return native;
}

int Sign(int v) { return (v > 0) - (v < 0); }

const char* Name(C c) {
  switch (c) {
    case C::Bytes: return "Bytes";
    case C::International: return "International";
    case C::DanishNorwegian: return "DanishNorwegian";
    case C::SwedishFinnish: return "SwedishFinnish";
    case C::Spanish: return "Spanish";
    case C::Icelandic: return "Icelandic";
    case C::Czech: return "Czech";
    case C::Polish: return "Polish";
    case C::Hungarian: return "Hungarian";
    case C::Slovene: return "Slovene";
    case C::Turkish: return "Turkish";
    case C::Greek: return "Greek";
    case C::Cyrillic: return "Cyrillic";
  }
  return "?";
}

// --- Which rule a header names

struct IdCase {
  uint8_t sort_order;
  int header_cp;  // 0: a 3.x header
  C collation;
  int weights_cp;
  const char* what;
};

const IdCase kIdCases[] = {
    {0x00, 437, C::Bytes, 437, "ascii"},
    {0x00, 850, C::Bytes, 850, "ascii with a cp850 header, as in the corpus"},
    {0x00, 0, C::Bytes, 437, "a 3.x ascii table"},
    {0x00, 857, C::Bytes, 857, "ascii, though a dBASE Turkish driver shares the byte"},
    {0x4C, 1252, C::Bytes, 1252, "DBWINUS0"},
    {0x4C, 1255, C::Bytes, 1255, "ANHEBREW"},
    {0x03, 936, C::Bytes, 936, "china"},
    {0x0A, 932, C::Bytes, 932, "japan"},
    {0x12, 949, C::Bytes, 949, "korea"},
    {0x84, 950, C::Bytes, 950, "taiwan"},
    {0x84, 852, C::Czech, 852, "czechw shares taiwan's byte"},
    {0xA6, 874, C::Bytes, 874, "thai"},
    {0x54, 850, C::International, 850, "intl850"},
    {0xB7, 437, C::International, 437, "intl"},
    {0x62, 1252, C::International, 1252, "ANSIINTL"},
    {0x11, 1252, C::International, 1252, "ANSII850"},
    {0x40, 1252, C::International, 1252, "DBWINWE0"},
    {0x37, 1252, C::International, 1252, "BLLT1US0"},
    {0xE6, 865, C::DanishNorwegian, 865, "nordan40"},
    {0xE6, 0, C::DanishNorwegian, 865, "a 3.x nordan40 table: the DOS driver of the byte"},
    {0xE6, 1251, C::Cyrillic, 1251, "BGPD1251 shares nordan40's byte"},
    {0x82, 865, C::DanishNorwegian, 865, "nordan"},
    {0x4E, 1252, C::DanishNorwegian, 1252, "ANSINOR4 (the Access Swedish driver shares the byte)"},
    {0xF0, 437, C::SwedishFinnish, 437, "swedfin"},
    {0x69, 1252, C::SwedishFinnish, 1252, "ANSISWFN"},
    {0x16, 437, C::Spanish, 437, "SPANISH"},
    {0x5D, 1252, C::Spanish, 1252, "ANSISPAN"},
    {0xD0, 861, C::Icelandic, 861, "iceland"},
    {0x0D, 852, C::Czech, 852, "czech"},
    {0xDC, 1250, C::Czech, 1250, "anczech"},
    {0x8F, 852, C::Polish, 852, "polish"},
    {0x8F, 1251, C::Cyrillic, 1251, "ancyrr shares polish's byte"},
    {0xB1, 852, C::Hungarian, 852, "hun852dc"},
    {0xFC, 852, C::Slovene, 852, "slovene"},
    {0xC6, 857, C::Turkish, 857, "turk"},
    {0xD5, 1254, C::Turkish, 1254, "ANTURK"},
    {0x4A, 737, C::Greek, 737, "grcp437"},
    {0x0E, 1253, C::Greek, 1253, "angreek1"},
    {0xC0, 866, C::Cyrillic, 866, "cyrr"},
    {0x47, 868, C::Cyrillic, 868, "BULGARIA"},
    {0x01, 1252, C::Bytes, 1252, "a byte no driver uses"},
    {0x20, 0, C::Bytes, 0, "a byte no driver uses, 3.x"},
    {0x54, 936, C::Bytes, 936, "an international order on a multi-byte page"},
    {0x54, 1257, C::Bytes, 1257, "a page the engine holds no table of"},
};

TEST(PdxKeyOrderTest, HeaderSortOrderAndCodePageNameTheRule) {
  for (const IdCase& c : kIdCases) {
    SCOPED_TRACE(c.what);
    const PdxSortOrder order = PdxIdentifySortOrder(c.sort_order, c.header_cp);
    EXPECT_STREQ(Name(order.Collation), Name(c.collation));
    EXPECT_EQ(order.CodePage, c.weights_cp);
    // The weights exist exactly for the orders that are not byte order.
    EXPECT_EQ(PdxSortWeights(order.Collation, order.CodePage) == nullptr,
              c.collation == C::Bytes);
    TPdxKeyOrder key;
    key.SetupAlpha(kKeySize, c.sort_order, c.header_cp);
    EXPECT_EQ(key.Folded(), c.collation != C::Bytes);
  }
}

// --- Single comparisons

struct CompareCase {
  uint8_t sort_order;
  int cp;
  const char* a;
  const char* b;
  int sign;
};

const CompareCase kCompareCases[] = {
    // nordan40: the real table holds 'ÅPNED' after 'WYCLF'.
    {0xE6, 865, "WYCLF", "ÅPNED", -1},
    {0xE6, 865, "ZZZ", "Æ", -1},
    {0xE6, 865, "Æ", "Ø", -1},
    {0xE6, 865, "Ø", "Å", -1},
    {0xE6, 865, "ÆBLE", "ØL", -1},
    {0xE6, 865, "ÄBLE", "ÆBLE", -1},  // Ä as Æ; the tie goes by the bytes, 8E < 92
    {0xE6, 865, "ÖL", "ØL", -1},      // Ö as Ø; 99 < 9D
    {0xE6, 865, "TYSK", "TÜV", -1},   // Ü as Y
    {0xE6, 865, "TÜV", "TYW", -1},
    {0xE6, 865, "åpned", "WYCLF", 1},
    {0x82, 865, "WYCLF", "ÅPNED", -1},
    {0x4E, 1252, "WYCLF", "ÅPNED", -1},
    {0x4E, 1252, "ZEBRA", "æble", -1},
    // The international orders fold Å to A.
    {0x54, 850, "ÅPNED", "WYCLF", -1},
    {0x11, 1252, "ÅPNED", "WYCLF", -1},
    {0x11, 1252, "AÇUCAR", "ARROZ", -1},  // from a real ANSII850 index
    {0x11, 1252, "MIOJO", "ÓLEO", -1},
    {0x11, 1252, "ÓLEO", "SABAO", -1},
    {0x11, 1252, "abc", "ABD", -1},
    {0xB7, 437, "abc", "ABD", -1},
    // china: "L" < "`" < "a", as a real table holds them; byte order.
    {0x03, 936, "L", "`", -1},
    {0x03, 936, "`", "a", -1},
    {0x03, 936, "L", "a", -1},
    {0x03, 936, "a", "L", 1},
    {0x03, 936, "北京", "中文", -1},  // B1 B1 < D6 D0
    // ascii and DBWINUS0: byte order, upper case first, high bytes last.
    {0x00, 437, "Z", "a", -1},
    {0x00, 437, "abc", "ABD", 1},
    {0x4C, 1252, "z", "À", -1},
    // Swedish and Finnish: Å Ä Ö after Z; Æ with Ä, Ø with Ö, Ü with Y.
    {0xF0, 437, "ZEBRA", "ÅKE", -1},
    {0xF0, 437, "ÅSA", "ÄBLE", -1},
    {0xF0, 437, "ÄPPLE", "ÖL", -1},
    {0xF0, 437, "ÄBLE", "ÆBLE", -1},
    {0xF0, 437, "ÆBLE", "ÄPPLE", -1},
    {0xF0, 437, "TYSK", "TÜV", -1},
    {0x69, 1252, "ÖRN", "ØRN", -1},
    {0x69, 1252, "ØL", "ÖRN", -1},
    // Spanish: Ñ after N; CH and LL as two letters.
    {0x16, 437, "NUNEZ", "NUÑEZ", -1},
    {0x16, 437, "NUÑEZ", "NUOZ", -1},
    {0x16, 437, "CANOA", "CAÑA", -1},
    {0x5D, 1252, "NUÑEZ", "NUOZ", -1},
    {0x5D, 1252, "NUNEZ", "ñandu", -1},
    {0x5D, 1252, "CESAR", "CHAVEZ", -1},
    {0x5D, 1252, "CHAVEZ", "CIRO", -1},
    {0x5D, 1252, "LIMA", "LLAVE", -1},
    {0x5D, 1252, "LLAVE", "LUZ", -1},
    // Cyrillic: Ё after Е; Latin letters before Cyrillic ones.
    {0xC0, 866, "ЕЯ", "ЁЖ", -1},
    {0xC0, 866, "ЁЖ", "ЖУК", -1},
    {0xC0, 866, "ЕЖ", "еж", -1},
    {0xC0, 866, "ZOO", "АБВ", -1},
    {0x8F, 1251, "ЕЯ", "ёж", -1},
    {0x8F, 1251, "ёж", "ЖУК", -1},
    {0x8F, 1251, "ГУСЬ", "ҐАНОК", -1},
    {0x8F, 1251, "ИВА", "ІВАН", -1},
    // Turkish: I (ı) and İ (i) are two letters.
    {0xD5, 1254, "HALI", "ILIK", -1},
    {0xD5, 1254, "ILIK", "ılık", -1},
    {0xD5, 1254, "ılık", "inek", -1},
    {0xD5, 1254, "inek", "İNEK", -1},
    {0xD5, 1254, "İNEK", "JETON", -1},
    {0xC6, 857, "ŞU", "TU", -1},
    {0xC6, 857, "SU", "ŞU", -1},
    // Greek: tonos ignored at the first level.
    {0x0E, 1253, "ΟΜΙΚΡΟΝ", "ΌΡΟΣ", -1},
    {0x0E, 1253, "ΌΡΟΣ", "ΠΙ", -1},
    {0x0E, 1253, "ZETA", "ΑΛΦΑ", -1},
    // Czech, Polish, Hungarian, Slovene, Icelandic.
    {0x0D, 852, "CIBULE", "ČAJ", -1},
    {0x0D, 852, "ČAJ", "DŮM", -1},
    {0xDC, 1250, "RYBA", "ŘEKA", -1},
    {0xDC, 1250, "ŘEKA", "SÝR", -1},
    {0x8F, 852, "LUD", "ŁAN", -1},
    {0x5E, 1250, "ZUB", "ŹLE", -1},
    {0x5E, 1250, "ŹLE", "ŻUK", -1},
    {0xB1, 852, "ÓRA", "ŐR", -1},
    {0xE1, 1250, "ÖRÖM", "PÉK", -1},
    {0xFC, 852, "ČAS", "ĆUP", -1},
    {0xFC, 852, "ĆUP", "DAN", -1},
    {0xD0, 861, "YFIR", "ÝSA", -1},
    {0xD0, 861, "ZETA", "ÞAK", -1},
    {0xD0, 861, "ÞAK", "ÆÐI", -1},
    // The padding makes a prefix sort first, in every kind of order.
    {0x00, 437, "A", "AB", -1},
    {0x54, 850, "A", "AB", -1},
    {0x54, 850, "a", "AB", -1},  // a weighs as A, then the padding
    {0x00, 437, "a", "AB", 1},   // byte order: 'a' > 'A'
    {0xE6, 865, "Å", "ÅA", -1},
    {0xC0, 866, "ЁЖ", "ЁЖИК", -1},
    {0xE6, 865, "ÅPNED", "ÅPNE", 1},
    // Equal keys only for equal bytes: case and accent variants are told
    // apart by their bytes.
    {0x54, 850, "ABC", "ABC", 0},
    {0x54, 850, "ABC", "abc", -1},
    {0x54, 850, "abc", "ABC", 1},
    {0x54, 850, "ERIK", "ÉRIK", -1},
    {0xE6, 865, "åpned", "ÅPNED", -1},  // 86 < 8F
    {0x4E, 1252, "åpned", "ÅPNED", 1},  // E5 > C5
};

TEST(PdxKeyOrderTest, CompareFollowsEachDriversAlphabet) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(std::string(c.a) + " : " + c.b + " (sort order " + std::to_string(c.sort_order) +
                 ", code page " + std::to_string(c.cp) + ")");
    TPdxKeyOrder key;
    key.SetupAlpha(kKeySize, c.sort_order, c.cp);
    ASSERT_EQ(key.KeyFields(), 1);
    ASSERT_EQ(key.KeyLength(), kKeySize);
    const std::string a = KeyBytes(c.cp, c.a);
    const std::string b = KeyBytes(c.cp, c.b);
    const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
    const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
    EXPECT_EQ(Sign(key.Compare(pa, pb)), c.sign);
    EXPECT_EQ(Sign(key.Compare(pb, pa)), -c.sign);
    EXPECT_EQ(Sign(key.ComparePrefix(pa, pb, 1)), c.sign);
  }
}

TEST(PdxKeyOrderTest, WeightsPutThePaddingAloneFirstAndDigitsBeforeLetters) {
  const C collations[] = {C::International, C::DanishNorwegian, C::SwedishFinnish, C::Spanish,
                          C::Icelandic,     C::Czech,           C::Polish,         C::Hungarian,
                          C::Slovene,       C::Turkish,         C::Greek,          C::Cyrillic};
  for (C c : collations) {
    for (int cp : {437, 737, 850, 852, 857, 861, 865, 866, 868, 1250, 1251, 1252, 1253, 1254}) {
      SCOPED_TRACE(std::string(Name(c)) + " " + std::to_string(cp));
      const uint8_t* w = PdxSortWeights(c, cp);
      ASSERT_NE(w, nullptr);
      // The same table each time: made once.
      EXPECT_EQ(PdxSortWeights(c, cp), w);
      EXPECT_EQ(w[0], 0);
      for (int b = 1; b < 256; ++b) EXPECT_GE(w[b], 1) << b;
      // Digits keep their order, below the letters.
      for (int d = '0'; d < '9'; ++d) EXPECT_LT(w[d], w[d + 1]);
      EXPECT_LT(w['9'], w['A']);
      EXPECT_EQ(w['a'], w['A']);
      // Turkish alone tells i from I at the first level.
      EXPECT_EQ(w['i'] == w['I'], c != C::Turkish);
    }
  }
}

TEST(PdxKeyOrderTest, OnlyEqualBytesCompareEqual) {
  // Every pair of one-byte keys in every order named above: never equal
  // unless the same byte, and the two ways round agree.
  for (const IdCase& c : kIdCases) {
    SCOPED_TRACE(c.what);
    TPdxKeyOrder key;
    key.SetupAlpha(1, c.sort_order, c.header_cp);
    int wrong = 0;
    for (int x = 0; x < 256; ++x)
      for (int y = 0; y < 256; ++y) {
        const uint8_t a = static_cast<uint8_t>(x), b = static_cast<uint8_t>(y);
        const int ab = Sign(key.Compare(&a, &b)), ba = Sign(key.Compare(&b, &a));
        if ((ab == 0) != (x == y) || ab != -ba) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    // The padding is the least byte of all.
    const uint8_t pad = 0;
    for (int x = 1; x < 256; ++x) {
      const uint8_t a = static_cast<uint8_t>(x);
      EXPECT_LT(key.Compare(&pad, &a), 0) << x;
    }
  }
}

TEST(PdxKeyOrderTest, TheInternationalFoldingOfEachCodePage) {
  struct Fold {
    int cp;
    int byte;
    int folded;
  };
  const Fold folds[] = {
      {1252, 'a', 'A'},   {1252, 'z', 'Z'},   {1252, '1', '1'},   {1252, 0xC9, 'E'},  // É
      {1252, 0xE9, 'E'},  {1252, 0xC6, 0xC6}, {1252, 0xE6, 0xC6},                     // é Æ æ
      {1252, 0xD8, 'O'},  {1252, 0xDF, 0xDF}, {1252, 0xF0, 0xD0},                     // Ø ß ð
      {1252, 0x9C, 0x8C}, {1252, 0x9A, 'S'},  {1252, 0xFF, 'Y'},                      // œ š ÿ
      {850, 0x82, 'E'},   {850, 0x91, 0x92},  {850, 0x9B, 'O'},                       // é æ ø
      {850, 0xD5, 0xD5},  {850, 0xA4, 'N'},   {850, 0xB7, 'A'},                       // ı ñ À
      {437, 0x9B, 0x9B},  {437, 0xB7, 0xB7},  {437, 0x84, 'A'},                       // ¢ ╖ ä
      {865, 0x9B, 'O'},   {865, 0x86, 'A'},   {865, 0x92, 0x92},                      // ø å Æ
      {852, 0x9F, 'C'},   {852, 0x9E, 0x9E},  {852, 0x88, 'L'},                       // č × ł
      {1251, 0xE0, 0xC0}, {1251, 0xB8, 0xA8},                                         // а ё
      {866, 0xA0, 0x80},  {866, 0xF1, 0xF0},                                          // а ё
  };
  for (const Fold& f : folds)
    EXPECT_EQ(PdxFoldTable(f.cp)[f.byte], f.folded) << f.cp << " " << f.byte;
  // A page without a table of its own folds as 850.
  EXPECT_EQ(PdxFoldTable(1257), PdxFoldTable(850));
}

// --- Keyed tables the engine writes in each order

struct TableCase {
  CP_TYPE member;
  C collation;
  std::vector<const char*> order;  // ascending
};

const TableCase kTableCases[] = {
    {Paradox_nordan40, C::DanishNorwegian,
     {"ABEL", "abel", "BYRGE", "BZ", "BÆR", "BØRGE", "BÅD", "ERIK", "ÉRIK", "ERIKA", "TYSK", "TÜV",
      "TYW", "WYCLF", "ZEBRA", "ÄBLE", "ÆBLE", "ÖL", "ØL", "ØRN", "ÅPNED", "ÅR"}},
    {Pdox_ANSI_Nordan4, C::DanishNorwegian,
     {"ABEL", "abel", "BYRGE", "BZ", "BÆR", "BØRGE", "BÅD", "ERIK", "ÉRIK", "ERIKA", "TYSK", "TÜV",
      "TYW", "WYCLF", "ZEBRA", "ÄBLE", "ÆBLE", "ÖL", "ØL", "ØRN", "ÅPNED", "ÅR"}},
    {Paradox_swedfin, C::SwedishFinnish,
     {"ABEL", "abel", "ERIK", "ÉRIK", "ERIKA", "TYSK", "TÜV", "TYW", "WYCLF", "ZEBRA", "ÅKE",
      "ÅSA", "ÄBLE", "ÆBLE", "ÄPPLE", "ÖL", "ÖRN"}},
    {Pdox_ANSI_Swedfin, C::SwedishFinnish,
     {"ABEL", "abel", "ERIK", "ÉRIK", "ERIKA", "TYSK", "TÜV", "TYW", "WYCLF", "ZEBRA", "ÅKE",
      "ÅSA", "ÄBLE", "ÆBLE", "ÄPPLE", "ÖL", "ØL", "ÖRN", "ØRN"}},
    {Paradox_ESP_437, C::Spanish,
     {"ángel", "ANGULO", "CANA", "CANOA", "CAÑA", "CAOS", "CESAR", "CHAVEZ", "CIRO", "LIMA",
      "LLAVE", "LUZ", "NUNEZ", "NUÑEZ", "NUOZ", "ÑANDU", "OSO", "ZETA"}},
    {Pdox_ANSI_Spanish, C::Spanish,
     {"ÁNGEL", "ANGULO", "CANA", "CANOA", "CAÑA", "CAOS", "CESAR", "CHAVEZ", "CIRO", "LIMA",
      "LLAVE", "LUZ", "NUNEZ", "NUÑEZ", "NUOZ", "ÑANDU", "OSO", "ZETA"}},
    {Paradox_Cyrr_866, C::Cyrillic,
     {"ZOO", "АБВ", "ГОД", "ДОМ", "ЕЖ", "еж", "ЕЯ", "ЁЖ", "ёлка", "ЄВРО", "ЖУК", "ИВА", "ЇЖАК",
      "ЙОД", "ЭХО", "ЮГ", "ЯМА"}},
    {Pdox_ANSI_Cyrillic, C::Cyrillic,
     {"ZOO", "АБВ", "ГУСЬ", "ҐАНОК", "ДОМ", "ЕЖ", "еж", "ЕЯ", "ЁЖ", "ёлка", "ЄВРО", "ЖУК", "ИВА",
      "ІВАН", "ЇЖАК", "ЙОД", "ЭХО", "ЮГ", "ЯМА"}},
    {Pdox_ANSI_Greek, C::Greek,
     {"ZETA", "ΑΛΦΑ", "άλφα", "ΒΗΤΑ", "ΓΑΜΑ", "ΕΨΙΛΟΝ", "ΖΗΤΑ", "ΗΤΑ", "ΘΗΤΑ", "ΙΩΤΑ",
      "ΟΜΙΚΡΟΝ", "ΌΡΟΣ", "ΠΙ", "ΣΙΓΜΑ", "ΩΜΕΓΑ"}},
    {Paradox_Czech_852, C::Czech,
     {"ÁDA", "ADAM", "CESTA", "CHATA", "CIBULE", "ČAJ", "ČÍSLO", "ĎÁBEL", "DŮM", "HRAD", "RYBA",
      "ŘEKA", "SÝR", "ŠÁL", "ŤAPKA", "TÁTA", "UL", "ŮL", "ZUB", "ŽÁBA"}},
    {Pdox_ANSI_Polish, C::Polish,
     {"AZOT", "ĄB", "BAL", "CZAS", "ĆMA", "DOM", "EWA", "ĘKA", "LUD", "ŁAN", "NOC", "ŃA", "OSA",
      "ÓW", "PAN", "SUM", "ŚWIT", "TAK", "ZUB", "ŹLE", "ŻUK"}},
    {Paradox_Hun_852_DC, C::Hungarian,
     {"ÁGY", "ALMA", "OLAJ", "ÓRA", "ŐR", "ÖRÖM", "PÉK", "ÚT", "UTCA", "ÜGY", "ŰR", "VÍZ"}},
    {Pdox_ANSI_Slovene, C::Slovene,
     {"CVET", "ČAS", "ĆUP", "DAN", "ĐAK", "EVA", "SOL", "ŠOLA", "TEK", "ZOB", "ŽABA"}},
    {Paradox_turk, C::Turkish,
     {"AGA", "AĞA", "AHA", "CAM", "ÇAY", "DAĞ", "HALI", "ILIK", "ılık", "inek", "İNEK", "JETON",
      "OKUL", "ÖRDEK", "PUL", "SU", "ŞU", "TU", "UN", "ÜN", "VAR", "ZOR"}},
    {Paradox_ISL_861, C::Icelandic,
     {"AFI", "ÁLFUR", "BÓK", "DAGUR", "ÐÚ", "EGG", "ÉG", "FÓLK", "ILMUR", "ÍS", "OFN", "ÓL",
      "UNGUR", "ÚR", "YFIR", "ÝSA", "ZETA", "ÞAK", "ÆÐI", "ÖL"}},
    {Pdox_ANSI_Intl850, C::International,
     {"AÇUCAR", "ARROZ", "ÅSA", "ÉCOLE", "MIOJO", "ÓLEO", "SABAO", "ZEBRA"}},
    {Paradox_intl, C::International,
     {"AÇUCAR", "ARROZ", "ÅSA", "école", "MIOJO", "óleo", "SABAO", "ZEBRA"}},
    // Byte order: "L" < "Z" < "[" < "`" < "a", and two-byte characters by
    // their bytes (北 B1 B1 < 中 D6 D0).
    {Paradox_China_936, C::Bytes, {"L", "Z", "[", "`", "a", "b", "北京", "中文"}},
};

class PdxKeyOrderTableTest : public dstest::TempDirTest {
 protected:
  std::unique_ptr<TPdxHandle> Open(const std::string& path, CP_TYPE member) {
    IOpenParams params{};
    params.CodePage = member;
    params.UnicodeText = true;
    std::unique_ptr<TPdxHandle> h;
    EXPECT_EQ(PdxOpenTable(path, false, true, &params, h), RES_OK) << path;
    return h;
  }
  DsResult Create(const std::string& path, CP_TYPE member, uint16_t level) {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = level;
    params.BlockSize = 1024;
    params.CodePage = member;
    params.UnicodeText = true;
    auto h = TPdxHandle::CreateNew(path, &params);
    h->AddField("Key", platform::ftString, kKeySize, false);
    h->AddField("N", platform::ftSmallint, 0, false);
    h->SetIdxCount(1);
    return h->CreateTable();
  }
  static std::vector<std::string> Keys(TPdxHandle* h, const std::vector<std::string>& recs) {
    std::vector<std::string> keys;
    for (const std::string& rec : recs) keys.push_back(pdxtest::TextValue(h, 1, rec));
    return keys;
  }
};

TEST_F(PdxKeyOrderTableTest, RandomInsertsReadBackInTheAlphabetsOrder) {
  for (const TableCase& t : kTableCases) {
    // A DOS driver at level 3 too, whose header has no code page: the
    // sort-order byte alone names the order.
    std::vector<uint16_t> levels = {7};
    if (NativeCodePage(t.member) != 0) levels.push_back(3);
    for (uint16_t level : levels) {
      SCOPED_TRACE(std::string(CpTypeName(t.member)) + " level " + std::to_string(level));
      const std::string db =
          Path(std::string(CpTypeName(t.member)) + std::to_string(level) + ".db");
      ASSERT_EQ(Create(db, t.member, level), RES_OK);
      // Each word under 15 two-digit prefixes: about 300 records, several
      // blocks of 46, so inserts split blocks. Digits sort before every
      // letter, so the expected order is prefix by prefix, each in the
      // word order.
      std::vector<std::string> expected;
      for (int p = 0; p < 15; ++p)
        for (const char* w : t.order)
          expected.push_back((p < 10 ? "0" : "") + std::to_string(p) + w);
      std::vector<std::string> shuffled = expected;
      std::mt19937 rng(7);
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      {
        auto h = Open(db, t.member);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(Name(h->KeyOrder().SortOrder().Collation), Name(t.collation));
        h->SetDurability(dsOff);
        std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
        int16_t n = 0;
        for (const std::string& k : shuffled) {
          ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
          ASSERT_EQ(PdxPutField(h.get(), 1, rec.data(), k.c_str()), RES_OK) << k;
          ++n;
          ASSERT_EQ(PdxPutField(h.get(), 2, rec.data(), &n), RES_OK);
          ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << k;
        }
        EXPECT_EQ(Keys(h.get(), pdxtest::ReadAll(h.get())), expected);
      }
      // Reopened: along the chain forwards and backwards, each record above
      // the one before it, and each key found through the index.
      auto h = Open(db, t.member);
      ASSERT_NE(h, nullptr);
      const std::vector<std::string> recs = pdxtest::ReadAll(h.get());
      EXPECT_EQ(Keys(h.get(), recs), expected);
      EXPECT_EQ(Keys(h.get(), pdxtest::ReadAllBackwards(h.get())), expected);
      for (size_t i = 1; i < recs.size(); ++i)
        ASSERT_LT(h->KeyOrder().Compare(reinterpret_cast<const uint8_t*>(recs[i - 1].data()),
                                        reinterpret_cast<const uint8_t*>(recs[i].data())),
                  0)
            << expected[i - 1] << " : " << expected[i];
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      for (size_t i = 0; i < expected.size(); i += 7) {
        ASSERT_EQ(PdxLocate(h.get(), "Key", platform::Variant(expected[i]), {}), RES_OK)
            << expected[i];
        EXPECT_EQ(h->CurrentRec(), static_cast<int32_t>(i + 1)) << expected[i];
        ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
        EXPECT_EQ(pdxtest::TextValue(h.get(), 1, rec), expected[i]);
      }
      // And the engine's own check of the table finds it valid.
      h.reset();
      PdxCheckReport report;
      std::string error;
      ASSERT_EQ(PdxCheckTable(db, nullptr, &report, &error), RES_OK) << error;
      EXPECT_EQ(report.Problems(), 0u) << (report.Findings.empty() ? "" : report.Findings[0].Text);
      EXPECT_EQ(report.Records, static_cast<int64_t>(expected.size()));
    }
  }
}

// --- The corpus's keyed tables

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(PdxKeyOrderTableTest, CorpusKeyedTablesAreInOrderUnderTheComparison) {
  namespace fs = std::filesystem;
  int tables = 0;
  int alpha_tables = 0;
  for (const char* folder : {"demodata", "fields", "mtdemo"}) {
    const fs::path dir = dstest::CorpusPath(folder);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    for (const fs::path& db : files) {
      if (Lower(db.extension().string()) != ".db") continue;
      const std::string stem = Lower(db.stem().string());
      if (std::string(folder) == "mtdemo" && stem != "employee") continue;
      // Keyed: a primary index beside it.
      bool keyed = false;
      for (const fs::path& f : files)
        keyed = keyed ||
                (Lower(f.stem().string()) == stem && Lower(f.extension().string()) == ".px");
      if (!keyed) continue;
      SCOPED_TRACE(db.string());
      // The table with its companions, in a folder of its own.
      const std::string copy_dir = Path(std::string(folder) + "_" + stem);
      fs::create_directory(copy_dir);
      for (const fs::path& f : files)
        if (Lower(f.stem().string()) == stem)
          dstest::WriteFileBytes(copy_dir + "/" + f.filename().string(),
                                 dstest::ReadFileBytes(f.string()));
      auto h = pdxtest::OpenTable(copy_dir + "/" + db.filename().string());
      ASSERT_NE(h, nullptr);
      ASSERT_TRUE(h->IsKeyed());
      ++tables;
      const std::string bytes = dstest::ReadFileBytes(db.string());
      const auto sort_order = static_cast<uint8_t>(bytes[0x29]);
      // The corpus holds ascii tables (byte order) and intl850 ones.
      EXPECT_STREQ(Name(h->KeyOrder().SortOrder().Collation),
                   Name(sort_order == 0x54 ? C::International : C::Bytes));
      alpha_tables += h->KeyOrder().Folded() ? 1 : 0;
      const std::vector<std::string> recs = pdxtest::ReadAll(h.get());
      int32_t count = 0;
      ASSERT_EQ(PdxGetRecordCount(h.get(), count), RES_OK);
      EXPECT_EQ(recs.size(), static_cast<size_t>(count));
      for (size_t i = 1; i < recs.size(); ++i)
        EXPECT_LT(h->KeyOrder().Compare(reinterpret_cast<const uint8_t*>(recs[i - 1].data()),
                                        reinterpret_cast<const uint8_t*>(recs[i].data())),
                  0)
            << "record " << i + 1;
    }
  }
  // Every keyed table of those folders was read (twelve of demodata, five
  // of fields, EMPLOYEE), one of them in a folded order (country).
  EXPECT_EQ(tables, 18);
  EXPECT_GE(alpha_tables, 1);
}

}  // namespace
