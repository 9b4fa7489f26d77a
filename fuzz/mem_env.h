// An Env whose files live in memory, for the fuzz targets: each input
// becomes a table without touching the disk.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace dsfuzz {

// Every file of a MemEnv by path, as plain bytes: for comparing the files
// before and after an operation.
using FileMap = std::map<std::string, std::string>;

class MemEnv : public platform::Env {
 public:
  MemEnv();

  // Stores a file, replacing one of the same path.
  void PutFile(const std::string& path, std::string contents);
  // The bytes of a file; null when there is none.
  const std::string* Find(const std::string& path) const;
  // Forgets every file; the limits below are reset too.
  void Clear();
  // A copy of every file, and the files made exactly that copy again.
  FileMap Snapshot() const;
  void Restore(const FileMap& files);

  // The largest file a write or a cut may make (64 MiB by default): a
  // damaged header or journal must not make the fuzzer allocate gigabytes.
  void SetMaxFileSize(int64_t bytes);
  int64_t MaxFileSize() const;
  // After this many more changes of the files (a write, a cut, a creation,
  // a deletion or a copy), every later one fails and changes nothing, as if
  // the process had died there: the files then hold what a crash would have
  // left. Negative: no limit (the default).
  void SetChangeBudget(int64_t changes);
  // True once the budget ran out and a change was refused.
  bool BudgetSpent() const;
  // The changes asked for so far (since Clear), refused ones included.
  int64_t Changes() const;

  std::unique_ptr<platform::File> CreateFile(const std::string& path) override;
  std::unique_ptr<platform::File> OpenFile(const std::string& path, platform::FileAccess access,
                                           platform::FileShare share) override;
  bool DeleteFile(const std::string& path) override;
  bool FileExists(const std::string& path) override { return files_.count(path) > 0; }
  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<platform::DirEntry>* entries) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  bool SyncFolder(const std::string&) override { return true; }
  std::string ExecutablePath() override { return ""; }
  bool ProgramFilesX86(std::string*) override { return false; }
  std::string AbsolutePath(const std::string& path) override { return path; }

  // Shared with the open files.
  struct Limits {
    int64_t max_size = 64 << 20;
    int64_t budget = -1;
    bool spent = false;
    int64_t changes = 0;
    // Takes one change from the budget; false when none is left.
    bool Take() {
      ++changes;
      if (budget < 0) return true;
      if (budget == 0) {
        spent = true;
        return false;
      }
      --budget;
      return true;
    }
  };

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::shared_ptr<Limits> limits_;
};

}  // namespace dsfuzz
