/*
 * Maps each code-page member to its name, language driver, sort-order byte and native code page,
 * and converts byte text between that page and ANSI. The facts sit in one compile-time array
 * indexed by the member's ordinal, so a lookup is a bounds check and an index, while the way back
 * from a name scans the same array. TablesOf matches code pages to conversion tables once, on
 * first use, and keeps the pointers. Callers take a table from AnsiToNativeTable or
 * NativeToAnsiTable and hand it to ConvertBytes, which changes the buffer in place.
 */
#include "engine/core/DsCP.h"

#include <array>
#include <iterator>

namespace ds {
namespace {

// One row of the member table. Name and DriverName point at string literals, so the pointers the
// lookups hand out stay valid for the whole run and are not the caller's to free.
struct TCpTypeInfo {
  CP_TYPE Member;
  const char* Name;
  const char* DriverName;
  uint8_t SortOrder;
  int CodePage;  // native code page, 0 = ANSI itself
};

// Member, name (spelled from the member itself), language driver, sort-order
// byte, native code page.
#define CP(member, driver, sort_order, code_page) {member, #member, driver, sort_order, code_page}

// The row number is the member's ordinal, so a new member needs its row at the matching place.
// Drivers and sort-order bytes do not identify a row: Paradox_ascii and Pdox_ascii_Japan both
// carry "ascii" with 0x00. Nor does the number in a name settle the code page: dBASE_CSY_cp867 has
// 895 and dBASE_ELL_GR437 has 737.
constexpr TCpTypeInfo kCpTypes[] = {
    CP(Access_General, "ACCGEN", 0xA1, 0),
    CP(Access_Greece, "ACCGREEK", 0x35, 0),
    CP(Access_Japanese, "ACCJAPAN", 0x31, 0),
    CP(Access_NordDanish, "ACCNRDAN", 0x3A, 0),
    CP(Access_SwedFinnish, "ACCSWFIN", 0x4E, 0),
    CP(ascii_ANSI, "DBWINUS0", 0x4C, 0),
    CP(Borland_ANSI_Arabic, "BLWINAR0", 0x3F, 0),
    CP(Borland_DAN_Latin1, "BLLT1DA0", 0x14, 0),
    CP(Borland_DEU_Latin1, "BLLT1DE0", 0x18, 0),
    CP(Borland_ENG_Latin1, "BLLT1UK0", 0x2F, 0),
    CP(Borland_ENU_Latin1, "BLLT1US0", 0x37, 0),
    CP(Borland_ESP_Latin1, "BLLT1ES0", 0x27, 0),
    CP(Borland_FIN_Latin1, "BLLT1FI0", 0x1E, 0),
    CP(Borland_FRA_Latin1, "BLLT1FR0", 0x27, 0),
    CP(Borland_FRC_Latin1, "BLLT1CA0", 0x13, 0),
    CP(Borland_ISL_Latin1, "BLLT1IS0", 0x2B, 0),
    CP(Borland_ITA_Latin1, "BLLT1IT0", 0x2C, 0),
    CP(Borland_NLD_Latin1, "BLLT1NL0", 0x29, 0),
    CP(Borland_NOR_Latin1, "BLLT1NO0", 0x2C, 0),
    CP(Borland_PTG_Latin1, "BLLT1PT0", 0x33, 0),
    CP(Borland_SVE_Latin1, "BLLT1SV0", 0x38, 0),
    CP(DB2_SQL_ANSI_DEU, "db2andeu", 0x05, 0),
    CP(dBASE_BUL_868, "BGDB868", 0xB5, 868),
    CP(dBASE_CHS_cp936, "DB936CN0", 0xE9, 0),
    CP(dBASE_CHT_cp950, "DB950TW0", 0xFF, 0),
    CP(dBASE_CSY_cp852, "DB852CZ0", 0xF2, 852),
    CP(dBASE_CSY_cp867, "DB867CZ0", 0xF8, 895),
    CP(dBASE_DAN_cp865, "DB865DA0", 0xDE, 865),
    CP(dBASE_DEU_cp437, "DB437DE0", 0xDD, 437),
    CP(dBASE_DEU_cp850, "DB850DE0", 0xDC, 850),
    CP(dBASE_ELL_GR437, "db437gr0", 0x6D, 737),
    CP(dBASE_ENG_cp437, "DB437UK0", 0xF4, 437),
    CP(dBASE_ENG_cp850, "DB850UK0", 0xF3, 850),
    CP(dBASE_ENU_cp437, "DB437US0", 0xFC, 437),
    CP(dBASE_ENU_cp850, "DB850US0", 0xFB, 850),
    CP(dBASE_ESP_cp437, "DB437ES1", 0xED, 437),
    CP(dBASE_ESP_cp850, "DB850ES0", 0xEB, 850),
    CP(dBASE_FIN_cp437, "DB437FI0", 0xE3, 437),
    CP(dBASE_FRA_cp437, "DB437FR0", 0xEC, 437),
    CP(dBASE_FRA_cp850, "DB850FR0", 0xEB, 850),
    CP(dBASE_FRC_cp850, "DB850CF0", 0xDC, 850),
    CP(dBASE_FRC_cp863, "DB863CF1", 0xE1, 863),
    CP(dBASE_HUN_cp852, "db852hdc", 0x94, 852),
    CP(dBASE_ITA_cp437, "DB437IT0", 0xF1, 437),
    CP(dBASE_ITA_cp850, "DB850IT1", 0xF1, 850),
    CP(dBASE_JPN_cp932, "DB932JP0", 0xEE, 0),
    CP(dBASE_JPN_Dic932, "DB932JP1", 0xEF, 0),
    CP(dBASE_KOR_cp949, "DB949KO0", 0xF6, 0),
    CP(dBASE_NLD_cp437, "DB437NL0", 0xEE, 437),
    CP(dBASE_NLD_cp850, "DB850NL0", 0xED, 850),
    CP(dBASE_NOR_cp865, "DB865NO0", 0xF6, 865),
    CP(dBASE_PLK_cp852, "db852po0", 0x74, 852),
    CP(dBASE_PTB_cp850, "DB850PT0", 0xF7, 850),
    CP(dBASE_PTG_cp860, "DB860PT0", 0xF8, 860),
    CP(dBASE_RUS_cp866, "db866ru0", 0x81, 866),
    CP(dBASE_SLO_cp852, "db852sl0", 0x74, 852),
    CP(dBASE_SVE_cp437, "DB437SV0", 0xFD, 437),
    CP(dBASE_SVE_cp850, "DB850SV1", 0xFD, 850),
    CP(dBASE_THA_cp874, "db874th0", 0x75, 874),
    CP(dBASE_TRK_cp857, "DB857TR0", 0x00, 857),
    CP(FoxPro_Czech_1250, "FOXCZWIN", 0x78, 0),
    CP(FoxPro_Czech_DOS895, "FOXCZ895", 0x30, 895),
    CP(FoxPro_German_1252, "FOXDEWIN", 0x64, 0),
    CP(FoxPro_German_437, "FOXDE437", 0x14, 437),
    CP(FoxPro_Nordic_1252, "FOXNOWIN", 0x78, 0),
    CP(FoxPro_Nordic_437, "FOXNO437", 0x28, 437),
    CP(FoxPro_Nordic_850, "FOXNO850", 0x27, 850),
    CP(Hebrew_dBASE, "dbHebrew", 0x23, 862),
    CP(MSSQL_ANSI_Greek, "MSSGRWIN", 0x7A, 0),
    CP(Oracle_SQL_WE850, "ORAWE850", 0x1B, 850),
    CP(Paradox_ANSI_HEBREW, "ANHEBREW", 0x4C, 0),
    CP(Paradox_ascii, "ascii", 0x00, 437),
    CP(Paradox_BUL_868, "BULGARIA", 0x47, 868),
    CP(Paradox_China_936, "china", 0x03, 0),
    CP(Paradox_Cyrr_866, "cyrr", 0xC0, 866),
    CP(Paradox_Czech_852, "czech", 0x0D, 852),
    CP(Paradox_Czech_867, "cskamen", 0xE2, 895),
    CP(Paradox_ESP_437, "SPANISH", 0x16, 437),
    CP(Paradox_Greek_GR437, "grcp437", 0x4A, 737),
    CP(Paradox_hebrew, "hebrew", 0x7D, 862),
    CP(Paradox_Hun_852_DC, "hun852dc", 0xB1, 852),
    CP(Paradox_intl_850, "intl850", 0x54, 850),
    CP(Paradox_intl, "intl", 0xB7, 437),
    CP(Paradox_ISL_861, "iceland", 0xD0, 861),
    CP(Paradox_japan, "japan", 0x0A, 0),
    CP(Paradox_Korea_949, "korea", 0x12, 0),
    CP(Paradox_nordan, "nordan", 0x82, 865),
    CP(Paradox_nordan40, "nordan40", 0xE6, 865),
    CP(Paradox_Polish_852, "polish", 0x8F, 852),
    CP(Paradox_Slovene_852, "slovene", 0xFC, 852),
    CP(Paradox_swedfin, "swedfin", 0xF0, 437),
    CP(Paradox_Taiwan_950, "taiwan", 0x84, 0),
    CP(Paradox_Thai_874, "thai", 0xA6, 874),
    CP(Paradox_turk, "turk", 0xC6, 857),
    CP(Pdox_ANSI_Bulgaria, "BGPD1251", 0xE6, 0),
    CP(Pdox_ANSI_Cyrillic, "ancyrr", 0x8F, 0),
    CP(Pdox_ANSI_Czech, "anczech", 0xDC, 0),
    CP(Pdox_ANSI_Greek, "angreek1", 0x0E, 0),
    CP(Pdox_ANSI_Hun_DC, "anhundc", 0xE1, 0),
    CP(Pdox_ANSI_Intl, "ANSIINTL", 0x62, 0),
    CP(Pdox_ANSI_Intl850, "ANSII850", 0x11, 0),
    CP(Pdox_ANSI_Nordan4, "ANSINOR4", 0x4E, 0),
    CP(Pdox_ANSI_Polish, "anpolish", 0x5E, 0),
    CP(Pdox_ANSI_Slovene, "ansislov", 0x6F, 0),
    CP(Pdox_ANSI_Spanish, "ANSISPAN", 0x5D, 0),
    CP(Pdox_ANSI_Swedfin, "ANSISWFN", 0x69, 0),
    CP(Pdox_ANSI_Turkish, "ANTURK", 0xD5, 0),
    CP(Pdox_ascii_Japan, "ascii", 0x00, 437),
    CP(pdx_ANSI_Czech_CH, "anczechw", 0x53, 0),
    CP(pdx_ANSI_ISO_L_2_CZ, "anil2czw", 0x2A, 0),
    CP(pdx_Czech_852_CH, "czechw", 0x84, 852),
    CP(pdx_Czech_867_CH, "cskamenw", 0x59, 895),
    CP(pdx_ISO_L_2_Czech, "il2czw", 0x5B, 28592),
    CP(Spanish_ANSI, "DBWINES0", 0x3C, 0),
    CP(SQL_Link_ROMAN8, "BLROM800", 0x14, 1051),
    CP(Sybase_SQL_Dic437, "SYDC437", 0xD1, 437),
    CP(Sybase_SQL_Dic850, "SYDC850", 0xD0, 850),
    CP(WEurope_ANSI, "DBWINWE0", 0x40, 0),
};

#undef CP

// Evaluated by the compiler through the static_assert below. It is what allows kCpTypes[cp] in
// place of a search: two swapped rows would keep the size right, yet each member would report the
// other's driver and code page.
constexpr bool InOrdinalOrder() {
  for (int i = 0; i < kCpTypeCount; ++i)
    if (kCpTypes[i].Member != i) return false;
  return true;
}
static_assert(std::size(kCpTypes) == kCpTypeCount, "one entry per member");
static_assert(InOrdinalOrder(), "entries in ordinal order");

// Has to come before an index by member: a value at or past kCpTypeCount, such as one cast from a
// number, then gets the fallback instead of reading beyond the arrays.
bool Valid(CP_TYPE cp) { return static_cast<int>(cp) < kCpTypeCount; }

// The tables of each member, resolved once from its native code page. A code
// page without generated tables would fall back to the identity; the tests
// make sure every member finds its own.
const TCodePageTables& TablesOf(CP_TYPE cp) {
  // Filled by the lambda on the first call; the language makes concurrent first callers wait until
  // it is done. Later calls cost one index.
  static const std::array<const TCodePageTables*, kCpTypeCount> by_member = [] {
    std::array<const TCodePageTables*, kCpTypeCount> result{};
    for (int i = 0; i < kCpTypeCount; ++i) {
      result[i] = &kCodePageTables[0];
      // The search has no early exit, so if a code page were listed twice the later tables would
      // win. For Paradox_nordan it looks for page 865; for the ANSI members it looks for page 0.
      for (int t = 0; t < kCodePageTableCount; ++t)
        if (kCodePageTables[t].CodePage == kCpTypes[i].CodePage) result[i] = &kCodePageTables[t];
    }
    return result;
  }();
  return Valid(cp) ? *by_member[cp] : kCodePageTables[0];
}

}  // namespace

// Gives the empty string, not null, for a value out of range, so the result can be used as text
// without a test.
const char* CpTypeName(CP_TYPE cp) { return Valid(cp) ? kCpTypes[cp].Name : ""; }

// Compares the whole name, case included: "Paradox_intl" is found, "paradox_intl" is not. On
// failure *out keeps its old value, and a null out turns the call into a plain test for existence.
bool CpTypeFromName(std::string_view name, CP_TYPE* out) {
  for (const TCpTypeInfo& info : kCpTypes) {
    if (name == info.Name) {
      if (out != nullptr) *out = info.Member;
      return true;
    }
  }
  return false;
}

const char* LanguageDriverName(CP_TYPE cp) { return Valid(cp) ? kCpTypes[cp].DriverName : ""; }

// A result of 0 does not prove the member invalid, since dBASE_TRK_cp857 has 0x00 as its real
// byte.
uint8_t SortOrderByte(CP_TYPE cp) { return Valid(cp) ? kCpTypes[cp].SortOrder : 0; }

// 0 means ANSI text as well as a value out of range; dBASE_JPN_cp932 also gives 0 despite the
// number in its name.
int NativeCodePage(CP_TYPE cp) { return Valid(cp) ? kCpTypes[cp].CodePage : 0; }

// Reads kCpTypeCodePages, not the CodePage column above, so the two answers may differ for one
// member. MemberCodePage takes a 0 from here as 1252.
int TableCodePage(CP_TYPE cp) { return Valid(cp) ? kCpTypeCodePages[cp] : 0; }

const uint8_t* AnsiToNativeTable(CP_TYPE cp) { return TablesOf(cp).AnsiToNative; }

const uint8_t* NativeToAnsiTable(CP_TYPE cp) { return TablesOf(cp).NativeToAnsi; }

// Maps the buffer in place and keeps its length, one byte for one byte. Null pointers and lengths
// of zero or less are ignored. The identity is recognised by its address, not its contents, which
// spares the loop for ANSI members.
void ConvertBytes(const uint8_t* table, void* buf, int32_t len) {
  if (table == nullptr || buf == nullptr || len <= 0) return;
  // Every member whose native text is ANSI text shares the identity tables.
  if (table == AnsiToNativeTable(ascii_ANSI) || table == NativeToAnsiTable(ascii_ANSI)) return;
  auto* p = static_cast<uint8_t*>(buf);
  // Each byte is read as an index before it is overwritten, so source and target can be the same
  // buffer. Running the same table twice would convert the text twice.
  for (int32_t i = 0; i < len; ++i) p[i] = table[p[i]];
}

}  // namespace ds
