// TDsPdxTable: work on the table as a whole. CreateTable and DeleteTable
// run on a closed dataset, EmptyTable and PackTable on an open one.

#include <memory>

#include "dataset/DsPdxTable.h"

namespace ds {

using namespace platform;

void TDsPdxTable::CreateTable() {
  CheckDatabaseAndTableName();
  CheckInactive();
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = FTableLevel;
  params.CodePage = FCodePage;
  params.UnicodeText = UnicodeText();
  params.BlockSize = static_cast<uint16_t>(FBlockSize);
  params.Env = FEnv;
  std::unique_ptr<TPdxHandle> h = TPdxHandle::CreateNew(ResolvedFileName(), &params);
  DsCheck(h->Error());
  // Without definitions the persistent data fields describe the table.
  if (FieldDefs().Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* f = Fields()[i];
      if (f->FieldKind() != fkData) continue;
      TFieldDef* d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
      if (f->ReadOnly()) d->SetAttributes(d->Attributes() | faReadonly);
    }
  }
  TPdxHeader* header = h->PdxHeader();
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef* d = FieldDefs()[i];
    if (!header->IsSupportedFldType(d->DataType())) continue;
    if ((d->Attributes() & faHiddenCol) != 0 && !FieldDefs().HiddenFields()) continue;
    // The format has no code for these two: a word (up to 65535) is kept as
    // a long integer, a wide string as alpha text of its size. A field
    // without a code would make a table no reader knows.
    TFieldType type = d->DataType();
    if (type == ftWord) type = ftInteger;
    if (type == ftWideString) type = ftString;
    h->AddField(d->Name(), type, static_cast<uint16_t>(d->Size()), (d->Attributes() & faRequired) != 0);
  }
  if (FKeyFieldCount < 0 || FKeyFieldCount > 255) DsRaise(RES_INVALIDPARAMETER);
  h->SetIdxCount(static_cast<uint16_t>(FKeyFieldCount));
  DsCheck(h->CreateTable());
}

void TDsPdxTable::EmptyTable() {
  if (!Active()) return;
  CheckBrowseMode();
  DsCheck(PdxEmptyTable(FHandle.get()));
  ClearBuffers();
  DataEvent(deDataSetChange, 0);
}

void TDsPdxTable::DeleteTable() {
  CheckInactive();
  // The handle captured when Database was set, while it is still the
  // connection's: a disconnect has freed it, and a freed handle is no
  // handle.
  TDsDbHandle* db =
      (FDatabase != nullptr && FDatabase->Handle() == FDbHandle) ? FDbHandle : nullptr;
  DsCheck(PdxDeleteTable(db, FTableName, FEnv != nullptr ? FEnv : platform::Env::Default()));
}

void TDsPdxTable::PackTable() {
  if (!FHandle) DsCheck(RES_INVALIDHANDLE);
  DsCheck(PdxPackTable(FHandle.get()));
}

}  // namespace ds
