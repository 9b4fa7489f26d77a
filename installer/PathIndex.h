// Where each Path stands in the host registry: the bookmark of the first
// host record that holds it. The merge fills it in one pass over the host
// table and adds every record it appends, so that finding the host record
// of a source record is a lookup and a jump to its block.
//
// Built for tables of a hundred thousand records and more: the texts and the
// bookmarks are kept back to back in two buffers and found through an
// open-addressing table of their positions, with no allocation per record.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_common.h"

namespace installer {

class TPathIndex {
 public:
  void Clear();

  // Notes where `path` stands unless it is already noted: the first record
  // that holds a path is the one found.
  void Add(std::string_view path, const platform::TBookmark& bookmark);

  // The bookmark noted for `path`; false when there is none.
  bool Find(std::string_view path, platform::TBookmark* bookmark) const;

  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t hash;
    uint32_t text_offset, text_size;
    uint32_t mark_offset, mark_size;
  };

  static uint64_t Hash(std::string_view path);
  // The slot that holds `path`, or the empty slot where it would go.
  size_t SlotOf(std::string_view path, uint64_t hash) const;
  void Grow();

  std::string texts_;
  std::vector<uint8_t> marks_;
  std::vector<Entry> entries_;
  // Per slot: entry number + 1 in the low half (0: an empty slot), the top
  // half of the entry's hash in the high half, so that a probe passes other
  // entries without reading them.
  std::vector<uint64_t> slots_;
};

}  // namespace installer
