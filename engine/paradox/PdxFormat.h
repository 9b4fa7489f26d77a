// The on-disk records of a Paradox table, as the engine reads and writes
// them: the fixed header and sub-header of the data file (".db"), the field
// pair of the field-info area, the block header of a data block and the
// header of the memo file (".mb").
//
// All multi-byte integers in the files are little-endian. The records are
// plain structs; Decode/Encode move them from and to their exact byte
// layout, so nothing depends on the compiler's packing.
//
// Data file layout:
//   offset 0    PdxFileHeader (88 bytes)
//   offset 88   PdxFileSubHeader (32 bytes), version classes 3 to 5 only
//   offset F    field-info area up to HeaderSize (F = 88 or 120):
//                 N FldHeader pairs (type code, size byte),
//                 a reserved stretch of 4N + 83 bytes (4N + 265 in class 5),
//                 the field names, each with a zero byte,
//                 the field numbers 1..N (2 bytes each, written only),
//                 the language-driver name with a zero byte (written only),
//                 zero bytes
//   offset HeaderSize  block 1, block 2, ... of BlockSize * 1024 bytes each:
//                 6-byte block header (next, previous, add-data size), then
//                 the records back to back.

#pragma once

#include <cstdint>
#include <cstring>

namespace ds {

// Little-endian accessors for byte buffers.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline constexpr int kPdxFileHeaderSize = 88;
inline constexpr int kPdxSubHeaderSize = 32;
inline constexpr int kPdxBlockHeaderSize = 6;
inline constexpr int kPdxMaxFieldName = 63;  // bytes of text a field name keeps

// The fixed header at offset 0 of the data file.
struct PdxFileHeader {
  uint16_t RecordSize = 0;
  uint16_t HeaderSize = 0;
  uint8_t FileType = 0;
  uint8_t BlockSize = 0;  // in units of 1024 bytes
  int32_t NumRecords = 0;
  uint16_t NumBlocksUsed = 0;
  uint16_t NumBlocksTotal = 0;
  uint16_t BlockFirst = 0;
  uint16_t BlockLast = 0;
  uint16_t Unknown_01 = 0;
  uint8_t ModifiedFlags1 = 0;
  uint8_t IndexFieldNumber = 0;
  uint32_t PrimaryIndexWorkspace = 0;
  uint32_t Unknown_02 = 0;
  uint8_t Unknown_03[3] = {};
  uint8_t NumFields = 0;
  uint8_t Unknown_04 = 0;
  uint8_t PrimaryKeyFields = 0;
  uint8_t Unknown_05 = 0;
  uint32_t Encryption1 = 0;
  uint8_t SortOrder = 0;
  uint8_t ModifiedFlags2 = 0;
  uint16_t Unknown_06 = 0;
  uint8_t ChangeCount1 = 0;
  uint8_t ChangeCount2 = 0;
  uint8_t Unknown_07 = 0;
  uint32_t TableNamePtr = 0;
  uint32_t FldInfoPtr = 0;
  uint8_t WriteProtected = 0;
  uint8_t FileVersionID = 0;
  uint16_t MaxBlocks = 0;
  uint8_t Unknown_08 = 0;
  uint8_t AuxPasswords = 0;
  uint16_t Unknown_09 = 0;
  uint32_t CryptInfoStartPtr = 0;
  uint32_t CryptInfoEndPtr = 0;
  uint8_t Unknown_10 = 0;
  int32_t AutoInc = 0;
  uint16_t FreeBlockFirst = 0;
  uint8_t IndexUpdateRequired = 0;
  uint8_t Unknown_12 = 0;
  uint16_t HdrSize = 0;
  uint16_t Unknown_13 = 0;
  uint8_t RefIntegrity = 0;
  uint16_t Unknown_14 = 0;

  void Decode(const uint8_t* p);        // from 88 bytes
  void Encode(uint8_t* p) const;        // to 88 bytes
  // The header of a table without blocks or records.
  void SetEmpty() {
    NumRecords = 0;
    NumBlocksUsed = 0;
    NumBlocksTotal = 0;
    BlockFirst = 0;
    BlockLast = 0;
    FreeBlockFirst = 0;
    MaxBlocks = 0;
  }
};

// The sub-header at offset 88, present in version classes 3, 4 and 5.
struct PdxFileSubHeader {
  uint16_t Unknown_01 = 0;
  uint16_t Unknown_02 = 0;
  uint32_t Encryption2 = 0;
  uint32_t FileUpdateTime = 0;
  uint16_t HiFieldID = 0;
  uint16_t HiFieldID1 = 0;
  uint16_t SometimesNumFields = 0;
  uint16_t DosGlobalCodePage = 0;
  uint32_t Unknown_16 = 0;
  uint32_t ChangeCount4 = 0;
  uint32_t Unknown_17 = 0;

  void Decode(const uint8_t* p);  // from 32 bytes
  void Encode(uint8_t* p) const;  // to 32 bytes
};

// One field pair of the field-info area.
struct FldHeader {
  uint8_t FldType = 0;  // the Paradox type code
  uint8_t FldSize = 0;  // record bytes, or the decimal places of a BCD field
};

// Version class of a FileVersionID: 3 -> 1, 4 -> 2, 5..9 -> 3, 10..11 -> 4,
// 12 -> 5, anything else 0 (not supported).
int PdxVersionClass(uint8_t FileVersionID);

// The block header: the first 6 bytes of every data block.
struct PdxBlockHeader {
  uint16_t NextBlock = 0;
  uint16_t PrevBlock = 0;
  int16_t AddDataSize = 0;  // (records in the block - 1) * RecordSize

  void Decode(const uint8_t* p) {
    NextBlock = GetLE16(p);
    PrevBlock = GetLE16(p + 2);
    AddDataSize = static_cast<int16_t>(GetLE16(p + 4));
  }
  void Encode(uint8_t* p) const {
    PutLE16(p, NextBlock);
    PutLE16(p + 2, PrevBlock);
    PutLE16(p + 4, static_cast<uint16_t>(AddDataSize));
  }
};

// The records a block's count word says it holds: -1 when the word cannot
// be right (not a whole number of records, below empty or above the
// capacity). Every reader of blocks, the check and the repair take a block
// by this one rule.
inline int32_t PdxBlockRecords(int16_t CountWord, int32_t RecordSize, int32_t Capacity) {
  const int32_t add = CountWord;
  if (RecordSize <= 0 || add % RecordSize != 0) return -1;
  const int32_t count = add / RecordSize + 1;
  return count < 0 || count > Capacity ? -1 : count;
}

// The first 21 bytes of the memo file; read at open, not interpreted.
struct BlobHeader {
  uint8_t RecordType = 0;
  uint16_t BlockSize = 0;
  uint16_t ModifNum = 0;
  uint16_t Unknown_01 = 0;
  uint16_t Unknown_02 = 0;
  uint16_t Unknown_03 = 0;
  uint16_t BaseSize = 0;
  uint16_t SubBlockSize = 0;
  uint8_t Unknown_04 = 0;
  uint8_t SubChunkSize = 0;
  uint16_t SubBlockNums = 0;
  uint16_t SubThreshold = 0;

  static constexpr int kSize = 21;
  void Decode(const uint8_t* p);
};

}  // namespace ds
