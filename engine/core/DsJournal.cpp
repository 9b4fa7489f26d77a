#include "engine/core/DsJournal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ds {
namespace {

constexpr int64_t kSector = TDsJournaledFile::kSectorSize;
constexpr char kMagic[8] = {'D', 's', 'J', 'r', 'n', 'l', '1', '\0'};
constexpr int kHeaderChecksumAt = 508;
constexpr int kMaxName = 480;
constexpr int kEntryHead = 12;  // offset and length

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// FNV-1a over the bytes, started from the journal's number: enough to tell
// bytes that were written whole from a torn or stale write.
uint32_t Checksum(uint64_t Salt, const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ULL ^ Salt;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint64_t DrawSalt() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
               reinterpret_cast<uintptr_t>(&counter);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool SameNameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool WriteAll(platform::File* f, int64_t Offset, const void* Data, int64_t N) {
  if (Offset < 0 || Offset + N > std::numeric_limits<int32_t>::max()) return false;
  return N == 0 ||
         f->WriteAt(static_cast<int32_t>(Offset), Data, static_cast<int32_t>(N)) == N;
}

int64_t ReadFrom(platform::File* f, int64_t Offset, void* Data, int64_t N) {
  if (Offset < 0 || Offset > std::numeric_limits<int32_t>::max()) return -1;
  return f->ReadAt(static_cast<int32_t>(Offset), Data, static_cast<int32_t>(N));
}

bool CutAt(platform::File* f, int64_t Offset) {
  return Offset >= 0 && Offset <= std::numeric_limits<int32_t>::max() &&
         f->Seek(static_cast<int32_t>(Offset), platform::SeekOrigin::Begin) == Offset &&
         f->SetEndOfFile();
}

// The journal's header sector, read and checked; false when it is not a
// whole header.
struct JournalHeader {
  int64_t OrigLen = 0;
  uint64_t Salt = 0;
  std::string Name;
};

bool ReadHeader(platform::File* j, JournalHeader* h) {
  uint8_t raw[kSector];
  if (ReadFrom(j, 0, raw, kSector) != kSector) return false;
  if (std::memcmp(raw, kMagic, sizeof kMagic) != 0) return false;
  if (Get32(raw + kHeaderChecksumAt) != Checksum(0, raw, kHeaderChecksumAt)) return false;
  h->OrigLen = static_cast<int64_t>(Get64(raw + 8));
  h->Salt = Get64(raw + 16);
  const size_t n = static_cast<size_t>(raw[24] | (raw[25] << 8));
  if (n > kMaxName || h->OrigLen < 0) return false;
  h->Name.assign(reinterpret_cast<const char*>(raw + 26), n);
  return true;
}

}  // namespace

std::string DsJournalPath(const std::string& TableFile) { return TableFile + "-journal"; }

DsResult DsRecoverTable(platform::Env* Env, const std::string& TableFile, bool ReadOnly) {
  const std::string path = DsJournalPath(TableFile);
  if (!Env->FileExists(path)) return RES_OK;
  platform::ClearFileFailure();
  // Its writer holds the journal exclusively for as long as the change
  // lasts: a journal that opens so is one a crash left.
  std::unique_ptr<platform::File> j = Env->OpenFile(
      path, ReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite,
      platform::FileShare::Exclusive);
  if (j == nullptr) {
    const platform::FileError e = platform::LastFileFailure().error;
    if (e == platform::FileError::NotFound) return RES_OK;
    return e == platform::FileError::InUse ? RES_TABLEISBUSY : RES_CANNOTOPENFILE;
  }
  JournalHeader h;
  if (!ReadHeader(j.get(), &h) || !SameNameAscii(h.Name, BaseName(TableFile))) {
    // Written before the table was touched, or not this table's: nothing
    // to play back.
    j.reset();
    if (!ReadOnly) Env->DeleteFile(path);
    return RES_OK;
  }
  if (ReadOnly) return RES_UNFINISHEDCHANGE;

  std::unique_ptr<platform::File> t =
      Env->OpenFile(TableFile, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
  if (t == nullptr)
    return platform::LastFileFailure().error == platform::FileError::InUse ? RES_TABLEISBUSY
                                                                            : RES_CANNOTOPENFILE;
  std::vector<uint8_t> entry(kEntryHead + kSector + 4);
  for (int64_t at = kSector;;) {
    if (ReadFrom(j.get(), at, entry.data(), kEntryHead) != kEntryHead) break;
    const int64_t offset = static_cast<int64_t>(Get64(entry.data()));
    const int64_t len = Get32(entry.data() + 8);
    if (len < 1 || len > kSector || offset < 0 || offset % kSector != 0) break;
    if (ReadFrom(j.get(), at + kEntryHead, entry.data() + kEntryHead, len + 4) != len + 4) break;
    const auto sum = static_cast<size_t>(kEntryHead + len);
    if (Get32(entry.data() + sum) != Checksum(h.Salt, entry.data(), sum)) break;
    if (!WriteAll(t.get(), offset, entry.data() + kEntryHead, len)) return RES_CANNOTWRITEFILE;
    at += kEntryHead + len + 4;
  }
  if (!CutAt(t.get(), h.OrigLen) || !t->Sync()) return RES_CANNOTWRITEFILE;
  t.reset();
  j.reset();
  if (!Env->DeleteFile(path)) return RES_ACCESSDENIED;
  Env->SyncFolder(FolderOf(TableFile));
  return RES_OK;
}

// ---------------------------------------------------------------------------

TDsJournaledFile::TDsJournaledFile(platform::Env* Env, std::string TableFile,
                                   std::unique_ptr<platform::File> File, DsDurability Durability)
    : FEnv(Env),
      FTableFile(std::move(TableFile)),
      FJournalFile(DsJournalPath(FTableFile)),
      FFile(std::move(File)),
      FDurability(Durability) {}

TDsJournaledFile::~TDsJournaledFile() {
  // A change left open (a batch never ended) is kept: it is what the
  // writes so far made. A roll-back that failed gets a last try.
  if (FBroken)
    RollBack();
  else if (FOpen && !Commit())
    RollBack();
}

void TDsJournaledFile::BeginChange() { ++FDepth; }

bool TDsJournaledFile::EndChange() {
  if (FDepth > 0) --FDepth;
  if (FDepth > 0 || !FOpen) return true;
  if (Commit()) return true;
  RollBack();
  return false;
}

bool TDsJournaledFile::Open() {
  if (FBroken && !RollBack()) return false;
  if (FOpen) return true;
  int32_t end = FFile->Seek(0, platform::SeekOrigin::End);
  if (end < 0) return false;
  FOrigLen = end;
  FSalt = DrawSalt();
  FOpen = true;
  return true;
}

bool TDsJournaledFile::Journaled(int64_t Sector) const { return FOriginals.count(Sector) != 0; }

bool TDsJournaledFile::HoldBack(int64_t Sector) {
  const int64_t start = Sector * kSector;
  const int64_t len = std::min(kSector, FOrigLen - start);
  std::vector<uint8_t> original(static_cast<size_t>(len));
  if (ReadFrom(FFile.get(), start, original.data(), len) != len) return false;
  uint8_t head[kEntryHead];
  Put64(head, static_cast<uint64_t>(start));
  Put32(head + 8, static_cast<uint32_t>(len));
  const size_t from = FQueue.size();
  FQueue.append(reinterpret_cast<const char*>(head), kEntryHead);
  FQueue.append(reinterpret_cast<const char*>(original.data()), original.size());
  uint8_t sum[4];
  Put32(sum, Checksum(FSalt, reinterpret_cast<const uint8_t*>(FQueue.data()) + from,
                      FQueue.size() - from));
  FQueue.append(reinterpret_cast<const char*>(sum), 4);
  FHeld.emplace(Sector, original);
  FOriginals.emplace(Sector, std::move(original));
  return true;
}

bool TDsJournaledFile::Flush() {
  if (FQueue.empty() && FHeld.empty()) return true;
  const bool sync = FDurability == dsFull;
  if (!FQueue.empty()) {
    if (FJournal == nullptr) {
      // Made and held exclusively while the change lasts: a second opener
      // of the table sees a live change, not one to play back.
      FJournal = FEnv->CreateFile(FJournalFile);
      if (FJournal == nullptr) return false;
      uint8_t raw[kSector] = {};
      std::memcpy(raw, kMagic, sizeof kMagic);
      Put64(raw + 8, static_cast<uint64_t>(FOrigLen));
      Put64(raw + 16, FSalt);
      std::string name = BaseName(FTableFile).substr(0, kMaxName);
      raw[24] = static_cast<uint8_t>(name.size());
      raw[25] = static_cast<uint8_t>(name.size() >> 8);
      std::memcpy(raw + 26, name.data(), name.size());
      Put32(raw + kHeaderChecksumAt, Checksum(0, raw, kHeaderChecksumAt));
      if (!WriteAll(FJournal.get(), 0, raw, kSector)) return false;
      FJournalLen = kSector;
      if (sync && !FEnv->SyncFolder(FolderOf(FJournalFile))) return false;
    }
    if (!WriteAll(FJournal.get(), FJournalLen, FQueue.data(), static_cast<int64_t>(FQueue.size())))
      return false;
    FJournalLen += static_cast<int64_t>(FQueue.size());
    FQueue.clear();
    if (sync && !FJournal->Sync()) return false;
  }
  // The originals are safe: the held-back sectors go to the table, runs of
  // neighbours in one write.
  std::vector<uint8_t> run;
  int64_t run_start = -1, run_end = -1;
  for (const auto& [sector, bytes] : FHeld) {
    const int64_t start = sector * kSector;
    if (start != run_end) {
      if (run_start >= 0 && !WriteAll(FFile.get(), run_start, run.data(),
                                       static_cast<int64_t>(run.size())))
        return false;
      run.clear();
      run_start = start;
    }
    run.insert(run.end(), bytes.begin(), bytes.end());
    run_end = start + static_cast<int64_t>(bytes.size());
  }
  if (run_start >= 0 &&
      !WriteAll(FFile.get(), run_start, run.data(), static_cast<int64_t>(run.size())))
    return false;
  FHeld.clear();
  return true;
}

bool TDsJournaledFile::Commit() {
  if (!FOpen) return true;
  const bool sync = FDurability == dsFull;
  if (!Flush()) return false;
  if (sync && !FFile->Sync()) return false;
  if (FJournal != nullptr) {
    FJournal.reset();
    if (!FEnv->DeleteFile(FJournalFile)) {
      // A journal that stays would undo the change at the next open: it is
      // emptied instead, which makes it one that is thrown away.
      std::unique_ptr<platform::File> j = FEnv->OpenFile(
          FJournalFile, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
      if (j == nullptr || !CutAt(j.get(), 0) || (sync && !j->Sync())) return false;
    } else if (sync) {
      // The deletion is the commit: it must last.
      FEnv->SyncFolder(FolderOf(FJournalFile));
    }
  }
  Reset();
  return true;
}

bool TDsJournaledFile::RollBack() {
  if (!FOpen) return true;
  FQueue.clear();
  FHeld.clear();
  bool ok = true;
  for (const auto& [sector, bytes] : FOriginals)
    ok = ok && WriteAll(FFile.get(), sector * kSector, bytes.data(),
                        static_cast<int64_t>(bytes.size()));
  ok = ok && CutAt(FFile.get(), FOrigLen) && (FDurability != dsFull || FFile->Sync());
  // Closed either way: should the bytes not go back, the journal is there
  // for the next opener to play back.
  FJournal.reset();
  if (ok && FEnv->FileExists(FJournalFile)) ok = FEnv->DeleteFile(FJournalFile);
  if (!ok) {
    // The originals are kept: the next write tries again first, and no
    // write goes through until the table is whole again.
    FBroken = true;
    return false;
  }
  FBroken = false;
  Reset();
  return true;
}

void TDsJournaledFile::Reset() {
  FOpen = false;
  FOriginals.clear();
  FHeld.clear();
  FQueue.clear();
  FJournal.reset();
  FJournalLen = 0;
}

bool TDsJournaledFile::WriteChanged(int64_t Offset, const uint8_t* Data, int64_t N) {
  if (!Open()) return false;
  const int64_t end = Offset + N;
  // Bytes the table held: through the sectors' copies.
  const int64_t below = std::min(end, FOrigLen);
  int64_t direct_start = -1, direct_end = -1;
  auto write_direct = [&]() {
    bool ok = direct_start < 0 ||
              WriteAll(FFile.get(), direct_start, Data + (direct_start - Offset),
                       direct_end - direct_start);
    direct_start = direct_end = -1;
    return ok;
  };
  for (int64_t at = Offset; at < below;) {
    const int64_t sector = at / kSector;
    const int64_t start = sector * kSector;
    const int64_t stop = std::min({below, start + kSector, FOrigLen});
    if (!Journaled(sector) && !HoldBack(sector)) return false;
    auto held = FHeld.find(sector);
    if (held != FHeld.end()) {
      if (!write_direct()) return false;
      std::memcpy(held->second.data() + (at - start), Data + (at - Offset),
                  static_cast<size_t>(stop - at));
    } else {
      if (direct_start < 0) direct_start = at;
      direct_end = stop;
    }
    at = stop;
  }
  if (!write_direct()) return false;
  // Bytes past the table's former end: straight to the file.
  const int64_t above = std::max(Offset, FOrigLen);
  if (end > above && !WriteAll(FFile.get(), above, Data + (above - Offset), end - above))
    return false;
  if (FHeld.size() > kMaxHeldBack && !Flush()) return false;
  return true;
}

int32_t TDsJournaledFile::WriteAt(int32_t Offset, const void* Buffer, int32_t N) {
  if (Offset < 0 || N < 0 || (FBroken && !RollBack())) return -1;
  if (FDepth > 0) {
    // A failed write inside a change is the caller's to undo.
    if (!WriteChanged(Offset, static_cast<const uint8_t*>(Buffer), N)) return -1;
    return N;
  }
  // Alone, a write is a change of its own.
  BeginChange();
  if (!WriteChanged(Offset, static_cast<const uint8_t*>(Buffer), N)) {
    --FDepth;
    RollBack();
    return -1;
  }
  return EndChange() ? N : -1;
}

int32_t TDsJournaledFile::Write(const void* Buffer, int32_t N) {
  int32_t put = WriteAt(static_cast<int32_t>(FPos), Buffer, N);
  if (put >= 0) FPos += put;
  return put;
}

int32_t TDsJournaledFile::Seek(int32_t Offset, platform::SeekOrigin Origin) {
  int64_t target = 0;
  switch (Origin) {
    case platform::SeekOrigin::Begin:
      target = Offset;
      break;
    case platform::SeekOrigin::Current:
      target = FPos + Offset;
      break;
    case platform::SeekOrigin::End: {
      int32_t end = FFile->Seek(0, platform::SeekOrigin::End);
      if (end < 0) return -1;
      target = static_cast<int64_t>(end) + Offset;
      break;
    }
  }
  if (target < 0 || target > std::numeric_limits<int32_t>::max()) return -1;
  FPos = target;
  return static_cast<int32_t>(FPos);
}

int32_t TDsJournaledFile::Read(void* Buffer, int32_t N) {
  if (N < 0) return -1;
  int32_t got = FFile->ReadAt(static_cast<int32_t>(FPos), Buffer, N);
  if (got < 0) return -1;
  // Sectors held back read as written; while a roll-back waits to be tried
  // again, the table reads as it was before the change.
  const auto& overlay = FBroken ? FOriginals : FHeld;
  if (FBroken && FPos + got > FOrigLen) got = static_cast<int32_t>(std::max<int64_t>(0, FOrigLen - FPos));
  if (!overlay.empty() && got > 0) {
    const int64_t from = FPos, to = FPos + got;
    auto it = overlay.lower_bound(from / kSector);
    for (; it != overlay.end() && it->first * kSector < to; ++it) {
      const int64_t start = it->first * kSector;
      const int64_t a = std::max(from, start);
      const int64_t b = std::min(to, start + static_cast<int64_t>(it->second.size()));
      if (a < b)
        std::memcpy(static_cast<uint8_t*>(Buffer) + (a - from), it->second.data() + (a - start),
                    static_cast<size_t>(b - a));
    }
  }
  FPos += got;
  return got;
}

bool TDsJournaledFile::SetEndOfFile() {
  if (FBroken && !RollBack()) return false;
  const bool own = FDepth == 0;
  if (own) BeginChange();
  bool ok = Open();
  // Bytes cut off that the table held are copied first, and the copies
  // made safe, since the cut itself is not held back.
  for (int64_t sector = FPos / kSector; ok && sector * kSector < FOrigLen; ++sector)
    if (!Journaled(sector)) ok = HoldBack(sector);
  ok = ok && Flush() && CutAt(FFile.get(), FPos);
  if (!own) return ok;
  if (!ok) {
    --FDepth;
    RollBack();
    return false;
  }
  return EndChange();
}

bool TDsJournaledFile::Sync() {
  if (FBroken && !RollBack()) return false;
  return Flush() && FFile->Sync();
}

bool TDsJournaledFile::CutUnjournaled(int32_t Offset) {
  if ((FBroken && !RollBack()) || FDepth != 0 || FOpen) return false;
  return CutAt(FFile.get(), Offset);
}

}  // namespace ds
