/*
 * Wraps files opened for reading and writing so that their original bytes can be put back. Each
 * write first saves the pages of original content it is about to change, and a cut saves what it
 * would remove. Once the environment has been told to undo, the destructor of each wrapped file
 * writes the saved pages back and restores the length. The files report to the environment through
 * a plain pointer, so it must outlive them.
 */
#include "tools/pdxtool/undo_env.h"

#include <algorithm>

namespace pdxtool {
namespace {

constexpr int64_t kPage = 4096;

class UndoFile : public platform::File {
 public:
  UndoFile(UndoEnv* env, std::string path, std::unique_ptr<platform::File> file)
      : env_(env), path_(std::move(path)), file_(std::move(file)) {
    original_size_ = file_->Seek(0, platform::SeekOrigin::End);
    if (original_size_ < 0 || file_->Seek(0, platform::SeekOrigin::Begin) != 0) broken_ = true;
  }

  // The wrapped file is a member and so still open while this body runs. A failure can only be
  // reported through the environment, since a destructor returns nothing.
  ~UndoFile() override {
    if (!env_->undo_requested()) return;
    if (broken_) {
      env_->Fail(path_ + ": its original length could not be read");
      return;
    }
    for (const auto& [page, bytes] : saved_) {
      const auto at = static_cast<int32_t>(page * kPage);
      const auto n = static_cast<int32_t>(bytes.size());
      if (file_->Seek(at, platform::SeekOrigin::Begin) != at || file_->Write(bytes.data(), n) != n) {
        env_->Fail(path_ + ": cannot write back its bytes at offset " + std::to_string(at));
        return;
      }
    }
    // Setting the length also removes whatever was appended, which was never saved because it lies
    // past the original end.
    if (file_->Seek(original_size_, platform::SeekOrigin::Begin) != original_size_ ||
        !file_->SetEndOfFile())
      env_->Fail(path_ + ": cannot cut it back to " + std::to_string(original_size_) + " bytes");
  }

  int32_t Seek(int32_t offset, platform::SeekOrigin origin) override {
    pos_ = file_->Seek(offset, origin);
    return pos_;
  }

  int32_t Read(void* buffer, int32_t n) override {
    int32_t got = file_->Read(buffer, n);
    // A position of -1 means unknown after a failed call; SaveBefore then asks the file for it.
    pos_ = got >= 0 && pos_ >= 0 ? pos_ + got : -1;
    return got;
  }

  int32_t Write(const void* buffer, int32_t n) override {
    // When the old bytes cannot be saved the write is refused, so nothing is overwritten without a
    // copy.
    if (n > 0 && !SaveBefore(n)) return -1;
    int32_t put = file_->Write(buffer, n);
    pos_ = put >= 0 && pos_ >= 0 ? pos_ + put : -1;
    return put;
  }

  bool Sync() override { return file_->Sync(); }

  bool SetEndOfFile() override {
    // Cutting the file below its original length would lose bytes that no
    // copy holds: keep copies of everything from here on first.
    if (pos_ >= 0 && pos_ < original_size_ && !SaveRange(pos_, original_size_)) return false;
    return file_->SetEndOfFile();
  }

 private:
  // Keeps the original bytes the write of n bytes at the position reaches.
  bool SaveBefore(int32_t n) {
    if (pos_ < 0) {
      pos_ = file_->Seek(0, platform::SeekOrigin::Current);
      if (pos_ < 0) return false;
    }
    // Bytes past the original end need no copy: in a file of 10000 bytes, a write at 10000 saves
    // nothing.
    const int64_t begin = pos_, end = std::min<int64_t>(int64_t{pos_} + n, original_size_);
    if (begin >= end) return true;
    return SaveRange(begin, end);
  }

  // Saves whole pages. In a file of 10000 bytes, the range 8150 to 8250 touches pages 1 and 2;
  // page 2 starts at 8192 and is kept as its 1808 original bytes.
  bool SaveRange(int64_t begin, int64_t end) {
    const int32_t back = pos_;
    bool moved = false;
    for (int64_t page = begin / kPage; page * kPage < end; ++page) {
      // The first copy is the one that counts: by now the page may already hold new bytes.
      if (saved_.count(page) != 0) continue;
      const int64_t from = page * kPage;
      const auto len = static_cast<int32_t>(std::min<int64_t>(kPage, original_size_ - from));
      std::string bytes(static_cast<size_t>(len), '\0');
      moved = true;
      if (file_->Seek(static_cast<int32_t>(from), platform::SeekOrigin::Begin) != from ||
          file_->Read(bytes.data(), len) != len) {
        file_->Seek(back, platform::SeekOrigin::Begin);
        return false;
      }
      saved_.emplace(page, std::move(bytes));
    }
    // The reads above moved the file's position, and the caller's write or cut acts at the old
    // one.
    if (moved && file_->Seek(back, platform::SeekOrigin::Begin) != back) return false;
    return true;
  }

  UndoEnv* env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  int32_t original_size_ = 0;
  int32_t pos_ = 0;
  bool broken_ = false;
  std::map<int64_t, std::string> saved_;
};

}  // namespace

std::unique_ptr<platform::File> UndoEnv::OpenFile(const std::string& path,
                                                  platform::FileAccess access,
                                                  platform::FileShare share) {
  std::unique_ptr<platform::File> file = EnvWrapper::OpenFile(path, access, share);
  // Files that are not opened for both reading and writing, and those opened after Undo, are
  // handed out unwrapped.
  if (!file || access != platform::FileAccess::ReadWrite || undo_) return file;
  return std::make_unique<UndoFile>(this, path, std::move(file));
}

}  // namespace pdxtool
