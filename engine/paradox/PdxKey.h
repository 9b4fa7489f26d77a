// The order of a keyed table's records: by the first K fields (the key),
// compared field by field.
//
// The key of a record is the first KeyLength() bytes of its image, since the
// key fields are the first fields. Every field type but alpha is stored so
// that its bytes, compared as unsigned bytes, give the value order (a blank
// field, all zeros, lowest). Alpha fields compare by the table's sort order:
// byte order for the "ascii" orders (0x00 and the Windows US order 0x4C);
// for the other orders, first each byte folded (decoded with the table's
// code page, stripped of its accent and upper-cased), then, on a tie, byte
// order, so that no two different keys compare equal.

#pragma once

#include <cstdint>
#include <vector>

namespace ds {

class TPdxHeader;

class TPdxKeyOrder {
 public:
  // Takes the key fields, the sort order and the code page of the header.
  void Setup(const TPdxHeader& Header);
  // The number of key fields (0: the table is not keyed) and their bytes.
  int KeyFields() const { return static_cast<int>(FFields.size()); }
  int KeyLength() const { return FLength; }
  // Below 0, 0 or above 0 as the key a sorts before, with or after b.
  int Compare(const uint8_t* a, const uint8_t* b) const;
  // Compares the first Fields key fields only (1..KeyFields()).
  int ComparePrefix(const uint8_t* a, const uint8_t* b, int Fields) const;
  // Stores a minus zero of a floating key field as plus zero, so that equal
  // values have equal keys.
  void Normalize(uint8_t* Record) const;
  // Whether the alpha fields use the folded order.
  bool Folded() const { return FFold != nullptr; }

 private:
  struct KeyField {
    int Offset = 0;
    int Size = 0;
    bool Alpha = false;
    bool Float = false;  // number, money, timestamp
  };
  int CompareField(const KeyField& f, const uint8_t* a, const uint8_t* b) const;

  std::vector<KeyField> FFields;
  int FLength = 0;
  const uint8_t* FFold = nullptr;  // 256 bytes; null: byte order
};

// The folding table of an international sort order for a code page: 1252,
// the Cyrillic 1251 and 866 (case only), else the Latin DOS code pages;
// exposed for tests.
const uint8_t* PdxFoldTable(int CodePage);

}  // namespace ds
