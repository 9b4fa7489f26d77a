// The memo file (".mb") of a Paradox table, read only.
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

#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/DsConsts.h"
#include "engine/paradox/PdxFormat.h"
#include "platform/env.h"

namespace ds {

class TPdxHandle;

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

 private:
  // Reads n bytes at pos of the memo file; false unless all were read.
  bool ReadAt(int64_t pos, void* dest, int32_t n);

  TPdxHandle* FHandle;
  BlobHeader FHeader;
  std::unique_ptr<platform::File> FileHandle;
  int64_t FFileSize = 0;
};

}  // namespace ds
