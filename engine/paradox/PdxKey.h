// The order of a keyed table's records: by the first K fields (the key),
// compared field by field.
//
// The key of a record is the first KeyLength() bytes of its image, since the
// key fields are the first fields. Every field type but alpha is stored so
// that its bytes, compared as unsigned bytes, give the value order (a blank
// field, all zeros, lowest). Alpha fields compare by the table's sort order,
// the collation of its language driver (PdxCollation below): either plain
// byte order, or first by a weight of each byte (a 256-entry table for the
// collation and the code page: case and accents weigh alike, letters sit
// where the driver's alphabet puts them) and then, on a tie, by byte order,
// so that no two different keys compare equal. The NUL padding weighs least,
// so a prefix sorts first ("A" < "AB").

#pragma once

#include <cstdint>
#include <vector>

namespace ds {

class TPdxHeader;

// The rules by which the language drivers order alpha keys. PdxKey.cpp
// names, next to each rule, the drivers that follow it and why.
enum class PdxCollation : uint8_t {
  Bytes,            // unsigned byte order
  International,    // case and accents ignored at the first level
  DanishNorwegian,  // ... and Æ, Ø, Å after Z
  SwedishFinnish,   // ... and Å, Ä, Ö after Z
  Spanish,          // ... and Ñ after N
  Icelandic,        // Á Ð É Í Ó Ú Ý each after its base letter; Þ, Æ, Ö after Z
  Czech,            // Č, Ř, Š, Ž after C, R, S, Z
  Polish,           // Ą Ć Ę Ł Ń Ó Ś after their base letters; Ź, Ż after Z
  Hungarian,        // Ö Ő after O, Ü Ű after U
  Slovene,          // Č Ć after C, Đ after D, Š after S, Ž after Z
  Turkish,          // Ç Ğ I(ı) İ Ö Ş Ü, with the Turkish case pairs of I and i
  Greek,            // the Greek alphabet, after the Latin letters
  Cyrillic,         // the Cyrillic alphabet (Ё after Е), after the Latin letters
};

// A sort order identified: its rule and the code page its weights are made
// for (0 with Bytes when none applies).
struct PdxSortOrder {
  PdxCollation Collation = PdxCollation::Bytes;
  int CodePage = 0;
};

// The sort order of a table from the sort-order byte of its header (0x29)
// and the code page word of its 4.x header (0: a 3.x table, which has none).
// A byte that names no known language driver, and a code page the engine
// holds no single-byte table of, give byte order.
PdxSortOrder PdxIdentifySortOrder(uint8_t SortOrderByte, int HeaderCodePage);

// The 256 weights of a collation for a code page: entry b weighs byte b;
// 0 for byte 0 alone. Null for Bytes and when the code page has no
// single-byte table. The tables are made once and live as long as the
// program; they may be used from several threads.
const uint8_t* PdxSortWeights(PdxCollation Collation, int CodePage);

class TPdxKeyOrder {
 public:
  // Takes the key fields, the sort order and the code page of the header.
  void Setup(const TPdxHeader& Header);
  // A key of one alpha field of Size bytes (1..255) in the sort order that
  // Setup finds for the sort-order byte and header code page given; for
  // comparisons outside a table.
  void SetupAlpha(int Size, uint8_t SortOrderByte, int HeaderCodePage);
  // The number of key fields (0: the table is not keyed) and their bytes.
  int KeyFields() const { return static_cast<int>(FFields.size()); }
  int KeyLength() const { return FLength; }
  // Below 0, 0 or above 0 as the key a sorts before, with or after b.
  int Compare(const uint8_t* a, const uint8_t* b) const;
  // Compares the first Fields key fields only (1..KeyFields()).
  int ComparePrefix(const uint8_t* a, const uint8_t* b, int Fields) const;
  // Whether two different keys are one at the first level: every field the
  // same but for case or accent variants of its letters (which weigh alike
  // in a folded order). Their order among themselves is this engine's
  // tie-break, by bytes; the original engine's is not known, so a checker
  // takes another order of them as the writer's, not as damage.
  bool SameAtFirstLevel(const uint8_t* a, const uint8_t* b) const;
  // Stores a minus zero of a floating key field as plus zero, so that equal
  // values have equal keys.
  void Normalize(uint8_t* Record) const;
  // Whether the alpha fields compare by weights first (any order but byte
  // order).
  bool Folded() const { return FWeights != nullptr; }
  // The sort order the alpha fields follow.
  const PdxSortOrder& SortOrder() const { return FSortOrder; }

 private:
  struct KeyField {
    int Offset = 0;
    int Size = 0;
    bool Alpha = false;
    bool Float = false;  // number, money, timestamp
  };
  int CompareField(const KeyField& f, const uint8_t* a, const uint8_t* b) const;
  void TakeSortOrder(uint8_t SortOrderByte, int HeaderCodePage);

  std::vector<KeyField> FFields;
  int FLength = 0;
  PdxSortOrder FSortOrder;
  const uint8_t* FWeights = nullptr;  // 256 bytes; null: byte order
};

// The folding of the international orders for a code page: entry b is the
// byte b stands for at the first level (a letter stripped of its accent as
// its ASCII capital, another letter as its capital's byte in the page, any
// other byte itself). A code page without a single-byte table gets that of
// 850. Exposed for tests.
const uint8_t* PdxFoldTable(int CodePage);

}  // namespace ds
