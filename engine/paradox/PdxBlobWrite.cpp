// TPdxBlobHandle: storing memo and BLOB values (the layout is described in
// PdxBlob.h).

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/paradox/PdxBlob.h"
#include "engine/paradox/PdxChange.h"
#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {
// Keeps changed memo and BLOB values in memory per record buffer and field, then writes them to
// the memo file when the record is stored. PutBlob and TruncateBlob fill FPending; StoreValues
// turns those values into memo blocks and leaders in the record image; ValuesStored copies the
// finished fields back to the caller's buffer, and ValuesNotStored reverses that. Storing and
// freeing share a layout in memory (free runs, shared blocks and their room) that ReadLayout
// builds by scanning the block headers. File writes made for a record pass through the caller's
// TPdxChange, so Undo can take them back, and the layout is then dropped and read again.
constexpr int32_t kMemoBlock = 4096;
constexpr uint8_t kTypeOwn = 2;
constexpr uint8_t kTypeShared = 3;
constexpr uint8_t kTypeFree = 4;
constexpr int kSlots = 64;
constexpr int kChunk = 16;
constexpr int kFirstChunk = 21;  // the data area starts after the slot table
constexpr int kChunksPerBlock = kMemoBlock / kChunk;  // 256
constexpr int kSharedRoom = kChunksPerBlock - kFirstChunk;  // 235 chunks
// At 16 bytes a chunk this is at most 128 chunks, so a shared value fits an empty data area of 235
// chunks and its count fits the slot's single byte.
constexpr int32_t kSharedLimit = 2048;  // longer values take blocks of their own
constexpr int kFreeRecord = 0x38;       // the header's free-space record
constexpr int kModCount = 0x03;
constexpr int32_t kMaxRun = std::numeric_limits<uint16_t>::max();

bool IsText(platform::TFieldType Type) {
  return Type == platform::ftMemo || Type == platform::ftFmtMemo;
}

// Rounds up to whole chunks: 32 bytes give 2, 33 bytes give 3. Zero gives 0, which StoreShared
// raises to 1.
int32_t ChunksOf(int32_t Len) { return (Len + kChunk - 1) / kChunk; }

// The header block of a new memo file, as every engine writes it.
void MakeHeader(uint8_t* p) {
  static const uint8_t kStart[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00,
                                   0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
  // The whole block is cleared first, so the free-space record at 0x38 stays zero. ReadLayout then
  // gets FReserved 0, which matches no data block because those start at 1.
  std::memset(p, 0, kMemoBlock);
  std::memcpy(p, kStart, sizeof kStart);
  p[0x29] = 0xA1;
  p[0x2A] = 0x02;
}

// Writes the 3 bytes that ReadLayout steps by: the type, then the run length in blocks. The length
// is cut to 16 bits, so callers must keep it within 65535.
void BlockHead(uint8_t* p, uint8_t Type, int32_t Blocks) {
  p[0] = Type;
  PutLE16(p + 1, static_cast<uint16_t>(Blocks));
}

// One entry of a shared block's table. Offset and Chunks count 16-byte chunks from the block's
// start, and Tail is the number of bytes used in the last chunk, 1 to 16. A value of 40 bytes has
// Chunks 3 and Tail 8, and its length comes back as (3 - 1) * 16 + 8.
struct Slot {
  uint8_t Offset = 0, Chunks = 0, Tail = 0;
  uint16_t Mod = 0;
  // A stored value has neither field zero: the data area starts at chunk 21 and the last chunk
  // holds at least one byte. Zeroing the entry is therefore enough to free it.
  bool Used() const { return Offset != 0 && Tail != 0; }
};

Slot ReadSlot(const uint8_t* Block, int i) {
  const uint8_t* p = Block + kMemoSlotTable + kMemoSlotSize * i;
  Slot s;
  s.Offset = p[0];
  s.Chunks = p[1];
  s.Mod = GetLE16(p + 2);
  s.Tail = p[4];
  return s;
}

void WriteSlot(uint8_t* Block, int i, const Slot& s) {
  uint8_t* p = Block + kMemoSlotTable + kMemoSlotSize * i;
  p[0] = s.Offset;
  p[1] = s.Chunks;
  PutLE16(p + 2, s.Mod);
  p[4] = s.Tail;
}
}  // namespace

// ---------------------------------------------------------------------------
// Values held for record buffers

TPdxBlobHandle::Pending* TPdxBlobHandle::FindPending(const void* pRecBuf, uint16_t iField) {
  // A linear search on both buffer address and field number. The result points into FPending
  // itself, so callers look it up again after an entry has been added.
  for (auto& [key, held] : FPending)
    if (key.first == pRecBuf && key.second == iField) return &held;
  return nullptr;
}

const TPdxBlobHandle::Pending* TPdxBlobHandle::FindPending(const void* pRecBuf,
                                                           uint16_t iField) const {
  for (const auto& [key, held] : FPending)
    if (key.first == pRecBuf && key.second == iField) return &held;
  return nullptr;
}

bool TPdxBlobHandle::HasPending(const void* pRecBuf) const {
  for (const auto& entry : FPending)
    if (entry.first.first == pRecBuf) return true;
  return false;
}

// Forgets the values held for every field of this buffer. Nothing in the memo file changes, as
// held values have not been written there.
void TPdxBlobHandle::DropPending(const void* pRecBuf) {
  std::erase_if(FPending, [pRecBuf](const auto& entry) { return entry.first.first == pRecBuf; });
}

bool TPdxBlobHandle::HasBlobFields() const {
  const TPdxHeader* header = FHandle->PdxHeader();
  for (int i = 0; i < header->FldCount(); ++i)
    if (PdxIsBlobType(header->PdxField(i)->FldType())) return true;
  return false;
}

DsResult TPdxBlobHandle::ReadValue(const void* pRecBuf, TPdxField* Field,
                                   std::vector<uint8_t>& Value) {
  // Field numbers in the blob calls and in FPending keys start at 1, while Index() starts at 0.
  const auto no = static_cast<uint16_t>(Field->Index() + 1);
  int32_t size = 0;
  DsResult res = BlobSize(pRecBuf, no, size);
  if (res != RES_OK) return res;
  // A value held in the memo file is no longer than the file: a leader
  // that says otherwise is damaged, and nothing that large is allocated.
  if (FindPending(pRecBuf, no) == nullptr && size > Field->FldSize() - kMemoLeaderSize &&
      size > FFileSize)
    return RES_INVALIDBLOCK;
  // A negative size is treated as a blank value.
  Value.resize(static_cast<size_t>(std::max(size, 0)));
  if (Value.empty()) return RES_OK;
  int32_t read = 0;
  res = GetBlob(pRecBuf, no, 0, size, Value.data(), read);
  if (res != RES_OK) return res;
  if (read != size) return RES_INVALIDBLOCK;
  // GetBlob delivers memo text in ANSI; the value is held as stored.
  if (IsText(Field->FldType())) FHandle->AnsiToNative(Value.data(), size);
  return RES_OK;
}

// Changes the held copy, not the file. The first call for a field loads its whole present value,
// so that a write to a part of it keeps the rest.
DsResult TPdxBlobHandle::PutBlob(void* pRecBuf, uint16_t iField, int32_t iOffSet, int32_t iLen,
                                 const void* pSrc) {
  // A null source is accepted with length 0; TruncateBlob relies on this to load a value without
  // changing it.
  if (pRecBuf == nullptr || (iLen > 0 && pSrc == nullptr)) return RES_INVALIDPARAMETER;
  TPdxField* field = FHandle->PdxHeader()->PdxField(iField - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  if (!PdxIsBlobType(field->FldType()) || field->FldSize() < kMemoLeaderSize) return RES_NOTABLOBFIELD;
  if (FHandle->ReadOnly()) return RES_TABLEREADONLY;
  if (iOffSet < 0 || iLen < 0) return RES_INVALIDBLOBOFFSET;
  Pending* held = FindPending(pRecBuf, iField);
  if (held == nullptr) {
    Pending fresh;
    // The same address as the key, but writable: ValuesStored later copies the finished field
    // through it, so the buffer must still exist then.
    fresh.Owner = static_cast<uint8_t*>(pRecBuf);
    DsResult res = ReadValue(pRecBuf, field, fresh.Value);
    if (res != RES_OK) return res;
    FPending.emplace_back(std::make_pair(pRecBuf, iField), std::move(fresh));
    held = &FPending.back().second;
  }
  std::vector<uint8_t>& value = held->Value;
  // A write may start at the value's end but not past it, which would leave a gap. With 10 bytes
  // held, offset 10 appends and offset 11 is refused.
  if (static_cast<size_t>(iOffSet) > value.size()) return RES_INVALIDBLOBOFFSET;
  // Values live in a file addressed by 32-bit offsets.
  if (static_cast<int64_t>(iOffSet) + iLen > std::numeric_limits<int32_t>::max() / 2)
    return RES_INVALIDPARAMETER;
  const size_t end = static_cast<size_t>(iOffSet) + static_cast<size_t>(iLen);
  // The value grows when needed and does not shrink here: 5 bytes at offset 8 of a 10-byte value
  // make it 13 long, while 2 bytes at offset 0 leave it at 10.
  if (end > value.size()) value.resize(end);
  if (iLen > 0) {
    std::memcpy(value.data() + iOffSet, pSrc, static_cast<size_t>(iLen));
    // Just the bytes copied in are converted. The rest is already in the table's character set,
    // and converting it twice would damage it.
    if (IsText(field->FldType())) FHandle->AnsiToNative(value.data() + iOffSet, iLen);
  }
  return RES_OK;
}

// Shortens the held value to iLen bytes; a length beyond the present one is an error, not an
// extension. Like PutBlob, it leaves the file alone until the record is stored.
DsResult TPdxBlobHandle::TruncateBlob(void* pRecBuf, uint16_t iField, int32_t iLen) {
  if (pRecBuf == nullptr) return RES_INVALIDPARAMETER;
  TPdxField* field = FHandle->PdxHeader()->PdxField(iField - 1);
  if (field == nullptr) return RES_FIELDNOTFOUND;
  if (!PdxIsBlobType(field->FldType()) || field->FldSize() < kMemoLeaderSize) return RES_NOTABLOBFIELD;
  if (FHandle->ReadOnly()) return RES_TABLEREADONLY;
  if (iLen < 0) return RES_INVALIDBLOBOFFSET;
  Pending* held = FindPending(pRecBuf, iField);
  if (held == nullptr && iLen == 0) {
    // Blank: the value the record holds need not be read.
    Pending fresh;
    fresh.Owner = static_cast<uint8_t*>(pRecBuf);
    FPending.emplace_back(std::make_pair(pRecBuf, iField), std::move(fresh));
    return RES_OK;
  }
  // Through PutBlob, which takes the record's value when none is held.
  DsResult res = PutBlob(pRecBuf, iField, 0, 0, nullptr);
  if (res != RES_OK) return res;
  // PutBlob may have added the entry, so the null pointer from the first search is replaced.
  held = FindPending(pRecBuf, iField);
  if (static_cast<size_t>(iLen) > held->Value.size()) return RES_INVALIDBLOBOFFSET;
  held->Value.resize(static_cast<size_t>(iLen));
  return RES_OK;
}

// ---------------------------------------------------------------------------
// The memo file

DsResult TPdxBlobHandle::CreateMemoFile(platform::Env* Env, const std::string& Path) {
  std::vector<uint8_t> header(kMemoBlock);
  MakeHeader(header.data());
  std::unique_ptr<platform::File> file = Env->CreateFile(Path);
  if (file == nullptr) return RES_CANNOTCREATEFILE;
  if (file->Write(header.data(), kMemoBlock) != kMemoBlock || !file->Sync())
    return RES_CANNOTWRITEFILE;
  return RES_OK;
}

// The end of the write must stay within a signed 32-bit offset. The sum is formed in 64 bits, so
// the test itself cannot overflow.
bool TPdxBlobHandle::WriteAt(int64_t pos, const void* src, int32_t n) {
  if (FileHandle == nullptr || pos < 0 || n < 0 ||
      pos + n > std::numeric_limits<int32_t>::max())
    return false;
  if (FileHandle->WriteAt(static_cast<int32_t>(pos), src, n) != n) return false;
  // FFileSize only grows here; DropLayout takes the real size again after an undone change has cut
  // the file back.
  FFileSize = std::max(FFileSize, pos + n);
  return true;
}

// Discards what is known of the memo file, so that the next ReadLayout scans it again. Needed
// whenever memory may have run ahead of the file, as after an undone change or a refused
// allocation.
void TPdxBlobHandle::DropLayout() {
  FLayoutRead = false;
  // Block 0 is the header and is never used for values, so 0 means that FImage holds no usable
  // block.
  FCachedBlock = 0;
  FFreeRuns.clear();
  FShared.clear();
  FRoom.clear();
  // The file's size as it stands; kept as it was when it cannot be found.
  if (FileHandle != nullptr) {
    const int32_t end = FileHandle->Seek(0, platform::SeekOrigin::End);
    if (end >= 0) FFileSize = end;
  }
}

// FRoom orders shared blocks by free chunks, then by block number. The key is computed from Info,
// so an entry must be removed before the counts change and added again afterwards; otherwise a
// stale key stays behind. Blocks with all 64 slots in use and the reserved block are not listed.
void TPdxBlobHandle::SetRoom(int32_t Block, const Shared& Info, bool Add) {
  if (Block == FReserved || Info.Slots >= kSlots) return;
  const std::pair<int32_t, int32_t> key{kSharedRoom - Info.Chunks, Block};
  if (Add)
    FRoom.insert(key);
  else
    FRoom.erase(key);
}

DsResult TPdxBlobHandle::ReadLayout() {
  if (FLayoutRead) return RES_OK;
  if (FileHandle == nullptr) return RES_CANNOTSEEKFILE;
  // Clears what an earlier scan that failed halfway may have left, since FLayoutRead is set only
  // at the end of a complete scan.
  DropLayout();
  // The layout is read from a size known to be right.
  const int32_t end = FileHandle->Seek(0, platform::SeekOrigin::End);
  if (end < 0) return RES_CANNOTSEEKFILE;
  FFileSize = end;
  uint8_t head[kFreeRecord + 4];
  if (!ReadAt(0, head, sizeof head)) return RES_CANNOTREADFILE;
  if (head[0] != 0) return RES_INVALIDBLOCK;
  FModCount = GetLE16(head + kModCount);
  FReserved = static_cast<int32_t>(GetLE32(head + kFreeRecord) / kMemoBlock);
  // A partial last block counts as a whole one, so new blocks start past it: 10000 bytes make 3
  // blocks. The header always counts, even for a shorter file.
  FBlocks = std::max<int32_t>(static_cast<int32_t>((FFileSize + kMemoBlock - 1) / kMemoBlock), 1);
  std::vector<uint8_t> table(kMemoSlotTable + kMemoSlotSize * kSlots);
  for (int32_t b = 1; b < FBlocks;) {
    const int64_t at = static_cast<int64_t>(b) * kMemoBlock;
    uint8_t raw[3];
    // A block cut short by the file's end is not looked into.
    if (at + 3 > FFileSize) break;
    if (!ReadAt(at, raw, 3)) return RES_CANNOTREADFILE;
    // A stored length of 0 would keep the scan on the same block forever, and one too large would
    // run past the end, so it is held between 1 and the blocks remaining.
    int32_t n = std::clamp<int32_t>(GetLE16(raw + 1), 1, FBlocks - b);
    if (raw[0] == kTypeShared) {
      n = 1;
      if (at + static_cast<int64_t>(table.size()) <= FFileSize) {
        if (!ReadAt(at, table.data(), static_cast<int32_t>(table.size())))
          return RES_CANNOTREADFILE;
        Shared info;
        for (int i = 0; i < kSlots; ++i) {
          const Slot s = ReadSlot(table.data(), i);
          if (!s.Used()) continue;
          ++info.Slots;
          info.Chunks += s.Chunks;
        }
        // A damaged table may add up to more than the data area; without the limit the room
        // computed in SetRoom would be negative.
        info.Chunks = std::min(info.Chunks, kSharedRoom);
        FShared[b] = info;
        SetRoom(b, info, true);
      }
    } else if (raw[0] == kTypeFree) {
      // The block named by the free-space record is not offered for reuse, even when it is marked
      // free.
      if (b != FReserved) FFreeRuns[b] = n;
    } else if (raw[0] != kTypeOwn) {
      // The length field is trusted for own and free blocks; for other types the scan moves on by
      // a single block.
      n = 1;
    }
    b += n;
  }
  FLayoutRead = true;
  return RES_OK;
}

// Takes the first free run that is long enough, else extends the file's block count. This changes
// memory alone: the caller writes the blocks and, when RunLeft is not zero, a free header for the
// remainder. Asking for 3 blocks from a run of 10 at block 20 gives First 20 and RunLeft 7, with
// the remainder listed at block 23.
void TPdxBlobHandle::TakeBlocks(int32_t Blocks, int32_t* First, int32_t* RunLeft, bool* AtEnd) {
  for (auto it = FFreeRuns.begin(); it != FFreeRuns.end(); ++it) {
    if (it->second < Blocks) continue;
    *First = it->first;
    *RunLeft = it->second - Blocks;
    *AtEnd = false;
    FFreeRuns.erase(it);
    if (*RunLeft > 0) FFreeRuns[*First + Blocks] = *RunLeft;
    return;
  }
  *First = FBlocks;
  *RunLeft = 0;
  *AtEnd = true;
  // Counted before anything is written, so a second value stored in the same change gets blocks
  // after these. If the change fails, RestoreStart drops the layout and with it this count.
  FBlocks += Blocks;
}

DsResult TPdxBlobHandle::NextModification(TPdxChange& Change, uint16_t* Mod) {
  uint8_t now[2];
  uint16_t next = static_cast<uint16_t>(FModCount + 1);
  // The number wraps from 65535 to 1, leaving out 0.
  if (next == 0) next = 1;
  PutLE16(now, next);
  if (!Change.WriteMemo(kModCount, now, 2)) return RES_CANNOTWRITEFILE;
  FModCount = next;
  *Mod = next;
  return RES_OK;
}

// ---------------------------------------------------------------------------
// Storing and freeing

DsResult TPdxBlobHandle::StoreOwn(TPdxChange& Change, const uint8_t* Data, int32_t Len,
                                  uint16_t Mod, uint32_t* Address) {
  // The block's header counts towards the size, so 4090 bytes of data already need two blocks. The
  // sum is 64-bit because Len may be large.
  const int64_t need = (static_cast<int64_t>(kMemoOwnHeader) + Len + kMemoBlock - 1) / kMemoBlock;
  // The run length is stored in 16 bits.
  if (need > kMaxRun) return RES_INVALIDPARAMETER;
  const auto blocks = static_cast<int32_t>(need);
  int32_t first = 0, left = 0;
  bool at_end = false;
  TakeBlocks(blocks, &first, &left, &at_end);
  const int64_t at = static_cast<int64_t>(first) * kMemoBlock;
  if (at + static_cast<int64_t>(blocks) * kMemoBlock > std::numeric_limits<int32_t>::max()) {
    // TakeBlocks has already taken the span from the layout, though nothing will be written there,
    // so the layout is read again.
    DropLayout();
    return RES_CANNOTWRITEFILE;
  }
  // At the end of the file the span is padded to whole blocks; in a free
  // run the bytes after the value are not read.
  const size_t size = at_end ? static_cast<size_t>(blocks) * kMemoBlock
                             : static_cast<size_t>(kMemoOwnHeader) + static_cast<size_t>(Len);
  std::vector<uint8_t> span(size, 0);
  BlockHead(span.data(), kTypeOwn, blocks);
  PutLE32(span.data() + 3, static_cast<uint32_t>(Len));
  PutLE16(span.data() + 7, Mod);
  std::memcpy(span.data() + kMemoOwnHeader, Data, static_cast<size_t>(Len));
  if (!Change.WriteMemo(at, span.data(), static_cast<int32_t>(size)))
    return RES_CANNOTWRITEFILE;
  // The remainder needs a header of its own: ReadLayout steps from this value straight to the next
  // block and would otherwise read old data there as a type and length.
  if (left > 0) {
    uint8_t rest[3];
    BlockHead(rest, kTypeFree, left);
    if (!Change.WriteMemo(at + static_cast<int64_t>(blocks) * kMemoBlock, rest, 3))
      return RES_CANNOTWRITEFILE;
  }
  *Address = static_cast<uint32_t>(at) | kMemoOwnIndex;
  return RES_OK;
}

// Puts a short value into a block that holds up to 64 of them, choosing a block by room and a slot
// within it. The address names the block and the slot, not the place of the bytes, so values can
// move inside the block while the leaders of other records stay valid.
DsResult TPdxBlobHandle::StoreShared(TPdxChange& Change, const uint8_t* Data, int32_t Len,
                                     uint16_t Mod, uint32_t* Address) {
  const int32_t chunks = std::max(ChunksOf(Len), 1);
  int32_t block = 0;
  bool fresh = false, at_end = false;
  int32_t left = 0;
  // Finds the block with the least room that still suffices. For 3 chunks and entries {2, 5}, {4,
  // 9} and {200, 1} it picks block 9.
  auto room = FRoom.lower_bound({chunks, 0});
  if (room != FRoom.end()) {
    block = room->second;
  } else {
    TakeBlocks(1, &block, &left, &at_end);
    fresh = true;
  }
  const int64_t at = static_cast<int64_t>(block) * kMemoBlock;
  if (at + kMemoBlock > std::numeric_limits<int32_t>::max()) {
    DropLayout();
    return RES_CANNOTWRITEFILE;
  }
  // The block whole: kept from the last value stored into it, else read.
  std::vector<uint8_t>& image = FImage;
  const bool cached = block == FCachedBlock && image.size() == kMemoBlock;
  // Cleared until the write succeeds, because the image is altered below and an early return would
  // leave it different from the file.
  FCachedBlock = 0;
  if (fresh) {
    image.assign(kMemoBlock, 0);
    BlockHead(image.data(), kTypeShared, 1);
  } else if (!cached) {
    image.resize(kMemoBlock);
    if (!ReadAt(at, image.data(), kMemoBlock)) return RES_CANNOTREADFILE;
  }
  // The highest free slot, and the first chunk above the values.
  int slot = -1;
  int top = kFirstChunk;
  for (int i = kSlots - 1; i >= 0; --i) {
    const Slot s = ReadSlot(image.data(), i);
    if (!s.Used()) {
      // The search runs downwards and keeps the first free slot it meets, but goes on through the
      // rest because top depends on every used slot.
      if (slot < 0) slot = i;
      continue;
    }
    top = std::max(top, s.Offset + s.Chunks);
  }
  // FRoom lists blocks with a free slot, so this is reached when the table read from the file
  // disagrees with the layout.
  if (slot < 0) return RES_INVALIDBLOCK;
  bool packed = false;
  // Room counts all free chunks, including holes between values. With top at 250, a value of 10
  // chunks would end at 260, past 256, even if enough chunks lie free lower down.
  if (top + chunks > kChunksPerBlock) {
    // The free chunks lie between the values: the values move down, in
    // the order they lie, and their slots follow them.
    std::vector<int> order;
    for (int i = 0; i < kSlots; ++i)
      if (ReadSlot(image.data(), i).Used()) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return ReadSlot(image.data(), a).Offset < ReadSlot(image.data(), b).Offset;
    });
    std::vector<uint8_t> area(kMemoBlock - kFirstChunk * kChunk, 0);
    int next = kFirstChunk;
    for (int i : order) {
      Slot s = ReadSlot(image.data(), i);
      const size_t bytes = static_cast<size_t>(s.Chunks) * kChunk;
      // Both the old and the new place must lie inside the block; a damaged slot would otherwise
      // read or write past the buffers.
      if (next + s.Chunks > kChunksPerBlock || s.Offset + s.Chunks > kChunksPerBlock)
        return RES_INVALIDBLOCK;
      std::memmove(area.data() + static_cast<size_t>(next - kFirstChunk) * kChunk,
                   image.data() + static_cast<size_t>(s.Offset) * kChunk, bytes);
      // The offset changes but the slot keeps its number, which is what the addresses in the
      // records refer to.
      s.Offset = static_cast<uint8_t>(next);
      WriteSlot(image.data(), i, s);
      next += s.Chunks;
    }
    std::memcpy(image.data() + kFirstChunk * kChunk, area.data(), area.size());
    top = next;
    packed = true;
    // After packing, the free chunks are all at the end. If they still do not suffice, the slots
    // overlap or the counts were wrong.
    if (top + chunks > kChunksPerBlock) return RES_INVALIDBLOCK;
  }
  uint8_t* place = image.data() + static_cast<size_t>(top) * kChunk;
  // Clears the unused end of the last chunk, so that bytes of an earlier value do not remain
  // behind the new one.
  std::memset(place, 0, static_cast<size_t>(chunks) * kChunk);
  std::memcpy(place, Data, static_cast<size_t>(Len));
  Slot s;
  s.Offset = static_cast<uint8_t>(top);
  s.Chunks = static_cast<uint8_t>(chunks);
  s.Mod = Mod;
  s.Tail = static_cast<uint8_t>(Len - kChunk * (chunks - 1));
  WriteSlot(image.data(), slot, s);

  // Packing moves values and changes their slots, so both must reach the file together. A fresh
  // block has nothing in the file yet that could be kept.
  if (fresh || packed) {
    // The whole block in one write.
    if (!Change.WriteMemo(at, image.data(), kMemoBlock)) return RES_CANNOTWRITEFILE;
    if (left > 0) {
      uint8_t rest[3];
      BlockHead(rest, kTypeFree, left);
      if (!Change.WriteMemo(at + kMemoBlock, rest, 3)) return RES_CANNOTWRITEFILE;
    }
  } else {
    // One write from the slot to the value's end: the slot, the bytes
    // between as they are, the value into free chunks (which nothing reads).
    const int32_t slot_at = kMemoSlotTable + kMemoSlotSize * slot;
    const int32_t end = (top + chunks) * kChunk;
    if (!Change.WriteMemo(at + slot_at, image.data() + slot_at, end - slot_at))
      return RES_CANNOTWRITEFILE;
  }
  // From here the image matches what was written, and the next short value for this block needs no
  // read.
  FCachedBlock = block;
  // A fresh block gets a new entry with zero counts; removing its room then finds nothing, and the
  // second SetRoom lists it.
  Shared& info = FShared[block];
  SetRoom(block, info, false);
  ++info.Slots;
  info.Chunks += chunks;
  SetRoom(block, info, true);
  *Address = static_cast<uint32_t>(at) | static_cast<uint32_t>(slot);
  return RES_OK;
}

DsResult TPdxBlobHandle::StoreValue(TPdxChange& Change, TPdxField* Field,
                                    const std::vector<uint8_t>& Value, uint8_t* Image) {
  const int size = Field->FldSize();
  const int inline_size = size - kMemoLeaderSize;
  uint8_t* p = Image + Field->Offset();
  uint8_t* leader = p + inline_size;
  const auto len = static_cast<int32_t>(Value.size());
  const bool graphic = Field->FldType() == platform::ftGraphic;
  // Clearing the field first makes a blank value all zeros, and leaves address and modification
  // number zero for a value held entirely in the record.
  std::memset(p, 0, static_cast<size_t>(size));
  if (len == 0) return RES_OK;
  // The leader: the value's start; for a graphic value in the memo file,
  // its image after the 8-byte prefix.
  const size_t skip = graphic && len > inline_size ? std::min<size_t>(8, Value.size()) : 0;
  // With 20 inline bytes, a graphic value of 100 bytes keeps its bytes 8 to 27 in the record. One
  // of 20 bytes or fewer is copied from its first byte.
  std::memcpy(p, Value.data() + skip,
              std::min(Value.size() - skip, static_cast<size_t>(inline_size)));
  // The full length is stored in either case; comparing it with the inline size is how StoreValues
  // and FreeValues tell whether the memo file holds the value.
  PutLE32(leader + 4, static_cast<uint32_t>(len));
  if (len <= inline_size) return RES_OK;
  if (FileHandle == nullptr) return RES_CANNOTSEEKFILE;
  DsResult res = ReadLayout();
  if (res != RES_OK) return res;
  uint16_t mod = 0;
  res = NextModification(Change, &mod);
  if (res != RES_OK) return res;
  uint32_t address = 0;
  // A graphic value takes blocks of its own whatever its length: readers
  // reach its image past the block's header and the value's prefix.
  res = len > kSharedLimit || graphic ? StoreOwn(Change, Value.data(), len, mod, &address)
                                      : StoreShared(Change, Value.data(), len, mod, &address);
  if (res != RES_OK) return res;
  PutLE32(leader, address);
  PutLE16(leader + 8, mod);
  return RES_OK;
}

DsResult TPdxBlobHandle::FreeValue(TPdxChange& Change, uint32_t Address, int32_t Length) {
  DsResult res = ReadLayout();
  if (res != RES_OK) return res;
  // The slot table is changed in the file below without touching FImage, so a kept image would
  // bring the freed slot back at the next store.
  FCachedBlock = 0;
  const int32_t block = static_cast<int32_t>(Address / kMemoBlock);
  // Blocks start at multiples of 4096, which leaves the low byte free for the index: 0x303F is
  // block 3, slot 63.
  const auto index = static_cast<uint8_t>(Address & 0xFF);
  const int64_t at = static_cast<int64_t>(block) * kMemoBlock;
  // A leader that names no value of this file (the header, a block past
  // the end, a block of another kind) frees nothing.
  if (block < 1 || at + kMemoBlock > FFileSize || Length <= 0) return RES_OK;
  if (index == kMemoOwnIndex) {
    uint8_t head[kMemoOwnHeader];
    if (!ReadAt(at, head, kMemoOwnHeader)) return RES_CANNOTREADFILE;
    // The block must be of the right kind and hold the length the leader gives; otherwise the
    // leader does not describe this value and the block is left as it is.
    if (head[0] != kTypeOwn || GetLE32(head + 3) != static_cast<uint32_t>(Length)) return RES_OK;
    const int32_t blocks = std::clamp<int32_t>(GetLE16(head + 1), 1, FBlocks - block);
    uint8_t now[3];
    BlockHead(now, kTypeFree, blocks);
    if (!Change.WriteMemo(at, now, 3)) return RES_CANNOTWRITEFILE;
    // The run can be taken again at once as far as the layout knows, so the caller must finish
    // storing before it frees.
    if (block != FReserved) FFreeRuns[block] = blocks;
    return RES_OK;
  }
  if (index >= kSlots) return RES_OK;
  std::vector<uint8_t> table(kMemoSlotTable + kMemoSlotSize * kSlots);
  if (!ReadAt(at, table.data(), static_cast<int32_t>(table.size()))) return RES_CANNOTREADFILE;
  const Slot s = ReadSlot(table.data(), index);
  if (table[0] != kTypeShared || !s.Used() ||
      (s.Chunks - 1) * kChunk + s.Tail != Length)
    return RES_OK;
  Shared& info = FShared[block];
  SetRoom(block, info, false);
  // Counts stop at 0, since a block missing from the layout starts here with an empty entry.
  info.Slots = std::max(info.Slots - 1, 0);
  info.Chunks = std::max(info.Chunks - s.Chunks, 0);
  const int64_t slot_at = kMemoSlotTable + kMemoSlotSize * index;
  const uint8_t zero[kMemoSlotSize] = {};
  if (info.Slots == 0 && block != FReserved) {
    // The block's last value: the block becomes free space.
    FShared.erase(block);
    uint8_t now[3];
    BlockHead(now, kTypeFree, 1);
    if (!Change.WriteMemo(at + slot_at, zero, kMemoSlotSize) ||
        !Change.WriteMemo(at, now, 3))
      return RES_CANNOTWRITEFILE;
    FFreeRuns[block] = 1;
    return RES_OK;
  }
  SetRoom(block, info, true);
  // Zeroing the slot frees the value while its bytes stay in place. The hole is used again once
  // the chunks above it are gone or StoreShared packs the block.
  if (!Change.WriteMemo(at + slot_at, zero, kMemoSlotSize))
    return RES_CANNOTWRITEFILE;
  return RES_OK;
}

// Writes the values held for pRecBuf and puts their leaders into Image, then frees the memo space
// of values in Old that Image no longer names. Fields without a held value keep what Image already
// has.
DsResult TPdxBlobHandle::StoreValues(TPdxChange& Change, const void* pRecBuf, const uint8_t* Old,
                                     uint8_t* Image) {
  const TPdxHeader* header = FHandle->PdxHeader();
  for (int i = 0; i < header->FldCount(); ++i) {
    TPdxField* field = header->PdxField(i);
    if (!PdxIsBlobType(field->FldType()) || field->FldSize() < kMemoLeaderSize) continue;
    if (const Pending* held = FindPending(pRecBuf, static_cast<uint16_t>(i + 1)); held != nullptr) {
      DsResult res = StoreValue(Change, field, held->Value, Image);
      if (res != RES_OK) return res;
    }
  }
  // No old record, so there are no values to free.
  if (Old == nullptr) return RES_OK;
  // The old values are freed once every new one is stored: space freed in
  // a change is not taken again in it.
  for (int i = 0; i < header->FldCount(); ++i) {
    TPdxField* field = header->PdxField(i);
    if (!PdxIsBlobType(field->FldType()) || field->FldSize() < kMemoLeaderSize) continue;
    const size_t leader = static_cast<size_t>(field->Offset() + field->FldSize() - kMemoLeaderSize);
    // The old value goes unless the record still names it.
    const uint32_t old_address = GetLE32(Old + leader);
    const auto old_length = static_cast<int32_t>(GetLE32(Old + leader + 4));
    // The value fits in the record itself and owns no space in the memo file.
    if (old_length <= field->FldSize() - kMemoLeaderSize) continue;
    // A rewritten value lies elsewhere, because the old space was still in use when it was stored.
    // The same address and length therefore mean the field was not changed.
    if (old_address == GetLE32(Image + leader) &&
        static_cast<uint32_t>(old_length) == GetLE32(Image + leader + 4))
      continue;
    DsResult res = FreeValue(Change, old_address, old_length);
    if (res != RES_OK) return res;
  }
  return RES_OK;
}

// Frees the memo space of every long value that Rec names, without comparing it with another
// image, so no record may still use those leaders afterwards.
DsResult TPdxBlobHandle::FreeValues(TPdxChange& Change, const uint8_t* Rec) {
  const TPdxHeader* header = FHandle->PdxHeader();
  for (int i = 0; i < header->FldCount(); ++i) {
    TPdxField* field = header->PdxField(i);
    if (!PdxIsBlobType(field->FldType()) || field->FldSize() < kMemoLeaderSize) continue;
    const uint8_t* leader = Rec + field->Offset() + field->FldSize() - kMemoLeaderSize;
    const auto length = static_cast<int32_t>(GetLE32(leader + 4));
    if (length <= field->FldSize() - kMemoLeaderSize) continue;
    DsResult res = FreeValue(Change, GetLE32(leader), length);
    if (res != RES_OK) return res;
  }
  return RES_OK;
}

DsResult TPdxBlobHandle::FreeAll(TPdxChange& Change) {
  if (FileHandle == nullptr) return RES_OK;
  DsResult res = ReadLayout();
  if (res != RES_OK) return res;
  // Every block after the header, as free runs of at most 65535 blocks;
  // the block the free-space record names keeps what it holds.
  for (int32_t b = 1; b < FBlocks;) {
    if (b == FReserved) {
      ++b;
      continue;
    }
    int32_t n = std::min(FBlocks - b, kMaxRun);
    // The run stops short of the reserved block. With 10 blocks and block 4 reserved, the runs are
    // blocks 1 to 3 and 5 to 9.
    if (FReserved > b && FReserved < b + n) n = FReserved - b;
    const int64_t at = static_cast<int64_t>(b) * kMemoBlock;
    uint8_t now[3];
    BlockHead(now, kTypeFree, n);
    if (!Change.WriteMemo(at, now, 3)) return RES_CANNOTWRITEFILE;
    b += n;
  }
  // Runs and shared blocks known before no longer exist; the next ReadLayout finds the free runs
  // written here.
  DropLayout();
  return RES_OK;
}

// Copies the stored fields, with their new leaders, into the caller's buffer and stops holding the
// values. The values and the buffer's previous bytes are kept for ValuesNotStored, for this one
// record: a later call discards them.
void TPdxBlobHandle::ValuesStored(const void* pRecBuf, const uint8_t* Image) {
  const TPdxHeader* header = FHandle->PdxHeader();
  FLastStored.clear();
  FLastFields.clear();
  for (auto& entry : FPending) {
    if (entry.first.first != pRecBuf) continue;
    const TPdxField* field = header->PdxField(entry.first.second - 1);
    uint8_t* at = entry.second.Owner + field->Offset();
    const auto size = static_cast<size_t>(field->FldSize());
    // Saved before the copy below overwrites them, in the same order as FLastStored, as
    // ValuesNotStored pairs the two lists by index.
    FLastFields.emplace_back(at, at + size);
    std::memcpy(at, Image + field->Offset(), size);
    FLastStored.push_back(std::move(entry));
  }
  // The moved entries are still found, because moving leaves the buffer address and field number
  // in the key intact.
  DropPending(pRecBuf);
}

// Takes back the last ValuesStored: the buffer gets its earlier field bytes and the values are
// held again, so the record can be stored once more. The buffer must still exist. With nothing
// kept, it does nothing.
void TPdxBlobHandle::ValuesNotStored() {
  const TPdxHeader* header = FHandle->PdxHeader();
  for (size_t i = 0; i < FLastStored.size(); ++i) {
    auto& entry = FLastStored[i];
    const TPdxField* field = header->PdxField(entry.first.second - 1);
    std::memcpy(entry.second.Owner + field->Offset(), FLastFields[i].data(), FLastFields[i].size());
    FPending.push_back(std::move(entry));
  }
  FLastStored.clear();
  FLastFields.clear();
}

}  // namespace ds
