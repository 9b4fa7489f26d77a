/*
 * Keeps one file failure record per thread: setting or clearing it overwrites the previous one,
 * and the returned reference shows later changes on that thread.
 */
#include <utility>

#include "platform/env.h"

namespace platform {
namespace {

FileFailure& Slot() {
  thread_local FileFailure failure;
  return failure;
}

}  // namespace

const FileFailure& LastFileFailure() { return Slot(); }

void SetFileFailure(FileError error, int system_code, std::string system_text) {
  FileFailure& f = Slot();
  f.error = error;
  f.system_code = system_code;
  f.system_text = std::move(system_text);
}

void ClearFileFailure() { SetFileFailure(FileError::None); }

}  // namespace platform
