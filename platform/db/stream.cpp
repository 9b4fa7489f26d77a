/*
 * Builds size, exact-transfer and copy helpers on the primitives Read, Write and Seek, and
 * implements those primitives in memory over one growable byte array and a position that reads and
 * writes advance together.
 */
#include "platform/db/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace platform {

int32_t TStream::Size() {
  int32_t pos = Seek(0, soFromCurrent);
  int32_t size = Seek(0, soFromEnd);
  // Restores the caller's position, since measuring moved it to the end.
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw Exception("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw Exception("Stream write error");
}

int32_t TStream::CopyFrom(TStream& Source, int32_t Count) {
  // Zero means the whole source from its start; other counts copy from its current position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  uint8_t chunk[4096];
  int32_t done = 0;
  while (done < Count) {
    // 10000 bytes go as 4096, 4096 and 1808; an exception midway leaves earlier chunks written.
    int32_t n = std::min<int32_t>(Count - done, static_cast<int32_t>(sizeof chunk));
    Source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    done += n;
  }
  return done;
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= Size()) return 0;
  int32_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  // Writing 2 bytes at position 5 of a 3-byte stream grows it to 7, zero-filling bytes 3 and 4.
  if (static_cast<size_t>(FPosition) + static_cast<size_t>(Count) > FData.size())
    FData.resize(static_cast<size_t>(FPosition) + static_cast<size_t>(Count));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int32_t TMemoryStream::Seek(int32_t Offset, int Origin) {
  switch (Origin) {
    case soFromBeginning: FPosition = Offset; break;
    case soFromCurrent: FPosition += Offset; break;
    case soFromEnd: FPosition = Size() + Offset; break;
    default: break;
  }
  // The position is not clamped: past the end Read returns 0, and below zero Write does too.
  return FPosition;
}

void TMemoryStream::SetSize(int32_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int32_t>(NewSize, 0)));
  if (FPosition > NewSize) FPosition = NewSize;
}

}  // namespace platform
