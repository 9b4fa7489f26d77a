// A change to a Paradox table made of several writes (an append, a
// deletion), undone as a whole when one of its writes fails.
//
// A change sets the counters in memory to what the file will hold before
// the write that makes it so, and orders its writes so that the file reads
// as a whole table, forwards, backwards and by number, after each of them;
// the one exception is the record count of a block, which changes in one
// write while the header's count changes in another: between the two only
// the header in the file is out of date.
//
// The bytes a change overwrites are kept by one mechanism, the data file's
// journal (DsJournal.h): Begin opens a change of the journal, Done ends it,
// which commits it unless an outer change (a batch under the update lock)
// goes on. Undo of a change that no outer change holds rolls the journal
// back; inside a batch, the change began at a savepoint of the journal, and
// Undo rolls back to it, so that the batch keeps the changes before. Either
// way the handle then takes back the header counters, position and cache
// that Begin found. Should the files not go back to the savepoint, the
// whole batch is rolled back and the handle reads the table again.
//
// Usage:
//   FChange.Begin();                      // before the first write
//   if (!FChange.Write(...)) return FChange.Undo(RES_CANNOTWRITEFILE);
//   ...
//   if (!FChange.Done()) return RES_CANNOTWRITEFILE;  // every write went through
//
// Not copyable; one change at a time per handle.

#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/DsConsts.h"
#include "engine/paradox/PdxFormat.h"

namespace ds {

class TPdxHandle;

// A table handle's position and cache, to be put back after a change that
// fails or a locate that finds nothing. The cached records are copied only
// when asked for (HasRecords): a change leaves them alone unless it loads a
// block.
struct PdxCursor {
  int32_t CurrBlock = 0, NextBlock = 0, PrevBlock = 0;
  int WalkDir = 0;
  int32_t WalkSteps = 0;
  bool CacheInDoubt = false;
  PdxBlockHeader CurrHeader;
  int32_t BufFirst = 0, BufCount = 0, CurrentRec = 0;
  size_t Active = 0;  // offset of the active record in the cache
  bool HasRecords = false;
  std::vector<uint8_t> Records;
};

class TPdxChange {
 public:
  explicit TPdxChange(TPdxHandle* Handle) : FHandle(Handle) {}
  TPdxChange(const TPdxChange&) = delete;
  TPdxChange& operator=(const TPdxChange&) = delete;

  // Starts a change: takes the header counters and the position (without
  // the cached records; see KeepCache).
  void Begin();
  // Also takes the cached records, for a change that reads a block into the
  // cache before it knows whether it will succeed.
  void KeepCache();
  // The same for a change that loads a block into the cache next, before it
  // looks at the cache again: the records are moved out rather than copied,
  // and the cache holds nothing meaningful until that load.
  void KeepCacheBeforeLoad();

  // Writes Size bytes of Data at offset Offset of the data file.
  bool Write(int64_t Offset, const void* Data, int32_t Size);
  // Writes a 2-byte word of the header of block n (see TPdxHandle::BlockWord).
  // Block 0 is no block: nothing is written.
  bool WriteWord(int32_t n, int Word, uint16_t Value);
  // Writes the fixed header with the counters Image.
  bool WriteHeader(const PdxFileHeader& Image);
  // Writes Size bytes at Offset of the primary-index file.
  bool WriteIndex(int64_t Offset, const void* Data, int32_t Size);
  // Writes Size bytes at Offset of the memo file.
  bool WriteMemo(int64_t Offset, const void* Data, int32_t Size);
  // Whether a write was made since Begin.
  bool Wrote() const { return FWrote; }

  // Every write went through: ends the change. False when it could not be
  // committed: the file and the handle are then as Begin found them.
  bool Done();
  // Puts the handle's counters and position back as Begin found them (after
  // the journal rolled the file back).
  void RestoreStart();
  // A write failed: undoes the change as described above and returns Res.
  DsResult Undo(DsResult Res);

 private:
  // The file a write goes to.
  enum class Target { Data, Index, Memo };
  // Write, WriteIndex and WriteMemo: the write made.
  bool WriteTo(Target To, int64_t Offset, const void* Data, int32_t Size);

  TPdxHandle* FHandle;
  PdxCursor FStartCursor;
  PdxFileHeader FStartHeader;  // the counters at Begin
  PdxFileHeader FStartStored;  // the header in the file at Begin
  bool FSavepoint = false;     // the change began at a savepoint of the journal
  bool FWrote = false;  // a write was made since Begin
};

}  // namespace ds
