// TDsDatabase: the connection of the dataset layer. A database is a folder
// of Paradox tables; the connection names it, is the common owner that can
// close all its table datasets at once, and while connected holds a
// TDsDbHandle carrying the folder to the operations that work on table
// files by name. Connecting never touches the disk.
//
// Connected := true runs BeforeConnect, DoConnect (an empty DatabaseName
// raises "Database name missing", naming the connection; the connection
// stays disconnected), then AfterConnect. Connected := false runs
// BeforeDisconnect, DoDisconnect (every client dataset closed in list
// order, then the handle freed), AfterDisconnect. Changing Exclusive or
// ReadOnly to another value disconnects first. Destroying the connection
// disconnects it.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"
#include "platform/db/db.h"

namespace ds {

class TDsDatabase;
using TDatabaseLoginEvent = std::function<void(TDsDatabase*, std::vector<std::string>& LoginParams)>;

class TDsDatabase : public platform::TCustomConnection {
 public:
  explicit TDsDatabase(platform::TComponent* AOwner);
  ~TDsDatabase() override;

  // The folder of the tables, as set (UTF-8; not normalised). Changing it
  // while connected changes the handle's folder at once; tables already
  // open keep their files.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The database handle: present exactly while connected.
  TDsDbHandle* Handle() const { return FHandle.get(); }
  // Closes every client dataset, in list order.
  void CloseDataSets();
  // Stored only; never raised.
  void SetOnLogin(TDatabaseLoginEvent Event) { FOnLogin = std::move(Event); }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }

 private:
  void CheckDatabaseName();

  std::string FDatabaseName;
  std::unique_ptr<TDsDbHandle> FHandle;
  bool FReadOnly = false;
  bool FExclusive = false;
  TDatabaseLoginEvent FOnLogin;
};

}  // namespace ds
