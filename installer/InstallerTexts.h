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

// An error box about a registry: one of these, the registry's full path,
// ": " and the cause.
inline constexpr const char* kRegistryOpenFailed = "Не удалось открыть реестр модулей ";
inline constexpr const char* kRegistryReadFailed = "Не удалось прочитать реестр модулей ";
inline constexpr const char* kRegistryWriteFailed = "Не удалось записать реестр модулей ";

// Lines after the success text, one for each thing that failed ("%s" are
// filled in order). When there are any, the box is the error box.
// A source record that could not be merged: its Path, the cause.
inline constexpr const char* kRecordFailed = "Запись «%s» не внесена в реестр: %s";
// A module file that could not be copied: its name, the cause.
inline constexpr const char* kModuleFailed = "Модуль %s не скопирован: %s";
// A module file left as it was because its record failed: its name.
inline constexpr const char* kModuleRecordFailed =
    "Модуль %s не скопирован: его запись не внесена в реестр";
// After this many lines the rest are counted: "%s" is their number.
inline constexpr int kMaxFailureLines = 20;
inline constexpr const char* kMoreFailures = "…и ещё %s";

// Causes.
inline constexpr const char* kCauseNotFound = "файл не найден";
inline constexpr const char* kCauseNoReadAccess = "нет прав на чтение файла";
inline constexpr const char* kCauseNoWriteAccess = "нет прав на запись в файл";
inline constexpr const char* kCauseInUse = "файл занят другим процессом";
inline constexpr const char* kCauseReadOnlyMedia = "носитель доступен только для чтения";
inline constexpr const char* kCauseDiskFull = "на диске нет места";
inline constexpr const char* kCauseTooLarge = "превышен допустимый размер файла";
inline constexpr const char* kCauseIsDirectory = "на месте файла находится папка";
inline constexpr const char* kCauseCannotRead = "файл не читается: он обрезан или повреждён";
inline constexpr const char* kCauseCannotWrite = "ошибка записи в файл";
inline constexpr const char* kCauseUnknown = "неизвестная ошибка";
inline constexpr const char* kCauseNotATable =
    "файл не является таблицей Paradox или его заголовок повреждён";
inline constexpr const char* kCauseTableVersion = "версия таблицы Paradox не поддерживается";
inline constexpr const char* kCauseEncrypted = "таблица защищена паролем";
inline constexpr const char* kCauseEncryptedReadOnly =
    "таблица зашифрована: её можно читать, но не изменять";
inline constexpr const char* kCauseDamagedTable =
    "таблица повреждена: в цепочке её блоков меньше записей, чем указано в заголовке "
    "(восстановите её: pdxtool check --repair)";
inline constexpr const char* kCauseKeyViolation = "в реестре уже есть запись с таким ключом";
inline constexpr const char* kCauseIndexOutOfDate =
    "первичный индекс таблицы отсутствует или устарел: её можно читать, но не изменять";
inline constexpr const char* kCauseSecondaryIndexes =
    "у таблицы есть вторичные индексы, которые не поддерживаются: её можно читать, но не "
    "изменять";
// A field of the registry that does not match: its name (and the expected
// and actual type or length).
inline constexpr const char* kCauseFieldMissing = "в таблице нет поля «%s»";
inline constexpr const char* kCauseFieldType = "поле «%s» должно иметь тип %s, а имеет тип %s";
inline constexpr const char* kCauseFieldSize = "поле «%s» должно иметь длину %s, а имеет длину %s";

}  // namespace installer
