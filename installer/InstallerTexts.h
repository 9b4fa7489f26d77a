// The installer's fixed names and the texts it shows to its user (UTF-8).
// Each is stored here once and used from here.

#pragma once

namespace installer {

inline constexpr const char* kHostFolderName = "Marvenda";
inline constexpr const char* kHostDataFolderName = "MarvBases";
inline constexpr const char* kRegistryFileName = "Modules.DB";
inline constexpr const char* kKeyFieldName = "Path";
inline constexpr const char* kModuleFilePattern = "*.dll";
inline constexpr const char* kListSeparator = ";";

// Prefix of the error raised when a registry file or a module file is missing.
inline constexpr const char* kFileNotFound = "Не найден файл ";
// Caption of the error box.
inline constexpr const char* kInstallFailedCaption = "Не удалось установить dll";
// Prefix of the success text, followed by the installed file names.
inline constexpr const char* kInstalledPrefix = "Следующие модули успешно установлены: ";
// Caption of the success box.
inline constexpr const char* kInstallCaption = "Установка dll";

}  // namespace installer
