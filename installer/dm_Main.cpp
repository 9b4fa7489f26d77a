#include "installer/dm_Main.h"

#include <vector>

#include "installer/InstallerTexts.h"
#include "platform/application.h"
#include "platform/exceptions.h"

namespace installer {

TdmMain* dmMain = nullptr;

namespace {

// Settings shared by both registry tables.
void SetUpRegistryTable(ds::TDsPdxTable* table, ds::TDsDatabase* database) {
  table->SetDatabase(database);
  table->SetAutoCodePage(false);
  table->SetCodePage(ds::Pdox_ANSI_Cyrillic);
  table->SetBlockSize(0);
  table->SetExclusive(true);
  table->SetTableLevel(7);
  table->SetReadOnly(false);
}

template <class Field>
Field* MakeField(platform::TComponent* owner, const char* name, ds::TDsPdxTable* table,
                 const char* field_name, int size) {
  auto* field = new Field(owner);
  field->SetName(name);
  field->SetFieldName(field_name);
  if (size > 0) field->SetSize(size);
  field->SetDataSet(table);
  return field;
}

// True when path names an existing file (not a folder).
bool IsFile(platform::Env* env, const std::string& folder, const std::string& name) {
  if (!env->FileExists(folder + name)) return false;
  std::vector<platform::DirEntry> entries;
  if (env->ListDirectory(folder, name, &entries))
    for (const platform::DirEntry& entry : entries)
      if (entry.name == name && entry.is_directory) return false;
  return true;
}

bool EndsWithDelimiter(const std::string& s) {
  return !s.empty() && s.back() == platform::kPathDelimiter;
}

std::string WithDelimiter(std::string s) {
  if (!EndsWithDelimiter(s)) s += platform::kPathDelimiter;
  return s;
}

}  // namespace

TdmMain::TdmMain(platform::TComponent* AOwner) : TdmMain(AOwner, TInstallerSite{}) {}

TdmMain::TdmMain(platform::TComponent* AOwner, TInstallerSite site)
    : platform::TDataModule(AOwner), site_(std::move(site)) {
  SetName("dmMain");

  dbMV = new ds::TDsDatabase(this);
  dbMV->SetName("dbMV");
  tblMVModules = new ds::TDsPdxTable(this);
  tblMVModules->SetName("tblMVModules");
  SetUpRegistryTable(tblMVModules, dbMV);
  dbCoping = new ds::TDsDatabase(this);
  dbCoping->SetName("dbCoping");
  tblCoping = new ds::TDsPdxTable(this);
  tblCoping->SetName("tblCoping");
  SetUpRegistryTable(tblCoping, dbCoping);

  using platform::TBooleanField;
  using platform::TStringField;
  tblMVModulesName = MakeField<TStringField>(this, "tblMVModulesName", tblMVModules, "Name", 40);
  tblMVModulesPath = MakeField<TStringField>(this, "tblMVModulesPath", tblMVModules, "Path", 127);
  tblMVModulesType = MakeField<TStringField>(this, "tblMVModulesType", tblMVModules, "Type", 1);
  tblMVModulesActive =
      MakeField<TBooleanField>(this, "tblMVModulesActive", tblMVModules, "Active", 0);
  tblMVModulesDescription =
      MakeField<TStringField>(this, "tblMVModulesDescription", tblMVModules, "Description", 255);
  tblCopingName = MakeField<TStringField>(this, "tblCopingName", tblCoping, "Name", 40);
  tblCopingPath = MakeField<TStringField>(this, "tblCopingPath", tblCoping, "Path", 127);
  tblCopingType = MakeField<TStringField>(this, "tblCopingType", tblCoping, "Type", 1);
  tblCopingActive = MakeField<TBooleanField>(this, "tblCopingActive", tblCoping, "Active", 0);
  tblCopingDescription =
      MakeField<TStringField>(this, "tblCopingDescription", tblCoping, "Description", 255);

  if (site_.env != nullptr) {
    tblMVModules->SetEnv(site_.env);
    tblCoping->SetEnv(site_.env);
  }
  SetOnCreate([this](platform::TComponent* Sender) { DataModuleCreate(Sender); });
}

platform::Env* TdmMain::Env() const {
  return site_.env != nullptr ? site_.env : platform::Env::Default();
}

void TdmMain::ShowMessage(const std::string& caption, const std::string& text,
                          platform::MessageIcon icon) const {
  if (site_.show_message)
    site_.show_message(caption, text, icon);
  else
    platform::Application->MessageBox(text, caption, icon);
}

void TdmMain::DataModuleCreate(platform::TComponent* /*Sender*/) {
  std::string installer_folder;
  std::string host_folder;
  std::string installed_modules;

  auto GetInstallerFolder = [&]() {
    std::string path = Env()->ExecutablePath();
    size_t cut = path.find_last_of(platform::kPathDelimiter);
    std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return WithDelimiter(folder);
  };

  auto GetHostFolder = [&](const std::string& host_name) {
    std::string folder;
    std::string program_files;
    if (Env()->ProgramFilesX86(&program_files))
      folder = WithDelimiter(WithDelimiter(program_files) + host_name);
    return folder;
  };

  auto OpenRegistry = [&](ds::TDsDatabase* database, ds::TDsPdxTable* table, bool source) {
    std::string folder = source ? installer_folder
                                : WithDelimiter(WithDelimiter(host_folder) + kHostDataFolderName);
    if (!IsFile(Env(), folder, kRegistryFileName))
      throw platform::Exception(std::string(kFileNotFound) + folder + kRegistryFileName);
    database->SetDatabaseName(folder);
    database->SetConnected(true);
    table->SetTableName(kRegistryFileName);
    table->SetActive(true);
  };

  auto FindHostModule = [&](const std::string& path) {
    tblMVModules->First();
    while (!tblMVModules->Eof()) {
      if (tblMVModules->FieldByName(kKeyFieldName)->AsString() == path) return true;
      tblMVModules->Next();
    }
    return false;
  };

  auto CopyModuleFile = [&](const std::string& file) {
    size_t cut = file.find_last_of(platform::kPathDelimiter);
    std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    if (!Env()->FileExists(file)) throw platform::Exception(std::string(kFileNotFound) + name);
    return Env()->CopyFile(file, host_folder + name);
  };

  auto InstallModuleFiles = [&]() {
    installed_modules.clear();
    std::vector<platform::DirEntry> entries;
    Env()->ListDirectory(installer_folder, kModuleFilePattern, &entries);
    for (const platform::DirEntry& entry : entries) {
      if (entry.is_directory) continue;
      if (CopyModuleFile(installer_folder + entry.name))
        installed_modules += entry.name + kListSeparator;
    }
    if (!installed_modules.empty()) installed_modules.pop_back();
    ShowMessage(kInstallCaption, kInstalledPrefix + installed_modules,
                platform::MessageIcon::Information);
  };

  // The host field at position i takes the source field at the same
  // position; a position the source lacks is an error like any other.
  auto CopyRecord = [&]() {
    platform::TFields& target = tblMVModules->Fields();
    platform::TFields& source = tblCoping->Fields();
    for (int i = 0; i < target.Count(); ++i) {
      if (i >= source.Count()) throw platform::Exception("List index out of bounds");
      target[i]->Assign(source[i]);
    }
    tblMVModules->Post();
  };

  auto ClosingSteps = [&]() {
    tblMVModules->EndDataUpdate();
    tblMVModules->SetActive(false);
    dbMV->SetConnected(false);
    tblCoping->SetActive(false);
    dbCoping->SetConnected(false);
  };

  try {
    installer_folder = GetInstallerFolder();
    host_folder = GetHostFolder(kHostFolderName);
    OpenRegistry(dbCoping, tblCoping, true);
    OpenRegistry(dbMV, tblMVModules, false);

    tblMVModules->BeginDataUpdate();
    try {
      tblCoping->First();
      while (!tblCoping->Eof()) {
        if (FindHostModule(tblCopingPath->AsString()))
          tblMVModules->Edit();
        else
          tblMVModules->Append();
        try {
          CopyRecord();
        } catch (...) {
          tblMVModules->Cancel();
        }
        tblCoping->Next();
      }
    } catch (...) {
      ClosingSteps();
      throw;
    }
    ClosingSteps();

    InstallModuleFiles();
  } catch (const platform::Exception& e) {
    ShowMessage(kInstallFailedCaption, e.Message(), platform::MessageIcon::Error);
  }
  platform::Application->Terminate();
}

}  // namespace installer
