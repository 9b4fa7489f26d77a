// TStream: a sequence of bytes with a position, read and written in pieces;
// TMemoryStream keeps its bytes in memory.

#pragma once

#include <cstdint>
#include <vector>

namespace platform {

enum TSeekOrigin : uint8_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Copies up to Count bytes from the position into Buffer and advances the
  // position; the number of bytes delivered (0 at the end).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes Count bytes at the position and advances it; the number written.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Moves the position (origin 0 from the beginning, 1 from the current
  // position, 2 from the end) and returns the new position.
  virtual int32_t Seek(int32_t Offset, int Origin) = 0;

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t Value) { Seek(Value, soFromBeginning); }
  // The size, found by seeking to the end and back.
  virtual int32_t Size();

  // Reads exactly Count bytes or raises Exception "Stream read error".
  void ReadBuffer(void* Buffer, int32_t Count);
  // Writes exactly Count bytes or raises Exception "Stream write error".
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes (all from the beginning when Count is 0) from
  // Source; the number of bytes copied.
  int32_t CopyFrom(TStream& Source, int32_t Count);
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, int Origin) override;
  int32_t Size() override { return static_cast<int32_t>(FData.size()); }
  void SetSize(int32_t NewSize);
  void Clear() {
    FData.clear();
    FPosition = 0;
  }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  int32_t FPosition = 0;
};

}  // namespace platform
