// TBlobStream: the value of a memo, BLOB, graphic or OLE field of a
// TDsPdxTable read and written as a stream, through the memo functions of
// the table access layer (PdxGetBlobSize, PdxGetBlob, PdxPutBlob).
//
// A stream belongs to the record buffer that was current when it was made
// (none: the stream is unusable, reads and writes give 0 and the size is
// 0) and must not outlive a change of that buffer's record.
//
// The blob cache: a read-mode stream on the dataset's active buffer that
// reads the value from its first byte to its last, in order, keeps the
// whole value in the buffer's blob cache slot of the field (when the
// dataset's CacheBlobs is true). Every later read-mode stream on that
// buffer serves the value from the slot without touching the memo file; a
// null field is served from its (empty) slot as well. Reading out of order
// caches nothing. A buffer that takes another record loses its slots.
//
// Reads never run past the value: a request is cut to the bytes between
// the position and the value's end. Seek positions are not bounded.
//
// Writing: opening for writing checks the field ("Field '%s' cannot be
// modified") and the dataset's state ("Dataset not in edit or insert mode")
// and empties the slot; bmWrite then truncates. Writes and truncation go to
// the value the engine holds for the record buffer (PdxPutBlob,
// PdxTruncateBlob), which reads of the buffer see; Post stores it in the
// memo file with the record, Cancel drops it.

#pragma once

#include <cstdint>
#include <vector>

#include "platform/db/db.h"

namespace ds {

class TDsPdxTable;

class TBlobStream : public platform::TStream {
 public:
  // Field must be a BLOB field of an open TDsPdxTable. Engine failures are
  // raised through DsCheck.
  TBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode);
  ~TBlobStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, int Origin) override;
  // Cuts the value at the position.
  void Truncate();

  // Whether the value is served from the buffer's blob cache.
  bool Cached() const { return FCached; }

 private:
  // The value's size: 0 when unusable, the slot's length when cached, else
  // the length in the record's leader.
  int32_t BlobSize();
  bool ModeWrites() const { return FMode != platform::bmRead; }

  platform::TField* FField;
  TDsPdxTable* FDataSet;
  platform::TRecordBuffer FBuffer = nullptr;
  platform::TBlobStreamMode FMode;
  int32_t FFieldNo;
  bool FOpened = false;
  bool FModified = false;
  int32_t FPosition = 0;
  // The value read so far while it is collected for the blob cache.
  std::vector<uint8_t> FBlobData;
  bool FCached = false;
  int32_t FCacheSize = 0;
};

}  // namespace ds
