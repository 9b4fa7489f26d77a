/*
 * Keeps a connection whose state is simply whether FHandle exists: DoConnect makes it,
 * DoDisconnect drops it, and a changed access mode goes through Close first.
 */
#include "dataset/DsDatabase.h"

#include "engine/core/DsConsts.h"

namespace ds {

TDsDatabase::TDsDatabase(platform::TComponent* AOwner) : platform::TCustomConnection(AOwner) {}

TDsDatabase::~TDsDatabase() {
  // Closed here because the base destructor could no longer reach this class's DoDisconnect.
  MarkDestroying();
  Close();
}

void TDsDatabase::SetDatabaseName(const std::string& Value) {
  if (Value == FDatabaseName) return;
  FDatabaseName = Value;
  if (FHandle) FHandle->SetDatabaseName(Value);
}

void TDsDatabase::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  Close();
  FExclusive = Value;
}

void TDsDatabase::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  Close();
  FReadOnly = Value;
}

void TDsDatabase::CloseDataSets() {
  for (int i = 0; i < DataSetCount(); ++i) DataSets(i)->Close();
}

void TDsDatabase::CheckDatabaseName() {
  if (FDatabaseName.empty()) platform::DatabaseError(SDatabaseNameMissing, this);
}

void TDsDatabase::DoConnect() {
  if (FHandle) return;
  CheckDatabaseName();
  FHandle = std::make_unique<TDsDbHandle>(FDatabaseName);
}

void TDsDatabase::DoDisconnect() {
  if (!FHandle) return;
  // Datasets go first, since tables keep a plain pointer to this handle.
  CloseDataSets();
  FHandle.reset();
}

}  // namespace ds
