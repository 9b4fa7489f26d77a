/*
 * Numbers distinct paths from 0 in order of adding and finds them again by hashing with linear
 * probing. Texts lie end to end in one string; entries refer to them by offset and slots refer to
 * entries by number, so reallocation breaks neither link. Entries are never removed singly, so a
 * probe may stop at the first empty slot.
 */
#include "installer/PathIndex.h"

#include <functional>

namespace installer {

void TPathIndex::Clear() {
  texts_.clear();
  entries_.clear();
  slots_.clear();
  placed_ = 0;
}

uint64_t TPathIndex::Hash(std::string_view path) { return std::hash<std::string_view>()(path); }

namespace {
constexpr uint64_t kEntryMask = 0xFFFFFFFFu;
uint64_t Tag(uint64_t hash) { return hash & ~kEntryMask; }
}  // namespace

// Needs a non-empty table whose size is a power of two, for the mask, and at least one empty slot,
// or a search for an absent path would not end.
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
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    // The slot keeps only the hash's top half, so the starting position comes from the entry.
    size_t i = static_cast<size_t>(entries_[(slot & kEntryMask) - 1].hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

size_t TPathIndex::Add(std::string_view path) {
  // At most half full, so that a probe ends soon.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = Hash(path);
  const size_t i = SlotOf(path, hash);
  if (slots_[i] != 0) return (slots_[i] & kEntryMask) - 1;
  entries_.push_back(Entry{hash, static_cast<uint32_t>(texts_.size()),
                           static_cast<uint32_t>(path.size()), false, {}});
  texts_.append(path);
  // The size after the push is the entry number + 1: the first entry stores 1, never the empty
  // mark 0.
  slots_[i] = Tag(hash) | entries_.size();
  return entries_.size() - 1;
}

size_t TPathIndex::Find(std::string_view path) const {
  if (slots_.empty()) return kNone;
  const uint64_t slot = slots_[SlotOf(path, Hash(path))];
  return slot == 0 ? kNone : (slot & kEntryMask) - 1;
}

void TPathIndex::Place(size_t entry, const platform::TBookmark& bookmark) {
  Entry& e = entries_[entry];
  if (e.placed) return;
  e.place = bookmark;
  e.placed = true;
  ++placed_;
}

// Entry numbers stay valid, so a caller may look up the same entry after a new pass.
void TPathIndex::ForgetPlaces() {
  for (Entry& e : entries_) {
    e.placed = false;
    e.place.clear();
  }
  placed_ = 0;
}

}  // namespace installer
