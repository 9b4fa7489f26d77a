// A file layer that can put the files written through it back as they were:
// pdxtool load writes through it, so that a load that fails changes nothing.
//
// Every file opened for writing keeps, before the first write that reaches
// into a stretch of its original bytes, a copy of that stretch (in pages of
// 4 KiB), and its original length. Undo marks the files; a marked file,
// when it is closed (after the last write of its owner), writes its copies
// back and cuts itself to its original length. Files opened after Undo are
// not marked.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace pdxtool {

class UndoEnv : public platform::EnvWrapper {
 public:
  explicit UndoEnv(platform::Env* target) : EnvWrapper(target) {}

  std::unique_ptr<platform::File> OpenFile(const std::string& path, platform::FileAccess access,
                                           platform::FileShare share) override;

  // Asks every file opened for writing to go back to its original bytes
  // when it is closed.
  void Undo() { undo_ = true; }
  bool undo_requested() const { return undo_; }

  // After the files are closed: whether every undo succeeded, and if not,
  // what failed.
  bool Restored() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }

 private:
  bool undo_ = false;
  std::string failure_;
};

}  // namespace pdxtool
