// The files of a table as the check and the repair read them: the data
// file block by block (unscrambled when encrypted), the memo file whole,
// and the rules both apply to what they read. Internal to the engine.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsConsts.h"
#include "engine/paradox/PdxFormat.h"
#include "platform/env.h"

namespace ds {

// Whether the engine's own reader takes the table's header: RES_OK, or
// RES_INVALIDDATABASEFILE when it refuses it (a check then has no table to
// speak of, and a repair none to mend). Opening for other reasons failing
// (a journal to play back, a table in use) is no verdict on the header.
DsResult PdxHeaderReadable(platform::Env* env, const std::string& path);

struct PdxBlobPlace {
  int Number = 0;  // field number, from 1
  int Offset = 0;  // in the record
  int Size = 0;
};

class TPdxTableFile {
 public:
  // Opens the data file; false with *Res and *Error (words) when it cannot
  // be opened or is no table whose blocks can be read.
  bool Open(platform::Env* env, const std::string& path, bool writable, DsResult* Res,
            std::string* Error);

  const PdxFileHeader& header() const { return h_; }
  PdxFileHeader& header() { return h_; }
  uint32_t key() const { return key_; }
  int version_class() const { return vc_; }
  int32_t rs() const { return rs_; }
  int32_t bs() const { return bs_; }
  int field_bytes() const { return field_bytes_; }
  int64_t size() const { return size_; }
  int32_t capacity() const { return (bs_ - kPdxBlockHeaderSize) / rs_; }
  const std::vector<PdxBlobPlace>& blobs() const { return blobs_; }
  platform::File* file() { return file_.get(); }
  // The fixed header's bytes as read.
  const uint8_t* fixed_bytes() const { return head_; }

  // Blocks the file holds, the last perhaps stored short: every block of
  // which at least the block header is in the file.
  int32_t blocks_in_file() const;
  // The bytes of block n that the file holds (0 to bs()).
  int32_t stored(int32_t n) const;
  // Whether the file holds the first `count` records of block n: a block
  // stored short holds the records before its end (the rest reads as zero).
  bool holds_records(int32_t n, int32_t count) const {
    return kPdxBlockHeaderSize + int64_t{count} * rs_ <= stored(n);
  }
  int64_t BlockOffset(int32_t n) const { return h_.HeaderSize + int64_t{bs_} * (n - 1); }

  // Reads block n whole (bytes the file does not hold as zero),
  // unscrambled; false when the file does not hold its header or a read
  // fails.
  bool ReadBlock(int32_t n, std::vector<uint8_t>* block);
  // The block's count word decoded (PdxBlockRecords).
  int32_t Count(const std::vector<uint8_t>& block) const;

 private:
  std::unique_ptr<platform::File> file_;
  PdxFileHeader h_;
  uint8_t head_[kPdxFileHeaderSize] = {};
  int vc_ = 0;
  uint32_t key_ = 0;
  int32_t rs_ = 0, bs_ = 0;
  int field_bytes_ = 0;
  int64_t size_ = 0;
  std::vector<PdxBlobPlace> blobs_;
};

// The memo file, whole, unscrambled.
struct TPdxMemoImage {
  bool present = false;
  std::string bytes;

  void Load(platform::Env* env, const std::string& table, uint32_t key);
  // Why the value a leader names is not in the memo file; empty when it is.
  std::string Problem(uint32_t address, uint32_t length) const;
  uint8_t At(int64_t i) const { return static_cast<uint8_t>(bytes[static_cast<size_t>(i)]); }
};

// Which record names each value of the memo file, and the room each value
// takes: a value is one record's alone, and no two values share bytes, for
// a change of a record frees the room of the values it names.
class TPdxMemoOwners {
 public:
  struct Owner {
    int64_t Record = 0;
    int Field = 0;
  };
  // The record whose value the value at address (of length bytes, found in
  // the memo file) meets: the same value, or room of it; null when none
  // does, and the value and its room are then Record's.
  const Owner* Claim(const TPdxMemoImage& memo, uint32_t address, uint32_t length, int64_t record,
                     int field);

 private:
  struct Room {
    int32_t Start = 0, End = 0;  // 16-byte chunks of a shared block
    Owner Who;
  };
  std::map<uint32_t, Owner> values_;
  std::map<int64_t, Owner> whole_blocks_;        // blocks a value has to itself
  std::map<int64_t, std::vector<Room>> shared_;  // the chunks of shared blocks
};

// The records of a block (the first of them record first_record of the
// table), their memo references checked; calls bad(record index in the
// block, field, why, shared) for each that names no value, or (shared) a
// value an earlier record names as well.
template <typename F>
void PdxCheckMemos(int32_t record_size, const std::vector<PdxBlobPlace>& blobs,
                   const TPdxMemoImage& memo, const std::vector<uint8_t>& block, int32_t count,
                   int64_t first_record, TPdxMemoOwners* owners, F bad) {
  constexpr int kLeader = 10;  // address, length and modification number
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* rec = block.data() + kPdxBlockHeaderSize + int64_t{r} * record_size;
    for (const PdxBlobPlace& f : blobs) {
      const uint8_t* leader = rec + f.Offset + f.Size - kLeader;
      const uint32_t address = GetLE32(leader), length = GetLE32(leader + 4);
      if (length <= static_cast<uint32_t>(f.Size - kLeader)) continue;  // inline or NULL
      const std::string why = memo.Problem(address, length);
      if (!why.empty()) {
        bad(r, f, why, false);
        continue;
      }
      if (const TPdxMemoOwners::Owner* before =
              owners->Claim(memo, address, length, first_record + r, f.Number))
        bad(r, f,
            "record " + std::to_string(before->Record) + " names it, or room of it, in field " +
                std::to_string(before->Field) + " (a change of either would take it from the other)",
            true);
    }
  }
}

}  // namespace ds
