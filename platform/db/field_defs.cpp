/*
 * Keeps a dataset's list of field definitions and turns a definition into a live field component.
 * CreateField picks the class by data type, copies the definition's properties onto the new field
 * and attaches it to the dataset last. Name lookups scan the list in order, and Add uses the same
 * scan to refuse duplicates.
 */
#include "platform/db/field_defs.h"


#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace platform {

void TFieldDef::SetRequired(bool Value) {
  if (Value)
    FAttributes |= faRequired;
  else
    FAttributes &= static_cast<TFieldAttributes>(~faRequired);
}

TField* TFieldDef::CreateField(TComponent* AOwner, TDataSet* ADataSet) const {
  TField* f = CreateFieldOfType(FDataType, AOwner);
  f->SetFieldName(FName);
  // Size is passed on for these types alone; a field of another type keeps the size its
  // constructor gave it.
  switch (FDataType) {
    case ftString:
    case ftWideString:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftUnknown:
      f->SetSize(FSize);
      break;
    default:
      break;
  }
  if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->SetPrecision(FPrecision);
  f->SetRequired(Required());
  f->SetReadOnly((FAttributes & faReadonly) != 0);
  if ((FAttributes & faHiddenCol) != 0) f->SetVisible(false);
  // Until here the field has no dataset, so the setters above pass their inactive check;
  // SetDataSet makes that check on ADataSet itself.
  f->SetDataSet(ADataSet);
  return f;
}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size,
                           bool Required) {
  if (IndexOf(Name) >= 0)
    DatabaseErrorFmt("Duplicate name '%s' in field definitions", {Name}, FDataSet);
  TFieldDef* d = AddFieldDef();
  d->SetName(Name);
  d->SetDataType(DataType);
  d->SetSize(Size);
  d->SetRequired(Required);
  return d;
}

TFieldDef* TFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TFieldDef>());
  // Numbered after the push, when Count already includes the new item: the first gets 1, not 0.
  FItems.back()->SetFieldNo(Count());
  return FItems.back().get();
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameTextAscii(FItems[i]->Name(), Name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, {Name}, FDataSet);
  return FItems[static_cast<size_t>(i)].get();
}

void TFieldDefs::Update() {
  // FUpdated is not set here, so until SetUpdated(true) is called, another Update runs
  // InitFieldDefs again.
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->InitFieldDefs();
}

}  // namespace platform
