/*
 * Translates one field of a Paradox record between its stored bytes and the in-memory value, and
 * maintains the type-and-size pair the table header keeps for it. The pair is the source of truth:
 * the setters change it and TypeChanged then derives the type and record width that the codec
 * reads. Reading and writing both find the record through RecordOf and add the field's offset, so
 * offsets must be assigned before values are moved. Names are held in the table's code page and
 * converted on the way in and out.
 */
#include "engine/paradox/PdxField.h"

#include <cstring>

#include "engine/core/DsDbUtils.h"
#include "engine/paradox/PdxHeader.h"

namespace ds {

namespace {
constexpr int kBcdRecordBytes = 17;  // sign-and-places byte, 16 bytes of digits
constexpr uint8_t kTypeBcd = 23;
}  // namespace

// SetFldType holds the reverse of this map, so a code added here needs its counterpart there. An
// unlisted code becomes ftUnknown, which the codec copies as raw bytes.
platform::TFieldType PdxFieldTypeOf(uint8_t TypeCode) {
  using namespace platform;
  switch (TypeCode) {
    case 1: return ftString;
    case 2: return ftDate;
    case 3: return ftSmallint;
    case 4: return ftInteger;
    case 5: return ftCurrency;
    case 6: return ftFloat;
    case 9: return ftBoolean;
    case 12: return ftMemo;
    case 13: return ftBlob;
    case 14: return ftFmtMemo;
    case 15: return ftParadoxOle;
    case 16: return ftGraphic;
    case 20: return ftTime;
    case 21: return ftDateTime;
    case 22: return ftAutoInc;
    case 23: return ftBCD;
    case 24: return ftBytes;
    default: return ftUnknown;
  }
}

// CreateTable relies on this twice: to refuse such a field in the primary key and to decide
// whether the table needs a memo file.
bool PdxIsBlobType(platform::TFieldType Type) {
  using namespace platform;
  return Type == ftMemo || Type == ftBlob || Type == ftFmtMemo || Type == ftParadoxOle ||
         Type == ftGraphic;
}

TPdxField::TPdxField(TPdxHeader* AOwner, const FldHeader* pBuf)
    : FHeader(AOwner), FHandle(AOwner != nullptr ? AOwner->Handle() : nullptr) {
  FFldHeader = *pBuf;
  TypeChanged();
  // For BCD the size byte means decimal places, so a pair of code 23 and size 4 gives FFldDec 4
  // while FSize is 17.
  if (FldType() == platform::ftBCD) FFldDec = FFldHeader.FldSize;
}

// Must follow a change to the pair's type or size byte, since the codec reads only the cached
// FType and FSize.
void TPdxField::TypeChanged() {
  FType = PdxFieldTypeOf(FFldHeader.FldType);
  FSize = FType == platform::ftBCD ? kBcdRecordBytes : FFldHeader.FldSize;
}

void TPdxField::SetFldSize(uint16_t v) {
  // A BCD field's size is fixed; its size byte holds the decimal places.
  if (FldType() == platform::ftBCD) return;
  // The cast drops the high byte: 300 would be stored as 44.
  FFldHeader.FldSize = static_cast<uint8_t>(v);
  TypeChanged();
}

// Reaches the header only if the type is already BCD. Called before SetFldType, the value is lost,
// because that method reloads FFldDec from the size byte.
void TPdxField::SetFldDec(uint8_t v) {
  FFldDec = v;
  if (FldType() == platform::ftBCD) FFldHeader.FldSize = v;
}

// The counter belongs to the table header, not to this field or a record; without a header it
// reads as 0.
int32_t TPdxField::AutoInc() const {
  return FHeader != nullptr ? FHeader->TableHeader().AutoInc : 0;
}

std::string TPdxField::FldName() const {
  if (FHandle != nullptr && FHandle->UnicodeText()) return FHandle->Unicode()->ToUtf8(StoredName());
  return platform::AnsiToUtf8(FldNameAnsi());
}

void TPdxField::SetFldName(const std::string& v) {
  std::string stored;
  char32_t missing = 0;
  if (FHandle != nullptr && FHandle->UnicodeText() &&
      FHandle->Unicode()->FromUtf8(v, &stored, &missing)) {
    SetStoredName(stored);
    return;
  }
  SetFldNameAnsi(platform::Utf8ToAnsi(v));
}

platform::AnsiString TPdxField::FldNameAnsi() const {
  // The length is bounded by the array, and the conversion works in place on a copy, leaving the
  // stored name untouched.
  platform::AnsiString name(FFldName, strnlen(FFldName, sizeof FFldName));
  if (FHandle != nullptr) FHandle->NativeToAnsi(name.data(), static_cast<int32_t>(name.size()));
  return name;
}

void TPdxField::SetFldNameAnsi(platform::AnsiStringView v) {
  // The name is cut and stored first, then converted inside FFldName, so the conversion covers
  // just the bytes that were kept.
  SetStoredName(std::string_view(v.data(), v.size()));
  if (FHandle != nullptr)
    FHandle->AnsiToNative(FFldName, static_cast<int32_t>(strnlen(FFldName, sizeof FFldName)));
}

void TPdxField::SetStoredName(std::string_view v) {
  size_t n = v.size() < static_cast<size_t>(kPdxMaxFieldName) ? v.size() : kPdxMaxFieldName;
  // Clearing the whole array removes the tail of a longer old name. As the array is one byte
  // longer than the longest name, it also guarantees the closing zero.
  std::memset(FFldName, 0, sizeof FFldName);
  std::memcpy(FFldName, v.data(), n);
}

void TPdxField::SetFldType(platform::TFieldType v) {
  using namespace platform;
  switch (v) {
    case ftString: FFldHeader.FldType = 1; break;
    case ftSmallint: FFldHeader.FldType = 3; break;
    case ftInteger: FFldHeader.FldType = 4; break;
    case ftBoolean: FFldHeader.FldType = 9; break;
    case ftFloat: FFldHeader.FldType = 6; break;
    case ftCurrency: FFldHeader.FldType = 5; break;
    case ftBCD:
      FFldHeader.FldType = kTypeBcd;
      FFldDec = FFldHeader.FldSize;
      break;
    case ftDate: FFldHeader.FldType = 2; break;
    case ftTime: FFldHeader.FldType = 20; break;
    case ftDateTime: FFldHeader.FldType = 21; break;
    case ftBytes: FFldHeader.FldType = 24; break;
    case ftAutoInc: FFldHeader.FldType = 22; break;
    case ftBlob: FFldHeader.FldType = 13; break;
    case ftMemo: FFldHeader.FldType = 12; break;
    case ftGraphic: FFldHeader.FldType = 16; break;
    case ftFmtMemo: FFldHeader.FldType = 14; break;
    case ftParadoxOle: FFldHeader.FldType = 15; break;
    default: break;  // no type code: the field keeps the one it has
  }
  // Only the type code has changed, so a type other than BCD takes its width from the old size
  // byte until SetFldSize is called.
  TypeChanged();
}

// Returns 0 where the type does not fix the width, which tells AddField to use the caller's size.
// The 17 returned for BCD is then ignored by SetFldSize; otherwise it would overwrite the decimal
// places.
uint16_t TPdxField::DefaultFldSize() const {
  using namespace platform;
  switch (FldType()) {
    case ftSmallint: return 2;
    case ftInteger: return 4;
    case ftBoolean: return 1;
    case ftFloat: return 8;
    case ftCurrency: return 8;
    case ftBCD: return kBcdRecordBytes;
    case ftDate: return 4;
    case ftTime: return 4;
    case ftDateTime: return 8;
    case ftAutoInc: return 4;
    default: return 0;
  }
}

uint8_t* TPdxField::RecordOf(const void* pRecBuf) const {
  if (pRecBuf != nullptr) return static_cast<uint8_t*>(const_cast<void*>(pRecBuf));
  if (FHeader == nullptr || FHeader->Handle() == nullptr) return nullptr;
  return FHeader->Handle()->ActiveRecord();
}

void TPdxField::GetValue(const void* pRecBuf, void* pDest, bool* pIsBlank) {
  using namespace platform;
  const uint8_t* rec = RecordOf(pRecBuf);
  if (rec == nullptr) {
    // With no record to read, the field reports blank and pDest stays unwritten.
    if (pIsBlank != nullptr) *pIsBlank = true;
    return;
  }
  const uint8_t* p = rec + Offset();
  const int size = FSize;
  if (FType == ftString) {
    GetText(p, static_cast<uint8_t*>(pDest), pIsBlank);
    return;
  }
  // The value is decoded even when the field is blank, so callers must go by pIsBlank: a blank
  // boolean, stored as 0x00, comes out as -128.
  if (pDest != nullptr) {
    auto* d = static_cast<uint8_t*>(pDest);
    switch (FType) {
      case ftSmallint:
        std::memcpy(d, p, 2);
        DecodeInt16(d);
        break;
      case ftInteger:
      case ftDate:
      case ftTime:
      case ftAutoInc:
        std::memcpy(d, p, 4);
        DecodeInt32(d);
        break;
      case ftBoolean: {
        int16_t v = static_cast<int16_t>(p[0] - 0x80);
        std::memcpy(d, &v, sizeof v);
        break;
      }
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        std::memcpy(d, p, 8);
        DecodeDouble(d);
        break;
      case ftBCD: {
        uint8_t s = p[0];
        // A clear top bit marks a negative number, whose digits are stored inverted. Stored 0x42
        // becomes 0x82 in memory, negative with 2 places, and each digit byte is flipped; stored
        // 0xC2 becomes 0x02 with the digits unchanged.
        uint8_t invert = (s & 0x80) == 0 ? 0xFF : 0x00;
        d[0] = 32;  // TBcd::Precision
        d[1] = static_cast<uint8_t>(s ^ 0xC0);  // TBcd::SignSpecialPlaces
        for (int i = 0; i < 16; ++i) d[2 + i] = static_cast<uint8_t>(p[1 + i] ^ invert);
        break;
      }
      default:
        std::memcpy(d, p, static_cast<size_t>(size));
        break;
    }
  }
  // Blankness is tested on the stored bytes, not the decoded value. An integer 0 is stored with
  // its sign bit set, so it does not count as blank.
  if (pIsBlank != nullptr) *pIsBlank = IsBlank(p, size);
}

void TPdxField::SetData(const void* pSrc, void* pRecBuf) {
  using namespace platform;
  uint8_t* rec = RecordOf(pRecBuf);
  if (rec == nullptr) return;
  uint8_t* p = rec + Offset();
  const int size = FldSize();
  if (pSrc == nullptr) {
    // Zero bytes over the full width are the stored form of blank.
    std::memset(p, 0, static_cast<size_t>(size));
    return;
  }
  const auto* s = static_cast<const uint8_t*>(pSrc);
  switch (FldType()) {
    case ftString:
    case ftMemo: {
      // Text that fills the field is stored without a zero byte, so readers must bound their scan
      // by the field size.
      size_t n = strnlen(reinterpret_cast<const char*>(s), static_cast<size_t>(size));
      std::memcpy(p, s, n);
      if (n < static_cast<size_t>(size)) p[n] = 0;
      // Only the copied text is converted: bytes after its zero byte keep
      // the stored form they had.
      if (FHandle != nullptr) FHandle->AnsiToNative(p, static_cast<int32_t>(n));
      break;
    }
    case ftSmallint:
      std::memcpy(p, s, 2);
      EncodeInt16(p);
      break;
    case ftInteger:
    case ftDate:
    case ftTime:
    case ftAutoInc:
      std::memcpy(p, s, 4);
      EncodeInt32(p);
      break;
    case ftBoolean:
      // False is stored as 0x80 and true as 0x81, which keeps false distinct from a blank 0x00.
      p[0] = static_cast<uint8_t>(s[0] + 0x80);
      break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      std::memcpy(p, s, 8);
      EncodeDouble(p);
      break;
    case ftBCD: {
      uint8_t places = s[1];  // TBcd::SignSpecialPlaces
      // Here the sign is tested in its in-memory form, where a set bit means negative, the
      // opposite of the test in GetValue. The precision byte s[0] is not stored; reading reports
      // 32.
      uint8_t invert = (places & 0x80) != 0 ? 0xFF : 0x00;
      p[0] = static_cast<uint8_t>(places ^ 0xC0);
      for (int i = 0; i < 16; ++i) p[1 + i] = static_cast<uint8_t>(s[2 + i] ^ invert);
      break;
    }
    default:
      std::memcpy(p, s, static_cast<size_t>(size));
      break;
  }
}

}  // namespace ds
