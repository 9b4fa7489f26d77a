/*
 * Converts between the raw bytes a dataset keeps for a field and the numbers, dates, booleans and
 * text that callers use. A typed getter reads through ReadValue or GetData from the dataset, or
 * from the pending buffer while a validation handler runs. A setter builds the stored form in a
 * buffer and hands it to SetData, which checks the dataset's state first. BLOB contents go through
 * streams or GetBlobFieldData instead. Field and dataset point at each other, so attaching,
 * detaching and destruction must update both sides. Text is UTF-8 towards callers and ANSI or the
 * dataset's own code page in storage.
 */
#include "platform/db/fields.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ansi.h"
#include "platform/db/dataset.h"
#include "platform/env.h"
#include "platform/locale.h"

namespace platform {

namespace {

// Copies the bytes out with memcpy, since p points into a byte buffer that need not be aligned for
// T; reading through a cast pointer would be undefined behaviour.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Compares without regard to case against a fixed list of words. Other text, including the empty
// text and a word with blanks around it, returns false and leaves *out unset, so callers must test
// the result before using the value.
bool TextToBool(const std::string& s, bool* out) {
  std::string t;
  for (char c : s) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (t == "TRUE" || t == "T" || t == "YES" || t == "Y" || t == "1") {
    *out = true;
    return true;
  }
  if (t == "FALSE" || t == "F" || t == "NO" || t == "N" || t == "0") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace

// Drops a leading ft, so that a name such as ftString becomes String. The length test keeps a name
// of just those two letters from turning into an empty one.
std::string FieldTypeDisplayName(TFieldType Type) {
  std::string name = FieldTypeName(Type);
  if (name.size() > 2 && name[0] == 'f' && name[1] == 't') name.erase(0, 2);
  return name;
}

// ---------------------------------------------------------------------------
// Text

namespace {

// The top bit of each of eight bytes. A word with none of these bits set holds eight ASCII
// characters, which are the same in UTF-8 and ANSI.
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

// A zero byte ends the text even when n is larger, so the padding behind a short value in a
// fixed-size buffer is not converted.
void AppendAnsiAsUtf8(std::string& out, const char* ansi, size_t n) {
  if (n == 0) return;  // ansi may be null then (an empty BLOB's bytes)
  AppendAnsiAsUtf8(out, AnsiStringView(ansi, strnlen(ansi, n)));
}

// Converts in one pass and tells two failures apart: *invalid_utf8 is true for malformed input and
// false for a well-formed character that ANSI lacks. After a failure out still has the length of
// the input and holds an unfinished conversion, so its content must not be used.
bool Utf8ToAnsiStrict(const std::string& utf8, std::string& out, bool* invalid_utf8) {
  *invalid_utf8 = false;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  out.resize(n);  // an ANSI text is never longer than its UTF-8 form
  char* d = out.data();
  for (size_t i = 0; i < n;) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      if constexpr (std::endian::native == std::endian::little) {
        if (i + 8 <= n) {
          // The ASCII bytes that start the next eight, copied at once (the
          // word is stored whole: d trails i, so it stays within out).
          uint64_t w;
          std::memcpy(&w, p + i, 8);
          const uint64_t high = w & kHighBits;
          // In little-endian order the lowest bits are the first byte, so the count of trailing
          // zero bits finds the first non-ASCII byte. If that is byte 3, its top bit is bit 31,
          // and 31 / 8 gives k = 3 bytes to keep. The byte b is ASCII, so k is at least 1 and the
          // loop always advances.
          const size_t k = high == 0 ? 8 : static_cast<size_t>(std::countr_zero(high)) / 8;
          std::memcpy(d, &w, 8);
          d += k;
          i += k;
          continue;
        }
      }
      *d++ = static_cast<char>(b);
      ++i;
      continue;
    }
    // Cyrillic letters U+0410 to U+044F, the common case: D0 90 to D1 8F
    // become 0xC0 to 0xFF.
    if ((b & 0xFE) == 0xD0 && i + 1 < n) {
      const uint8_t c = p[i + 1];
      // Joins the low bit of the lead byte with the six bits of the second. D1 80 gives 0x40 +
      // 0x00 + 0x400 = 0x440, stored as 0xF0. Code points outside the letter range, such as U+0401
      // (D0 81), fall through to the general decoder below.
      const unsigned cp = ((b & 1u) << 6 | (c & 0x3Fu)) + 0x400;
      if ((c & 0xC0) == 0x80 && cp >= 0x410 && cp <= 0x44F) {
        *d++ = static_cast<char>(cp - 0x350);
        i += 2;
        continue;
      }
    }
    int len;
    char32_t cp;
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      *invalid_utf8 = true;
      return false;
    }
    // Checked before the continuation bytes are touched: a sequence cut off by the end of the text
    // is malformed, and reading on would go past the buffer.
    if (i + static_cast<size_t>(len) > n) {
      *invalid_utf8 = true;
      return false;
    }
    for (int k = 1; k < len; ++k) {
      uint8_t c = p[i + static_cast<size_t>(k)];
      if ((c & 0xC0) != 0x80) {
        *invalid_utf8 = true;
        return false;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by the length itself. It rejects
    // overlong forms: C0 80 decodes to 0 with length 2, which is below 0x80. Surrogates and values
    // above U+10FFFF are no characters either and are refused by the same test.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *invalid_utf8 = true;
      return false;
    }
    int a = CodePointToAnsi(cp);
    // The input was valid UTF-8 here, so *invalid_utf8 stays false; TextToStored chooses its
    // message by that.
    if (a < 0) return false;
    *d++ = static_cast<char>(a);
    i += static_cast<size_t>(len);
  }
  // The final length is known only now, since a multi-byte sequence has shrunk to one byte.
  out.resize(static_cast<size_t>(d - out.data()));
  return true;
}

// Digits are packed two to a byte, high half first. The low six bits of SignSpecialPlaces count
// the decimal places and the top bit is the sign. Precision 4, two places and the bytes 12 50 give
// 12.50, written with the current decimal separator. Text is left as it was when the result is
// false.
bool BcdToText(const TBcd& Value, std::string& Text) {
  int precision = Value.Precision;
  if (precision > 64) return false;
  int places = Value.SignSpecialPlaces & 0x3F;
  // Capped so that precision - places, the number of integer digits, cannot become negative.
  if (places > precision) places = precision;
  const bool negative = (Value.SignSpecialPlaces & 0x80) != 0;
  // Digits up to the first that is not a decimal digit: in the integer
  // part that makes the value unreadable; in the fraction it ends the
  // places that were written.
  std::string digits;
  for (int i = 0; i < precision; ++i) {
    uint8_t b = Value.Fraction[i / 2];
    int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (d > 9) {
      if (i < precision - places) return false;
      break;
    }
    digits.push_back(static_cast<char>('0' + d));
  }
  std::string int_part = digits.substr(0, static_cast<size_t>(precision - places));
  // The loop above has already returned false if a bad digit fell in the integer part, so digits
  // is at least precision - places long and substr cannot throw. The fraction may be shorter than
  // places, or empty.
  std::string frac = digits.substr(static_cast<size_t>(precision - places));
  size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
  Text.clear();
  // Zero is shown without a sign, even when the sign bit is set. A value with no integer digits,
  // or only zeros there, still gets one 0 before the separator.
  bool zero = int_part == "0" && frac.find_first_not_of('0') == std::string::npos;
  if (negative && !zero) Text.push_back('-');
  Text += int_part;
  if (!frac.empty()) {
    Text.push_back(GetFormatSettings().DecimalSeparator);
    Text += frac;
  }
  return true;
}

// Accepts surrounding blanks, one sign, digits and at most one separator, which may be the current
// one or a dot. Digits beyond Places are cut, not rounded: -3.14159 with Places 2 keeps the digits
// 314 and gets 0x82 as its sign and places byte. Value is not touched when the result is false.
bool TextToBcd(const std::string& Text, int Places, TBcd& Value) {
  if (Places < 0 || Places > 32) return false;
  size_t i = 0, n = Text.size();
  while (i < n && Text[i] == ' ') ++i;
  while (n > i && Text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  std::string int_digits, frac_digits;
  bool seen_sep = false, any = false;
  const char sep = GetFormatSettings().DecimalSeparator;
  for (; i < n; ++i) {
    char c = Text[i];
    if (c >= '0' && c <= '9') {
      (seen_sep ? frac_digits : int_digits).push_back(c);
      any = true;
    } else if ((c == sep || c == '.') && !seen_sep) {
      seen_sep = true;
    } else {
      return false;
    }
  }
  // Blank text, a lone sign and a lone separator all get this far without a digit and are refused.
  if (!any) return false;
  size_t nz = int_digits.find_first_not_of('0');
  // Leading zeros are dropped so that they do not count against the 32 digits.
  int_digits = nz == std::string::npos ? "" : int_digits.substr(nz);
  frac_digits.resize(static_cast<size_t>(Places), '0');  // cut or pad
  std::string all = int_digits + frac_digits;
  // The integer digits and Places share the 32 positions: with 4 places at most 28 integer digits
  // fit. A longer number fails rather than losing its leading digits.
  if (all.size() > 32) return false;
  // Right-aligned in 32 digits: precision 32, Places decimal places.
  all.insert(0, 32 - all.size(), '0');
  Value = TBcd();
  Value.Precision = 32;
  bool zero = all.find_first_not_of('0') == std::string::npos;
  Value.SignSpecialPlaces = static_cast<uint8_t>(Places | ((negative && !zero) ? 0x80 : 0));
  for (int k = 0; k < 32; ++k) {
    int d = all[static_cast<size_t>(k)] - '0';
    // The two digits of a byte are ORed in one after the other, 1 and then 2 giving 0x12, so
    // Fraction has to start out as zeros, which the reset to TBcd() provides.
    Value.Fraction[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
  return true;
}

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* AOwner) : TField(AOwner, ftUnknown, 0) {}

TField::TField(TComponent* AOwner, TFieldType Type, int DefaultSize)
    : TComponent(AOwner), FDataType(Type), FSize(DefaultSize) {}

TField::~TField() {
  MarkDestroying();
  if (FDataSet != nullptr) {
    // An open dataset is closed before it loses a field, in line with SetDataSet, which lets a
    // field leave a closed dataset only. A dataset that is itself being destroyed is not closed
    // from here; the field just takes itself off its list.
    if (!FDataSet->Destroying() && FDataSet->Active()) FDataSet->Close();
    FDataSet->FFields.Remove(this);
    FDataSet = nullptr;
  }
}

void TField::SetFieldName(const std::string& Value) {
  CheckInactive();
  FFieldName = Value;
}

const std::string& TField::DisplayName() const {
  return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
}

void TField::SetSize(int Value) {
  CheckInactive();
  FSize = Value;
}

int TField::DataSize() const { return 0; }

void TField::SetFieldKind(TFieldKind Value) {
  CheckInactive();
  FFieldKind = Value;
}

// Found by a scan of the dataset's list on each call, so it follows removals; -1 for a field with
// no dataset.
int TField::Index() const { return FDataSet == nullptr ? -1 : FDataSet->FFields.IndexOf(this); }

// Both datasets are checked before anything changes, so a raise leaves the field where it was. The
// list entry and the free notification then move together: the list is how the dataset reaches the
// field, and the notification is how the field learns to drop its pointer. Setting the current
// dataset again does nothing, even while it is open.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (Value != nullptr) Value->CheckInactive();
  if (FDataSet != nullptr) {
    FDataSet->FFields.Remove(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = Value;
  if (FDataSet != nullptr) {
    FDataSet->FFields.Add(this);
    FreeNotification(FDataSet);
  }
}

void TField::SetLookupDataSet(TDataSet* Value) {
  CheckInactive();
  // Looking up values in the dataset the field itself belongs to would be circular and is refused.
  // Null is allowed and ends the lookup.
  if (Value == FDataSet && Value != nullptr) DatabaseError(SCircularDataLink, FDataSet);
  // The notification is kept if the old lookup dataset is also the owning one. Without it FDataSet
  // would be left dangling when that dataset is freed.
  if (FLookupDataSet != nullptr && FLookupDataSet != FDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = Value;
  if (Value != nullptr) FreeNotification(Value);
}

// Clears the pointers to a component that is being freed. The two tests are independent, so a
// component held in both places is dropped from both.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FLookupDataSet) FLookupDataSet = nullptr;
  if (AComponent == FDataSet) FDataSet = nullptr;  // the dataset detached us already
}

// A field with no dataset passes, which lets its name, size and kind be set freely before it is
// attached. After that they may change only as the dataset's own check allows.
void TField::CheckInactive() const {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
}

// A null buffer asks GetData only whether there is a value; nothing is copied.
bool TField::IsNull() const { return !GetData(nullptr); }

// Returns false for a null value, and Buffer is then not to be relied on. During validation the
// answer comes from the pending buffer, so a handler that reads the field sees the new value and
// not the one in the record; a null pending buffer means the field is about to become null.
// Otherwise Buffer must have room for DataSize bytes.
bool TField::GetData(void* Buffer) const {
  if (FValidating) {
    if (FValidateBuffer == nullptr) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, FValidateBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer);
}

// The way a value in buffer form reaches the dataset. Both the missing dataset and the wrong state
// are raised before anything is written.
void TField::SetData(const void* Buffer) {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  const TDataSetState st = FDataSet->State();
  switch (st) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(SNotEditing, FDataSet);
  }
  // ReadOnly binds only data fields in the edit and insert states. The other accepted states, such
  // as setting a key or calculating fields, may still write to a field marked read-only.
  if (FReadOnly && FFieldKind == fkData && (st == dsEdit || st == dsInsert))
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, FDataSet);
  FDataSet->SetFieldData(this, Buffer);
}

// Makes Buffer the field's visible value while the handler runs; a handler rejects the value by
// throwing. The flag and pointer are cleared on both ways out, since a later read would otherwise
// still use a buffer that its owner may have released.
void TField::Validate(const void* Buffer) {
  if (!FOnValidate) return;
  FValidating = true;
  FValidateBuffer = Buffer;
  try {
    FOnValidate(this);
  } catch (...) {
    FValidating = false;
    FValidateBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValidateBuffer = nullptr;
}

// Returns a pointer into the field's scratch storage, or nullptr for a null value. The next
// ReadValue on the same field overwrites it, so callers decode or copy it at once. The storage
// only grows, and has at least one byte even when DataSize is 0, because GetData takes a null
// buffer as a question about null only.
const uint8_t* TField::ReadValue() const {
  const auto need = static_cast<size_t>(std::max(DataSize(), 1));
  if (FScratch.size() < need) FScratch.resize(need);
  return GetData(FScratch.data()) ? FScratch.data() : nullptr;
}

// The dataset knows nothing of a pending value, so this shortcut declines during validation. The
// caller then falls back on ReadValue, which goes through GetData and sees the pending buffer.
bool TField::ReadAnsiText(AnsiStringView& Text) const {
  if (FValidating || FDataSet == nullptr) return false;
  return FDataSet->GetFieldAnsiText(const_cast<TField*>(this), Text);
}

void TField::AccessError(const char* TypeName) const {
  throw EDatabaseError(FormatMessage("Cannot access field '%s' as type %s",
                                     {DisplayName(), TypeName}));
}

void TField::InvalidValue(const std::string& Text) const {
  throw EConvertError(FormatMessage(SInvalidValue, {Text, DisplayName()}));
}

// Emptied first, because several GetAsText versions return at once on null and leave Text as they
// found it. Null therefore reads as the empty text.
void TField::GetText(std::string& Text) const {
  Text.clear();
  GetAsText(Text);
}

int32_t TField::AsInteger() const { return GetAsIntegerValue(); }
double TField::AsFloat() const { return GetAsFloatValue(); }
bool TField::AsBoolean() const { return GetAsBooleanValue(); }
TDateTime TField::AsDateTime() const { return GetAsDateTimeValue(); }
Variant TField::AsVariant() const { return GetAsVariantValue(); }

void TField::SetAsVariant(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      Clear();
      break;
    case VarType::Boolean:
      SetAsBoolean(Value.AsBool());
      break;
    case VarType::Integer:
      // A variant's integer can be wider than 32 bits. 3000000000 is above 2147483647, so it is
      // passed on as a float; a plain cast would have turned it into a negative number.
      if (Value.AsInteger() < std::numeric_limits<int32_t>::min() ||
          Value.AsInteger() > std::numeric_limits<int32_t>::max())
        SetAsFloat(static_cast<double>(Value.AsInteger()));
      else
        SetAsInteger(static_cast<int32_t>(Value.AsInteger()));
      break;
    case VarType::Float:
      SetAsFloat(Value.AsDouble());
      break;
    case VarType::DateTime:
      SetAsDateTime(Value.AsDouble());
      break;
    case VarType::String:
      SetAsString(Value.AsString());
      break;
    case VarType::Array:
      AccessError("Array");
  }
}

// A missing source counts as null and clears this field. Otherwise the value is copied byte for
// byte where the two forms match, and converted through a variant where they do not.
void TField::Assign(TField* Source) {
  if (Source == nullptr || Source->IsNull()) {
    Clear();
    return;
  }
  // Equal type and equal size mean the stored bytes have the same form, so copying them loses
  // nothing to conversion. BLOBs are left out because their contents travel through streams and
  // not through SetData.
  if (Source->DataType() == DataType() && Source->DataSize() == DataSize() && !IsBlob()) {
    const uint8_t* v = Source->ReadValue();
    SetData(v);
    return;
  }
  SetAsVariant(Source->AsVariant());
}

// The defaults for conversions a field class does not offer: AccessError throws, so none of them
// returns a value. A class overrides just the ones that make sense for it, which is why a bytes
// field raises when asked for a date.
void TField::GetAsText(std::string&) const { AccessError("String"); }
void TField::SetAsText(const std::string&) { AccessError("String"); }
int32_t TField::GetAsIntegerValue() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(int32_t) { AccessError("Integer"); }
double TField::GetAsFloatValue() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
bool TField::GetAsBooleanValue() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTimeValue() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariantValue() const { AccessError("Variant"); }

// ---------------------------------------------------------------------------
// TStringField

TStringField::TStringField(TComponent* AOwner) : TField(AOwner, ftString, 20) {}

void TStringField::GetAsText(std::string& Text) const {
  if (DataSet() != nullptr && DataSet()->NativeText()) {
    // Text in the dataset's own code page: the dataset converts it.
    const uint8_t* v = ReadValue();
    if (v == nullptr) return;
    const auto* text = reinterpret_cast<const char*>(v);
    // The length stops at a zero byte or at FSize, whichever comes first, so a value that fills
    // the whole field needs no terminator.
    DataSet()->AppendTextAsUtf8(this, text, strnlen(text, static_cast<size_t>(FSize)), Text);
    return;
  }
  // Converted straight from the dataset's record where it can show the
  // text in place; else from the value form read into scratch storage.
  // Either way nothing is allocated once Text has grown to the field's
  // longest value.
  AnsiStringView ansi;
  if (ReadAnsiText(ansi)) {
    // Through storage of the field's own, sized once for its longest text,
    // into Text with one copy of just the converted bytes.
    const size_t need = kUtf8Room * static_cast<size_t>(FSize) + 1;
    if (FUtf8.size() < need) FUtf8.resize(need);
    // Cut before converting, since FUtf8 was sized for FSize characters; a longer view would write
    // past its end.
    if (ansi.size() > static_cast<size_t>(FSize)) ansi = ansi.substr(0, static_cast<size_t>(FSize));
    const char* end = ConvertAnsiZToUtf8(FUtf8.data(), ansi);
    Text.append(FUtf8.data(), static_cast<size_t>(end - FUtf8.data()));
    return;
  }
  const uint8_t* v = ReadValue();
  if (v == nullptr) return;
  AppendAnsiAsUtf8(Text, reinterpret_cast<const char*>(v), static_cast<size_t>(FSize));
}

namespace {
// UTF-8 text of a text field into the form its dataset keeps: the dataset's
// own code page (at most MaxLen bytes there) when it has one, else ANSI.
// Raises for text that is not UTF-8 or holds a character the form lacks.
void TextToStored(const TField* Field, const std::string& Value, size_t MaxLen, std::string& Out) {
  TDataSet* data_set = Field->DataSet();
  bool invalid = false;
  if (data_set != nullptr && data_set->NativeText()) {
    if (!data_set->TextFromUtf8(Field, Value, MaxLen, Out, &invalid))
      DatabaseErrorFmt(invalid ? SInvalidUtf8 : SCharNotInTableCodePage, {Field->DisplayName()},
                       data_set);
  } else if (!Utf8ToAnsiStrict(Value, Out, &invalid)) {
    DatabaseErrorFmt(invalid ? SInvalidUtf8 : SCharNotInCodePage, {Field->DisplayName()}, data_set);
  }
}
}  // namespace

void TStringField::SetAsText(const std::string& Value) {
  // Converted into storage of the field's own (no allocation once it has
  // grown); the value form is Size + 1 bytes, cut to Size characters (to
  // Size bytes in the dataset's own code page).
  TextToStored(this, Value, static_cast<size_t>(FSize), FAnsi);
  // The terminating zero ends the value; a text with a zero byte ends there.
  FAnsi.resize(static_cast<size_t>(FSize) + 1, '\0');
  // Resizing a longer text only cuts it to FSize + 1 bytes, which leaves a character where the
  // terminator belongs. With Size 3, abcde becomes abcd by the resize and abc by this zero.
  FAnsi[static_cast<size_t>(FSize)] = '\0';
  SetData(FAnsi.data());
}

void TStringField::Assign(TField* Source) {
  auto* s = dynamic_cast<TStringField*>(Source);
  // A source of another class needs conversion and a null one needs clearing; the base version
  // does both. Past this point ReadValue cannot come back null.
  if (s == nullptr || Source->IsNull()) {
    TField::Assign(Source);
    return;
  }
  // Text of two code pages goes through UTF-8.
  auto native = [](const TField* f) { return f->DataSet() != nullptr && f->DataSet()->NativeText(); };
  if (native(this) || native(Source)) {
    SetAsText(Source->AsString());
    return;
  }
  // ANSI to ANSI without a detour through UTF-8: every byte survives.
  const uint8_t* v = s->ReadValue();
  std::string bytes(static_cast<size_t>(FSize) + 1, '\0');
  const char* text = reinterpret_cast<const char*>(v);
  // Bounded by both fields: a source of Size 30 gives a field of Size 10 at most 10 bytes. The
  // remaining bytes are zero already, so the copy is terminated.
  size_t n = std::min(strnlen(text, static_cast<size_t>(s->Size())), static_cast<size_t>(FSize));
  std::memcpy(bytes.data(), text, n);
  SetData(bytes.data());
}

// Like the float, boolean and date getters below, this parses the text form and takes an empty
// text as zero or false. Null and the empty string thus give the same answer, while other text
// that does not parse raises with the field's name.
int32_t TStringField::GetAsIntegerValue() const {
  std::string s;
  GetAsText(s);
  if (s.empty()) return 0;
  int32_t v;
  if (!TextToInt(s, &v)) InvalidValue(s);
  return v;
}
void TStringField::SetAsIntegerValue(int32_t Value) { SetAsText(std::to_string(Value)); }
double TStringField::GetAsFloatValue() const {
  std::string s;
  GetAsText(s);
  if (s.empty()) return 0;
  double v;
  if (!TextToFloat(s, &v)) InvalidValue(s);
  return v;
}
void TStringField::SetAsFloatValue(double Value) { SetAsText(FloatToText(Value)); }
bool TStringField::GetAsBooleanValue() const {
  std::string s;
  GetAsText(s);
  if (s.empty()) return false;
  bool v;
  if (!TextToBool(s, &v)) InvalidValue(s);
  return v;
}
void TStringField::SetAsBooleanValue(bool Value) { SetAsText(Value ? "True" : "False"); }
TDateTime TStringField::GetAsDateTimeValue() const {
  std::string s;
  GetAsText(s);
  if (s.empty()) return 0;
  TDateTime v;
  if (!TextToDateTime(s, &v)) InvalidValue(s);
  return v;
}
void TStringField::SetAsDateTimeValue(TDateTime Value) { SetAsText(DateTimeToText(Value)); }
Variant TStringField::GetAsVariantValue() const {
  // Tested separately because AsString is empty both for null and for an empty string; only the
  // variant keeps the two apart.
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

// ---------------------------------------------------------------------------
// Integer fields

TIntegerLikeField::TIntegerLikeField(TComponent* AOwner, TFieldType Type)
    : TField(AOwner, Type, 0) {}

// Decides how many bytes are read, written and compared by Assign: two for ftSmallint and ftWord,
// four for the other integer types.
int TIntegerLikeField::DataSize() const {
  return FDataType == ftSmallint || FDataType == ftWord ? 2 : 4;
}

int32_t TIntegerLikeField::GetAsIntegerValue() const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return 0;
  switch (FDataType) {
    // The type decides how the same two bytes are read: FF FF is -1 as ftSmallint and 65535 as
    // ftWord. Null has already been answered with 0.
    case ftSmallint: return Load<int16_t>(v);
    case ftWord: return Load<uint16_t>(v);
    default: return Load<int32_t>(v);
  }
}

// The other setters of the integer classes end here, so this is the one place that enforces the
// range. Without the test, 70000 would be stored in a smallint field as its low 16 bits, 4464.
void TIntegerLikeField::SetAsIntegerValue(int32_t Value) {
  const int32_t lo = FDataType == ftSmallint ? -32768 : FDataType == ftWord ? 0
                                                                           : std::numeric_limits<int32_t>::min();
  const int32_t hi = FDataType == ftSmallint ? 32767 : FDataType == ftWord ? 65535
                                                                          : std::numeric_limits<int32_t>::max();
  if (Value < lo || Value > hi)
    throw EDatabaseError(FormatMessage("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                                       {std::to_string(Value), DisplayName(), std::to_string(lo),
                                        std::to_string(hi)}));
  uint8_t buf[4];
  if (DataSize() == 2) {
    // The low 16 bits are right for both short types: -1 becomes FF FF, which the signed load
    // turns back into -1.
    auto v16 = static_cast<uint16_t>(Value);
    std::memcpy(buf, &v16, 2);
  } else {
    std::memcpy(buf, &Value, 4);
  }
  SetData(buf);
}

void TIntegerLikeField::GetAsText(std::string& Text) const {
  if (IsNull()) return;
  Text = std::to_string(GetAsIntegerValue());
}

// Empty text makes the field null instead of storing 0. Text that parses but is out of range is
// caught by SetAsIntegerValue.
void TIntegerLikeField::SetAsText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  int32_t v;
  if (!TextToInt(Value, &v)) InvalidValue(Value);
  SetAsIntegerValue(v);
}

double TIntegerLikeField::GetAsFloatValue() const { return GetAsIntegerValue(); }

void TIntegerLikeField::SetAsFloatValue(double Value) {
  // Rounds to the nearest whole number, halves going to the even one in the default rounding mode:
  // 2.5 gives 2 and 3.5 gives 4. The range test is written in the negative so that NaN, which
  // fails every comparison, is rejected before the cast, where it would be undefined.
  double r = std::nearbyint(Value);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    InvalidValue(FloatToText(Value));
  SetAsIntegerValue(static_cast<int32_t>(r));
}

Variant TIntegerLikeField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsIntegerValue());
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerLikeField(AOwner, ftSmallint) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerLikeField(AOwner, ftWord) {}
TIntegerField::TIntegerField(TComponent* AOwner) : TIntegerLikeField(AOwner, ftInteger) {}
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type) : TIntegerLikeField(AOwner, Type) {}
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner, ftAutoInc) {}

// ---------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner, ftBoolean, 0) {}

// A boolean is kept in 16 bits, and a value other than zero counts as true. Null gives false, the
// same as a stored false; GetAsVariantValue and GetAsText tell them apart.
bool TBooleanField::GetAsBooleanValue() const {
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
  int16_t v = Value ? 1 : 0;
  SetData(&v);
}

void TBooleanField::GetAsText(std::string& Text) const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return;
  Text = Load<int16_t>(v) != 0 ? "True" : "False";
}

void TBooleanField::SetAsText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  bool b;
  if (!TextToBool(Value, &b)) InvalidValue(Value);
  SetAsBooleanValue(b);
}

int32_t TBooleanField::GetAsIntegerValue() const { return GetAsBooleanValue() ? 1 : 0; }

Variant TBooleanField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsBooleanValue());
}

// ---------------------------------------------------------------------------
// TFloatField, TCurrencyField

TFloatField::TFloatField(TComponent* AOwner) : TField(AOwner, ftFloat, 0) {}
TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TField(AOwner, Type, 0) {}
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) {}

// Null reads as 0.0. Callers that must tell null from a stored zero have to ask IsNull, as
// GetAsVariantValue does.
double TFloatField::GetAsFloatValue() const {
  const uint8_t* v = ReadValue();
  return v == nullptr ? 0.0 : Load<double>(v);
}

void TFloatField::SetAsFloatValue(double Value) { SetData(&Value); }

void TFloatField::GetAsText(std::string& Text) const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return;
  Text = FloatToText(Load<double>(v));
}

void TFloatField::SetAsText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double d;
  if (!TextToFloat(Value, &d)) InvalidValue(Value);
  SetAsFloatValue(d);
}

// Rounds to nearest where a BCD field cuts: 2.7 gives 3 here. NaN and values beyond 32 bits fail
// the negated test and raise instead of reaching the cast.
int32_t TFloatField::GetAsIntegerValue() const {
  double d = std::nearbyint(GetAsFloatValue());
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
    InvalidValue(FloatToText(GetAsFloatValue()));
  return static_cast<int32_t>(d);
}

void TFloatField::SetAsIntegerValue(int32_t Value) { SetAsFloatValue(Value); }

Variant TFloatField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsFloatValue());
}

// ---------------------------------------------------------------------------
// TBCDField

TBCDField::TBCDField(TComponent* AOwner) : TField(AOwner, ftBCD, 4) {}

// Null leaves Text as it was. A value whose integer part holds something other than decimal digits
// has no text and raises an access error.
void TBCDField::GetAsText(std::string& Text) const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return;
  TBcd bcd;
  std::memcpy(&bcd, v, sizeof bcd);
  if (!BcdToText(bcd, Text)) AccessError("String");
}

void TBCDField::SetAsText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TBcd bcd;
  if (!TextToBcd(Value, FSize, bcd)) InvalidValue(Value);
  SetData(&bcd);
}

// Goes through the text form, so a BCD value that BcdToText cannot read raises here as well, and
// null, whose text is empty, gives 0.
double TBCDField::GetAsFloatValue() const {
  std::string s;
  GetAsText(s);
  if (s.empty()) return 0;
  double d = 0;
  TextToFloat(s, &d);
  return d;
}

void TBCDField::SetAsFloatValue(double Value) {
  char buf[64];
  // Formatting rounds to FSize places, where TextToBcd alone would cut: with Size 2, 1.999 is
  // stored as 2.00. NaN and infinity come out as letters and are refused below. A number too long
  // for buf has far more than 32 digits and is refused too.
  std::snprintf(buf, sizeof buf, "%.*f", FSize, Value);
  TBcd bcd;
  if (!TextToBcd(buf, FSize, bcd)) InvalidValue(buf);
  SetData(&bcd);
}

int32_t TBCDField::GetAsIntegerValue() const {
  // Cuts towards zero, unlike the float field: 2.7 gives 2 and -2.7 gives -2.
  double d = std::trunc(GetAsFloatValue());
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
    InvalidValue(FloatToText(GetAsFloatValue()));
  return static_cast<int32_t>(d);
}

void TBCDField::SetAsIntegerValue(int32_t Value) {
  TBcd bcd;
  if (!TextToBcd(std::to_string(Value), FSize, bcd)) InvalidValue(std::to_string(Value));
  SetData(&bcd);
}

// A double carries about 15 significant digits, so a long BCD value can lose its last ones on this
// way. Assign between two BCD fields copies the stored bytes and does not come through here.
Variant TBCDField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsFloatValue());
}

// ---------------------------------------------------------------------------
// Date and time fields

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner, ftDateTime, 0) {}
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner, Type, 0) {}
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

// Dates and times are kept as 32-bit integers, a day number or milliseconds since midnight;
// ftDateTime is a double that counts milliseconds across all days.
int TDateTimeField::DataSize() const { return FDataType == ftDateTime ? 8 : 4; }

TDateTime TDateTimeField::GetAsDateTimeValue() const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return 0;
  switch (FDataType) {
    case ftDate: return Load<int32_t>(v) - kDayNumberOfDateTimeZero;
    case ftTime: return Load<int32_t>(v) / static_cast<double>(kMSecsInDay);
    default: {
      // Whole milliseconds on the day count, day and time apart, so that the
      // fraction follows the sign rule of TDateTime.
      double ms = Load<double>(v);
      // Splits the count into whole days and the part of a day: 129600000 ms is 1.5 days, so days
      // is 1 and time is 0.5. Only then is the day shifted to the TDateTime origin, as the result
      // may be negative and ComposeDateTime has to know both parts to sign the fraction.
      double days = std::floor(ms / kMSecsInDay);
      double time = (ms - days * kMSecsInDay) / kMSecsInDay;
      return ComposeDateTime(days - kDayNumberOfDateTimeZero, time);
    }
  }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
  // The day and the time of day, as the TDateTime sign rule has them.
  double day = std::trunc(Value);
  // The fraction counts forward from midnight even for a negative date: -1.25 is day -1 at 0.25,
  // or 06:00, and not a quarter of a day before it. Taking floor here instead would give day -2 at
  // 0.75.
  double frac = std::fabs(Value - day);
  auto ms = static_cast<int32_t>(std::llround(frac * kMSecsInDay));
  // Rounding to whole milliseconds can reach a full day, which is no time of day: the fraction of
  // 5.9999999999 rounds to 86400000 ms. The value is then stored as day 6 at time 0.
  if (ms >= kMSecsInDay) {
    ms = 0;
    day += Value < 0 ? -1 : 1;
  }
  const double day_number = day + kDayNumberOfDateTimeZero;
  // Tested for all three types, ahead of the switch, so a time field too refuses a value whose day
  // is out of range, although it stores only the milliseconds.
  if (day_number < 1 || day_number > 3652059) InvalidValue(FloatToText(Value));
  switch (FDataType) {
    case ftDate: {
      auto d = static_cast<int32_t>(day_number);
      SetData(&d);
      break;
    }
    case ftTime:
      SetData(&ms);
      break;
    default: {
      // The reverse of the split in GetAsDateTimeValue. With the day number limited above, the sum
      // stays near 3.2e14 at most, well within the whole numbers a double holds exactly.
      double v = day_number * kMSecsInDay + ms;
      SetData(&v);
      break;
    }
  }
}

void TDateTimeField::GetAsText(std::string& Text) const {
  if (IsNull()) return;
  TDateTime v = GetAsDateTimeValue();
  Text = FDataType == ftDate ? DateToText(v) : FDataType == ftTime ? TimeToText(v) : DateTimeToText(v);
}

void TDateTimeField::SetAsText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TDateTime v;
  // Each type is parsed by its own rule, and v is set only when the parse succeeds, so ok is
  // tested before v is used.
  bool ok = FDataType == ftDate   ? TextToDate(Value, &v)
            : FDataType == ftTime ? TextToTime(Value, &v)
                                  : TextToDateTime(Value, &v);
  if (!ok) InvalidValue(Value);
  SetAsDateTimeValue(v);
}

double TDateTimeField::GetAsFloatValue() const { return GetAsDateTimeValue(); }
void TDateTimeField::SetAsFloatValue(double Value) { SetAsDateTimeValue(Value); }

Variant TDateTimeField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromDateTime(GetAsDateTimeValue());
}

// ---------------------------------------------------------------------------
// Bytes

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner, ftBytes, 16) {}
TBytesField::TBytesField(TComponent* AOwner, TFieldType Type, int DefaultSize)
    : TField(AOwner, Type, DefaultSize) {}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes, 16) {}

// ftVarBytes keeps a 16-bit length in front of the data, hence the two extra bytes; the other
// types are just FSize bytes.
int TBytesField::DataSize() const { return FDataType == ftVarBytes ? FSize + 2 : FSize; }

void TBytesField::GetAsText(std::string& Text) const {
  const uint8_t* v = ReadValue();
  if (v == nullptr) return;
  if (FDataType == ftVarBytes) {
    // The stored length is limited to FSize, so that reading cannot run past the buffer: with Size
    // 16 a stored length of 20 yields 16 bytes.
    uint16_t n = std::min<uint16_t>(Load<uint16_t>(v), static_cast<uint16_t>(FSize));
    Text.assign(reinterpret_cast<const char*>(v) + 2, n);
  } else {
    Text.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(FSize));
  }
}

// The buffer starts as zeros and longer input is cut to FSize. Three bytes put into an ftBytes
// field of Size 16 therefore read back as 16 bytes with zeros behind them, while an ftVarBytes
// field records the length 3 and returns just those.
void TBytesField::SetAsText(const std::string& Value) {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  const size_t n = std::min(Value.size(), static_cast<size_t>(FSize));
  if (FDataType == ftVarBytes) {
    auto len = static_cast<uint16_t>(n);
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), n);
  } else {
    std::memcpy(buf.data(), Value.data(), n);
  }
  SetData(buf.data());
}

Variant TBytesField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

// ---------------------------------------------------------------------------
// BLOB fields

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner, ftBlob, 0) {}
TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner, Type, 0) {}
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

// Changes the type but not the class of the object, so one class can stand for several BLOB types.
// Whether the text conversions below apply is asked anew from IsTextType on each access.
void TBlobField::SetBlobType(TFieldType Value) {
  CheckInactive();
  FDataType = Value;
}

// Empty for a null value, for a BLOB of no bytes and for a field with no dataset, so the result
// alone does not tell these apart. The buffer is trimmed to the count the dataset reports, with a
// negative count taken as zero.
std::vector<uint8_t> TBlobField::Value() const {
  std::vector<uint8_t> data;
  if (DataSet() == nullptr || IsNull()) return data;
  int32_t n = DataSet()->GetBlobFieldData(FieldNo(), data);
  data.resize(static_cast<size_t>(std::max(n, 0)));
  return data;
}

// Replaces the contents through a write stream from the dataset. The stream lives until the end of
// this function, so its destructor has run by the time the caller continues.
void TBlobField::SetValue(const void* Data, int32_t Count) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
  if (!s) AccessError("Blob");
  s->WriteBuffer(Data, Count);
}

// Copies in pieces of 64 KB, so the field holds only one piece in memory at a time, however large
// the value is. Bytes are passed on as stored, without conversion to UTF-8.
void TBlobField::SaveToStream(TStream& Stream) const {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!s) AccessError("Blob");
  // Piece by piece, as long as the blob stream delivers.
  std::vector<uint8_t> piece(65536);
  for (;;) {
    const int32_t n = s->Read(piece.data(), static_cast<int32_t>(piece.size()));
    if (n <= 0) break;
    Stream.WriteBuffer(piece.data(), n);
  }
}

void TBlobField::SaveToFile(const std::string& FileName) const {
  // Read first, so that a value that cannot be read leaves no file behind.
  TMemoryStream value;
  SaveToStream(value);
  std::unique_ptr<File> f = Env::Default()->CreateFile(FileName);
  if (f == nullptr) throw Exception(FormatMessage("Cannot create file %s", {FileName}));
  const auto size = static_cast<int32_t>(value.Data().size());
  if (size > 0 && f->Write(value.Data().data(), size) != size) throw Exception("Stream write error");
}

// The write stream is opened before the first byte of the source is read, so a source that fails
// midway has already touched the field. LoadFromFile reads its file to the end beforehand for that
// reason.
void TBlobField::LoadFromStream(TStream& Stream) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
  if (!s) AccessError("Blob");
  std::vector<uint8_t> piece(65536);
  for (;;) {
    const int32_t n = Stream.Read(piece.data(), static_cast<int32_t>(piece.size()));
    if (n <= 0) break;
    s->WriteBuffer(piece.data(), n);
  }
}

void TBlobField::LoadFromFile(const std::string& FileName) {
  std::unique_ptr<File> f =
      Env::Default()->OpenFile(FileName, FileAccess::ReadOnly, FileShare::Shared);
  if (f == nullptr) throw Exception(FormatMessage("Cannot open file %s", {FileName}));
  // The file is read whole first: one that cannot be read changes nothing.
  TMemoryStream value;
  std::vector<uint8_t> piece(65536);
  for (;;) {
    const int32_t n = f->Read(piece.data(), static_cast<int32_t>(piece.size()));
    // A negative count is a failure and zero is the end of the file. They are kept apart so that a
    // partly read file raises here, before the field is changed, and is not stored as if it were
    // complete.
    if (n < 0) throw Exception("Stream read error");
    if (n == 0) break;
    value.WriteBuffer(piece.data(), n);
  }
  // Writing has left the position at the end; without the rewind LoadFromStream would find no
  // bytes to read.
  value.SetPosition(0);
  LoadFromStream(value);
}

void TBlobField::GetAsText(std::string& Text) const {
  std::vector<uint8_t> v = Value();
  if (v.empty()) return;  // null: the empty text
  // Value returns bytes only when there is a dataset, so after the empty test DataSet() cannot be
  // null here. BLOBs that are not text are handed out as raw bytes in the last branch.
  if (IsTextType() && DataSet()->NativeText())
    DataSet()->AppendTextAsUtf8(this, reinterpret_cast<const char*>(v.data()), v.size(), Text);
  else if (IsTextType())
    AppendAnsiAsUtf8(Text, reinterpret_cast<const char*>(v.data()), v.size());
  else
    Text.assign(v.begin(), v.end());
}

void TBlobField::SetAsText(const std::string& Value) {
  // Bytes of a type that is not text are stored as given, since a code page conversion would
  // change or refuse them.
  if (!IsTextType()) {
    SetValue(Value.data(), static_cast<int32_t>(Value.size()));
    return;
  }
  std::string ansi;
  // A memo has no declared length to cut to, so the limit is the largest size_t. A character that
  // cannot be stored raises here, before SetValue opens the write stream.
  TextToStored(this, Value, std::numeric_limits<size_t>::max(), ansi);
  SetValue(ansi.data(), static_cast<int32_t>(ansi.size()));
}

Variant TBlobField::GetAsVariantValue() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

// ---------------------------------------------------------------------------

TField* CreateFieldOfType(TFieldType Type, TComponent* AOwner) {
  // Every branch returns a new object that is passed AOwner as its owner. There is no default
  // case: ftUnknown and values not listed leave the switch and get the raw bytes class below.
  switch (Type) {
    case ftString:
    case ftWideString: return new TStringField(AOwner);
    case ftSmallint: return new TSmallintField(AOwner);
    case ftInteger: return new TIntegerField(AOwner);
    case ftWord: return new TWordField(AOwner);
    case ftAutoInc: return new TAutoIncField(AOwner);
    case ftBoolean: return new TBooleanField(AOwner);
    case ftFloat: return new TFloatField(AOwner);
    case ftCurrency: return new TCurrencyField(AOwner);
    case ftBCD: return new TBCDField(AOwner);
    case ftDate: return new TDateField(AOwner);
    case ftTime: return new TTimeField(AOwner);
    case ftDateTime: return new TDateTimeField(AOwner);
    case ftBytes: return new TBytesField(AOwner);
    case ftVarBytes: return new TVarBytesField(AOwner);
    case ftMemo: return new TMemoField(AOwner);
    case ftGraphic: return new TGraphicField(AOwner);
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle: {
      auto* f = new TBlobField(AOwner);
      // One class serves three types, so the real type is set afterwards. The new field has no
      // dataset yet, which is why the inactive check in SetBlobType passes.
      f->SetBlobType(Type);
      return f;
    }
    case ftUnknown:
      break;
  }
  // A type of no known class: its raw bytes.
  struct TUnknownField : TBytesField {
    // Starts with size 0; CreateField then sets the definition's size, and that decides how many
    // bytes are read.
    explicit TUnknownField(TComponent* o) : TBytesField(o, ftUnknown, 0) {}
  };
  return new TUnknownField(AOwner);
}

// ---------------------------------------------------------------------------
// TFields

TField* TFields::FindField(const std::string& FieldName) const {
  // A scan in list order without regard to ASCII case; the first match wins if two fields share a
  // name. Returns nullptr when there is none, where FieldByName raises.
  for (TField* f : FList)
    if (SameTextAscii(f->FieldName(), FieldName)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
  TField* f = FindField(FieldName);
  if (f == nullptr) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
  return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  // Goes by the number of the field in the record, which need not be its position in this list.
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Field) return static_cast<int>(i);
  return -1;
}

// Takes the pointer off the list without deleting the field, and keeps the order of the rest. A
// field that is not listed is ignored. The loop ends right after the erase, which has shifted the
// later entries down by one.
void TFields::Remove(TField* Field) {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Field) {
      FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

}  // namespace platform
