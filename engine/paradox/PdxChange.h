// A change to a Paradox data file made of several writes (an append, a
// deletion), undone as a whole when one of its writes fails.
//
// Each write remembers the bytes it replaces and the counters that describe
// the table once it is in the file: the handle's header counters at the
// moment of the write. A change sets the counters in memory to what the file
// will hold before the write that makes it so, and orders its writes so that
// the file reads as a whole table, forwards, backwards and by number, after
// each of them; the one exception is the record count of a block, which
// changes in one write while the header's count changes in another: between
// the two only the header in the file is out of date (and stays so should
// the process die there).
//
// Undo writes the remembered bytes back, last write first, then restores the
// header counters and the handle's position and cache as Begin found them.
// Should an undo write fail too, the file keeps the writes before it: the
// handle takes the counters recorded with the last of them, marks the header
// in the file stale when it says otherwise (it is written again before the
// next change and when the handle is closed), and drops its cache, so that
// the next read loads blocks from the file and numbers them anew.
//
// A change is also a change of the data file's journal (DsJournal.h): Begin
// opens it, Done ends it, which commits it unless an outer change (a batch
// under the update lock) goes on. Undo of a change that no outer change
// holds puts the file back through the journal, which kept the same
// original bytes; inside a batch the bytes remembered here are written back.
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

  // Writes Size bytes of Data at file offset Offset. The first OldSize bytes
  // of Old are what the file holds there now and what Undo writes back;
  // bytes past OldSize are bytes that nothing reads, left as written.
  bool Write(int64_t Offset, const void* Data, int32_t Size, const void* Old, int32_t OldSize);
  // Writes a 2-byte word of the header of block n (see TPdxHandle::BlockWord)
  // whose value in the file is Old; reads it first when Old is null. Block 0
  // is no block: nothing is written.
  bool WriteWord(int32_t n, int Word, uint16_t Value, const uint16_t* Old);
  // Writes the fixed header with the counters Image (the header in the file
  // as it stands is what Undo writes back).
  bool WriteHeader(const PdxFileHeader& Image);
  // Writes Size bytes at Offset of the primary-index file, as Write does.
  bool WriteIndex(int64_t Offset, const void* Data, int32_t Size, const void* Old, int32_t OldSize);
  // Writes Size bytes at Offset of the memo file, as Write does.
  bool WriteMemo(int64_t Offset, const void* Data, int32_t Size, const void* Old, int32_t OldSize);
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
  struct Entry {
    int64_t Offset = 0;
    Target To = Target::Data;
    std::vector<uint8_t> Old;  // bytes to write back; empty: none
    PdxFileHeader State;       // the table once this write is in the file
    bool IsHeader = false;
    PdxFileHeader Image;       // for a header write: the counters written
    bool Failed = false;
  };
  Entry& Add(int64_t Offset, const void* Old, int32_t OldSize, Target To = Target::Data);
  bool Put(int64_t Offset, const void* Data, int32_t Size, Target To = Target::Data);
  // Write, WriteIndex and WriteMemo: the write remembered, then made.
  bool WriteTo(Target To, int64_t Offset, const void* Data, int32_t Size, const void* Old,
               int32_t OldSize);

  TPdxHandle* FHandle;
  PdxCursor FStartCursor;
  PdxFileHeader FStartHeader;  // the counters at Begin
  PdxFileHeader FStartStored;  // the header in the file at Begin
  PdxFileHeader FFileHeader;   // the counters of the header in the file
  // The entries in use are the first FUsed; the others keep their memory.
  std::vector<Entry> FEntries;
  size_t FUsed = 0;
  bool FWrote = false;  // a write was made since Begin
};

}  // namespace ds
