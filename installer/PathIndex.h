// The source registry's paths and where each stands in the host registry.
//
// The merge notes every path of the source first, then passes over the host
// table once and places each noted path at the first host record that holds
// it; records it appends are placed as they are written. Finding the host
// record of a source record is then a lookup and a jump to its block, and the
// index holds as many entries as the source has paths, however large the
// host is: a host record costs a hash and a probe of a small table.

#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_common.h"

namespace installer {

class TPathIndex {
 public:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  void Clear();

  // The entry of `path`, noted unplaced if it is new.
  size_t Add(std::string_view path);

  // The entry of `path` (whole text, case counts); kNone when not noted.
  size_t Find(std::string_view path) const;

  // Where an entry stands. The first place given is kept: the first host
  // record that holds a path is the one found.
  bool Placed(size_t entry) const { return entries_[entry].placed; }
  const platform::TBookmark& PlaceOf(size_t entry) const { return entries_[entry].place; }
  void Place(size_t entry, const platform::TBookmark& bookmark);

  // Every entry unplaced again, for a new pass over the host.
  void ForgetPlaces();

  size_t Count() const { return entries_.size(); }
  size_t PlacedCount() const { return placed_; }

 private:
  struct Entry {
    uint64_t hash;
    uint32_t text_offset, text_size;
    bool placed;
    platform::TBookmark place;
  };

  static uint64_t Hash(std::string_view path);
  // The slot that holds `path`, or the empty slot where it would go.
  size_t SlotOf(std::string_view path, uint64_t hash) const;
  void Grow();

  std::string texts_;
  std::vector<Entry> entries_;
  size_t placed_ = 0;
  // Per slot: entry number + 1 in the low half (0: an empty slot), the top
  // half of the entry's hash in the high half, so that a probe passes other
  // entries without reading them.
  std::vector<uint64_t> slots_;
};

}  // namespace installer
