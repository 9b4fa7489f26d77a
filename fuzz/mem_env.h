// An Env whose files live in memory, for the fuzz targets: each input
// becomes a table without touching the disk.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace dsfuzz {

class MemEnv : public platform::Env {
 public:
  // Stores a file, replacing one of the same path.
  void PutFile(const std::string& path, std::string contents);
  // Forgets every file.
  void Clear() { files_.clear(); }

  std::unique_ptr<platform::File> CreateFile(const std::string& path) override;
  std::unique_ptr<platform::File> OpenFile(const std::string& path, platform::FileAccess access,
                                           platform::FileShare share) override;
  bool DeleteFile(const std::string& path) override { return files_.erase(path) > 0; }
  bool FileExists(const std::string& path) override { return files_.count(path) > 0; }
  bool ListDirectory(const std::string& folder, const std::string& pattern,
                     std::vector<platform::DirEntry>* entries) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  bool SyncFolder(const std::string&) override { return true; }
  std::string ExecutablePath() override { return ""; }
  bool ProgramFilesX86(std::string*) override { return false; }
  std::string AbsolutePath(const std::string& path) override { return path; }

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
};

}  // namespace dsfuzz
