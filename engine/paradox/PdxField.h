// A field of a Paradox table and its codec between the record image and the
// in-memory value forms of the dataset framework.
//
// Type codes and what they read as:
//   1 ftString (alpha)     2 ftDate       3 ftSmallint   4 ftInteger
//   5 ftCurrency           6 ftFloat      9 ftBoolean   12 ftMemo
//  13 ftBlob              14 ftFmtMemo   15 ftParadoxOle 16 ftGraphic
//  20 ftTime              21 ftDateTime  22 ftAutoInc   23 ftBCD
//  24 ftBytes             anything else ftUnknown (raw bytes)
//
// Stored encodings: integers big-endian with the sign bit inverted, floats
// big-endian with positive values' sign bit set and negative values
// inverted, logical 0x80 false / 0x81 true; BCD takes 17 record bytes, a
// sign-and-places byte and 16 bytes of packed digits (32 digits), and its
// size byte in the header is its number of decimal places. An all-zero
// field is blank; an alpha field is blank as soon as its first byte is
// zero, whatever follows: other writers leave the bytes of an earlier,
// longer value after the zero byte that ends a shorter one, and the format
// knows no empty text apart from blank.
//
// In-memory forms (GetData's destination, SetData's source):
//   ftString            zero-terminated ANSI text, FldSize + 1 bytes
//   ftSmallint          int16      ftBoolean   int16 (0 false, 1 true)
//   ftInteger/AutoInc   int32      ftDate      int32 day number (day 1 = 0001-01-01)
//   ftTime              int32 milliseconds since midnight
//   ftFloat/ftCurrency  double     ftDateTime  double day number * 86400000 + ms
//   ftBCD               platform::TBcd
//   other types         the FldSize raw record bytes

#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/DsDbApi.h"
#include "engine/paradox/PdxFormat.h"

namespace ds {

class TPdxHeader;

// The dataset field type a Paradox type code reads as.
platform::TFieldType PdxFieldTypeOf(uint8_t TypeCode);
// True for the types whose value lives in the memo file behind a 10-byte
// leader (memo, BLOB, formatted memo, OLE, graphic).
bool PdxIsBlobType(platform::TFieldType Type);

class TPdxField final : public TDsCustomField {
 public:
  // Copies the field pair; a BCD pair's size byte is its FldDec (the field
  // takes 17 record bytes).
  TPdxField(TPdxHeader* AOwner, const FldHeader* pBuf);

  int32_t AutoInc() const override;
  uint8_t FldDec() const override { return static_cast<uint8_t>(FFldDec); }
  // Record bytes: the size byte, or 17 for BCD.
  uint16_t FldSize() const override { return FSize; }
  std::string FldName() const override;
  uint16_t FldPhyType() const override { return 0; }
  uint8_t FldSig() const override { return 0; }
  platform::TFieldType FldType() const override { return FType; }
  void SetAutoInc(int32_t) override {}
  // For BCD also the size byte stored in the header.
  void SetFldDec(uint8_t v) override;
  // The name in UTF-8: converted from ANSI, or losslessly from the
  // table's code page on a handle whose text is UTF-8. SetFldName stores it
  // in the table's code page, cut to 63 bytes (through ANSI, replacing
  // what the code page lacks, unless the handle's text is UTF-8 and the
  // code page has every character).
  void SetFldName(const std::string& v) override;
  void SetFldPhyType(uint16_t) override {}
  void SetFldSig(uint8_t) override {}
  // Keeps the low 8 bits; a BCD field keeps its fixed size.
  void SetFldSize(uint16_t v) override;
  // Stores the type code of the creation map; types without one keep the
  // code they had.
  void SetFldType(platform::TFieldType v) override;

  void GetData(const void* pRecBuf, void* pDest, bool* pIsBlank) override {
    // Text from a given record image, the common case, is decoded inline.
    if (FType == platform::ftString && pRecBuf != nullptr)
      GetText(static_cast<const uint8_t*>(pRecBuf) + Offset(), static_cast<uint8_t*>(pDest),
              pIsBlank);
    else
      GetValue(pRecBuf, pDest, pIsBlank);
  }
  // A text field's stored bytes in record image pRecBuf, in place: the
  // whole width, the text ending at its first zero byte (at once when
  // blank). False for a field that is not text or whose stored text needs
  // converting to ANSI (another code page).
  bool TextInPlace(const void* pRecBuf, platform::AnsiStringView* pText) const {
    if (FType != platform::ftString || pRecBuf == nullptr ||
        (FHandle != nullptr && !FHandle->NativeIsAnsi()))
      return false;
    *pText = platform::AnsiStringView(static_cast<const char*>(pRecBuf) + Offset(), FSize);
    return true;
  }
  void SetData(const void* pSrc, void* pRecBuf) override;
  uint16_t DefaultFldSize() const override;
  uint16_t PhySize() const override { return FldSize(); }
  DsResult SetAttr(const std::string&, platform::TFieldType, uint16_t, uint8_t, uint8_t,
                   bool) override {
    return RES_OK;
  }
  void Prepare() {}

  // The name in the program's ANSI code page (on a handle whose text is
  // UTF-8, as stored).
  platform::AnsiString FldNameAnsi() const;
  void SetFldNameAnsi(platform::AnsiStringView v);
  // The name's bytes as stored in the table's code page.
  std::string_view StoredName() const {
    return std::string_view(FFldName, strnlen(FFldName, sizeof FFldName));
  }
  void SetStoredName(std::string_view v);
  // The field pair as stored in the header (for BCD: code 23 and the
  // decimal places).
  const FldHeader& PdxFldHeader() const { return FFldHeader; }
  uint8_t TypeCode() const { return FFldHeader.FldType; }

 private:
  // The record image the codec works on: pRecBuf, else the owner's active
  // record (null when the handle has no cache).
  uint8_t* RecordOf(const void* pRecBuf) const;
  // Text: the bytes up to the first zero byte, converted from the table's
  // code page. Blank exactly when that text is empty: the bytes after a
  // zero first byte are leftovers and are not read.
  void GetText(const uint8_t* p, uint8_t* d, bool* pIsBlank) const {
    const size_t n = strnlen(reinterpret_cast<const char*>(p), FSize);
    if (d != nullptr) {
      CopyShort(d, p, n);
      d[n] = 0;
      if (FHandle != nullptr) FHandle->NativeToAnsi(d, static_cast<int32_t>(n));
    }
    if (pIsBlank != nullptr) *pIsBlank = n == 0;
  }
  // memcpy for the short runs of field values, with no call to the library:
  // whole 16-byte pieces, the last one ending where the run ends (pieces
  // may overlap; nothing outside the run is touched).
  static void CopyShort(uint8_t* d, const uint8_t* p, size_t n) {
    if (n >= 16) {
      for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, p + i, 16);
      std::memcpy(d + n - 16, p + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(d, p, 8);
      std::memcpy(d + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, p, 4);
      std::memcpy(d + n - 4, p + n - 4, 4);
    } else {
      for (size_t i = 0; i < n; ++i) d[i] = p[i];
    }
  }
  // GetData for every other case.
  void GetValue(const void* pRecBuf, void* pDest, bool* pIsBlank);
  // Whether the n bytes at p are all zero; the first non-zero byte settles
  // it.
  static bool IsBlank(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
      if (p[i] != 0) return false;
    return true;
  }
  // Takes the type and the record size from the field pair.
  void TypeChanged();

  TPdxHeader* FHeader;
  // The handle of the header (the code page of the text); may be null.
  const TDsCustomHandle* FHandle = nullptr;
  char FFldName[kPdxMaxFieldName + 1] = {};
  FldHeader FFldHeader;
  uint16_t FFldDec = 0;
  // What the field pair says, kept at hand for the codec.
  platform::TFieldType FType = platform::ftUnknown;
  uint16_t FSize = 0;
};

}  // namespace ds
