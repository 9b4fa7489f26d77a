/*
 * Turns failures into the text shown to the user at the end of an installation. A caught
 * exception, together with the file failure the system reported, is reduced to one cause; the
 * report puts such causes into lines, kept in the order they were recorded. The final text is the
 * summary of what was installed followed by a limited number of those lines.
 */
#include "installer/InstallerReport.h"

#include "engine/core/DsConsts.h"
#include "installer/InstallerTexts.h"
#include "platform/db/db_common.h"

namespace installer {

std::string DescribeFileFailure(const platform::FileFailure& failure, TAccessKind access) {
  using platform::FileError;
  switch (failure.error) {
    case FileError::NotFound:
      return kCauseNotFound;
    case FileError::AccessDenied:
      // Only a refused access depends on what was being attempted; the other causes read the same
      // for reading and writing.
      return access == TAccessKind::Write ? kCauseNoWriteAccess : kCauseNoReadAccess;
    case FileError::InUse:
      return kCauseInUse;
    case FileError::ReadOnlyMedia:
      return kCauseReadOnlyMedia;
    case FileError::DiskFull:
      return kCauseDiskFull;
    case FileError::TooLarge:
      return kCauseTooLarge;
    case FileError::IsDirectory:
      return kCauseIsDirectory;
    case FileError::None:
    case FileError::Other:
      break;
  }
  // Reached for None and Other: the system's own wording is used if there is any.
  return failure.system_text.empty() ? kCauseUnknown : failure.system_text;
}

std::string DescribeError(const std::exception& error, const platform::FileFailure& file_failure,
                          TAccessKind access) {
  using platform::EFieldMismatch;
  // The specific exception types are tested before the general platform::Exception, whose plain
  // message would otherwise hide the more precise cause.
  if (const auto* m = dynamic_cast<const EFieldMismatch*>(&error)) {
    switch (m->Mismatch()) {
      case EFieldMismatch::fmMissing:
        return platform::FormatMessage(kCauseFieldMissing, {m->FieldName()});
      case EFieldMismatch::fmType:
        return platform::FormatMessage(kCauseFieldType,
                                       {m->FieldName(), m->Expected(), m->Actual()});
      case EFieldMismatch::fmSize:
        return platform::FormatMessage(kCauseFieldSize,
                                       {m->FieldName(), m->Expected(), m->Actual()});
    }
  }
  if (const auto* e = dynamic_cast<const ds::EDsEngineError*>(&error)) {
    const bool system_said = file_failure.error != platform::FileError::None;
    switch (e->ErrorCode()) {
      case ds::RES_CANNOTOPENFILE:
      case ds::RES_CANNOTCREATEFILE:
      case ds::RES_CANNOTSEEKFILE:
        if (system_said) return DescribeFileFailure(file_failure, access);
        // Without a system failure, these codes leave the switch and end with the exception's own
        // message.
        break;
      case ds::RES_CANNOTREADFILE:
        // The code itself says which operation failed, so it overrides the caller's access: a
        // refused read during a write step is reported as missing read access.
        return system_said ? DescribeFileFailure(file_failure, TAccessKind::Read)
                           : kCauseCannotRead;
      case ds::RES_CANNOTWRITEFILE:
        return system_said ? DescribeFileFailure(file_failure, TAccessKind::Write)
                           : kCauseCannotWrite;
      // From here to the secondary index case, the engine's code is precise enough to be used even
      // if the system also reported a failure.
      case ds::RES_INVALIDDATABASEFILE:
        return kCauseNotATable;
      case ds::RES_INVALIDDATABASEVERSION:
        return kCauseTableVersion;
      case ds::RES_TABLECRYPTED:
        return kCauseEncrypted;
      case ds::RES_ENCRYPTEDREADONLY:
        return kCauseEncryptedReadOnly;
      case ds::RES_DAMAGEDTABLE:
        return kCauseDamagedTable;
      case ds::RES_KEYVIOL:
        return kCauseKeyViolation;
      case ds::RES_INDEXOUTOFDATE:
        return kCauseIndexOutOfDate;
      case ds::RES_SECONDARYINDEXES:
        return kCauseSecondaryIndexes;
      default:
        // A failure the system reported on the way is the cause behind
        // whatever the engine made of it (a block that could not be read
        // turns a bookmark invalid, for one).
        if (system_said) return DescribeFileFailure(file_failure, access);
        break;
    }
  }
  if (const auto* e = dynamic_cast<const platform::Exception*>(&error)) return e->Message();
  // Covers exceptions from outside the platform's own hierarchy, such as those of the standard
  // library.
  return error.what();
}

void TInstallReport::RecordFailed(const std::string& path, const std::string& cause) {
  lines_.push_back(platform::FormatMessage(kRecordFailed, {path, cause}));
}

void TInstallReport::ModuleFailed(const std::string& name, const std::string& cause) {
  lines_.push_back(platform::FormatMessage(kModuleFailed, {name, cause}));
}

void TInstallReport::ModuleRecordFailed(const std::string& name) {
  lines_.push_back(platform::FormatMessage(kModuleRecordFailed, {name}));
}

std::string TInstallReport::Text(const std::string& installed) const {
  std::string text = kInstalledPrefix + installed;
  // The limit applies to failure lines alone. If it were 10 and 12 were recorded, the first 10
  // would appear, then one more line giving the remaining 2.
  const size_t shown = lines_.size() > static_cast<size_t>(kMaxFailureLines)
                           ? static_cast<size_t>(kMaxFailureLines)
                           : lines_.size();
  for (size_t i = 0; i < shown; ++i) text += "\n" + lines_[i];
  if (shown < lines_.size())
    text += "\n" + platform::FormatMessage(kMoreFailures, {std::to_string(lines_.size() - shown)});
  return text;
}

}  // namespace installer
