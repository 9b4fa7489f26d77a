/*
 * Keeps a map from path to shared byte strings and hands out file objects that read and write
 * those strings directly. An open file and its map entry hold the same string, so Find and
 * Snapshot see a write as soon as it returns, without a close. Open files also share one Limits
 * object, and each write, cut, creation, deletion or copy takes a change from it before touching
 * any bytes. PutFile and Restore take none, so files can be set up without using the budget.
 */
#include "fuzz/mem_env.h"

#include <algorithm>
#include <cstring>

namespace dsfuzz {
namespace {

class MemFile : public platform::File {
 public:
  MemFile(std::shared_ptr<std::string> data, bool writable, std::shared_ptr<MemEnv::Limits> limits)
      : data_(std::move(data)), writable_(writable), limits_(std::move(limits)) {}

  int32_t Seek(int32_t offset, platform::SeekOrigin origin) override {
    int64_t base = origin == platform::SeekOrigin::Begin     ? 0
                   : origin == platform::SeekOrigin::Current ? pos_
                                                             : static_cast<int64_t>(data_->size());
    // The sum is made in 64 bits so it cannot wrap, and a refused seek leaves pos_ alone. A
    // position past the end is accepted.
    int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    pos_ = target;
    return static_cast<int32_t>(pos_);
  }

  int32_t Read(void* buffer, int32_t n) override {
    if (n < 0) return -1;
    int64_t size = static_cast<int64_t>(data_->size());
    // With 10 bytes and pos_ at 8, a request for 5 gives 2; with pos_ at 12 the difference is -2
    // and the result is 0.
    int64_t count = std::max<int64_t>(0, std::min<int64_t>(n, size - pos_));
    if (count > 0) std::memcpy(buffer, data_->data() + pos_, static_cast<size_t>(count));
    pos_ += count;
    return static_cast<int32_t>(count);
  }

  int32_t Write(const void* buffer, int32_t n) override {
    if (!writable_ || n < 0) return -1;
    // Size is tested first, so a write refused for size takes no change. An empty write does take
    // one.
    if (pos_ + n > limits_->max_size || !limits_->Take()) return -1;
    // After a seek past the end, the gap is filled with zero bytes.
    if (static_cast<size_t>(pos_ + n) > data_->size()) data_->resize(static_cast<size_t>(pos_ + n));
    if (n > 0) std::memcpy(data_->data() + pos_, buffer, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }

  bool Sync() override { return true; }

  bool SetEndOfFile() override {
    if (!writable_ || pos_ > limits_->max_size || !limits_->Take()) return false;
    data_->resize(static_cast<size_t>(pos_));
    return true;
  }

 private:
  std::shared_ptr<std::string> data_;
  bool writable_;
  std::shared_ptr<MemEnv::Limits> limits_;
  int64_t pos_ = 0;
};

}  // namespace

MemEnv::MemEnv() : limits_(std::make_shared<Limits>()) {}

void MemEnv::PutFile(const std::string& path, std::string contents) {
  // A new string replaces the entry, so files already open on this path keep the old bytes.
  files_[path] = std::make_shared<std::string>(std::move(contents));
}

const std::string* MemEnv::Find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

void MemEnv::Clear() {
  files_.clear();
  // Files still open keep the limits they had; new ones get fresh limits.
  limits_ = std::make_shared<Limits>();
}

FileMap MemEnv::Snapshot() const {
  FileMap copy;
  for (const auto& [path, data] : files_) copy.emplace(path, *data);
  return copy;
}

void MemEnv::Restore(const FileMap& files) {
  files_.clear();
  for (const auto& [path, data] : files) PutFile(path, data);
}

void MemEnv::SetMaxFileSize(int64_t bytes) { limits_->max_size = bytes; }
int64_t MemEnv::MaxFileSize() const { return limits_->max_size; }

void MemEnv::SetChangeBudget(int64_t changes) {
  // With a budget of 2, two changes succeed and the third sets spent. The changes total keeps
  // running.
  limits_->budget = changes;
  limits_->spent = false;
}

bool MemEnv::BudgetSpent() const { return limits_->spent; }
int64_t MemEnv::Changes() const { return limits_->changes; }

std::unique_ptr<platform::File> MemEnv::CreateFile(const std::string& path) {
  // Taken before the entry is replaced: a refused creation leaves an existing file whole.
  if (!limits_->Take()) return nullptr;
  auto data = std::make_shared<std::string>();
  files_[path] = data;
  return std::make_unique<MemFile>(data, true, limits_);
}

std::unique_ptr<platform::File> MemEnv::OpenFile(const std::string& path,
                                                 platform::FileAccess access, platform::FileShare) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    platform::SetFileFailure(platform::FileError::NotFound);
    return nullptr;
  }
  return std::make_unique<MemFile>(it->second, access == platform::FileAccess::ReadWrite, limits_);
}

bool MemEnv::DeleteFile(const std::string& path) {
  if (files_.count(path) == 0 || !limits_->Take()) return false;
  files_.erase(path);
  return true;
}

bool MemEnv::ListDirectory(const std::string& folder, const std::string& pattern,
                           std::vector<platform::DirEntry>* entries) {
  entries->clear();
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != platform::kPathDelimiter)
    prefix.push_back(platform::kPathDelimiter);
  for (const auto& [path, data] : files_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = path.substr(prefix.size());
    // A further delimiter means the file lies in a subfolder, so it is not listed.
    if (name.find(platform::kPathDelimiter) == std::string::npos &&
        platform::MatchFileName(name, pattern))
      entries->push_back(platform::DirEntry{name, false});
  }
  return true;
}

bool MemEnv::CopyFile(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end() || !limits_->Take()) return false;
  files_[to] = std::make_shared<std::string>(*it->second);
  return true;
}

}  // namespace dsfuzz
