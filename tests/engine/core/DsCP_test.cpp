/*
 * Checks the character set members of CP_TYPE: the names, driver names, sort bytes and code page
 * numbers attached to them, and the tables that convert between ANSI (Windows-1251) text and a
 * member's native code page. ToNative and ToAnsi pick the table for a direction and hand it to
 * Convert, where ConvertBytes rewrites the bytes in place. Members whose NativeCodePage is 0 are
 * held to identity tables, while the others are compared byte by byte with the separate listing in
 * kPages. The tests share no changing state, so their order does not matter.
 */
#include "engine/core/DsCP.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/ansi.h"

namespace {

using namespace ds;

// Takes the string by value, so ConvertBytes overwrites this copy and not the caller's text. The
// size is passed on separately, which lets zero bytes inside the text be converted too.
std::string Convert(const uint8_t* table, std::string bytes) {
  ConvertBytes(table, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

std::string ToNative(CP_TYPE cp, std::string_view ansi) { return Convert(AnsiToNativeTable(cp), std::string(ansi)); }
std::string ToAnsi(CP_TYPE cp, std::string_view native) { return Convert(NativeToAnsiTable(cp), std::string(native)); }

bool IsIdentity(const uint8_t* table) {
  for (int b = 0; b < 256; ++b)
    if (table[b] != b) return false;
  return true;
}

TEST(DsCP, MembersNamesDriversAndSortOrders) {
  static_assert(sizeof(CP_TYPE) == 1);
  EXPECT_EQ(kCpTypeCount, WEurope_ANSI + 1);

  struct Case {
    CP_TYPE cp;
    int ordinal;
    const char* name;
    const char* driver;
    uint8_t sort_order;
    int code_page;
  };
  // The number in a member's name can differ from its code page: dBASE_CSY_cp867 must report 895
  // and dBASE_ELL_GR437 must report 737. A code_page of 0 marks a member whose text stays ANSI.
  const Case cases[] = {
      {Access_General, 0, "Access_General", "ACCGEN", 0xA1, 0},
      {ascii_ANSI, 5, "ascii_ANSI", "DBWINUS0", 0x4C, 0},
      {DB2_SQL_ANSI_DEU, 21, "DB2_SQL_ANSI_DEU", "db2andeu", 0x05, 0},
      {dBASE_BUL_868, 22, "dBASE_BUL_868", "BGDB868", 0xB5, 868},
      {dBASE_CSY_cp867, 26, "dBASE_CSY_cp867", "DB867CZ0", 0xF8, 895},
      {dBASE_ELL_GR437, 30, "dBASE_ELL_GR437", "db437gr0", 0x6D, 737},
      {dBASE_THA_cp874, 58, "dBASE_THA_cp874", "db874th0", 0x75, 874},
      {dBASE_TRK_cp857, 59, "dBASE_TRK_cp857", "DB857TR0", 0x00, 857},
      {Paradox_ascii, 71, "Paradox_ascii", "ascii", 0x00, 437},
      {Paradox_Cyrr_866, 74, "Paradox_Cyrr_866", "cyrr", 0xC0, 866},
      {Paradox_Hun_852_DC, 80, "Paradox_Hun_852_DC", "hun852dc", 0xB1, 852},
      {Pdox_ANSI_Cyrillic, 95, "Pdox_ANSI_Cyrillic", "ancyrr", 0x8F, 0},
      {Pdox_ascii_Japan, 107, "Pdox_ascii_Japan", "ascii", 0x00, 437},
      {pdx_ISO_L_2_Czech, 112, "pdx_ISO_L_2_Czech", "il2czw", 0x5B, 28592},
      {SQL_Link_ROMAN8, 114, "SQL_Link_ROMAN8", "BLROM800", 0x14, 1051},
      {WEurope_ANSI, 117, "WEurope_ANSI", "DBWINWE0", 0x40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.cp), c.ordinal);
    EXPECT_STREQ(CpTypeName(c.cp), c.name);
    EXPECT_STREQ(LanguageDriverName(c.cp), c.driver);
    EXPECT_EQ(SortOrderByte(c.cp), c.sort_order);
    EXPECT_EQ(NativeCodePage(c.cp), c.code_page);
  }

  // Every member's name leads back to it; only the two ascii members share a
  // driver name; 53 members keep ANSI text as it is.
  std::set<std::string> names;
  int ansi_members = 0;
  int ascii_drivers = 0;
  for (int i = 0; i < kCpTypeCount; ++i) {
    auto cp = static_cast<CP_TYPE>(i);
    std::string name = CpTypeName(cp);
    EXPECT_TRUE(names.insert(name).second) << name;
    // Starts from a value other than the expected one, 1 for member 0 and 0 for the rest. A lookup
    // that returned true without writing its result would then fail the comparison below.
    CP_TYPE back = static_cast<CP_TYPE>(i == 0 ? 1 : 0);
    ASSERT_TRUE(CpTypeFromName(name, &back)) << name;
    EXPECT_EQ(back, cp);
    std::string_view driver = LanguageDriverName(cp);
    EXPECT_FALSE(driver.empty()) << name;
    EXPECT_LE(driver.size(), 8u) << name;
    if (driver == "ascii") ++ascii_drivers;
    if (NativeCodePage(cp) == 0) ++ansi_members;
  }
  EXPECT_EQ(ascii_drivers, 2);
  EXPECT_EQ(ansi_members, 53);
}

TEST(DsCP, NameLookupIsExact) {
  // A recognisable starting value: it must still be there after the failed lookups, because
  // CpTypeFromName may write its output only when it succeeds.
  CP_TYPE out = dBASE_RUS_cp866;
  for (const char* name : {"pdox_ansi_cyrillic", "PDOX_ANSI_CYRILLIC", "Pdox_ANSI_Cyrillic ", " Pdox_ANSI_Cyrillic",
                           "Pdox_ANSI_Cyrilli", "", "ancyrr", "95"})
    EXPECT_FALSE(CpTypeFromName(name, &out)) << '"' << name << '"';
  EXPECT_EQ(out, dBASE_RUS_cp866);
  // The view is 20 long: the 18 characters of a valid name, a zero byte and an x. A comparison
  // that stopped at the zero byte would wrongly accept it.
  EXPECT_FALSE(CpTypeFromName(std::string_view("Pdox_ANSI_Cyrillic\0x", 20), &out));
  EXPECT_TRUE(CpTypeFromName("Pdox_ANSI_Cyrillic", &out));
  EXPECT_EQ(out, Pdox_ANSI_Cyrillic);
  EXPECT_TRUE(CpTypeFromName("pdx_Czech_867_CH", &out));
  EXPECT_EQ(out, pdx_Czech_867_CH);
}

TEST(DsCP, ValueOutsideTheEnumerationIsHarmless) {
  // 200 fits in the one-byte type but lies above the last ordinal, 117. Both tables must still be
  // usable pointers, since IsIdentity reads 256 entries through them.
  auto bad = static_cast<CP_TYPE>(200);
  EXPECT_STREQ(CpTypeName(bad), "");
  EXPECT_STREQ(LanguageDriverName(bad), "");
  EXPECT_EQ(SortOrderByte(bad), 0);
  EXPECT_EQ(NativeCodePage(bad), 0);
  EXPECT_TRUE(IsIdentity(AnsiToNativeTable(bad)));
  EXPECT_TRUE(IsIdentity(NativeToAnsiTable(bad)));
}

TEST(DsCP, AnsiMembersLeaveEveryByteAlone) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToNative(Pdox_ANSI_Cyrillic, all), all);
  EXPECT_EQ(ToAnsi(Pdox_ANSI_Cyrillic, all), all);
  for (int i = 0; i < kCpTypeCount; ++i) {
    auto cp = static_cast<CP_TYPE>(i);
    if (NativeCodePage(cp) != 0) continue;
    EXPECT_TRUE(IsIdentity(AnsiToNativeTable(cp))) << CpTypeName(cp);
    EXPECT_TRUE(IsIdentity(NativeToAnsiTable(cp))) << CpTypeName(cp);
  }
}

TEST(DsCP, KnownConversions) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
  ASSERT_EQ(platform::AsBytes(platform::Utf8ToAnsi("Привет")), privet);
  // In page 866 the capitals run from 0x80, and the small letters are split between 0xA0 and 0xE0.
  // The first byte, 0xCF, is 15 places after 0xC0 and so becomes 0x8F; the second, 0xF0, starts
  // the upper group of small letters and becomes 0xE0.
  EXPECT_EQ(ToNative(Paradox_Cyrr_866, privet), "\x8F\xE0\xA8\xA2\xA5\xE2");
  EXPECT_EQ(ToAnsi(Paradox_Cyrr_866, ToNative(Paradox_Cyrr_866, privet)), privet);

  // Accented Cyrillic letters lose the accent when the native page lacks them.
  EXPECT_EQ(ToNative(Paradox_Cyrr_866, "\x81"), "\x83");  // Ѓ -> Г
  // The fallback is lossy: 0x81 became 0x83 above, and 0x83 comes back as 0xC3, not as 0x81.
  EXPECT_EQ(ToAnsi(Paradox_Cyrr_866, "\x83"), "\xC3");    // Г -> Г
  EXPECT_EQ(ToNative(dBASE_RUS_cp866, "\x83\x8D\x9D"), "\xA3\x8A\xAA");  // ѓЌќ -> гКк
  EXPECT_EQ(ToNative(Paradox_BUL_868, "\xA1\xA2\xA8\xB8"), "\x93\xB3\x85\xA5");  // ЎўЁё -> УуЕе
  EXPECT_EQ(ToNative(Paradox_Cyrr_866, "\xA1\xA8"), "\xF6\xF0");  // 866 has Ў and Ё itself

  // Letters the other side lacks: "#", or the bare Latin letter.
  EXPECT_EQ(ToNative(dBASE_ENU_cp437, "\xC4"), "#");  // Д
  EXPECT_EQ(ToAnsi(dBASE_ENU_cp437, "\x82"), "e");    // é
  // One byte converts to exactly one byte, so æ gives a plain a and not two letters, and the text
  // keeps its length.
  EXPECT_EQ(ToAnsi(Paradox_intl_850, "\x8F\x91\x9D\x9F"), "AaOf");  // ÅæØƒ
  EXPECT_EQ(ToAnsi(Paradox_Polish_852, "\x88\xD1"), "lD");  // łĐ
  EXPECT_EQ(ToAnsi(Paradox_turk, "\x8D"), "i");              // ı
  EXPECT_EQ(ToAnsi(dBASE_ENU_cp437, "\xB0\xE0"), "##");      // ░α
  EXPECT_EQ(ToAnsi(dBASE_CSY_cp867, "\x80\x87"), "Cc");     // Čč

  // 0x7F: "#" both ways in the 852, 857, 860, 861, 863 and ISO 8859-2 members.
  for (CP_TYPE cp : {dBASE_CSY_cp852, dBASE_TRK_cp857, dBASE_PTG_cp860, Paradox_ISL_861, dBASE_FRC_cp863,
                     pdx_ISO_L_2_Czech}) {
    EXPECT_EQ(ToNative(cp, "\x7F"), "#") << CpTypeName(cp);
    EXPECT_EQ(ToAnsi(cp, "\x7F"), "#") << CpTypeName(cp);
  }
  for (CP_TYPE cp : {dBASE_ENU_cp437, Paradox_Cyrr_866, Paradox_intl_850, Paradox_Czech_867}) {
    EXPECT_EQ(ToNative(cp, "\x7F"), "\x7F") << CpTypeName(cp);
    EXPECT_EQ(ToAnsi(cp, "\x7F"), "\x7F") << CpTypeName(cp);
  }
}

TEST(DsCP, ConvertBytesInPlace) {
  std::string buf = "\xCF\xF0\xE8";
  // Zero and negative counts and a null table or buffer mean nothing to do. The buffer is compared
  // once after the four calls, which catches a change by one of them.
  ConvertBytes(AnsiToNativeTable(Paradox_Cyrr_866), buf.data(), 0);
  ConvertBytes(AnsiToNativeTable(Paradox_Cyrr_866), buf.data(), -5);
  ConvertBytes(nullptr, buf.data(), 3);
  ConvertBytes(AnsiToNativeTable(Paradox_Cyrr_866), nullptr, 3);
  EXPECT_EQ(buf, "\xCF\xF0\xE8");
  ConvertBytes(AnsiToNativeTable(Paradox_Cyrr_866), buf.data(), 2);
  EXPECT_EQ(buf, "\x8F\xE0\xE8");  // only the first two
}

// The high half (0x80 to 0xFF) of every native code page as published;
// U+FFFD marks a byte the page leaves unassigned. Pages marked `c1` carry
// the control characters U+0080 to U+009F in 0x80 to 0x9F and list the rest
// from 0xA0.
struct NativePage {
  int code_page;
  bool c1;
  // Characters in byte order: position i stands for byte 0x80 + i, or 0xA0 + i when c1 is set.
  // That takes 128 characters, or 96 with c1.
  const char32_t* high;
};

// Each quoted row holds 32 characters, four rows for a full page and three for a c1 page. Dropping
// a character would shift the bytes after it. The no-break space and the soft hyphen are written
// as escapes because they are hard to tell apart by eye.
const NativePage kPages[] = {
    {437, false,  // DOS Latin US
     U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
     U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {737, false,  // DOS Greek
     U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθ"
     U"ικλμνξοπρσςτυφχψ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"ωάέήϊίόύϋώΆΈΉΊΌΎΏ±≥≤ΪΫ÷≈°∙·√ⁿ²■\u00A0"},
    {850, false,  // DOS Latin 1
     U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ"
     U"áíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
     U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
     U"ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0"},
    {852, false,  // DOS Latin 2
     U"ÇüéâäůćçłëŐőîŹÄĆÉĹĺôöĽľŚśÖÜŤťŁ×č"
     U"áíóúĄąŽžĘę¬źČş«»░▒▓│┤ÁÂĚŞ╣║╗╝Żż┐"
     U"└┴┬├─┼Ăă╚╔╩╦╠═╬¤đĐĎËďŇÍÎě┘┌█▄ŢŮ▀"
     U"ÓßÔŃńňŠšŔÚŕŰýÝţ´\u00AD˝˛ˇ˘§÷¸°¨˙űŘř■\u00A0"},
    {857, false,  // DOS Turkish
     U"ÇüéâäàåçêëèïîıÄÅÉæÆôöòûùİÖÜø£ØŞş"
     U"áíóúñÑĞğ¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
     U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ºªÊËÈ\uFFFDÍÎÏ┘┌█▄¦Ì▀"
     U"ÓßÔÒõÕµ\uFFFD×ÚÛÙìÿ¯´\u00AD±\uFFFD¾¶§÷¸°¨·¹³²■\u00A0"},
    {860, false,  // DOS Portuguese
     U"ÇüéâãàÁçêÊèÍÔìÃÂÉÀÈôõòÚùÌÕÜ¢£Ù₧Ó"
     U"áíóúñÑªº¿Ò¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {861, false,  // DOS Icelandic
     U"ÇüéâäàåçêëèÐðÞÄÅÉæÆôöþûÝýÖÜø£Ø₧ƒ"
     U"áíóúÁÍÓÚ¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {862, false,  // DOS Hebrew
     U"אבגדהוזחטיךכלםמןנסעףפץצקרשת¢£¥₧ƒ"
     U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {863, false,  // DOS Canadian French
     U"ÇüéâÂà¶çêëèïî‗À§ÉÈÊôËÏûù¤ÔÜ¢£ÙÛƒ"
     U"¦´óú¨¸³¯Î⌐¬½¼¾«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {865, false,  // DOS Nordic
     U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø₧ƒ"
     U"áíóúñÑªº¿⌐¬½¼¡«¤░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {866, false,  // DOS Cyrillic
     U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
     U"абвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0"},
    {868, false,  // Bulgarian MIK
     U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
     U"абвгдежзийклмнопрстуфхцчшщъыьэюя"
     U"└┴┬├─┼╣║╚╔╩╦╠═╬┐░▒▓│┤№§╗╝┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {874, false,  // Thai
     U"€\uFFFD\uFFFD\uFFFD\uFFFD…\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD‘’“”•–—\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
     U"\u00A0กขฃคฅฆงจฉชซฌญฎฏฐฑฒณดตถทธนบปผฝพฟ"
     U"ภมยรฤลฦวศษสหฬอฮฯะัาำิีึืฺุู\uFFFD\uFFFD\uFFFD\uFFFD฿"
     U"เแโใไๅๆ็่้๊๋์ํ๎๏๐๑๒๓๔๕๖๗๘๙๚๛\uFFFD\uFFFD\uFFFD\uFFFD"},
    {895, false,  // Kamenický
     U"ČüéďäĎŤčěĚĹÍľĺÄÁÉžŽôöÓůÚýÖÜŠĽÝŘť"
     U"áíóúňŇŮÔšřŕŔ¼§«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {1051, true,  // HP Roman-8
     U"\u00A0ÀÂÈÊËÎÏ´ˋˆ¨˜ÙÛ₤¯Ýý°ÇçÑñ¡¿¤£¥§ƒ¢"
     U"âêôûáéóúàèòùäëöüÅîØÆåíøæÄìÖÜÉïßÔ"
     U"ÁÃãÐðÍÌÓÒÕõŠšÚŸÿÞþ·µ¶¾—¼½ªº«■»±\uFFFD"},
    {28592, true,  // ISO 8859-2
     U"\u00A0Ą˘Ł¤ĽŚ§¨ŠŞŤŹ\u00ADŽŻ°ą˛ł´ľśˇ¸šşťź˝žż"
     U"ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎĐŃŇÓÔŐÖ×ŘŮÚŰÜÝŢß"
     U"ŕáâăäĺćçčéęëěíîďđńňóôőö÷řůúűüýţ˙"},
};

// Every character present both in Windows-1251 and in a member's native
// page converts to its own byte and back, in every member.
TEST(DsCP, SharedCharactersRoundTripInEveryMember) {
  const std::set<int> hash_7f = {852, 857, 860, 861, 863, 28592};
  std::set<int> covered;
  for (const NativePage& page : kPages) {
    std::u32string high = page.c1 ? std::u32string() : std::u32string(page.high);
    if (page.c1) {
      // Adds the 32 control characters 0x80 to 0x9F, which with the 96 listed ones make up the 128
      // that are indexed below.
      for (char32_t c = 0x80; c < 0xA0; ++c) high.push_back(c);
      high += page.high;
    }
    ASSERT_EQ(high.size(), 128u) << page.code_page;
    covered.insert(page.code_page);

    int members = 0;
    for (int i = 0; i < kCpTypeCount; ++i) {
      auto cp = static_cast<CP_TYPE>(i);
      if (NativeCodePage(cp) != page.code_page) continue;
      ++members;
      SCOPED_TRACE(CpTypeName(cp));
      const uint8_t* a2n = AnsiToNativeTable(cp);
      const uint8_t* n2a = NativeToAnsiTable(cp);
      for (int b = 0; b < 0x80; ++b) {
        // The lower half is plain ASCII on both sides, so a byte maps to itself, apart from 0x7F
        // on the pages in hash_7f.
        int expected = b == 0x7F && hash_7f.count(page.code_page) ? '#' : b;
        EXPECT_EQ(a2n[b], expected) << b;
        EXPECT_EQ(n2a[b], expected) << b;
      }
      int shared = 0;
      for (int n = 0x80; n < 0x100; ++n) {
        char32_t c = high[n - 0x80];
        if (c == 0xFFFD) {
          EXPECT_EQ(n2a[n], '#') << "unassigned native byte " << n;
          continue;
        }
        // A negative result means Windows-1251 has no such character. It is then skipped, as the
        // tables may give a bare letter or # for it, like é and ░ in KnownConversions.
        int a = platform::CodePointToAnsi(c);
        if (a < 0) continue;
        ++shared;
        EXPECT_EQ(n2a[n], a) << "native byte " << n;
        // Checking both directions makes the pair an exact inverse: for П in page 866, n is 0x8F
        // and a is 0xCF, so n2a[0x8F] must be 0xCF and a2n[0xCF] must be 0x8F.
        EXPECT_EQ(a2n[a], n) << "ANSI byte " << a;
      }
      // Guards against a member that passes because nothing was compared; even the Latin pages
      // have a few symbols in common with Windows-1251.
      EXPECT_GE(shared, 4);
    }
    EXPECT_GT(members, 0) << page.code_page;
  }
  // No member stores its text in a page missing above.
  for (int i = 0; i < kCpTypeCount; ++i) {
    int code_page = NativeCodePage(static_cast<CP_TYPE>(i));
    EXPECT_TRUE(code_page == 0 || covered.count(code_page)) << CpTypeName(static_cast<CP_TYPE>(i));
  }
  // The library must count one table more than the pages listed: 16 distinct pages give 17. A page
  // added there therefore needs its listing here too.
  EXPECT_EQ(kCodePageTableCount, static_cast<int>(covered.size()) + 1);
}

}  // namespace
