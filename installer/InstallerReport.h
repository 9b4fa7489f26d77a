// How the installer words what went wrong: the cause of a failed registry or
// file operation in the installer's language, and the box at the end of a
// run with one line for each record and module that failed.

#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/env.h"

namespace installer {

// What a failed operation was trying to do to its file: the cause of a
// refused access reads differently for the two.
enum class TAccessKind { Read, Write };

// The cause of a file failure the system reported ("файл занят другим
// процессом", ...); the system's own text for a failure of no known kind.
std::string DescribeFileFailure(const platform::FileFailure& failure, TAccessKind access);

// The cause of an error raised by the dataset layer: a persistent field that
// does not match the table, an engine failure worded by its code (with the
// file failure behind it where the system reported one), or else the
// error's own message.
std::string DescribeError(const std::exception& error, const platform::FileFailure& file_failure,
                          TAccessKind access);

// Collects what failed during a run and words the box that ends it.
class TInstallReport {
 public:
  void RecordFailed(const std::string& path, const std::string& cause);
  void ModuleFailed(const std::string& name, const std::string& cause);
  void ModuleRecordFailed(const std::string& name);

  bool HasFailures() const { return !lines_.empty(); }

  // The success text with the list of installed modules ("a.dll;b.dll"),
  // then one line for each failure, at most kMaxFailureLines of them and a
  // line counting the rest.
  std::string Text(const std::string& installed) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace installer
