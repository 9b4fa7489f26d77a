// The installer's data module: the two module registries (the source one
// beside the executable, the host's in its data folder), each a connection
// and a table dataset with five persistent fields, and the creation handler
// that does the whole installation run.
//
// The run (DataModuleCreate):
//   folders -> open the source registry -> open the host registry ->
//   BeginDataUpdate -> merge (guarded) -> closing steps -> copy the module
//   files -> success box -> ask the application to terminate.
// Any error of the general exception family stops the run and is shown in
// the error box (naming the registry and the cause where the error concerns
// one); then the application is asked to terminate all the same. An error
// inside the merge region shows only after the closing steps ran.
// Inside the merge a record whose Edit, Append, field copy or Post fails is
// cancelled and kept for the report; the merge goes on. A module file that
// cannot be copied is kept for the report likewise, and so is the module
// file of a record that failed, which is left as it was. The box at the end
// lists the modules installed and then every failure; with any failure it is
// the error box. The application's exit code is 1 after an error box, else 0.
//
// The source registry is opened read-only and shared; the host registry
// exclusively, for writing.
//
// Invariants the merge relies on: both tables have the same five persistent
// fields in the same order (the merge copies fields by position), and the
// host table's Fields() are exactly its persistent fields.

#pragma once

#include <functional>
#include <string>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "platform/data_module.h"
#include "platform/env.h"
#include "platform/message_box.h"

namespace installer {

// What the run takes from outside the data module: the operating system's
// services (executable path, Program Files folder, file tests, folder
// listing, file copy, and the tables' file layer) and the message box. The
// program leaves both empty and gets the real ones; an in-process test puts
// in its own before the data module is created.
struct TInstallerSite {
  // Null: platform::Env::Default(). When set, it is also the file layer of
  // both tables.
  platform::Env* env = nullptr;
  // Empty: the application's message box (owned by the application window).
  std::function<void(const std::string& caption, const std::string& text,
                     platform::MessageIcon icon)>
      show_message;
};

class TdmMain : public platform::TDataModule {
 public:
  // Creates the components with their fixed settings and makes
  // DataModuleCreate the creation handler.
  explicit TdmMain(platform::TComponent* AOwner);
  TdmMain(platform::TComponent* AOwner, TInstallerSite site);

  // The components, in their published order. Owned by the data module.
  ds::TDsDatabase* dbMV;
  ds::TDsPdxTable* tblMVModules;
  ds::TDsDatabase* dbCoping;
  ds::TDsPdxTable* tblCoping;
  platform::TStringField* tblMVModulesName;
  platform::TStringField* tblMVModulesPath;
  platform::TStringField* tblMVModulesType;
  platform::TBooleanField* tblMVModulesActive;
  platform::TStringField* tblMVModulesDescription;
  platform::TStringField* tblCopingName;
  platform::TStringField* tblCopingPath;
  platform::TStringField* tblCopingType;
  platform::TBooleanField* tblCopingActive;
  platform::TStringField* tblCopingDescription;

  // The creation handler: the whole installation run. Lets no exception of
  // the general family out.
  void DataModuleCreate(platform::TComponent* Sender);

 private:
  platform::Env* Env() const;
  void ShowMessage(const std::string& caption, const std::string& text,
                   platform::MessageIcon icon) const;

  TInstallerSite site_;
};

// The program's data module, set while the application creates it.
extern TdmMain* dmMain;

}  // namespace installer
