#include "installer/dm_Main.h"

#include <vector>

#include "installer/InstallerReport.h"
#include "installer/InstallerTexts.h"
#include "engine/core/DsConsts.h"
#include "installer/PathIndex.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/locale.h"

namespace installer {

TdmMain* dmMain = nullptr;

namespace {

// Settings shared by both registry tables. The host registry is written and
// held for this run alone; the source registry is only read, and shared, so
// that a distribution on read-only media installs.
void SetUpRegistryTable(ds::TDsPdxTable* table, ds::TDsDatabase* database, bool source) {
  table->SetDatabase(database);
  table->SetAutoCodePage(false);
  table->SetCodePage(ds::Pdox_ANSI_Cyrillic);
  table->SetBlockSize(0);
  table->SetExclusive(!source);
  table->SetTableLevel(7);
  table->SetReadOnly(source);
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
  SetUpRegistryTable(tblMVModules, dbMV, false);
  dbCoping = new ds::TDsDatabase(this);
  dbCoping->SetName("dbCoping");
  tblCoping = new ds::TDsPdxTable(this);
  tblCoping->SetName("tblCoping");
  SetUpRegistryTable(tblCoping, dbCoping, true);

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
  TInstallReport report;
  // The file names (the last part of Path) of the source records that could
  // not be merged: their modules are not copied.
  std::vector<std::string> failed_record_files;

  // What an error escaping the run is about: the registry being opened,
  // read or written, so that the error box names it.
  struct {
    const char* action = nullptr;  // null: the error's own message
    std::string path;
    TAccessKind access = TAccessKind::Read;
  } stage;
  auto Stage = [&](const char* action, const std::string& path, TAccessKind access) {
    stage.action = action;
    stage.path = path;
    stage.access = access;
    platform::ClearFileFailure();
  };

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

  auto RegistryFolder = [&](bool source) {
    return source ? installer_folder
                  : WithDelimiter(WithDelimiter(host_folder) + kHostDataFolderName);
  };

  auto OpenRegistry = [&](ds::TDsDatabase* database, ds::TDsPdxTable* table, bool source) {
    std::string folder = RegistryFolder(source);
    if (!IsFile(Env(), folder, kRegistryFileName))
      throw platform::Exception(std::string(kFileNotFound) + folder + kRegistryFileName);
    Stage(kRegistryOpenFailed, folder + kRegistryFileName,
          source ? TAccessKind::Read : TAccessKind::Write);
    database->SetDatabaseName(folder);
    database->SetConnected(true);
    table->SetTableName(kRegistryFileName);
    table->SetActive(true);
  };

  // The source's paths and where each stands in the host table: the host is
  // read once, and a record appended by the merge is placed as it is
  // written, so that finding a module costs a lookup and a jump to its block
  // instead of a pass over the whole table.
  TPathIndex paths;
  std::string path_text;
  auto NoteSourcePaths = [&]() {
    tblCoping->First();
    while (!tblCoping->Eof()) {
      tblCopingPath->GetText(path_text);
      paths.Add(path_text);
      tblCoping->Next();
    }
  };
  auto PlaceInHost = [&]() {
    paths.ForgetPlaces();
    platform::TField* key = tblMVModules->FieldByName(kKeyFieldName);
    // A host whose chain breaks off before its header's count is read as
    // far as it goes: nothing is written into it, and each source record
    // is then refused with the damage and its cure.
    try {
      tblMVModules->First();
      // Once every path has its first host record, the rest of the table
      // cannot change what is found.
      while (!tblMVModules->Eof() && paths.PlacedCount() < paths.Count()) {
        key->GetText(path_text);
        const size_t entry = paths.Find(path_text);
        if (entry != TPathIndex::kNone && !paths.Placed(entry))
          paths.Place(entry, tblMVModules->GetBookmark());
        tblMVModules->Next();
      }
    } catch (const ds::EDsEngineError& e) {
      if (e.ErrorCode() != ds::RES_DAMAGEDTABLE) throw;
    }
  };

  auto FindHostModule = [&](const std::string& path, size_t entry) {
    if (!paths.Placed(entry)) return false;
    platform::TField* key = tblMVModules->FieldByName(kKeyFieldName);
    tblMVModules->GotoBookmark(paths.PlaceOf(entry));
    if (key->AsString() == path) return true;
    // The record is no longer where it was seen: look again from scratch.
    PlaceInHost();
    if (!paths.Placed(entry)) return false;
    tblMVModules->GotoBookmark(paths.PlaceOf(entry));
    return true;
  };

  auto CopyModuleFile = [&](const std::string& file) {
    size_t cut = file.find_last_of(platform::kPathDelimiter);
    std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    if (!Env()->FileExists(file)) throw platform::Exception(std::string(kFileNotFound) + name);
    // A source that cannot be read is told apart from a target that cannot
    // be written.
    platform::ClearFileFailure();
    if (Env()->OpenFile(file, platform::FileAccess::ReadOnly, platform::FileShare::Shared) ==
        nullptr) {
      report.ModuleFailed(name, DescribeFileFailure(platform::LastFileFailure(), TAccessKind::Read));
      return false;
    }
    platform::ClearFileFailure();
    if (Env()->CopyFile(file, host_folder + name)) return true;
    report.ModuleFailed(name, DescribeFileFailure(platform::LastFileFailure(), TAccessKind::Write));
    return false;
  };

  auto RecordFailedFor = [&](const std::string& name) {
    for (const std::string& file : failed_record_files)
      if (platform::Utf8SameText(file, name)) return true;
    return false;
  };

  auto InstallModuleFiles = [&]() {
    installed_modules.clear();
    std::vector<platform::DirEntry> entries;
    Env()->ListDirectory(installer_folder, kModuleFilePattern, &entries);
    for (const platform::DirEntry& entry : entries) {
      if (entry.is_directory) continue;
      if (RecordFailedFor(entry.name)) {
        report.ModuleRecordFailed(entry.name);
        continue;
      }
      if (CopyModuleFile(installer_folder + entry.name))
        installed_modules += entry.name + kListSeparator;
    }
    if (!installed_modules.empty()) installed_modules.pop_back();
    if (report.HasFailures()) {
      platform::Application->SetExitCode(1);
      ShowMessage(kInstallFailedCaption, report.Text(installed_modules),
                  platform::MessageIcon::Error);
    } else {
      ShowMessage(kInstallCaption, report.Text(installed_modules),
                  platform::MessageIcon::Information);
    }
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

  // One source record into the host table: found and overwritten, or
  // appended. A failure is cancelled and kept for the report; the merge
  // goes on with the next record.
  auto MergeRecord = [&](const std::string& path) {
    platform::ClearFileFailure();
    try {
      // A path the first pass did not see (the source changed since) is
      // noted now.
      const size_t entry = paths.Add(path);
      const bool found = FindHostModule(path, entry);
      if (found)
        tblMVModules->Edit();
      else
        tblMVModules->Append();
      CopyRecord();
      if (!found) paths.Place(entry, tblMVModules->GetBookmark());
      return;
    } catch (const std::exception& e) {
      const platform::FileFailure failure = platform::LastFileFailure();
      tblMVModules->Cancel();
      report.RecordFailed(path, DescribeError(e, failure, TAccessKind::Write));
    } catch (...) {
      tblMVModules->Cancel();
      report.RecordFailed(path, "?");
    }
    size_t cut = path.find_last_of("\\/");
    failed_record_files.push_back(cut == std::string::npos ? path : path.substr(cut + 1));
  };

  auto ClosingSteps = [&]() {
    Stage(kRegistryWriteFailed, RegistryFolder(false) + kRegistryFileName, TAccessKind::Write);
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

    const std::string source_registry = RegistryFolder(true) + kRegistryFileName;
    const std::string host_registry = RegistryFolder(false) + kRegistryFileName;
    Stage(kRegistryWriteFailed, host_registry, TAccessKind::Write);
    tblMVModules->BeginDataUpdate();
    try {
      Stage(kRegistryReadFailed, source_registry, TAccessKind::Read);
      NoteSourcePaths();
      Stage(kRegistryReadFailed, host_registry, TAccessKind::Read);
      PlaceInHost();
      Stage(kRegistryReadFailed, source_registry, TAccessKind::Read);
      tblCoping->First();
      while (!tblCoping->Eof()) {
        MergeRecord(tblCopingPath->AsString());
        Stage(kRegistryReadFailed, source_registry, TAccessKind::Read);
        tblCoping->Next();
      }
    } catch (...) {
      // The error that ended the merge is the one shown: should a closing
      // step fail too (the header of a table that cannot be read or
      // written), that failure follows from it.
      const auto escaped = stage;
      const platform::FileFailure failure = platform::LastFileFailure();
      try {
        ClosingSteps();
      } catch (...) {
      }
      stage = escaped;
      platform::SetFileFailure(failure.error, failure.system_code, failure.system_text);
      throw;
    }
    ClosingSteps();

    stage.action = nullptr;
    InstallModuleFiles();
  } catch (const platform::Exception& e) {
    platform::Application->SetExitCode(1);
    std::string text = e.Message();
    if (stage.action != nullptr && dynamic_cast<const platform::EDatabaseError*>(&e) != nullptr)
      text = stage.action + stage.path + ": " +
             DescribeError(e, platform::LastFileFailure(), stage.access);
    ShowMessage(kInstallFailedCaption, text, platform::MessageIcon::Error);
  }
  platform::Application->Terminate();
}

}  // namespace installer
