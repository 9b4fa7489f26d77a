#include "installer/PathIndex.h"

#include <functional>

namespace installer {

void TPathIndex::Clear() {
  texts_.clear();
  marks_.clear();
  entries_.clear();
  slots_.clear();
}

uint64_t TPathIndex::Hash(std::string_view path) { return std::hash<std::string_view>()(path); }

namespace {
constexpr uint64_t kEntryMask = 0xFFFFFFFFu;
uint64_t Tag(uint64_t hash) { return hash & ~kEntryMask; }
}  // namespace

size_t TPathIndex::SlotOf(std::string_view path, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & ~kEntryMask) != Tag(hash)) continue;
    const Entry& e = entries_[(slot & kEntryMask) - 1];
    if (e.hash == hash && std::string_view(texts_).substr(e.text_offset, e.text_size) == path)
      return i;
  }
}

void TPathIndex::Grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    size_t i = static_cast<size_t>(entries_[(slot & kEntryMask) - 1].hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void TPathIndex::Add(std::string_view path, const platform::TBookmark& bookmark) {
  // At most half full, so that a probe ends soon.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = Hash(path);
  const size_t i = SlotOf(path, hash);
  if (slots_[i] != 0) return;
  entries_.push_back(Entry{hash, static_cast<uint32_t>(texts_.size()),
                           static_cast<uint32_t>(path.size()),
                           static_cast<uint32_t>(marks_.size()),
                           static_cast<uint32_t>(bookmark.size())});
  texts_.append(path);
  marks_.insert(marks_.end(), bookmark.begin(), bookmark.end());
  slots_[i] = Tag(hash) | entries_.size();
}

bool TPathIndex::Find(std::string_view path, platform::TBookmark* bookmark) const {
  if (slots_.empty()) return false;
  const uint64_t slot = slots_[SlotOf(path, Hash(path))];
  if (slot == 0) return false;
  const Entry& e = entries_[(slot & kEntryMask) - 1];
  bookmark->assign(marks_.begin() + e.mark_offset, marks_.begin() + e.mark_offset + e.mark_size);
  return true;
}

}  // namespace installer
