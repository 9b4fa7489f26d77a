// The memo file (".mb") of a Paradox table: reading values, and storing
// them (PdxBlobWrite.cpp).
//
// A memo, formatted-memo, BLOB, graphic or OLE field keeps a leader in the
// record: its first FldSize - 10 bytes hold the start of the value, the last
// 10 bytes the value's address in the memo file (4 bytes), its length (4)
// and a modification number (2). A value no longer than the inline part is
// read from the record itself. Otherwise the address's low byte is 0xFF for
// a value with a block of its own (data at block + 9), or the index i of an
// entry in a shared block (entry at block + 12 + 5i, whose first byte times
// 16 is the data's position in the block).
//
// Every read is checked against the memo file's size: a leader that points
// outside the file delivers RES_INVALIDBLOCK, never bytes from elsewhere.
//
// Writing. A value put into a record buffer (PutBlob, TruncateBlob) is held
// by the handle, keyed by the buffer and the field, until the record is
// appended or rewritten: the change that stores the record stores its values
// in the memo file first (StoreValues), so that both files change together,
// all or nothing (the memo file is a companion of the data file's journal,
// and its writes are undone with the change's). Reads of a buffer with a
// value held see that value. A record buffer read again, initialised or
// dropped (DropPending) loses the values held for it: that is how a
// cancelled edit stores nothing.
//
// The memo file is written in 4 KiB blocks, as other engines lay it out:
//   - a value no longer than the inline part stays in the record alone
//     (address 0, modification number 0), whatever its type; the leader of
//     a longer graphic value holds its image, after the value's 8-byte
//     prefix;
//   - a value of up to 2048 bytes takes a slot of a shared block (type 3:
//     64 slots, 16-byte chunks from chunk 21 on), the highest free slot of
//     the fullest block with room; a block whose free chunks lie between
//     its values is packed first; a block whose last value is freed becomes
//     a free block;
//   - a longer value, and every graphic value past the inline part, takes
//     a span of blocks of its own (type 2), the first
//     free run (type 4) that holds it, else at the end of the file, padded
//     to whole blocks; freeing one turns its first block into a free run of
//     the span's length;
//   - the block named in the header's free-space record (offset 0x38) is
//     never reused: that record is left as it is;
//   - every value stored steps the header's modification counter, whose
//     value is stamped into the value's block or slot and its leader.
// A value is never rewritten in place: a changed value is stored anew and
// the old one freed, in the same change.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/DsConsts.h"
#include "engine/paradox/PdxFormat.h"
#include "platform/env.h"

namespace ds {

// The memo file's layout, as far as its reader and writer share it.
inline constexpr int kMemoLeaderSize = 10;      // the leader after a field's inline part
inline constexpr int kMemoOwnHeader = 9;        // a value's own blocks: their header
inline constexpr int kMemoSlotTable = 12;       // a shared block: where its slots start
inline constexpr int kMemoSlotSize = 5;         // a shared block: one slot
inline constexpr uint8_t kMemoOwnIndex = 0xFF;  // the address's low byte for own blocks

class TPdxHandle;
class TPdxChange;
class TPdxField;

class TPdxBlobHandle {
 public:
  // Opens the memo file beside the table's data file with the table's open
  // mode; a missing memo file is not an error.
  explicit TPdxBlobHandle(TPdxHandle* Handle);
  TPdxBlobHandle(const TPdxBlobHandle&) = delete;
  TPdxBlobHandle& operator=(const TPdxBlobHandle&) = delete;
  ~TPdxBlobHandle();

  void OpenBlob();
  void CloseBlob();
  // Reads the 21-byte memo header; false when there is no memo file or it
  // cannot be read.
  bool ReadHeader();
  bool BlobExists() const { return FileHandle != nullptr; }
  const BlobHeader& Header() const { return FHeader; }

  // The value length stored in the leader of field iField (from 1) of the
  // record image. RES_FIELDNOTFOUND for a field number outside the table,
  // RES_NOTABLOBFIELD for a field too short to hold a leader.
  DsResult BlobSize(const void* pRecBuf, uint16_t iField, int32_t& iSize);
  // Copies up to iLen bytes of the value, from iOffSet on, to pDest; iRead
  // receives the count delivered. Memo text is converted to ANSI. Whether
  // inline or in the memo file, a value delivers at most its length from
  // iOffSet: nothing from its end on.
  DsResult GetBlob(const void* pRecBuf, uint16_t iField, int32_t iOffSet, int32_t iLen, void* pDest,
                   int32_t& iRead);

  // --- writing (PdxBlobWrite.cpp)

  // Writes iLen bytes of pSrc at iOffSet of the value held for field iField
  // of pRecBuf (the value the record holds, when none is held yet); memo
  // text is converted from ANSI. An offset past the value's end is
  // RES_INVALIDBLOBOFFSET.
  DsResult PutBlob(void* pRecBuf, uint16_t iField, int32_t iOffSet, int32_t iLen, const void* pSrc);
  // Cuts the value held for the field to iLen bytes (0: blank).
  DsResult TruncateBlob(void* pRecBuf, uint16_t iField, int32_t iLen);
  // Forgets the values held for a record buffer.
  void DropPending(const void* pRecBuf);
  bool HasPending(const void* pRecBuf) const;

  // Inside Change: stores the values held for pRecBuf into the memo file
  // and their leaders into Image (a copy of the record to be written); with
  // Old (the record as the file has it), frees each old value that the new
  // record no longer names.
  DsResult StoreValues(TPdxChange& Change, const void* pRecBuf, const uint8_t* Old,
                       uint8_t* Image);
  // Inside Change: frees the values record Rec names.
  DsResult FreeValues(TPdxChange& Change, const uint8_t* Rec);
  // Inside Change: frees every value of the memo file (an emptied table).
  DsResult FreeAll(TPdxChange& Change);
  // After the change that stored them went through: the caller's buffer
  // takes the leaders written (Image) and the values held are dropped.
  void ValuesStored(const void* pRecBuf, const uint8_t* Image);
  // The change that ValuesStored followed was not committed after all (an
  // outer change failed): the buffer gets its values held back and its
  // fields as they were.
  void ValuesNotStored();
  // The memo file may differ from what the writer last saw (a change was
  // undone or rolled back): its blocks are looked at again before the next
  // value is stored.
  void DropLayout();
  // Whether the table has memo or BLOB fields.
  bool HasBlobFields() const;
  // Writes n bytes at pos of the memo file (through the data file's
  // journal); false unless all were written.
  bool WriteAt(int64_t pos, const void* src, int32_t n);
  // Creates an empty memo file: its header block alone.
  static DsResult CreateMemoFile(platform::Env* Env, const std::string& Path);

  // The memo file whole (as stored, not unscrambled), for a check of the
  // references to it; false when it cannot be read or holds more than
  // Limit bytes.
  bool ReadWhole(std::string* Bytes, int64_t Limit);

 private:
  struct Shared {
    int32_t Slots = 0;   // slots in use
    int32_t Chunks = 0;  // chunks in use
  };
  struct Pending {
    uint8_t* Owner = nullptr;  // the caller's record buffer
    std::vector<uint8_t> Value;  // as stored (native code page)
  };
  // The field's value as stored, from the record (and the memo file).
  DsResult ReadValue(const void* pRecBuf, TPdxField* Field, std::vector<uint8_t>& Value);
  Pending* FindPending(const void* pRecBuf, uint16_t iField);
  const Pending* FindPending(const void* pRecBuf, uint16_t iField) const;
  // Looks at the blocks of the memo file: free runs, shared blocks.
  DsResult ReadLayout();
  DsResult StoreValue(TPdxChange& Change, TPdxField* Field, const std::vector<uint8_t>& Value,
                      uint8_t* Image);
  DsResult StoreShared(TPdxChange& Change, const uint8_t* Data, int32_t Len, uint16_t Mod,
                       uint32_t* Address);
  DsResult StoreOwn(TPdxChange& Change, const uint8_t* Data, int32_t Len, uint16_t Mod,
                    uint32_t* Address);
  DsResult FreeValue(TPdxChange& Change, uint32_t Address, int32_t Length);
  DsResult NextModification(TPdxChange& Change, uint16_t* Mod);
  // Takes Blocks blocks from the layout: the first free run that holds them
  // (*RunLeft: the blocks of the run left after them), else at the end of
  // the file (*AtEnd).
  void TakeBlocks(int32_t Blocks, int32_t* First, int32_t* RunLeft, bool* AtEnd);
  void SetRoom(int32_t Block, const Shared& Info, bool Add);

  // Keyed by record buffer, then field number.
  std::vector<std::pair<std::pair<const void*, uint16_t>, Pending>> FPending;
  // The values ValuesStored last took, and the fields their buffer held.
  std::vector<std::pair<std::pair<const void*, uint16_t>, Pending>> FLastStored;
  std::vector<std::vector<uint8_t>> FLastFields;
  bool FLayoutRead = false;
  int32_t FBlocks = 0;    // blocks in the file, a partial last one counted
  int32_t FReserved = 0;  // the block the header's free-space record names
  uint16_t FModCount = 0;
  std::map<int32_t, int32_t> FFreeRuns;  // first block -> blocks
  std::map<int32_t, Shared> FShared;
  std::set<std::pair<int32_t, int32_t>> FRoom;  // (free chunks, block), a slot free
  // A shared block being written. After a value
  // is stored, FImage holds block FCachedBlock as the file has it (0: none);
  // any other write of a shared block, an undo or a roll-back drops it.
  std::vector<uint8_t> FImage;
  int32_t FCachedBlock = 0;

  // Reads n bytes at pos of the memo file; false unless all were read.
  bool ReadAt(int64_t pos, void* dest, int32_t n);

  TPdxHandle* FHandle;
  BlobHeader FHeader;
  std::unique_ptr<platform::File> FileHandle;
  int64_t FFileSize = 0;
};

}  // namespace ds
