/*
 * Converts the fixed parts of Paradox file headers between raw bytes and structures, and sorts
 * file version numbers into classes. Each number is read or written at an explicit byte offset in
 * little-endian order, unlike the big-endian values inside records, so structure padding and
 * alignment play no part. Offsets count from the start of the part being converted, and the caller
 * must supply a buffer that covers it, as no length is checked.
 */
#include "engine/paradox/PdxFormat.h"

namespace ds {

// Code that depends on the layout asks for the class, not the raw number. SetLevel's level 5
// writes version 10, which is class 4 here; level 7 writes 12, which is class 5 and gets the
// longer name area in CreateKeyFile.
int PdxVersionClass(uint8_t FileVersionID) {
  switch (FileVersionID) {
    case 3:
      return 1;
    case 4:
      return 2;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return 3;
    case 10:
    case 11:
      return 4;
    case 12:
      return 5;
    default:
      // 0 stands for a version that is not recognised.
      return 0;
  }
}

// Reads 88 bytes, offsets 0 to 87, without a gap. Values are taken as they are, with no check of
// range or version.
void PdxFileHeader::Decode(const uint8_t* p) {
  RecordSize = GetLE16(p + 0);
  HeaderSize = GetLE16(p + 2);
  FileType = p[4];
  // Counted in units of 1024 bytes: SetBlockSize stores 2 for a block of 2048.
  BlockSize = p[5];
  NumRecords = static_cast<int32_t>(GetLE32(p + 6));
  NumBlocksUsed = GetLE16(p + 10);
  NumBlocksTotal = GetLE16(p + 12);
  BlockFirst = GetLE16(p + 14);
  BlockLast = GetLE16(p + 16);
  Unknown_01 = GetLE16(p + 18);
  ModifiedFlags1 = p[20];
  IndexFieldNumber = p[21];
  PrimaryIndexWorkspace = GetLE32(p + 22);
  Unknown_02 = GetLE32(p + 26);
  std::memcpy(Unknown_03, p + 30, 3);
  NumFields = p[33];
  Unknown_04 = p[34];
  PrimaryKeyFields = p[35];
  Unknown_05 = p[36];
  // May hold the marker 0xFF00FF00 instead of a key; the key is then the sub-header's Encryption2.
  Encryption1 = GetLE32(p + 37);
  SortOrder = p[41];
  ModifiedFlags2 = p[42];
  Unknown_06 = GetLE16(p + 43);
  ChangeCount1 = p[45];
  ChangeCount2 = p[46];
  Unknown_07 = p[47];
  TableNamePtr = GetLE32(p + 48);
  FldInfoPtr = GetLE32(p + 52);
  WriteProtected = p[56];
  FileVersionID = p[57];
  MaxBlocks = GetLE16(p + 58);
  Unknown_08 = p[60];
  AuxPasswords = p[61];
  Unknown_09 = GetLE16(p + 62);
  CryptInfoStartPtr = GetLE32(p + 64);
  CryptInfoEndPtr = GetLE32(p + 68);
  Unknown_10 = p[72];
  // Offset 73 is odd, one reason the header cannot simply be laid over an ordinary aligned
  // structure.
  AutoInc = static_cast<int32_t>(GetLE32(p + 73));
  FreeBlockFirst = GetLE16(p + 77);
  IndexUpdateRequired = p[79];
  Unknown_12 = p[80];
  HdrSize = GetLE16(p + 81);
  Unknown_13 = GetLE16(p + 83);
  RefIntegrity = p[85];
  Unknown_14 = GetLE16(p + 86);
}

// Mirrors Decode offset for offset, and both must change together. The Unknown members are written
// back too, so a header that is read and rewritten keeps bytes whose meaning the program does not
// use.
void PdxFileHeader::Encode(uint8_t* p) const {
  PutLE16(p + 0, RecordSize);
  PutLE16(p + 2, HeaderSize);
  p[4] = FileType;
  p[5] = BlockSize;
  PutLE32(p + 6, static_cast<uint32_t>(NumRecords));
  PutLE16(p + 10, NumBlocksUsed);
  PutLE16(p + 12, NumBlocksTotal);
  PutLE16(p + 14, BlockFirst);
  PutLE16(p + 16, BlockLast);
  PutLE16(p + 18, Unknown_01);
  p[20] = ModifiedFlags1;
  p[21] = IndexFieldNumber;
  PutLE32(p + 22, PrimaryIndexWorkspace);
  PutLE32(p + 26, Unknown_02);
  std::memcpy(p + 30, Unknown_03, 3);
  p[33] = NumFields;
  p[34] = Unknown_04;
  p[35] = PrimaryKeyFields;
  p[36] = Unknown_05;
  PutLE32(p + 37, Encryption1);
  p[41] = SortOrder;
  p[42] = ModifiedFlags2;
  PutLE16(p + 43, Unknown_06);
  p[45] = ChangeCount1;
  p[46] = ChangeCount2;
  p[47] = Unknown_07;
  PutLE32(p + 48, TableNamePtr);
  PutLE32(p + 52, FldInfoPtr);
  p[56] = WriteProtected;
  p[57] = FileVersionID;
  PutLE16(p + 58, MaxBlocks);
  p[60] = Unknown_08;
  p[61] = AuxPasswords;
  PutLE16(p + 62, Unknown_09);
  PutLE32(p + 64, CryptInfoStartPtr);
  PutLE32(p + 68, CryptInfoEndPtr);
  p[72] = Unknown_10;
  PutLE32(p + 73, static_cast<uint32_t>(AutoInc));
  PutLE16(p + 77, FreeBlockFirst);
  p[79] = IndexUpdateRequired;
  p[80] = Unknown_12;
  PutLE16(p + 81, HdrSize);
  PutLE16(p + 83, Unknown_13);
  p[85] = RefIntegrity;
  PutLE16(p + 86, Unknown_14);
}

// Covers 32 bytes counted from the sub-header's own start. Only version classes 3 to 5 have this
// part, so the caller must check the class first.
void PdxFileSubHeader::Decode(const uint8_t* p) {
  Unknown_01 = GetLE16(p + 0);
  Unknown_02 = GetLE16(p + 2);
  Encryption2 = GetLE32(p + 4);
  FileUpdateTime = GetLE32(p + 8);
  HiFieldID = GetLE16(p + 12);
  HiFieldID1 = GetLE16(p + 14);
  SometimesNumFields = GetLE16(p + 16);
  DosGlobalCodePage = GetLE16(p + 18);
  Unknown_16 = GetLE32(p + 20);
  ChangeCount4 = GetLE32(p + 24);
  Unknown_17 = GetLE32(p + 28);
}

// Writes the same 32 bytes that Decode reads, including the two version words SetLevel fills in.
void PdxFileSubHeader::Encode(uint8_t* p) const {
  PutLE16(p + 0, Unknown_01);
  PutLE16(p + 2, Unknown_02);
  PutLE32(p + 4, Encryption2);
  PutLE32(p + 8, FileUpdateTime);
  PutLE16(p + 12, HiFieldID);
  PutLE16(p + 14, HiFieldID1);
  PutLE16(p + 16, SometimesNumFields);
  PutLE16(p + 18, DosGlobalCodePage);
  PutLE32(p + 20, Unknown_16);
  PutLE32(p + 24, ChangeCount4);
  PutLE32(p + 28, Unknown_17);
}

// Reads 21 bytes. The single-byte members at offsets 0, 15 and 16 put several of the 16-bit values
// at odd offsets, so they are fetched bytewise.
void BlobHeader::Decode(const uint8_t* p) {
  RecordType = p[0];
  BlockSize = GetLE16(p + 1);
  ModifNum = GetLE16(p + 3);
  Unknown_01 = GetLE16(p + 5);
  Unknown_02 = GetLE16(p + 7);
  Unknown_03 = GetLE16(p + 9);
  BaseSize = GetLE16(p + 11);
  SubBlockSize = GetLE16(p + 13);
  Unknown_04 = p[15];
  SubChunkSize = p[16];
  SubBlockNums = GetLE16(p + 17);
  SubThreshold = GetLE16(p + 19);
}

}  // namespace ds
