// Field components: what callers use to read and write the values of the
// active record of a dataset, one class per field type.
//
// A field reads its value through its dataset's GetFieldData and writes it
// through SetFieldData, in the value form of its type (below). The dataset
// picks the record buffer by its state; the field knows nothing of buffers.
// Writing is refused outside the editing states ("Dataset not in edit or
// insert mode") and for a read-only field ("Field '%s' cannot be
// modified"), both naming the dataset.
//
// Value forms exchanged with GetFieldData / SetFieldData (DataSize bytes):
//   ftString            zero-terminated 8-bit ANSI text, Size + 1 bytes
//   ftSmallint          int16          ftBoolean   int16 (0 false, 1 true)
//   ftWord              uint16         ftInteger, ftAutoInc   int32
//   ftFloat, ftCurrency double         ftBCD       TBcd
//   ftDate              int32 day number, day 1 = 0001-01-01
//   ftTime              int32 milliseconds since midnight
//   ftDateTime          double: day number * 86400000 + milliseconds
//   ftBytes             Size raw bytes
//   ftVarBytes          uint16 length, then Size bytes
//   BLOB types          the dataset's own leader bytes (Size); the value
//                       itself through GetBlobFieldData / CreateBlobStream
//
// Text: AsString is UTF-8 program text; the field converts it from and to
// the ANSI text of the value form. A text holding a character the ANSI code
// page cannot hold, or malformed UTF-8, is refused with a database error
// naming the field and the dataset; nothing is stored. Text longer than a
// string field's Size is cut to Size characters.
//
// A null field reads as the empty text, 0, False; IsNull tells them apart.
// Assigning the empty text to a field other than a string field makes it
// null.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/db/component.h"
#include "platform/db/db_common.h"
#include "platform/db/stream.h"
#include "platform/db_types.h"
#include "platform/variant.h"

namespace platform {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField*)>;

// Day number of 30 December 1899 (day 0 of a TDateTime) in the date form.
inline constexpr int32_t kDayNumberOfDateTimeZero = 693594;
inline constexpr int32_t kMSecsInDay = 86400000;

// The name of a field type as the binding messages show it ("String").
std::string FieldTypeDisplayName(TFieldType Type);

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  // Leaves the dataset (closing it first when it is open).
  ~TField() override;

  // --- identity and settings (settings that shape the record may change
  // only while the dataset is closed)
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  // DisplayLabel when set, else FieldName.
  const std::string& DisplayName() const;
  // The field's number in the dataset's record (from 1), set when the field
  // is bound; 0 for a field that is not a data field or not bound.
  int FieldNo() const { return FFieldNo; }
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Bytes of the value form.
  virtual int DataSize() const;
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  virtual bool IsBlob() const { return false; }
  // Position in the dataset's field list; -1 without a dataset.
  int Index() const;
  // Offset of the field's entry (flag byte, then the value) in the
  // calculated-fields area; set when bound, for calculated and lookup
  // fields.
  int Offset() const { return FOffset; }
  // For a bound BLOB field: its number among the dataset's BLOB fields
  // (0, 1, 2, ...), which selects its slot in a record buffer's blob cache.
  int BlobIndex() const { return FOffset; }

  TDataSet* DataSet() const { return FDataSet; }
  // Joins the dataset's field list (leaving the previous one); the dataset
  // must be closed.
  void SetDataSet(TDataSet* Value);

  // --- lookup fields: the value is LookupResultField of the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields
  // (names separated by ";").
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }

  // --- the value
  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  // Copies Source's value, null included. The same type is copied in its
  // value form (text cut to this field's Size); another type through the
  // typed accessors.
  virtual void Assign(TField* Source);

  std::string AsString() const {
    std::string s;
    GetText(s);
    return s;
  }
  // AsString into Text, reusing its storage.
  void GetText(std::string& Text) const;
  void SetAsString(const std::string& Value) { SetAsText(Value); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value) { SetAsIntegerValue(Value); }
  double AsFloat() const;
  void SetAsFloat(double Value) { SetAsFloatValue(Value); }
  bool AsBoolean() const;
  void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double Value) { SetAsFloat(Value); }
  Variant AsVariant() const;
  // Null and Empty clear the field; other kinds go through the matching
  // typed setter.
  void SetAsVariant(const Variant& Value);

  // --- the value form. GetData fills Buffer (DataSize bytes; may be null
  // for the null test only) and returns false for a null value. SetData
  // stores it; a null Buffer makes the field null.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);
  // Runs OnValidate with Buffer as the field's value (reads inside the
  // event see it); called by datasets before they store a value.
  void Validate(const void* Buffer);

  // --- events
  void SetOnValidate(TFieldNotifyEvent Event) { FOnValidate = std::move(Event); }
  void SetOnChange(TFieldNotifyEvent Event) { FOnChange = std::move(Event); }
  // Called by the dataset after the value changed.
  void Change() {
    if (FOnChange) FOnChange(this);
  }

 protected:
  TField(TComponent* AOwner, TFieldType Type, int DefaultSize);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Typed access of each class; the base raises the conversion error.
  virtual void GetAsText(std::string& Text) const;
  virtual void SetAsText(const std::string& Value);
  virtual int32_t GetAsIntegerValue() const;
  virtual void SetAsIntegerValue(int32_t Value);
  virtual double GetAsFloatValue() const;
  virtual void SetAsFloatValue(double Value);
  virtual bool GetAsBooleanValue() const;
  virtual void SetAsBooleanValue(bool Value);
  virtual TDateTime GetAsDateTimeValue() const;
  virtual void SetAsDateTimeValue(TDateTime Value);
  virtual Variant GetAsVariantValue() const;

  // The value form read into the field's own scratch storage (DataSize
  // bytes, kept between reads); null when the value is null.
  const uint8_t* ReadValue() const;
  // The field's ANSI text where the dataset shows it in place (see
  // TDataSet::GetFieldAnsiText: the text ends at the first zero byte);
  // false when it does not, and the field reads its value form instead.
  bool ReadAnsiText(AnsiStringView& Text) const;
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void InvalidValue(const std::string& Text) const;
  void CheckInactive() const;

  TFieldType FDataType;
  int FSize;

 private:
  friend class TDataSet;
  friend class TFields;

  std::string FFieldName;
  std::string FDisplayLabel;
  int FFieldNo = 0;
  int FOffset = 0;
  TFieldKind FFieldKind = fkData;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  TDataSet* FDataSet = nullptr;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields, FLookupKeyFields, FLookupResultField;
  TFieldNotifyEvent FOnValidate, FOnChange;
  mutable std::vector<uint8_t> FScratch;
  // While OnValidate runs: the value being validated.
  bool FValidating = false;
  const void* FValidateBuffer = nullptr;
};

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  int DataSize() const override { return FSize + 1; }
  void Assign(TField* Source) override;

 protected:
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  int32_t GetAsIntegerValue() const override;
  void SetAsIntegerValue(int32_t Value) override;
  double GetAsFloatValue() const override;
  void SetAsFloatValue(double Value) override;
  bool GetAsBooleanValue() const override;
  void SetAsBooleanValue(bool Value) override;
  TDateTime GetAsDateTimeValue() const override;
  void SetAsDateTimeValue(TDateTime Value) override;
  Variant GetAsVariantValue() const override;

 private:
  // The UTF-8 form of the last value read, and the ANSI form of the last
  // value written, kept between uses.
  mutable std::vector<char> FUtf8;
  std::string FAnsi;
};

// Integer fields share their conversions; the value form is chosen by the
// type.
class TIntegerLikeField : public TField {
 public:
  int DataSize() const override;

 protected:
  TIntegerLikeField(TComponent* AOwner, TFieldType Type);
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  int32_t GetAsIntegerValue() const override;
  void SetAsIntegerValue(int32_t Value) override;
  double GetAsFloatValue() const override;
  void SetAsFloatValue(double Value) override;
  Variant GetAsVariantValue() const override;
};

class TSmallintField : public TIntegerLikeField {
 public:
  explicit TSmallintField(TComponent* AOwner);
};
class TWordField : public TIntegerLikeField {
 public:
  explicit TWordField(TComponent* AOwner);
};
class TIntegerField : public TIntegerLikeField {
 public:
  explicit TIntegerField(TComponent* AOwner);

 protected:
  TIntegerField(TComponent* AOwner, TFieldType Type);
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  int DataSize() const override { return 2; }

 protected:
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  bool GetAsBooleanValue() const override;
  void SetAsBooleanValue(bool Value) override;
  int32_t GetAsIntegerValue() const override;
  Variant GetAsVariantValue() const override;
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* AOwner);
  int DataSize() const override { return 8; }

 protected:
  TFloatField(TComponent* AOwner, TFieldType Type);
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  int32_t GetAsIntegerValue() const override;
  void SetAsIntegerValue(int32_t Value) override;
  double GetAsFloatValue() const override;
  void SetAsFloatValue(double Value) override;
  Variant GetAsVariantValue() const override;
};
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// Size is the number of decimal places; Precision the number of digits.
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* AOwner);
  int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }

 protected:
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  int32_t GetAsIntegerValue() const override;
  void SetAsIntegerValue(int32_t Value) override;
  double GetAsFloatValue() const override;
  void SetAsFloatValue(double Value) override;
  Variant GetAsVariantValue() const override;

 private:
  int FPrecision = 32;
};

// Date, time and timestamp fields.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  int DataSize() const override;

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType Type);
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  double GetAsFloatValue() const override;
  void SetAsFloatValue(double Value) override;
  TDateTime GetAsDateTimeValue() const override;
  void SetAsDateTimeValue(TDateTime Value) override;
  Variant GetAsVariantValue() const override;
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
};

// Raw bytes; AsString gives and takes the bytes unchanged.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* AOwner);
  int DataSize() const override;

 protected:
  TBytesField(TComponent* AOwner, TFieldType Type, int DefaultSize);
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  Variant GetAsVariantValue() const override;
};
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* AOwner);
};

// A value kept apart from the record (memo, BLOB, graphic): read whole
// through the dataset's GetBlobFieldData, written through a blob stream.
// A memo's AsString converts its ANSI text; other BLOB types give their
// bytes unchanged.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  int DataSize() const override { return FSize; }
  // Sets the BLOB type this field stands for (ftBlob, ftMemo, ftGraphic,
  // ftFmtMemo, ftParadoxOle); fields created from definitions use it.
  void SetBlobType(TFieldType Value);
  // The whole value; empty for null.
  std::vector<uint8_t> Value() const;
  void SetValue(const void* Data, int32_t Count);
  // Copies the whole value, read through a blob stream of the dataset, to
  // the end of Stream (nothing for null).
  void SaveToStream(TStream& Stream) const;
  // The same into a file, replacing it; Exception "Cannot create file %s"
  // or "Stream write error" when it cannot be written.
  void SaveToFile(const std::string& FileName) const;
  // Replaces the value with the rest of Stream, from its position to its
  // end, written through a blob stream of the dataset (which must be in
  // edit or insert mode).
  void LoadFromStream(TStream& Stream);
  // The same from a file's bytes; Exception "Cannot open file %s" when it
  // cannot be opened, and the value is then left as it was.
  void LoadFromFile(const std::string& FileName);

 protected:
  TBlobField(TComponent* AOwner, TFieldType Type);
  void GetAsText(std::string& Text) const override;
  void SetAsText(const std::string& Value) override;
  Variant GetAsVariantValue() const override;
  bool IsTextType() const { return FDataType == ftMemo || FDataType == ftFmtMemo; }
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
};

// A new field component of the class that serves Type; its DataType is
// Type.
TField* CreateFieldOfType(TFieldType Type, TComponent* AOwner);

// The field components of a dataset, in order. The list does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return static_cast<int>(FList.size()); }
  TField* operator[](int i) const { return FList.at(static_cast<size_t>(i)); }
  // The field of that name (without regard to ASCII case); null when none.
  TField* FindField(const std::string& FieldName) const;
  // As FindField; raises "Field '%s' not found" naming the dataset.
  TField* FieldByName(const std::string& FieldName) const;
  // The field with that FieldNo; null when none.
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField* Field) const;
  TDataSet* DataSet() const { return FDataSet; }

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* Field) { FList.push_back(Field); }
  void Remove(TField* Field);

  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

// Text helpers the fields share (exposed for datasets and tests).
// Appends the UTF-8 form of up to n ANSI bytes to out, ending at a zero
// byte.
void AppendAnsiAsUtf8(std::string& out, const char* ansi, size_t n);
// Converts UTF-8 to ANSI bytes; false (out unspecified) when the text is
// not valid UTF-8 (*invalid_utf8 true) or holds a character the code page
// lacks.
bool Utf8ToAnsiStrict(const std::string& utf8, std::string& out, bool* invalid_utf8);
// A BCD value as decimal text with its places ("-1.23", "0.00"). A nibble
// that is not a decimal digit ends the fraction there (places written by
// another engine beyond what it stored); in the integer part it makes the
// value unreadable (false).
bool BcdToText(const TBcd& Value, std::string& Text);
// Decimal text (optional sign, digits, one '.' or the format settings'
// separator) to BCD with the given places (extra places cut); false when the
// text does not read or needs more than 32 digits.
bool TextToBcd(const std::string& Text, int Places, TBcd& Value);

}  // namespace platform
