/*
 * Reads a table's data file and memo file for the check and the repair, and judges what it reads.
 * Open takes the sizes, field offsets and key from the header; block offsets, reads and counts
 * rest on them, so it must succeed first. ReadBlock then gives a block unscrambled and padded to
 * full size, which Count can decode. On the memo side Load fills the image, Problem tells whether
 * a reference names a value in it, and Claim, meant only for references Problem accepted, records
 * whose the value is.
 */
#include "engine/paradox/PdxCheckFile.h"

#include <algorithm>

#include "engine/paradox/PdxCrypt.h"
#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {
constexpr int kLeader = 10;
constexpr int32_t kMemoBlock = 4096;
}  // namespace

// Opens the table read-only through the engine and drops the handle on return. A version the
// engine refuses counts as a damaged header; other failures come back as RES_OK.
DsResult PdxHeaderReadable(platform::Env* env, const std::string& path) {
  IOpenParams params;
  params.Env = env;
  std::unique_ptr<TPdxHandle> h;
  const DsResult res = PdxOpenTable(path, /*ReadOnly=*/true, /*OpenExcl=*/false, &params, h);
  return res == RES_INVALIDDATABASEFILE || res == RES_INVALIDDATABASEVERSION
             ? RES_INVALIDDATABASEFILE
             : RES_OK;
}

// Once the file is open, *Res is set to RES_INVALIDDATABASEFILE and only the end sets RES_OK, so
// the refusals between need to set just *Error. A writer opens the file exclusively, a reader
// shared.
bool TPdxTableFile::Open(platform::Env* env, const std::string& path, bool writable,
                         DsResult* Res, std::string* Error) {
  file_ = env->OpenFile(path,
                        writable ? platform::FileAccess::ReadWrite : platform::FileAccess::ReadOnly,
                        writable ? platform::FileShare::Exclusive : platform::FileShare::Shared);
  if (!file_) {
    const bool there = env->FileExists(path);
    *Res = there ? RES_CANNOTOPENFILE : RES_TABLENOTFOUND;
    *Error = there ? "cannot be opened" : "no such file";
    return false;
  }
  *Res = RES_INVALIDDATABASEFILE;
  size_ = file_->Seek(0, platform::SeekOrigin::End);
  uint8_t head[kPdxFileHeaderSize + kPdxSubHeaderSize] = {};
  // May return fewer bytes than asked: a small file need only hold the fixed header, and the rest
  // of head stays zero.
  const int32_t got = size_ < 0 ? -1 : file_->ReadAt(0, head, sizeof head);
  if (got < 0) {
    *Res = RES_CANNOTREADFILE;
    *Error = "cannot be read";
    return false;
  }
  if (got < kPdxFileHeaderSize) {
    *Error = "not a Paradox table: the file is shorter than a header";
    return false;
  }
  std::copy(head, head + kPdxFileHeaderSize, head_);
  h_.Decode(head);
  vc_ = PdxVersionClass(h_.FileVersionID);
  if (vc_ == 0) {
    *Error = "not a Paradox table: unknown file version " + std::to_string(h_.FileVersionID);
    return false;
  }
  PdxFileSubHeader sub;
  // Only version classes from 3 up have the second header, and the field list starts after it;
  // otherwise it follows the fixed header directly. The key is worked out after this, as it may
  // need both.
  if (vc_ >= 3) sub.Decode(head + kPdxFileHeaderSize);
  const int fixed = vc_ >= 3 ? kPdxFileHeaderSize + kPdxSubHeaderSize : kPdxFileHeaderSize;
  key_ = PdxCryptKey(h_, sub, vc_);
  rs_ = h_.RecordSize;
  bs_ = h_.BlockSize * 1024;
  // What later arithmetic relies on: capacity() divides by the record size, blocks_in_file() by
  // the block size, and a block must take at least one record. The header must also have room for
  // two bytes per field, 20 for 10 fields.
  if (rs_ == 0 || h_.BlockSize == 0 || h_.BlockSize > 63 || bs_ - kPdxBlockHeaderSize < rs_ ||
      h_.HeaderSize < fixed + 2 * h_.NumFields) {
    *Error = "the header is damaged: its record size, block size or header size cannot be right";
    return false;
  }
  std::vector<uint8_t> pairs(static_cast<size_t>(2 * h_.NumFields));
  if (!pairs.empty() && file_->ReadAt(fixed, pairs.data(), static_cast<int32_t>(pairs.size())) !=
                            static_cast<int32_t>(pairs.size())) {
    *Error = "the field list cannot be read";
    return false;
  }
  int offset = 0;
  for (int i = 0; i < h_.NumFields; ++i) {
    const uint8_t type = pairs[static_cast<size_t>(2 * i)];
    int size = pairs[static_cast<size_t>(2 * i + 1)];
    if (type == 23) size = 17;  // BCD: the size byte holds the places
    // Offsets are running sums, so a BCD field must add its 17 bytes and not its size byte. Fields
    // below 10 bytes are left out because the leader is the last 10 bytes of the field, and
    // PdxCheckMemos steps back that far from its end.
    if (type >= 12 && type <= 16 && size >= kLeader) blobs_.push_back({i + 1, offset, size});
    offset += size;
  }
  field_bytes_ = offset;
  *Res = RES_OK;
  return true;
}

// With a header of 2048 bytes, blocks of 4096 and a file of 7168, block 2 starts at 6144 and has
// 1024 bytes stored. A block wholly past the end gives 0.
int32_t TPdxTableFile::stored(int32_t n) const {
  if (n < 1) return 0;
  const int64_t left = size_ - BlockOffset(n);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, bs_));
}

int32_t TPdxTableFile::blocks_in_file() const {
  if (size_ <= h_.HeaderSize) return 0;
  const int64_t bytes = size_ - h_.HeaderSize;
  int64_t n = bytes / bs_;
  // A remainder counts as a block only if a block header fits in it. In a file of 7168 bytes with
  // a header of 2048 and blocks of 4096, 5120 bytes follow the header: one whole block and 1024
  // bytes over, so 2.
  if (bytes % bs_ >= kPdxBlockHeaderSize) ++n;
  return static_cast<int32_t>(std::min<int64_t>(n, 0xFFFF));
}

bool TPdxTableFile::ReadBlock(int32_t n, std::vector<uint8_t>* block) {
  // Zeroed first, so that the bytes a short block lacks read as zero and nothing is left of the
  // block read before into the same buffer.
  block->assign(static_cast<size_t>(bs_), 0);
  const int32_t have = stored(n);
  if (have < kPdxBlockHeaderSize) return false;
  if (file_->ReadAt(static_cast<int32_t>(BlockOffset(n)), block->data(), have) != have)
    return false;
  if (key_ != 0) {
    // Scrambled in whole pieces; a block stored short has only its whole
    // pieces, which is all its records need.
    const int32_t whole = have / kPdxCryptPiece * kPdxCryptPiece;
    if (whole < kPdxBlockHeaderSize) return false;
    // Works on the rounded length only; the odd bytes after the last whole piece stay as read.
    PdxDecryptBlock(key_, n, block->data(), whole);
  }
  return true;
}

// Can be negative when the count word makes no sense, so callers must test the sign before using
// it as a length.
int32_t TPdxTableFile::Count(const std::vector<uint8_t>& block) const {
  PdxBlockHeader bh;
  bh.Decode(block.data());
  return PdxBlockRecords(bh.AddDataSize, rs_, capacity());
}

// Reports no error: present is set only at the very end, so a file that cannot be opened or read
// whole counts as missing. The image is unscrambled once here, and the offsets used later apply to
// plain bytes.
void TPdxMemoImage::Load(platform::Env* env, const std::string& table, uint32_t key) {
  const std::string path = PdxCompanionFile(env, table, ".mb");
  auto f = env->OpenFile(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
  if (!f) return;
  const int32_t size = f->Seek(0, platform::SeekOrigin::End);
  if (size < 0) return;
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && f->ReadAt(0, bytes.data(), size) != size) return;
  if (key != 0) PdxDecryptMemo(key, reinterpret_cast<uint8_t*>(bytes.data()), size);
  present = true;
}

// The low byte of the address is an entry number, the rest the offset of the block: 0x2003 is
// entry 3 of the block at 8192. Offset 0 is refused. The tests go from the block to the entry to
// the value, each making sure of the bytes the next one reads.
std::string TPdxMemoImage::Problem(uint32_t address, uint32_t length) const {
  if (!present) return "the memo file is missing";
  const int64_t block = address & ~0xFFu;
  const uint32_t index = address & 0xFF;
  const auto size = static_cast<int64_t>(bytes.size());
  // The memo file's last block may be stored short: what the value needs
  // of its block must be in the file, not the whole block.
  if (block == 0 || block % kMemoBlock != 0 || block + 12 > size)
    return "its memo block (offset " + std::to_string(block) + ") is not in the memo file";
  const uint8_t type = At(block);
  // Entry 0xFF means a value with blocks of its own: its length stands at byte 3 and its bytes
  // start at byte 9.
  if (index == 0xFF) {
    if (type != 2) return "its memo block at " + std::to_string(block) + " holds no value";
    const uint32_t stored = GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + block + 3);
    if (stored != length)
      return "its memo block at " + std::to_string(block) + " holds " + std::to_string(stored) +
             " bytes, not " + std::to_string(length);
    if (block + 9 + int64_t{length} > size) return "its value runs past the end of the memo file";
    return "";
  }
  if (type != 3 || index > 63)
    return "its memo block at " + std::to_string(block) + " has no entry " + std::to_string(index);
  // Entries are 5 bytes each after the first 12, so entry 3 of the block at 8192 lies at 8219.
  const int64_t entry = block + 12 + 5 * int64_t{index};
  if (entry + 5 > size) return "its memo block at " + std::to_string(block) + " ends before its entries";
  const uint8_t chunk = At(entry), chunks = At(entry + 1), tail = At(entry + 4);
  // Room is given in 16-byte chunks, tail being the bytes used in the last one: 40 bytes take 3
  // chunks with a tail of 8, as 2 * 16 + 8 = 40.
  if (chunk == 0 || tail == 0 || chunks == 0 ||
      (int64_t{chunks} - 1) * 16 + tail != int64_t{length})
    return "entry " + std::to_string(index) + " of its memo block at " + std::to_string(block) +
           " does not hold its " + std::to_string(length) + " bytes";
  // The block's end and the file's end are tested apart, since a block stored short ends earlier.
  // Chunk 254 starts at 4064, so 40 bytes from there would reach 4104 and are refused.
  if (16 * int64_t{chunk} + length > kMemoBlock)
    return "entry " + std::to_string(index) + " of its memo block runs past the block";
  if (block + 16 * int64_t{chunk} + length > size)
    return "entry " + std::to_string(index) + " of its memo block runs past the end of the memo file";
  return "";
}

// Reads the image without testing bounds, so Problem must have accepted the address and length.
// The first to claim a value keeps it, and later claims get that owner back, which makes the
// result depend on the order of the records.
const TPdxMemoOwners::Owner* TPdxMemoOwners::Claim(const TPdxMemoImage& memo, uint32_t address,
                                                   uint32_t length, int64_t record, int field) {
  const Owner who{record, field};
  if (auto [it, fresh] = values_.try_emplace(address, who); !fresh) return &it->second;
  const int64_t block = (address & ~0xFFu) / kMemoBlock;
  const uint32_t index = address & 0xFF;
  if (index == 0xFF) {
    // A value of its own blocks: as many as its header counts (what a
    // change frees), and at least what its bytes need.
    const int64_t at = block * kMemoBlock;
    const int64_t counted = memo.At(at + 1) | (memo.At(at + 2) << 8);
    // Rounded up with the 9 bytes before the value: 5000 bytes need 2 blocks, (9 + 5000 + 4095) /
    // 4096.
    const int64_t needed = (9 + int64_t{length} + kMemoBlock - 1) / kMemoBlock;
    const int64_t blocks = std::max(counted, needed);
    // The whole run is tested before any block of it is entered, so a clash leaves no part of the
    // run taken.
    for (int64_t b = block; b < block + blocks; ++b) {
      if (auto w = whole_blocks_.find(b); w != whole_blocks_.end()) return &w->second;
      if (auto sh = shared_.find(b); sh != shared_.end() && !sh->second.empty())
        return &sh->second.front().Who;
    }
    for (int64_t b = block; b < block + blocks; ++b) whole_blocks_.emplace(b, who);
    return nullptr;
  }
  if (auto w = whole_blocks_.find(block); w != whole_blocks_.end()) return &w->second;
  const int64_t entry = block * kMemoBlock + 12 + 5 * int64_t{index};
  // end is the first chunk after the value: chunks 21 to 23 give 21 and 24, and a value starting
  // at chunk 24 does not meet it.
  const int32_t start = memo.At(entry), end = start + memo.At(entry + 1);
  std::vector<Room>& rooms = shared_[block];
  for (const Room& room : rooms)
    if (start < room.End && room.Start < end) return &room.Who;
  rooms.push_back({start, end, who});
  return nullptr;
}

}  // namespace ds
