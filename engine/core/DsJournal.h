// The rollback journal that keeps a table whole across a crash or a power
// loss: a table's data file seen through TDsJournaledFile changes all or
// nothing.
//
// A change is everything written between BeginChange and the EndChange that
// closes the outermost one (an append, a deletion, a rewrite, or a whole
// batch under the update lock); a write made outside any change is a change
// of its own. Before a byte that the table held when the change began is
// overwritten for the first time, the 512-byte sector holding it is copied
// into the journal, a file beside the table named after it with "-journal"
// appended. The copies are collected and the overwrites held back in memory
// (reads see them) until the change ends or holds too much; then the journal
// is written and synced, and only then the held-back sectors are written to
// the table. Bytes past the table's length at the start of the change need
// no copy: rolling back cuts the file back to that length. They go to the
// file at once, unless their sector is on the disk whole already: that one
// is held back too. The change
// commits when the table is synced and the journal deleted (and the folder
// synced, so that the deletion lasts).
//
// The journal file:
//   header, one sector:
//     0   8  magic "DsJrnl2\0" (a journal of another layout does not
//            check, and is thrown away like a torn one)
//     8   8  the table's length when the change began (little-endian)
//     16  8  a number drawn for this journal, mixed into every checksum
//     24  2  n, the length of the table's file name
//     26  n  the table's file name without its folder (UTF-8)
//     26+n 1 c, the number of companion files (see AddCompanion), then for
//            each: 2 bytes m, its name without the folder (m bytes), and
//            8 bytes, its length when the change began
//     508 4  checksum of bytes [0, 508)
//   then one entry per sector copied:
//     0   8  the sector's offset in its file; the top byte numbers the
//            file: 0 the table, i the i-th companion
//     8   4  its length (512, or less for the last sector of the table)
//     12  .  the sector's bytes as they were
//     .   4  checksum of the entry's bytes and the journal's number
//
// Recovery (DsRecoverTable, when a table is opened): a journal that no
// writer holds, whose header checksums and names this table, is played
// back: every entry whose checksum holds is written back, the table and its
// companions are cut to their former lengths and synced, and the journal
// deleted. An entry that
// does not check ends the play-back: it was being written when the crash
// came, so the table sectors it covers were never written. A header that
// does not check, or that names another table, means the table was never
// touched: the journal is deleted.
//
// Durability off keeps the journal but syncs nothing: a change survives the
// process dying at any point, not the system.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsConsts.h"
#include "platform/env.h"

namespace ds {

enum DsDurability : uint8_t {
  dsFull,  // journal and syncs: a committed change survives a power loss
  dsOff,   // journal without syncs: safe when the process dies, not the system
};

// The journal's file name for a table's data file.
std::string DsJournalPath(const std::string& TableFile);

// Brings a table back to the state before a change that a crash cut short,
// as described above. Called before anything of the table is read. With
// read-only access a journal to play back is not touched: the result is
// RES_UNFINISHEDCHANGE. A journal held open by its writer (a live change in
// another process) gives RES_TABLEISBUSY.
DsResult DsRecoverTable(platform::Env* Env, const std::string& TableFile, bool ReadOnly);

class TDsJournaledFile final : public platform::File {
 public:
  TDsJournaledFile(platform::Env* Env, std::string TableFile, std::unique_ptr<platform::File> File,
                   DsDurability Durability);
  ~TDsJournaledFile() override;

  // A change, nested to any depth; the outermost EndChange commits it.
  // EndChange is false when the commit failed: the table is then rolled back
  // to the state before the outermost change. Should that fail too, the
  // journal stays for the next opener to play back, and every later write
  // first tries the roll-back again and fails while it does.
  void BeginChange();
  bool EndChange();
  // Undoes the outermost change: the table as it was before it, the
  // journal deleted. False when the bytes could not be put back (see
  // EndChange).
  bool RollBack();
  int Depth() const { return FDepth; }

  // A savepoint inside a change, for a part of it that may fail alone (one
  // append among many under the update lock). From it on, each sector
  // overwritten or cut off is first copied as it stands, in memory (the
  // journal on disk already holds what the change found), and so are the
  // files' lengths. One at a time: a new savepoint replaces the one before.
  void Savepoint();
  // Puts every file back as it stood at the savepoint, which ends. False
  // when that failed: the whole change is then rolled back (see RollBack),
  // as a crash would have left it.
  bool RollBackToSavepoint();
  // Ends the savepoint, keeping what was written since.
  void ReleaseSavepoint();
  // True while a failed roll-back waits to be tried again.
  bool Broken() const { return FBroken; }

  DsDurability Durability() const { return FDurability; }
  void SetDurability(DsDurability Value) { FDurability = Value; }

  // Cuts the file at Offset outside any change and without copying what is
  // cut off: for bytes past the table's end that nothing reads.
  bool CutUnjournaled(int32_t Offset);

  // Joins another file of the table (a companion in the same folder) to its
  // changes: the file returned writes through this journal, so that a change
  // keeps or rolls back the table and the companion together. Only between
  // changes; null when the journal cannot take one more (no change open is
  // required, a name that does not fit the journal's header). The file
  // returned must not outlive this one; it cannot be cut.
  std::unique_ptr<platform::File> AddCompanion(const std::string& Path,
                                               std::unique_ptr<platform::File> File);

  int32_t Seek(int32_t Offset, platform::SeekOrigin Origin) override;
  int32_t Read(void* Buffer, int32_t N) override;
  int32_t Write(const void* Buffer, int32_t N) override;
  int32_t WriteAt(int32_t Offset, const void* Buffer, int32_t N) override;
  bool SetEndOfFile() override;
  bool Sync() override;

  static constexpr int64_t kSectorSize = 512;
  // Held-back sectors past which the journal is written out in mid-change.
  static constexpr size_t kMaxHeldBack = 8192;
  // Sectors of each file kept in memory as read inside a change.
  static constexpr size_t kMaxKept = 1024;

 private:
  class Companion;
  // The bytes a file holds on disk, sector by sector, as read or written
  // inside the change: while the change lasts nobody else writes the table,
  // and every write of ours passes through here, so a kept sector is what a
  // read would return. Spares a second read of a block that is read and
  // then written (its sectors' copies for the journal) and of a block read
  // again soon. Each sector has one place (its number modulo kMaxKept),
  // where it takes the place of the one before.
  class SectorCache {
   public:
    // Whole sectors of [Offset, Offset + N), all kept: copied out.
    bool Get(int64_t Offset, uint8_t* Out, int64_t N) const;
    // The bytes of one kept sector; null when it is not kept.
    const uint8_t* Find(int64_t Sector) const;
    // Keeps the whole sectors within bytes just read from or written to
    // the file.
    void Keep(int64_t Offset, const uint8_t* Bytes, int64_t N);
    // Bytes written to the file: kept sectors they touch take them.
    void Update(int64_t Offset, const uint8_t* Bytes, int64_t N);
    // The file cut at Offset: kept sectors past it go.
    void Cut(int64_t Offset);
    void Clear();

   private:
    static size_t SlotOf(int64_t Sector) { return static_cast<size_t>(Sector) % kMaxKept; }
    std::vector<int64_t> FSectorIn;  // slot -> sector, -1 when empty
    std::vector<uint8_t> FBytes;     // the slots' bytes
  };
  // One file of the table: the table itself (part 0) or a companion.
  struct Part {
    std::string Path;
    std::unique_ptr<platform::File> File;
    int64_t OrigLen = 0;  // its length when the change began
    int64_t DiskLen = 0;  // its length on the disk now (0: not known)
    // The original bytes of every sector copied in this change (the sectors
    // that need no copy again), for a roll-back in this process.
    std::map<int64_t, std::vector<uint8_t>> Originals;
    // Sectors held back: their new bytes, written once the journal is synced.
    std::map<int64_t, std::vector<uint8_t>> Held;
    SectorCache Kept;
    // While a savepoint lasts: the file's length then.
    int64_t SaveLen = 0;
  };
  // Bytes of a part as they stood before a write under a savepoint (in
  // FSavedBytes from At on).
  struct SavedRange {
    size_t Part = 0;
    int64_t Offset = 0;
    int64_t Len = 0;
    size_t At = 0;
  };

  // Starts the change's bookkeeping when the first write comes.
  bool Open();
  // Writes and cuts of a part's file, its kept sectors kept true.
  static bool PutBytes(Part& P, int64_t Offset, const void* Data, int64_t N);
  static bool CutPart(Part& P, int64_t Offset);
  void ForgetKept();
  // The write itself, inside a change.
  bool WriteChanged(Part& P, int64_t Offset, const uint8_t* Data, int64_t N);
  // Writes at Offset of part P: in the change, or as a change of its own.
  int32_t WritePart(Part& P, int64_t Offset, const void* Buffer, int32_t N);
  // Reads part P at Offset, the held-back sectors as written.
  int32_t ReadPart(Part& P, int64_t Offset, void* Buffer, int32_t N);
  // Copies the sector of part P into the journal's queue and holds it back,
  // unless that was done already.
  bool HoldBack(Part& P, int64_t Sector);
  // Under a savepoint: copies the bytes of [Offset, Offset + N) that the
  // file held at the savepoint, as they stand now.
  bool SaveRange(Part& P, int64_t Offset, int64_t N);
  // Bytes of part P as a read inside the change returns them.
  bool ReadChanged(Part& P, int64_t Offset, uint8_t* Out, int64_t N);
  // Cuts part P at Offset inside the change: the sectors cut off that the
  // file held at its start are copied into the journal first.
  bool CutChanged(Part& P, int64_t Offset);
  size_t HeldCount() const;
  // Writes the queued copies to the journal (creating it), syncs it, then
  // writes the held-back sectors to the table.
  bool Flush();
  bool Commit();
  void Reset();

  platform::Env* FEnv;
  std::string FTableFile, FJournalFile;
  // The table (part 0) and its companions.
  std::vector<Part> FParts;
  DsDurability FDurability;
  int FDepth = 0;
  bool FOpen = false;    // the change has its original lengths
  bool FBroken = false;  // see Broken()
  bool FSaving = false;  // a savepoint lasts
  // What the writes since the savepoint replaced, in the order written.
  std::vector<SavedRange> FSaved;
  std::vector<uint8_t> FSavedBytes;
  int64_t FPos = 0;      // the position callers see
  uint64_t FSalt = 0;
  std::string FQueue;  // journal entries not yet written
  std::unique_ptr<platform::File> FJournal;
  int64_t FJournalLen = 0;
};

}  // namespace ds
