// The header of a Paradox data file: the fixed header, the sub-header of the
// newer versions and the field-info area (layout in PdxFormat.h).
//
// The header is read and checked once when a table is opened; afterwards only
// its counters change in memory and WriteFixedHeader stores them, together
// with every field the engine does not maintain exactly as it was read.

#pragma once

#include <cstdint>
#include <string>

#include "engine/core/DsDbApi.h"
#include "engine/paradox/PdxField.h"
#include "engine/paradox/PdxFormat.h"

namespace ds {

class TPdxHeader : public TDsCustomHeader {
 public:
  // The header starts all zero.
  TPdxHeader(TDsCustomHandle* Handle, platform::File* FileHandle);

  // --- counts written into the format's header
  void SetArrCount(uint16_t) override {}
  void SetFldCount(uint16_t v) override { FTableHeader.NumFields = static_cast<uint8_t>(v); }
  void SetIdxCount(uint16_t v) override { FTableHeader.PrimaryKeyFields = static_cast<uint8_t>(v); }
  void SetPicCount(uint16_t) override {}

  // Reads the fixed part, checks it and reads the field list. Results:
  // RES_CANNOTSEEKFILE, RES_CANNOTREADFILE, RES_INVALIDDATABASEFILE (an unknown
  // version, or a header whose sizes or field-info area cannot describe a
  // readable table).
  DsResult OpenHeader() override;
  DsResult ReadFixedHeader() override;
  DsResult ReadFieldDescs() override;
  DsResult WriteHeader() override;
  // The fixed header and, for version classes 3 to 5, the sub-header, in one
  // write. A failed write leaves the header marked as out of date (Stale).
  DsResult WriteFixedHeader() override;
  // The bytes WriteFixedHeader writes for the counters h (the sub-header as
  // held); returns their number, FixedPartSize().
  int EncodeFixedPart(const PdxFileHeader& h, uint8_t* out) const;
  // Whether the fixed header in the file may differ from the one in memory
  // (a header write failed, or a change could not undo its own); the handle
  // writes it before its next change and when it is closed.
  bool Stale() const { return FStale; }
  void SetStale(bool v) { FStale = v; }
  // The counters of the fixed header in the file as last read or written.
  const PdxFileHeader& StoredHeader() const { return FStoredHeader; }
  void SetStoredHeader(const PdxFileHeader& h) { FStoredHeader = h; }
  // The whole field-info area (creation only).
  DsResult WriteFieldDescs() override;

  int32_t DataOffs() const override { return FTableHeader.HeaderSize; }
  void SetDataOffs(int32_t v) override { FTableHeader.HeaderSize = static_cast<uint16_t>(v); }
  // Records leave the table at once when deleted: the count is always 0 and
  // every write of it removes one record from NumRecords.
  int32_t DelCount() const override { return 0; }
  void SetDelCount(int32_t) override { --FTableHeader.NumRecords; }
  int32_t RecLen() const override { return FTableHeader.RecordSize; }
  void SetRecLen(int32_t v) override { FTableHeader.RecordSize = static_cast<uint16_t>(v); }
  int32_t RecCount() const override { return FTableHeader.NumRecords; }
  void SetRecCount(int32_t v) override { FTableHeader.NumRecords = v; }
  // The length of the fixed part: the file offset of the field-info area.
  int32_t HdrSize() const override { return FixedPartSize(); }
  void SetHdrSize(int32_t) override {}
  std::string FilePrfx() const override { return std::string(); }
  void SetFilePrfx(const std::string&) override {}
  // An encrypted table (CryptKey() != 0) is read through PdxCrypt.h; the
  // handle refuses to write it.
  bool IsEncrypted() const override { return CryptKey() != 0; }
  uint32_t CryptKey() const;
  void SetIsEncrypted(bool) override {}
  bool IsLocked() const override { return false; }
  void SetIsLocked(bool) override {}
  bool IsMemoExists() const override { return false; }
  void SetIsMemoExists(bool) override {}

  DsResult SeekFieldDescs() override;
  void PrepareNewHeader() override;
  void AssignFieldOffsets() override;
  bool IsVersionSupported() const override { return VersionClass() != 0; }
  bool IsSupportedFldType(platform::TFieldType FldType) const override;

  // Version class 0..5 of FileVersionID.
  int VersionClass() const { return PdxVersionClass(FTableHeader.FileVersionID); }
  // 88 for version classes 1 and 2, else 120.
  int FixedPartSize() const;
  // Bytes of the reserved stretch before the field names: 4N + 83, or
  // 4N + 265 in version class 5.
  int ReservedStretch(int NumFields) const;
  // Header length for the fields held: unrounded, or rounded up to a
  // multiple of 2048 (16-bit arithmetic).
  uint16_t CalcHeaderSize(bool Rounded) const;
  // Sum of the fields' sizes.
  uint16_t CalcRecordSize() const;
  // Sum over the fields of the name's length plus 1.
  uint16_t FieldNamesLength() const;

  PdxFileHeader& TableHeader() { return FTableHeader; }
  const PdxFileHeader& TableHeader() const { return FTableHeader; }
  PdxFileSubHeader& TableSubHeader() { return FTableSubHeader; }
  const PdxFileSubHeader& TableSubHeader() const { return FTableSubHeader; }
  TPdxField* PdxField(int Index) const { return static_cast<TPdxField*>(GetField(Index)); }

 private:
  // The checks between reading the fixed part and the field-info area.
  DsResult CheckFixedHeader() const;

  PdxFileHeader FTableHeader;
  PdxFileSubHeader FTableSubHeader;
  PdxFileHeader FStoredHeader;
  bool FStale = false;
};

}  // namespace ds
