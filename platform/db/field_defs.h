// Field definitions: what a dataset's table holds (name, type, size), as
// opposed to the field components callers use. A dataset fills its
// definitions from its table (InitFieldDefs); opening creates or binds the
// field components against them.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/db_common.h"
#include "platform/db_types.h"

namespace platform {

class TComponent;
class TDataSet;
class TField;

class TFieldDef {
 public:
  TFieldDef() = default;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value) { FAttributes = Value; }
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  // Number of the field in the record, from 1.
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }

  // A field component for this definition, owned by AOwner and joined to
  // ADataSet: its class serves DataType; FieldName, Size (Precision for
  // BCD), Required and ReadOnly (faReadonly) come from the definition.
  TField* CreateField(TComponent* AOwner, TDataSet* ADataSet) const;

 private:
  std::string FName;
  TFieldType FDataType = ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  int FFieldNo = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef* operator[](int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  TDataSet* DataSet() const { return FDataSet; }

  // Appends a definition; its FieldNo is its position from 1. A name
  // already present raises "Duplicate name '%s' in field definitions".
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0,
                 bool Required = false);
  // Appends an empty definition (named by the caller afterwards).
  TFieldDef* AddFieldDef();
  void Clear() { FItems.clear(); }
  // Position of the definition of that name (without regard to ASCII
  // case); -1 when none.
  int IndexOf(const std::string& Name) const;
  // The definition of that name; raises "Field '%s' not found" naming the
  // dataset when none.
  TFieldDef* Find(const std::string& Name) const;

  // Whether the definitions reflect the table; Update refreshes them through
  // the dataset (InitFieldDefs) when they do not.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  void Update();

  bool HiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool Value) { FHiddenFields = Value; }

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  bool FHiddenFields = false;
};

}  // namespace platform
