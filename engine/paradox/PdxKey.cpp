/*
 * Turns a table header into a rule for ordering record keys, and applies that rule to raw record
 * images. Setup must run first: it lays out the key fields and picks a fold table, and until then
 * there are no fields and any two records compare equal. Compare and ComparePrefix walk those
 * fields through CompareField and stop at the first difference. Normalize rewrites a key before it
 * is stored or searched for, because the comparison sees bytes and not values. The fold tables are
 * shared by all key orders and are not changed once built.
 */
#include "engine/paradox/PdxKey.h"

#include <array>
#include <cstring>

#include "engine/paradox/PdxHeader.h"

namespace ds {

namespace {

// Folded forms of the upper half of a code page: each pair is a byte and its
// fold; bytes not listed fold to themselves. Below 0x80, lower-case ASCII
// letters fold to upper case.
constexpr uint8_t kFold1252[][2] = {
    {0x8A, 'S'}, {0x9A, 'S'}, {0x8E, 'Z'}, {0x9E, 'Z'}, {0x9F, 'Y'}, {0x9C, 0x8C},
    {0xC0, 'A'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xC4, 'A'}, {0xC5, 'A'},
    {0xC7, 'C'}, {0xC8, 'E'}, {0xC9, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'I'},
    {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'I'}, {0xD1, 'N'}, {0xD2, 'O'}, {0xD3, 'O'},
    {0xD4, 'O'}, {0xD5, 'O'}, {0xD6, 'O'}, {0xD8, 'O'}, {0xD9, 'U'}, {0xDA, 'U'},
    {0xDB, 'U'}, {0xDC, 'U'}, {0xDD, 'Y'}, {0xE0, 'A'}, {0xE1, 'A'}, {0xE2, 'A'},
    {0xE3, 'A'}, {0xE4, 'A'}, {0xE5, 'A'}, {0xE6, 0xC6}, {0xE7, 'C'}, {0xE8, 'E'},
    {0xE9, 'E'}, {0xEA, 'E'}, {0xEB, 'E'}, {0xEC, 'I'}, {0xED, 'I'}, {0xEE, 'I'},
    {0xEF, 'I'}, {0xF0, 0xD0}, {0xF1, 'N'}, {0xF2, 'O'}, {0xF3, 'O'}, {0xF4, 'O'},
    {0xF5, 'O'}, {0xF6, 'O'}, {0xF8, 'O'}, {0xF9, 'U'}, {0xFA, 'U'}, {0xFB, 'U'},
    {0xFC, 'U'}, {0xFD, 'Y'}, {0xFE, 0xDE}, {0xFF, 'Y'},
};
constexpr uint8_t kFold850[][2] = {
    {0x80, 'C'}, {0x81, 'U'}, {0x82, 'E'}, {0x83, 'A'}, {0x84, 'A'}, {0x85, 'A'},
    {0x86, 'A'}, {0x87, 'C'}, {0x88, 'E'}, {0x89, 'E'}, {0x8A, 'E'}, {0x8B, 'I'},
    {0x8C, 'I'}, {0x8D, 'I'}, {0x8E, 'A'}, {0x8F, 'A'}, {0x90, 'E'}, {0x91, 0x92},
    {0x93, 'O'}, {0x94, 'O'}, {0x95, 'O'}, {0x96, 'U'}, {0x97, 'U'}, {0x98, 'Y'},
    {0x99, 'O'}, {0x9A, 'U'}, {0x9B, 'O'}, {0x9D, 'O'}, {0xA0, 'A'}, {0xA1, 'I'},
    {0xA2, 'O'}, {0xA3, 'U'}, {0xA4, 'N'}, {0xA5, 'N'}, {0xB5, 'A'}, {0xB6, 'A'},
    {0xB7, 'A'}, {0xC6, 'A'}, {0xC7, 'A'}, {0xD0, 0xD1}, {0xD2, 'E'}, {0xD3, 'E'},
    {0xD4, 'E'}, {0xD6, 'I'}, {0xD7, 'I'}, {0xD8, 'I'}, {0xDE, 'I'}, {0xE0, 'O'},
    {0xE2, 'O'}, {0xE3, 'O'}, {0xE4, 'O'}, {0xE5, 'O'}, {0xE7, 0xE8}, {0xE9, 'U'},
    {0xEA, 'U'}, {0xEB, 'U'}, {0xEC, 'Y'}, {0xED, 'Y'},
};

template <size_t N>
std::array<uint8_t, 256> MakeFold(const uint8_t (&pairs)[N][2]) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
  // The pairs go in last, over a table that already maps every byte to itself or to its ASCII
  // upper case.
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

// Paradox type codes of the key fields that need care.
constexpr uint8_t kAlpha = 0x01;
constexpr uint8_t kMoney = 0x05;
constexpr uint8_t kNumber = 0x06;
constexpr uint8_t kTimestamp = 0x15;

// Sort orders compared as plain bytes.
bool ByteOrder(uint8_t SortOrder) { return SortOrder == 0x00 || SortOrder == 0x4C; }

// The Cyrillic code pages: lower-case letters fold to upper case.
std::array<uint8_t, 256> MakeCyrillicFold(int CodePage) {
  // This pair maps 0 to itself and so changes nothing; it is there because an array cannot have
  // zero elements.
  constexpr uint8_t kNone[][2] = {{0, 0}};
  std::array<uint8_t, 256> t = MakeFold(kNone);
  if (CodePage == 1251) {
    for (int c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    t[0xB8] = 0xA8;  // yo
  } else {
    // Lower case lies in two separate runs here, each with its own distance: 0xA0 becomes 0x80,
    // while 0xE0 becomes 0x90.
    for (int c = 0xA0; c <= 0xAF; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xE0; c <= 0xEF; ++c) t[c] = static_cast<uint8_t>(c - 0x50);
    t[0xF1] = 0xF0;  // yo
  }
  return t;
}

}  // namespace

const uint8_t* PdxFoldTable(int CodePage) {
  // The tables are built on the first call and live until the program ends, so a key order can
  // keep the bare pointer without owning it.
  static const std::array<uint8_t, 256> fold1252 = MakeFold(kFold1252);
  static const std::array<uint8_t, 256> fold850 = MakeFold(kFold850);
  static const std::array<uint8_t, 256> fold1251 = MakeCyrillicFold(1251);
  static const std::array<uint8_t, 256> fold866 = MakeCyrillicFold(866);
  switch (CodePage) {
    case 1252: return fold1252.data();
    case 1251: return fold1251.data();
    case 866: return fold866.data();
    default: return fold850.data();
  }
}

void TPdxKeyOrder::Setup(const TPdxHeader& Header) {
  // Clearing first means that an early return leaves an unkeyed order, not the fields of an
  // earlier header.
  FFields.clear();
  FLength = 0;
  FFold = nullptr;
  const PdxFileHeader& h = Header.TableHeader();
  const int k = h.FileType == 0 ? h.PrimaryKeyFields : 0;
  if (k < 1 || k > Header.FldCount()) return;
  bool alpha = false;
  for (int i = 0; i < k; ++i) {
    const TPdxField* field = Header.PdxField(i);
    KeyField f;
    // Offsets add up in field order: key fields of 10 and 8 bytes start at 0 and 10, and the key
    // length ends at 18.
    f.Offset = FLength;
    f.Size = field->FldSize();
    f.Alpha = field->TypeCode() == kAlpha;
    f.Float = field->TypeCode() == kMoney || field->TypeCode() == kNumber ||
              field->TypeCode() == kTimestamp;
    alpha = alpha || f.Alpha;
    FLength += f.Size;
    FFields.push_back(f);
  }
  if (alpha && !ByteOrder(h.SortOrder)) {
    // Below version class 3 the code page is taken as 0, which selects the default 850 table.
    int cp = Header.VersionClass() >= 3 ? Header.TableSubHeader().DosGlobalCodePage : 0;
    FFold = PdxFoldTable(cp);
  }
}

int TPdxKeyOrder::CompareField(const KeyField& f, const uint8_t* a, const uint8_t* b) const {
  const uint8_t* x = a + f.Offset;
  const uint8_t* y = b + f.Offset;
  if (f.Alpha && FFold != nullptr) {
    for (int i = 0; i < f.Size; ++i) {
      // A folded difference anywhere in the field outranks an earlier case difference: "ab" sorts
      // before "AC", although 0x61 is above 0x41.
      const uint8_t fx = FFold[x[i]], fy = FFold[y[i]];
      if (fx != fy) return fx < fy ? -1 : 1;
    }
  }
  // Reached for byte-ordered fields and for folded ties, so "a" and "A" still differ, with "A"
  // first.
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
