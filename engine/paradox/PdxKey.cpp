#include "engine/paradox/PdxKey.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/core/DsCP.h"
#include "engine/core/DsCPUnicode.h"
#include "engine/paradox/PdxHeader.h"

namespace ds {

namespace {

// --- What the real files and the alphabets tell
//
// A language driver is known by the sort-order byte of the header (0x29)
// and, in a 4.x header, the code page word; the driver's name, stored after
// the field names, is not read: the byte and the page tell the drivers
// apart wherever their rules differ. The weights of an order are made from
// the characters its code page gives each byte, so one rule serves the DOS
// and the Windows page of a language alike.
//
// Each weight is the rank of a key made for the byte's character:
// - a letter that the driver's alphabet places on its own (Å in Danish,
//   Ñ in Spanish) weighs just after the letter it follows;
// - a Latin letter with an accent, and a lower-case letter, weigh as their
//   ASCII capital (É as E, é as E);
// - a letter of the Greek or the Cyrillic alphabet weighs by its place in
//   that alphabet, after every Latin letter and every other character;
// - a letter without an ASCII base (Æ in the international orders, Þ, Œ)
//   weighs as its capital's byte in the page; any other byte as itself, so
//   that digits and punctuation keep their byte order among the letters.
// Byte 0, the padding, weighs least.

// The ASCII capital of each Latin letter U+00C0 to U+017F stripped of its
// accent; '.' for a character without one (Æ, Ð, Þ, ß, ×, ÷, ı, Ĳ, ĸ, Ŋ, Œ).
// Ø, Đ and Ł, which Unicode does not decompose, fold to O, D and L as the
// folding of the real international tables treats Ø.
constexpr char kLatinBase[] =
    "AAAAAA.CEEEEIIII"  // U+00C0
    ".NOOOOO.OUUUUY.."  // U+00D0
    "AAAAAA.CEEEEIIII"  // U+00E0
    ".NOOOOO.OUUUUY.Y"  // U+00F0
    "AAAAAACCCCCCCCDD"  // U+0100
    "DDEEEEEEEEEEGGGG"  // U+0110
    "GGGGHHHHIIIIIIII"  // U+0120
    "I...JJKK.LLLLLLL"  // U+0130
    "LLLNNNNNNN..OOOO"  // U+0140
    "OO..RRRRRRSSSSSS"  // U+0150
    "SSTTTTTTUUUUUUUU"  // U+0160
    "UUUUWWYYYZZZZZZS";  // U+0170
static_assert(sizeof(kLatinBase) == 0x180 - 0xC0 + 1, "one base per character");

char LatinBase(char32_t u) {
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u);
  if (u >= 0xC0 && u < 0x180) {
    const char c = kLatinBase[u - 0xC0];
    return c == '.' ? 0 : c;
  }
  if (u == 0x178) return 'Y';  // Ÿ
  return 0;
}

// The capital of a letter, or the character itself. Turkish pairs i with İ
// and ı with I; elsewhere ı has no capital of its own.
char32_t UpperOf(char32_t u, bool Turkish) {
  if (Turkish && u == 'i') return 0x130;
  if (Turkish && u == 0x131) return 'I';
  if (u >= 'a' && u <= 'z') return u - 0x20;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 0x20;
  if (u == 0xFF) return 0x178;
  if (u >= 0x100 && u <= 0x17E && u != 0x131 && u != 0x138 && u != 0x149) {
    const bool even_upper = u <= 0x137 || (u >= 0x14A && u <= 0x177);
    const bool odd_upper = (u >= 0x139 && u <= 0x148) || u >= 0x179;
    if (even_upper && u % 2 == 1) return u - 1;
    if (odd_upper && u % 2 == 0) return u - 1;
    return u;
  }
  // Greek: final sigma is sigma; the letters with tonos pair irregularly.
  if (u == 0x3C2) return 0x3A3;
  if (u >= 0x3B1 && u <= 0x3C9) return u - 0x20;
  if (u == 0x3AC) return 0x386;
  if (u >= 0x3AD && u <= 0x3AF) return u - 0x25;
  if (u == 0x3CC) return 0x38C;
  if (u == 0x3CD || u == 0x3CE) return u - 0x3F;
  if (u == 0x3CA || u == 0x3CB) return u - 0x20;
  // Cyrillic.
  if (u >= 0x430 && u <= 0x44F) return u - 0x20;
  if (u >= 0x450 && u <= 0x45F) return u - 0x50;
  if (u == 0x491) return 0x490;
  return u;
}

// The place of a Greek capital in the alphabet (Α = 0), its tonos and
// dialytika stripped; -1 for any other character.
int GreekPlace(char32_t u) {
  switch (u) {
    case 0x386: u = 0x391; break;                          // Ά
    case 0x388: u = 0x395; break;                          // Έ
    case 0x389: u = 0x397; break;                          // Ή
    case 0x38A: case 0x3AA: case 0x390: u = 0x399; break;  // Ί Ϊ ΐ
    case 0x38C: u = 0x39F; break;                          // Ό
    case 0x38E: case 0x3AB: case 0x3B0: u = 0x3A5; break;  // Ύ Ϋ ΰ
    case 0x38F: u = 0x3A9; break;                          // Ώ
    default: break;
  }
  return u >= 0x391 && u <= 0x3A9 && u != 0x3A2 ? static_cast<int>(u - 0x391) : -1;
}

// The Cyrillic capitals in alphabet order: the Russian alphabet (Ё the
// seventh letter, after Е), with the letters of the other Cyrillic
// alphabets the code pages hold placed as those alphabets place them:
// Ґ after Г, Є after Е, І and Ї after И (Ukrainian), Ў after У
// (Belarusian), Ђ after Д, Ј after И, Љ after Л, Њ after Н, Ћ after Т,
// Џ after Ч (Serbian), Ѓ after Д, Ѕ after З, Ќ after Т (Macedonian). The
// Bulgarian alphabet is the Russian one without Ё, Ы and Э.
constexpr char16_t kCyrillic[] = {
    0x410, 0x411, 0x412, 0x413, 0x490, 0x414, 0x402, 0x403, 0x415, 0x401, 0x404, 0x416,
    0x417, 0x405, 0x418, 0x406, 0x407, 0x419, 0x408, 0x41A, 0x41B, 0x409, 0x41C, 0x41D,
    0x40A, 0x41E, 0x41F, 0x420, 0x421, 0x422, 0x40B, 0x40C, 0x423, 0x40E, 0x424, 0x425,
    0x426, 0x427, 0x40F, 0x428, 0x429, 0x42A, 0x42B, 0x42C, 0x42D, 0x42E, 0x42F,
};

int CyrillicPlace(char32_t u) {
  for (size_t i = 0; i < std::size(kCyrillic); ++i)
    if (kCyrillic[i] == u) return static_cast<int>(i);
  return -1;
}

// A capital the alphabet of an order places apart: it weighs just after
// the ASCII letter Anchor (Sub 1, 2, 3: in that order), or, with Sub 0, as
// Anchor itself.
struct TTailor {
  char32_t Upper;
  char Anchor;
  uint8_t Sub;
};

// Danish and Norwegian: the alphabet ends ... X Y Z Æ Ø Å. A keyed table of
// the original engine in the nordan40 order (code page 865) holds 'ÅPNED'
// after 'WYCLF'; the folding of the international orders would put it
// among the A's. Ä and Ö, which both languages write in foreign names,
// sort as Æ and Ø, and Ü as Y, as their dictionaries do. The old spelling
// AA for Å is not read as one letter: no file shows it, and it would need
// more than one weight per byte.
constexpr TTailor kDanishNorwegian[] = {
    {0xC6, 'Z', 1}, {0xC4, 'Z', 1},  // Æ, Ä
    {0xD8, 'Z', 2}, {0xD6, 'Z', 2},  // Ø, Ö
    {0xC5, 'Z', 3},                  // Å
    {0xDC, 'Y', 0},                  // Ü
};
// Swedish and Finnish: ... X Y Z Å Ä Ö, Æ with Ä, Ø with Ö, Ü with Y, as
// their dictionaries do. W is a letter of its own after V, as in the
// Swedish alphabet since 2006; older dictionaries file it with V, and no
// file shows which way the driver goes.
constexpr TTailor kSwedishFinnish[] = {
    {0xC5, 'Z', 1},                  // Å
    {0xC4, 'Z', 2}, {0xC6, 'Z', 2},  // Ä, Æ
    {0xD6, 'Z', 3}, {0xD8, 'Z', 3},  // Ö, Ø
    {0xDC, 'Y', 0},                  // Ü
};
// Spanish: Ñ is a letter of its own after N. CH and LL are read as two
// letters each, as the Spanish Academy alphabetises them since 1994: no
// file shows the driver keeping the older rule (CH after C, LL after L),
// and that rule would weigh pairs of bytes, which a prefix of a key can
// split.
constexpr TTailor kSpanish[] = {
    {0xD1, 'N', 1},  // Ñ
};
// Icelandic: A Á B D Ð E É F G H I Í J K L M N O Ó P R S T U Ú V X Y Ý Þ Æ Ö,
// the letters with an acute each after its base letter; C, Q, W and Z,
// for foreign words, where the Latin alphabet has them (Z between Ý and
// Þ). Ø sorts as Ö.
constexpr TTailor kIcelandic[] = {
    {0xC1, 'A', 1}, {0xD0, 'D', 1}, {0xC9, 'E', 1}, {0xCD, 'I', 1},
    {0xD3, 'O', 1}, {0xDA, 'U', 1}, {0xDD, 'Y', 1}, {0xDE, 'Z', 1},
    {0xC6, 'Z', 2}, {0xD6, 'Z', 3}, {0xD8, 'Z', 3},
};
// Czech: Č, Ř, Š and Ž are letters of their own after C, R, S and Z; the
// letters with an acute, a caron over D, N, T or E, and Ů weigh as their
// base letters (they differ at a lower level only). CH, a letter of its
// own after H in the alphabet, is read as C and H: one weight per byte
// cannot give it its place, and no file shows where the drivers put it.
constexpr TTailor kCzech[] = {
    {0x10C, 'C', 1}, {0x158, 'R', 1}, {0x160, 'S', 1}, {0x17D, 'Z', 1},  // Č Ř Š Ž
};
// Polish: A Ą B C Ć D E Ę F G H I J K L Ł M N Ń O Ó P R S Ś T U W Y Z Ź Ż.
constexpr TTailor kPolish[] = {
    {0x104, 'A', 1}, {0x106, 'C', 1}, {0x118, 'E', 1}, {0x141, 'L', 1}, {0x143, 'N', 1},
    {0xD3, 'O', 1},  {0x15A, 'S', 1}, {0x179, 'Z', 1}, {0x17B, 'Z', 2},
};
// Hungarian: Ö and Ő are one letter after O, Ü and Ű one letter after U;
// the vowels with an acute weigh as their base letters. The double
// letters (CS, GY, LY, NY, SZ, TY, ZS, DZ, DZS), which the "DC" drivers are
// named for, are read as two letters: one weight per byte cannot place
// them, and no file shows where the drivers put them.
constexpr TTailor kHungarian[] = {
    {0xD6, 'O', 1}, {0x150, 'O', 1}, {0xDC, 'U', 1}, {0x170, 'U', 1},  // Ö Ő Ü Ű
};
// Slovene: A B C Č D E F G H I J K L M N O P R S Š T U V Z Ž, with Ć (after
// Č) and Đ (after D) for Croatian names as Slovene dictionaries file them.
constexpr TTailor kSlovene[] = {
    {0x10C, 'C', 1}, {0x106, 'C', 2}, {0x110, 'D', 1}, {0x160, 'S', 1}, {0x17D, 'Z', 1},
};
// Turkish: A B C Ç D E F G Ğ H I İ J K L M N O Ö P R S Ş T U Ü V Y Z, where
// I (dotless, lower case ı) and İ (dotted, lower case i) are two letters;
// Q, W and X where the Latin alphabet has them; Â, Î, Û as their base
// letters.
constexpr TTailor kTurkish[] = {
    {0xC7, 'C', 1},  {0x11E, 'G', 1}, {0x130, 'I', 1},
    {0xD6, 'O', 1},  {0x15E, 'S', 1}, {0xDC, 'U', 1},
};

struct TRule {
  const TTailor* Tailor = nullptr;
  size_t Tailors = 0;
  bool Turkish = false;
  bool Greek = false;
  bool Cyrillic = false;
};

template <size_t N>
constexpr TRule Tailored(const TTailor (&t)[N]) {
  TRule r;
  r.Tailor = t;
  r.Tailors = N;
  return r;
}

TRule RuleOf(PdxCollation c) {
  TRule r;
  switch (c) {
    case PdxCollation::Bytes:
    case PdxCollation::International: break;
    case PdxCollation::DanishNorwegian: return Tailored(kDanishNorwegian);
    case PdxCollation::SwedishFinnish: return Tailored(kSwedishFinnish);
    case PdxCollation::Spanish: return Tailored(kSpanish);
    case PdxCollation::Icelandic: return Tailored(kIcelandic);
    case PdxCollation::Czech: return Tailored(kCzech);
    case PdxCollation::Polish: return Tailored(kPolish);
    case PdxCollation::Hungarian: return Tailored(kHungarian);
    case PdxCollation::Slovene: return Tailored(kSlovene);
    case PdxCollation::Turkish:
      r = Tailored(kTurkish);
      r.Turkish = true;
      break;
    case PdxCollation::Greek: r.Greek = true; break;
    case PdxCollation::Cyrillic: r.Cyrillic = true; break;
  }
  return r;
}

// The single-byte table of a code page; null for a multi-byte page or one
// the engine holds no table of.
const TUnicodePage* SingleBytePage(int CodePage) {
  for (int i = 0; i < kUnicodePageCount; ++i)
    if (kUnicodePages[i].CodePage == CodePage)
      return kUnicodePages[i].Leads == nullptr ? &kUnicodePages[i] : nullptr;
  return nullptr;
}

// Keys are compared as numbers; a Latin weight is its ASCII letter or
// byte shifted left by 8 (room for the letters tailored after it), the
// letters of the Greek and Cyrillic alphabets lie above every one.
constexpr uint32_t kAlphabetKeys = 0x10000;

uint32_t KeyOf(const TRule& r, const TUnicodePage& page, int b) {
  if (b == 0) return 0;
  const char32_t u = page.Single[b];
  const char32_t upper = UpperOf(u, r.Turkish);
  for (size_t i = 0; i < r.Tailors; ++i)
    if (r.Tailor[i].Upper == upper)
      return (static_cast<uint32_t>(r.Tailor[i].Anchor) << 8) | r.Tailor[i].Sub;
  if (r.Greek) {
    const int place = GreekPlace(upper);
    if (place >= 0) return kAlphabetKeys + (static_cast<uint32_t>(place) << 8);
  }
  if (r.Cyrillic) {
    const int place = CyrillicPlace(upper);
    if (place >= 0) return kAlphabetKeys + (static_cast<uint32_t>(place) << 8);
  }
  if (const char base = LatinBase(upper)) return static_cast<uint32_t>(base) << 8;
  if (upper != u)
    for (int c = 1; c < 256; ++c)
      if (page.Single[c] == upper) return static_cast<uint32_t>(c) << 8;
  return static_cast<uint32_t>(b) << 8;
}

using TTable = std::array<uint8_t, 256>;

// The weights: the rank of each byte's key among the keys of the page,
// byte 0 alone at 0 (256 bytes give at most 256 ranks).
TTable MakeWeights(PdxCollation c, const TUnicodePage& page) {
  const TRule r = RuleOf(c);
  std::array<uint32_t, 256> keys{};
  for (int b = 0; b < 256; ++b) keys[b] = KeyOf(r, page, b);
  std::array<uint32_t, 255> sorted{};
  std::copy(keys.begin() + 1, keys.end(), sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  const auto end = std::unique(sorted.begin(), sorted.end());
  TTable t{};
  for (int b = 1; b < 256; ++b)
    t[b] = static_cast<uint8_t>(1 + (std::lower_bound(sorted.begin(), end, keys[b]) -
                                     sorted.begin()));
  return t;
}

// The folding of the international orders: the byte each key stands for.
TTable MakeFold(const TUnicodePage& page) {
  const TRule r = RuleOf(PdxCollation::International);
  TTable t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(KeyOf(r, page, b) >> 8);
  return t;
}

// The tables made so far, by (collation or kFoldTables, code page); never
// freed, so that a pointer handed out stays good.
constexpr int kFoldTables = 255;

const uint8_t* CachedTable(int Kind, int CodePage) {
  static std::mutex lock;
  static auto* tables = new std::map<std::pair<int, int>, std::unique_ptr<TTable>>();
  const TUnicodePage* page = SingleBytePage(CodePage);
  if (page == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<TTable>& t = (*tables)[{Kind, CodePage}];
  if (t == nullptr)
    t = std::make_unique<TTable>(Kind == kFoldTables
                                     ? MakeFold(*page)
                                     : MakeWeights(static_cast<PdxCollation>(Kind), *page));
  return t->data();
}

// --- The language drivers and their rules
//
// One entry per language driver the engine knows (DsCP.h). Paradox's own
// drivers come first: a sort-order byte that one of them uses names that
// driver, though a driver of another database system may share the byte.
// Where two Paradox drivers share a byte (nordan40 and BGPD1251 at 0xE6,
// polish and ancyrr at 0x8F, taiwan and czechw at 0x84), the code page of
// the header tells them apart; a 3.x header, which has none, is a DOS
// table, and the DOS driver is taken.
struct TDriverRule {
  CP_TYPE Member;
  PdxCollation Collation;
};

constexpr PdxCollation kBytes = PdxCollation::Bytes;
constexpr PdxCollation kIntl = PdxCollation::International;

constexpr TDriverRule kParadoxDrivers[] = {
    // Byte order. ascii (0x00, the order of every 3.x table by default):
    // real keyed tables and indexes run 'C' < 'w', 'R' < 'l', upper case
    // before lower case. DBWINUS0 (0x4C): thousands of neighbouring
    // entries of real indexes are in byte order, high bytes included.
    {Paradox_ascii, kBytes},
    {Pdox_ascii_Japan, kBytes},
    {ascii_ANSI, kBytes},
    // The Far-East drivers: a keyed table of the china driver (code page
    // 936) holds "L", "`", "a" in byte order; the two-byte characters of
    // 932, 936, 949 and 950 cannot be weighed one byte at a time, and the
    // japan, korea and taiwan drivers are taken to order as china does.
    {Paradox_China_936, kBytes},
    {Paradox_japan, kBytes},
    {Paradox_Korea_949, kBytes},
    {Paradox_Taiwan_950, kBytes},
    // Hebrew: ANHEBREW shares its byte (0x4C) with DBWINUS0, and 862 and
    // 1255 hold the Hebrew letters in alphabet order, each final form just
    // before its letter; byte order is kept.
    {Paradox_hebrew, kBytes},
    {Paradox_ANSI_HEBREW, kBytes},
    // Thai: the alphabet orders by consonant and moves the leading vowels,
    // which one weight per byte cannot do; unknown, so byte order.
    {Paradox_Thai_874, kBytes},
    // The international family: real keyed tables and indexes of intl850,
    // ANSII850 and DBWINWE0 are in order when each character is stripped
    // of its accent and upper-cased ('AÇUCAR' < 'ARROZ', 'MIOJO' < 'ÓLEO'
    // < 'SABAO'). intl, ANSIINTL and the Borland Latin-1 drivers (BLLT1*)
    // are taken to be the same family.
    {Paradox_intl, kIntl},
    {Paradox_intl_850, kIntl},
    {Pdox_ANSI_Intl, kIntl},
    {Pdox_ANSI_Intl850, kIntl},
    {WEurope_ANSI, kIntl},
    {Borland_DAN_Latin1, kIntl},
    {Borland_DEU_Latin1, kIntl},
    {Borland_ENG_Latin1, kIntl},
    {Borland_ENU_Latin1, kIntl},
    {Borland_ESP_Latin1, kIntl},
    {Borland_FIN_Latin1, kIntl},
    {Borland_FRA_Latin1, kIntl},
    {Borland_FRC_Latin1, kIntl},
    {Borland_ISL_Latin1, kIntl},
    {Borland_ITA_Latin1, kIntl},
    {Borland_NLD_Latin1, kIntl},
    {Borland_NOR_Latin1, kIntl},
    {Borland_PTG_Latin1, kIntl},
    {Borland_SVE_Latin1, kIntl},
    // The national orders, each by its alphabet (the rules above).
    {Paradox_nordan, PdxCollation::DanishNorwegian},
    {Paradox_nordan40, PdxCollation::DanishNorwegian},
    {Pdox_ANSI_Nordan4, PdxCollation::DanishNorwegian},
    {Paradox_swedfin, PdxCollation::SwedishFinnish},
    {Pdox_ANSI_Swedfin, PdxCollation::SwedishFinnish},
    {Paradox_ESP_437, PdxCollation::Spanish},
    {Pdox_ANSI_Spanish, PdxCollation::Spanish},
    {Spanish_ANSI, PdxCollation::Spanish},
    {Paradox_ISL_861, PdxCollation::Icelandic},
    {Paradox_Czech_852, PdxCollation::Czech},
    {Paradox_Czech_867, PdxCollation::Czech},
    {Pdox_ANSI_Czech, PdxCollation::Czech},
    {pdx_Czech_852_CH, PdxCollation::Czech},
    {pdx_Czech_867_CH, PdxCollation::Czech},
    {pdx_ANSI_Czech_CH, PdxCollation::Czech},
    {pdx_ISO_L_2_Czech, PdxCollation::Czech},
    {pdx_ANSI_ISO_L_2_CZ, PdxCollation::Czech},
    {Paradox_Polish_852, PdxCollation::Polish},
    {Pdox_ANSI_Polish, PdxCollation::Polish},
    {Paradox_Hun_852_DC, PdxCollation::Hungarian},
    {Pdox_ANSI_Hun_DC, PdxCollation::Hungarian},
    {Paradox_Slovene_852, PdxCollation::Slovene},
    {Pdox_ANSI_Slovene, PdxCollation::Slovene},
    {Paradox_turk, PdxCollation::Turkish},
    {Pdox_ANSI_Turkish, PdxCollation::Turkish},
    {Paradox_Greek_GR437, PdxCollation::Greek},
    {Pdox_ANSI_Greek, PdxCollation::Greek},
    {Paradox_Cyrr_866, PdxCollation::Cyrillic},
    {Paradox_BUL_868, PdxCollation::Cyrillic},
    {Pdox_ANSI_Cyrillic, PdxCollation::Cyrillic},
    {Pdox_ANSI_Bulgaria, PdxCollation::Cyrillic},
    // Arabic: the Windows page does not hold the letters in alphabet
    // order, and no file shows the driver's; byte order.
    {Borland_ANSI_Arabic, kBytes},
};

// The drivers of other database systems, reached only through a byte that
// no Paradox driver uses: the national ones by their language's rule, the
// Far-East, Hebrew and Thai ones in byte order as above, the rest (English,
// German, French, Italian, Dutch, Portuguese, the servers' dictionary
// orders) in the international folding, the nearest rule any real file
// shows for a dictionary order of Latin letters.
constexpr TDriverRule kOtherDrivers[] = {
    {Access_General, kIntl},
    {Access_Greece, PdxCollation::Greek},
    {Access_Japanese, kBytes},
    {Access_NordDanish, PdxCollation::DanishNorwegian},
    {Access_SwedFinnish, PdxCollation::SwedishFinnish},
    {DB2_SQL_ANSI_DEU, kIntl},
    {dBASE_BUL_868, PdxCollation::Cyrillic},
    {dBASE_CHS_cp936, kBytes},
    {dBASE_CHT_cp950, kBytes},
    {dBASE_CSY_cp852, PdxCollation::Czech},
    {dBASE_CSY_cp867, PdxCollation::Czech},
    {dBASE_DAN_cp865, PdxCollation::DanishNorwegian},
    {dBASE_DEU_cp437, kIntl},
    {dBASE_DEU_cp850, kIntl},
    {dBASE_ELL_GR437, PdxCollation::Greek},
    {dBASE_ENG_cp437, kIntl},
    {dBASE_ENG_cp850, kIntl},
    {dBASE_ENU_cp437, kIntl},
    {dBASE_ENU_cp850, kIntl},
    {dBASE_ESP_cp437, PdxCollation::Spanish},
    {dBASE_ESP_cp850, PdxCollation::Spanish},
    {dBASE_FIN_cp437, PdxCollation::SwedishFinnish},
    {dBASE_FRA_cp437, kIntl},
    {dBASE_FRA_cp850, kIntl},
    {dBASE_FRC_cp850, kIntl},
    {dBASE_FRC_cp863, kIntl},
    {dBASE_HUN_cp852, PdxCollation::Hungarian},
    {dBASE_ITA_cp437, kIntl},
    {dBASE_ITA_cp850, kIntl},
    {dBASE_JPN_cp932, kBytes},
    {dBASE_JPN_Dic932, kBytes},
    {dBASE_KOR_cp949, kBytes},
    {dBASE_NLD_cp437, kIntl},
    {dBASE_NLD_cp850, kIntl},
    {dBASE_NOR_cp865, PdxCollation::DanishNorwegian},
    {dBASE_PLK_cp852, PdxCollation::Polish},
    {dBASE_PTB_cp850, kIntl},
    {dBASE_PTG_cp860, kIntl},
    {dBASE_RUS_cp866, PdxCollation::Cyrillic},
    {dBASE_SLO_cp852, PdxCollation::Slovene},
    {dBASE_SVE_cp437, PdxCollation::SwedishFinnish},
    {dBASE_SVE_cp850, PdxCollation::SwedishFinnish},
    {dBASE_THA_cp874, kBytes},
    {dBASE_TRK_cp857, PdxCollation::Turkish},
    {FoxPro_Czech_1250, PdxCollation::Czech},
    {FoxPro_Czech_DOS895, PdxCollation::Czech},
    {FoxPro_German_1252, kIntl},
    {FoxPro_German_437, kIntl},
    {FoxPro_Nordic_1252, PdxCollation::DanishNorwegian},
    {FoxPro_Nordic_437, PdxCollation::DanishNorwegian},
    {FoxPro_Nordic_850, PdxCollation::DanishNorwegian},
    {Hebrew_dBASE, kBytes},
    {MSSQL_ANSI_Greek, PdxCollation::Greek},
    {Oracle_SQL_WE850, kIntl},
    {SQL_Link_ROMAN8, kIntl},
    {Sybase_SQL_Dic437, kIntl},
    {Sybase_SQL_Dic850, kIntl},
};

static_assert(std::size(kParadoxDrivers) + std::size(kOtherDrivers) == kCpTypeCount,
              "every language driver has a rule");

// The driver of a group that the byte and the page name: the one of that
// byte written for that page; else, for a 3.x table (no page), the first
// DOS driver of that byte; else the first driver of that byte.
template <size_t N>
const TDriverRule* FindDriver(const TDriverRule (&drivers)[N], uint8_t SortOrderByte,
                              int CodePage) {
  const TDriverRule* first = nullptr;
  const TDriverRule* first_dos = nullptr;
  for (const TDriverRule& d : drivers) {
    if (ds::SortOrderByte(d.Member) != SortOrderByte) continue;
    if (CodePage != 0 && TableCodePage(d.Member) == CodePage) return &d;
    if (first == nullptr) first = &d;
    if (first_dos == nullptr && NativeCodePage(d.Member) != 0) first_dos = &d;
  }
  return CodePage == 0 && first_dos != nullptr ? first_dos : first;
}

}  // namespace

PdxSortOrder PdxIdentifySortOrder(uint8_t SortOrderByte, int HeaderCodePage) {
  const TDriverRule* d = FindDriver(kParadoxDrivers, SortOrderByte, HeaderCodePage);
  if (d == nullptr) d = FindDriver(kOtherDrivers, SortOrderByte, HeaderCodePage);
  PdxSortOrder order;
  order.CodePage = HeaderCodePage;
  // A byte no driver the engine knows uses: an order nothing here can
  // describe. Byte order is the one rule that depends on no table of
  // letters and never calls two different keys equal.
  if (d == nullptr) return order;
  if (order.CodePage == 0) order.CodePage = MemberCodePage(d->Member);
  // Without a single-byte table of the page the characters are unknown
  // (or, on a multi-byte page, cannot be weighed byte by byte): byte order.
  if (d->Collation != PdxCollation::Bytes && SingleBytePage(order.CodePage) != nullptr)
    order.Collation = d->Collation;
  return order;
}

const uint8_t* PdxSortWeights(PdxCollation Collation, int CodePage) {
  if (Collation == PdxCollation::Bytes) return nullptr;
  return CachedTable(static_cast<int>(Collation), CodePage);
}

const uint8_t* PdxFoldTable(int CodePage) {
  const uint8_t* t = CachedTable(kFoldTables, CodePage);
  return t != nullptr ? t : CachedTable(kFoldTables, 850);
}

namespace {

// Paradox type codes of the key fields that need care.
constexpr uint8_t kAlpha = 0x01;
constexpr uint8_t kMoney = 0x05;
constexpr uint8_t kNumber = 0x06;
constexpr uint8_t kTimestamp = 0x15;

}  // namespace

void TPdxKeyOrder::TakeSortOrder(uint8_t SortOrderByte, int HeaderCodePage) {
  FSortOrder = PdxIdentifySortOrder(SortOrderByte, HeaderCodePage);
  FWeights = PdxSortWeights(FSortOrder.Collation, FSortOrder.CodePage);
}

void TPdxKeyOrder::Setup(const TPdxHeader& Header) {
  FFields.clear();
  FLength = 0;
  FSortOrder = PdxSortOrder{};
  FWeights = nullptr;
  const PdxFileHeader& h = Header.TableHeader();
  const int k = h.FileType == 0 ? h.PrimaryKeyFields : 0;
  if (k < 1 || k > Header.FldCount()) return;
  bool alpha = false;
  for (int i = 0; i < k; ++i) {
    const TPdxField* field = Header.PdxField(i);
    KeyField f;
    f.Offset = FLength;
    f.Size = field->FldSize();
    f.Alpha = field->TypeCode() == kAlpha;
    f.Float = field->TypeCode() == kMoney || field->TypeCode() == kNumber ||
              field->TypeCode() == kTimestamp;
    alpha = alpha || f.Alpha;
    FLength += f.Size;
    FFields.push_back(f);
  }
  const int cp = Header.VersionClass() >= 3 ? Header.TableSubHeader().DosGlobalCodePage : 0;
  TakeSortOrder(h.SortOrder, cp);
  if (!alpha) FWeights = nullptr;
}

void TPdxKeyOrder::SetupAlpha(int Size, uint8_t SortOrderByte, int HeaderCodePage) {
  FFields.clear();
  KeyField f;
  f.Size = std::clamp(Size, 1, 255);
  f.Alpha = true;
  FFields.push_back(f);
  FLength = f.Size;
  TakeSortOrder(SortOrderByte, HeaderCodePage);
}

int TPdxKeyOrder::CompareField(const KeyField& f, const uint8_t* a, const uint8_t* b) const {
  const uint8_t* x = a + f.Offset;
  const uint8_t* y = b + f.Offset;
  if (f.Alpha && FWeights != nullptr) {
    for (int i = 0; i < f.Size; ++i) {
      const uint8_t wx = FWeights[x[i]], wy = FWeights[y[i]];
      if (wx != wy) return wx < wy ? -1 : 1;
    }
  }
  const int c = std::memcmp(x, y, static_cast<size_t>(f.Size));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TPdxKeyOrder::Compare(const uint8_t* a, const uint8_t* b) const {
  return ComparePrefix(a, b, KeyFields());
}

int TPdxKeyOrder::ComparePrefix(const uint8_t* a, const uint8_t* b, int Fields) const {
  // Fields beyond the key are ignored, and a count of 0 compares as equal.
  for (int i = 0; i < Fields && i < KeyFields(); ++i) {
    const int c = CompareField(FFields[static_cast<size_t>(i)], a, b);
    if (c != 0) return c;
  }
  return 0;
}

bool TPdxKeyOrder::SameAtFirstLevel(const uint8_t* a, const uint8_t* b) const {
  if (FWeights == nullptr) return false;
  for (const KeyField& f : FFields) {
    const uint8_t* x = a + f.Offset;
    const uint8_t* y = b + f.Offset;
    if (!f.Alpha) {
      if (std::memcmp(x, y, static_cast<size_t>(f.Size)) != 0) return false;
      continue;
    }
    for (int i = 0; i < f.Size; ++i)
      if (FWeights[x[i]] != FWeights[y[i]]) return false;
  }
  return true;
}

void TPdxKeyOrder::Normalize(uint8_t* Record) const {
  for (const KeyField& f : FFields) {
    if (!f.Float || f.Size != 8) continue;
    uint8_t* p = Record + f.Offset;
    // -0.0 is stored inverted: 7F FF FF FF FF FF FF FF.
    static constexpr uint8_t kMinusZero[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(p, kMinusZero, 8) == 0) {
      std::memset(p, 0, 8);
      // Plus zero is stored as 0x80 and seven zero bytes; without this byte the field would be all
      // zeros, which is a blank.
      p[0] = 0x80;
    }
  }
}

}  // namespace ds
