#include "engine/core/DsJournal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ds {
namespace {

constexpr int64_t kSector = TDsJournaledFile::kSectorSize;
constexpr char kMagic[8] = {'D', 's', 'J', 'r', 'n', 'l', '2', '\0'};
constexpr int kHeaderChecksumAt = 508;
constexpr int kMaxName = 480;
constexpr int kEntryHead = 12;  // offset and length
// The most sectors between two held-back ones that their write takes along.
constexpr int64_t kMaxGap = 32;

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
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// A checksum over the bytes, started from the journal's number: enough to
// tell bytes that were written whole from a torn or stale write. Four lanes
// of eight bytes each, multiplied independently, so that a sector costs a
// few dozen multiplications rather than one per byte.
uint32_t Checksum(uint64_t Salt, const uint8_t* p, size_t n) {
  constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ULL;
  uint64_t lane[4] = {Salt ^ 0x243F6A8885A308D3ULL, Salt ^ 0x13198A2E03707344ULL,
                      Salt ^ 0xA4093822299F31D0ULL, Salt ^ 0x082EFA98EC4E6C89ULL};
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ Get64(p + i + 8 * k)) * kPrime;
      lane[k] ^= lane[k] >> 29;
    }
  uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7) ^ n;
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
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
struct JournalCompanion {
  std::string Name;
  int64_t OrigLen = 0;
};

struct JournalHeader {
  int64_t OrigLen = 0;
  uint64_t Salt = 0;
  std::string Name;
  std::vector<JournalCompanion> Companions;
};

constexpr int kPartShift = 56;
constexpr uint64_t kOffsetMask = (uint64_t{1} << kPartShift) - 1;
constexpr size_t kMaxCompanions = 4;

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
  size_t at = 26 + n;
  const size_t count = raw[at++];
  if (count > kMaxCompanions) return false;
  for (size_t i = 0; i < count; ++i) {
    if (at + 2 > kHeaderChecksumAt) return false;
    const size_t m = static_cast<size_t>(raw[at] | (raw[at + 1] << 8));
    at += 2;
    if (at + m + 8 > kHeaderChecksumAt) return false;
    JournalCompanion c;
    c.Name.assign(reinterpret_cast<const char*>(raw + at), m);
    c.OrigLen = static_cast<int64_t>(Get64(raw + at + m));
    if (c.OrigLen < 0) return false;
    at += m + 8;
    h->Companions.push_back(std::move(c));
  }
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

  // The table and its companions, each as the journal names it.
  std::vector<std::unique_ptr<platform::File>> files;
  std::vector<int64_t> lengths;
  std::vector<std::string> names{TableFile};
  lengths.push_back(h.OrigLen);
  for (const JournalCompanion& c : h.Companions) {
    names.push_back(FolderOf(TableFile) + c.Name);
    lengths.push_back(c.OrigLen);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<platform::File> f;
    // A companion gone since (deleted with its table) has nothing to take.
    if (i == 0 || Env->FileExists(names[i])) {
      f = Env->OpenFile(names[i], platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
      if (f == nullptr)
        return platform::LastFileFailure().error == platform::FileError::InUse ? RES_TABLEISBUSY
                                                                                : RES_CANNOTOPENFILE;
    }
    files.push_back(std::move(f));
  }
  std::vector<uint8_t> entry(kEntryHead + kSector + 4);
  for (int64_t at = kSector;;) {
    if (ReadFrom(j.get(), at, entry.data(), kEntryHead) != kEntryHead) break;
    const uint64_t tagged = Get64(entry.data());
    const size_t part = static_cast<size_t>(tagged >> kPartShift);
    const int64_t offset = static_cast<int64_t>(tagged & kOffsetMask);
    const int64_t len = Get32(entry.data() + 8);
    if (len < 1 || len > kSector || offset % kSector != 0 || part >= files.size()) break;
    if (ReadFrom(j.get(), at + kEntryHead, entry.data() + kEntryHead, len + 4) != len + 4) break;
    const auto sum = static_cast<size_t>(kEntryHead + len);
    if (Get32(entry.data() + sum) != Checksum(h.Salt, entry.data(), sum)) break;
    if (files[part] != nullptr && !WriteAll(files[part].get(), offset, entry.data() + kEntryHead, len))
      return RES_CANNOTWRITEFILE;
    at += kEntryHead + len + 4;
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i] != nullptr && (!CutAt(files[i].get(), lengths[i]) || !files[i]->Sync()))
      return RES_CANNOTWRITEFILE;
  files.clear();
  j.reset();
  if (!Env->DeleteFile(path)) return RES_ACCESSDENIED;
  Env->SyncFolder(FolderOf(TableFile));
  return RES_OK;
}

// ---------------------------------------------------------------------------

// A companion file as its user sees it: reads and writes go to its part of
// the journaled file.
class TDsJournaledFile::Companion final : public platform::File {
 public:
  Companion(TDsJournaledFile* Owner, size_t Index) : FOwner(Owner), FIndex(Index) {}
  int32_t Seek(int32_t Offset, platform::SeekOrigin Origin) override {
    int64_t target = Offset;
    if (Origin == platform::SeekOrigin::Current) target += FPos;
    if (Origin == platform::SeekOrigin::End) {
      const int32_t end = FOwner->FParts[FIndex].File->Seek(0, platform::SeekOrigin::End);
      if (end < 0) return -1;
      target += end;
    }
    if (target < 0 || target > std::numeric_limits<int32_t>::max()) return -1;
    FPos = target;
    return static_cast<int32_t>(FPos);
  }
  int32_t Read(void* Buffer, int32_t N) override {
    const int32_t got = FOwner->ReadPart(FOwner->FParts[FIndex], FPos, Buffer, N);
    if (got > 0) FPos += got;
    return got;
  }
  int32_t ReadAt(int32_t Offset, void* Buffer, int32_t N) override {
    FPos = Offset;
    return Read(Buffer, N);
  }
  int32_t Write(const void* Buffer, int32_t N) override {
    const int32_t put = WriteAt(static_cast<int32_t>(FPos), Buffer, N);
    if (put >= 0) FPos += put;
    return put;
  }
  int32_t WriteAt(int32_t Offset, const void* Buffer, int32_t N) override {
    return FOwner->WritePart(FOwner->FParts[FIndex], Offset, Buffer, N);
  }
  bool SetEndOfFile() override { return false; }
  bool Sync() override { return FOwner->Sync(); }

 private:
  TDsJournaledFile* FOwner;
  size_t FIndex;
  int64_t FPos = 0;
};

TDsJournaledFile::TDsJournaledFile(platform::Env* Env, std::string TableFile,
                                   std::unique_ptr<platform::File> File, DsDurability Durability)
    : FEnv(Env),
      FTableFile(std::move(TableFile)),
      FJournalFile(DsJournalPath(FTableFile)),
      FDurability(Durability) {
  FParts.emplace_back();
  FParts[0].Path = FTableFile;
  FParts[0].File = std::move(File);
}

TDsJournaledFile::~TDsJournaledFile() {
  // A change left open (a batch never ended) is kept: it is what the
  // writes so far made. A roll-back that failed gets a last try.
  if (FBroken)
    RollBack();
  else if (FOpen && !Commit())
    RollBack();
}

std::unique_ptr<platform::File> TDsJournaledFile::AddCompanion(const std::string& Path,
                                                               std::unique_ptr<platform::File> File) {
  if (File == nullptr || FOpen || FBroken || FParts.size() > kMaxCompanions) return nullptr;
  // The header must name them all.
  size_t used = 26 + std::min(BaseName(FTableFile).size(), static_cast<size_t>(kMaxName)) + 1;
  for (size_t i = 1; i < FParts.size(); ++i) used += 2 + BaseName(FParts[i].Path).size() + 8;
  if (used + 2 + BaseName(Path).size() + 8 > static_cast<size_t>(kHeaderChecksumAt)) return nullptr;
  FParts.emplace_back();
  FParts.back().Path = Path;
  FParts.back().File = std::move(File);
  return std::make_unique<Companion>(this, FParts.size() - 1);
}

// ---------------------------------------------------------------------------

bool TDsJournaledFile::SectorCache::Get(int64_t Offset, uint8_t* Out, int64_t N) const {
  if (N <= 0 || Offset % kSector != 0 || N % kSector != 0 || FSectorIn.empty()) return false;
  const int64_t first = Offset / kSector, last = (Offset + N) / kSector;
  for (int64_t sector = first; sector < last; ++sector)
    if (FSectorIn[SlotOf(sector)] != sector) return false;
  // Neighbouring sectors have neighbouring places, up to the last place.
  for (int64_t sector = first; sector < last;) {
    const size_t slot = SlotOf(sector);
    const int64_t run = std::min<int64_t>(last - sector, static_cast<int64_t>(kMaxKept - slot));
    std::memcpy(Out + (sector - first) * kSector, FBytes.data() + slot * kSector,
                static_cast<size_t>(run * kSector));
    sector += run;
  }
  return true;
}

const uint8_t* TDsJournaledFile::SectorCache::Find(int64_t Sector) const {
  if (FSectorIn.empty() || FSectorIn[SlotOf(Sector)] != Sector) return nullptr;
  return FBytes.data() + SlotOf(Sector) * kSector;
}

void TDsJournaledFile::SectorCache::Keep(int64_t Offset, const uint8_t* Bytes, int64_t N) {
  if (FSectorIn.empty()) {
    FBytes.resize(kMaxKept * kSector);
    FSectorIn.assign(kMaxKept, -1);
  }
  const int64_t last = (Offset + N) / kSector;
  for (int64_t sector = (Offset + kSector - 1) / kSector; sector < last;) {
    const size_t slot = SlotOf(sector);
    const int64_t run = std::min<int64_t>(last - sector, static_cast<int64_t>(kMaxKept - slot));
    for (int64_t i = 0; i < run; ++i) FSectorIn[slot + static_cast<size_t>(i)] = sector + i;
    std::memcpy(FBytes.data() + slot * kSector, Bytes + (sector * kSector - Offset),
                static_cast<size_t>(run * kSector));
    sector += run;
  }
}

void TDsJournaledFile::SectorCache::Update(int64_t Offset, const uint8_t* Bytes, int64_t N) {
  if (FSectorIn.empty() || N <= 0) return;
  for (int64_t sector = Offset / kSector; sector * kSector < Offset + N; ++sector) {
    const size_t slot = SlotOf(sector);
    if (FSectorIn[slot] != sector) continue;
    const int64_t start = sector * kSector;
    const int64_t a = std::max(Offset, start), b = std::min(Offset + N, start + kSector);
    std::memcpy(FBytes.data() + slot * kSector + (a - start), Bytes + (a - Offset),
                static_cast<size_t>(b - a));
  }
}

void TDsJournaledFile::SectorCache::Cut(int64_t Offset) {
  // A sector the cut shortens is no longer whole.
  for (int64_t& sector : FSectorIn)
    if ((sector + 1) * kSector > Offset) sector = -1;
}

void TDsJournaledFile::SectorCache::Clear() {
  if (!FSectorIn.empty()) FSectorIn.assign(kMaxKept, -1);
}

bool TDsJournaledFile::PutBytes(Part& P, int64_t Offset, const void* Data, int64_t N) {
  if (!WriteAll(P.File.get(), Offset, Data, N)) {
    // Bytes that may or may not have gone: nothing kept is trusted, and the
    // file's length is not known.
    P.Kept.Clear();
    P.DiskLen = 0;
    return false;
  }
  // What was written is what a read returns.
  P.Kept.Update(Offset, static_cast<const uint8_t*>(Data), N);
  P.Kept.Keep(Offset, static_cast<const uint8_t*>(Data), N);
  P.DiskLen = std::max(P.DiskLen, Offset + N);
  return true;
}

bool TDsJournaledFile::CutPart(Part& P, int64_t Offset) {
  P.Kept.Cut(Offset);
  if (CutAt(P.File.get(), Offset)) {
    P.DiskLen = Offset;
    return true;
  }
  P.Kept.Clear();
  P.DiskLen = 0;
  return false;
}

void TDsJournaledFile::ForgetKept() {
  for (Part& p : FParts) p.Kept.Clear();
}

void TDsJournaledFile::BeginChange() {
  // Only what is read inside the change is known to stay what the file
  // holds.
  if (FDepth++ == 0) ForgetKept();
}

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
  for (Part& p : FParts) {
    int32_t end = p.File->Seek(0, platform::SeekOrigin::End);
    if (end < 0) return false;
    p.OrigLen = end;
    p.DiskLen = end;
  }
  FSalt = DrawSalt();
  FOpen = true;
  return true;
}

size_t TDsJournaledFile::HeldCount() const {
  size_t n = 0;
  for (const Part& p : FParts) n += p.Held.size();
  return n;
}

bool TDsJournaledFile::HoldBack(Part& P, int64_t Sector) {
  const int64_t start = Sector * kSector;
  const int64_t len = std::min(kSector, P.OrigLen - start);
  std::vector<uint8_t> original(static_cast<size_t>(len));
  if (!P.Kept.Get(start, original.data(), len)) {
    if (ReadFrom(P.File.get(), start, original.data(), len) != len) return false;
    P.Kept.Keep(start, original.data(), len);
  }
  const auto index = static_cast<uint64_t>(&P - FParts.data());
  uint8_t head[kEntryHead];
  Put64(head, static_cast<uint64_t>(start) | (index << kPartShift));
  Put32(head + 8, static_cast<uint32_t>(len));
  const size_t from = FQueue.size();
  FQueue.append(reinterpret_cast<const char*>(head), kEntryHead);
  FQueue.append(reinterpret_cast<const char*>(original.data()), original.size());
  uint8_t sum[4];
  Put32(sum, Checksum(FSalt, reinterpret_cast<const uint8_t*>(FQueue.data()) + from,
                      FQueue.size() - from));
  FQueue.append(reinterpret_cast<const char*>(sum), 4);
  P.Held.emplace(Sector, original);
  P.Originals.emplace(Sector, std::move(original));
  return true;
}

bool TDsJournaledFile::Flush() {
  if (FQueue.empty() && HeldCount() == 0) return true;
  const bool sync = FDurability == dsFull;
  if (!FQueue.empty()) {
    if (FJournal == nullptr) {
      // Made and held exclusively while the change lasts: a second opener
      // of the table sees a live change, not one to play back.
      FJournal = FEnv->CreateFile(FJournalFile);
      if (FJournal == nullptr) return false;
      uint8_t raw[kSector] = {};
      std::memcpy(raw, kMagic, sizeof kMagic);
      Put64(raw + 8, static_cast<uint64_t>(FParts[0].OrigLen));
      Put64(raw + 16, FSalt);
      std::string name = BaseName(FTableFile).substr(0, kMaxName);
      raw[24] = static_cast<uint8_t>(name.size());
      raw[25] = static_cast<uint8_t>(name.size() >> 8);
      std::memcpy(raw + 26, name.data(), name.size());
      size_t at = 26 + name.size();
      raw[at++] = static_cast<uint8_t>(FParts.size() - 1);
      for (size_t i = 1; i < FParts.size(); ++i) {
        const std::string c = BaseName(FParts[i].Path);
        raw[at] = static_cast<uint8_t>(c.size());
        raw[at + 1] = static_cast<uint8_t>(c.size() >> 8);
        std::memcpy(raw + at + 2, c.data(), c.size());
        Put64(raw + at + 2 + c.size(), static_cast<uint64_t>(FParts[i].OrigLen));
        at += 2 + c.size() + 8;
      }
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
  // The originals are safe: the held-back sectors go to their files, runs
  // of neighbours in one write. A short gap of kept sectors between two
  // held ones is written too, with the bytes the file holds already, so
  // that the records changed in one block cost one write.
  for (Part& p : FParts) {
    std::vector<uint8_t> run;
    run.reserve(std::min<size_t>(p.Held.size() * (kMaxGap + 1), kMaxHeldBack) * kSector);
    int64_t run_start = -1, run_end = -1;
    for (const auto& [sector, bytes] : p.Held) {
      const int64_t start = sector * kSector;
      if (run_start >= 0 && start > run_end && run_end % kSector == 0 &&
          start - run_end <= kMaxGap * kSector) {
        const size_t at = run.size();
        run.resize(at + static_cast<size_t>(start - run_end));
        if (p.Kept.Get(run_end, run.data() + at, start - run_end))
          run_end = start;
        else
          run.resize(at);
      }
      if (start != run_end) {
        if (run_start >= 0 &&
            !PutBytes(p, run_start, run.data(), static_cast<int64_t>(run.size())))
          return false;
        run.clear();
        run_start = start;
      }
      run.insert(run.end(), bytes.begin(), bytes.end());
      run_end = start + static_cast<int64_t>(bytes.size());
    }
    if (run_start >= 0 &&
        !PutBytes(p, run_start, run.data(), static_cast<int64_t>(run.size())))
      return false;
    p.Held.clear();
  }
  return true;
}

bool TDsJournaledFile::Commit() {
  if (!FOpen) return true;
  const bool sync = FDurability == dsFull;
  if (!Flush()) return false;
  if (sync)
    for (Part& p : FParts)
      if (!p.File->Sync()) return false;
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
  bool ok = true;
  for (Part& p : FParts) {
    p.Held.clear();
    for (const auto& [sector, bytes] : p.Originals)
      ok = ok && PutBytes(p, sector * kSector, bytes.data(), static_cast<int64_t>(bytes.size()));
    ok = ok && CutPart(p, p.OrigLen) && (FDurability != dsFull || p.File->Sync());
  }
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
  FSaving = false;
  for (Part& p : FParts) {
    p.Originals.clear();
    p.Held.clear();
  }
  FSaved.clear();
  FSavedBytes.clear();
  FQueue.clear();
  FJournal.reset();
  FJournalLen = 0;
}

void TDsJournaledFile::Savepoint() {
  FSaving = true;
  FSaved.clear();
  FSavedBytes.clear();
  for (Part& p : FParts) {
    // The length on the disk is known while the change is open; otherwise
    // (and after a write that failed) it is asked for.
    p.SaveLen = FOpen ? p.DiskLen : 0;
    if (p.SaveLen <= 0) p.SaveLen = std::max(0, p.File->Seek(0, platform::SeekOrigin::End));
  }
}

void TDsJournaledFile::ReleaseSavepoint() {
  FSaving = false;
  FSaved.clear();
  FSavedBytes.clear();
}

bool TDsJournaledFile::ReadChanged(Part& P, int64_t Offset, uint8_t* Out, int64_t N) {
  // Sector by sector: from the held-back bytes or the kept ones, else from
  // the file with the held-back bytes on top.
  for (int64_t at = Offset; at < Offset + N;) {
    const int64_t sector = at / kSector, start = sector * kSector;
    const int64_t stop = std::min(Offset + N, start + kSector);
    const auto held = P.Held.find(sector);
    const uint8_t* kept = nullptr;
    if (held != P.Held.end() && stop - start <= static_cast<int64_t>(held->second.size()))
      kept = held->second.data();
    else if (held == P.Held.end())
      kept = P.Kept.Find(sector);
    if (kept == nullptr) {
      // The whole sector, so that it is kept for the next time.
      uint8_t sector_bytes[kSector];
      const int32_t got = ReadPart(P, start, sector_bytes, static_cast<int32_t>(kSector));
      if (got < 0) return false;
      // Bytes past the end were cut off since the savepoint, which saved
      // them then: what stands for them here is never put back.
      std::memset(sector_bytes + got, 0, static_cast<size_t>(kSector - got));
      std::memcpy(Out + (at - Offset), sector_bytes + (at - start), static_cast<size_t>(stop - at));
    } else {
      std::memcpy(Out + (at - Offset), kept + (at - start), static_cast<size_t>(stop - at));
    }
    at = stop;
  }
  return true;
}

bool TDsJournaledFile::SaveRange(Part& P, int64_t Offset, int64_t N) {
  N = std::min(Offset + N, P.SaveLen) - Offset;
  if (N <= 0) return true;
  const size_t at = FSavedBytes.size();
  FSavedBytes.resize(at + static_cast<size_t>(N));
  if (!ReadChanged(P, Offset, FSavedBytes.data() + at, N)) {
    FSavedBytes.resize(at);
    return false;
  }
  FSaved.push_back(SavedRange{static_cast<size_t>(&P - FParts.data()), Offset, N, at});
  return true;
}

bool TDsJournaledFile::RollBackToSavepoint() {
  if (!FSaving) return true;
  // The writes that put the bytes back are not saved again; the bytes go
  // back last first, so that each ends as the savepoint found it.
  FSaving = false;
  bool ok = !FBroken;
  for (size_t i = FSaved.size(); ok && i-- > 0;) {
    const SavedRange& r = FSaved[i];
    ok = WriteChanged(FParts[r.Part], r.Offset, FSavedBytes.data() + r.At, r.Len);
  }
  FSaved.clear();
  FSavedBytes.clear();
  // Bytes added past the length a file had go again.
  for (Part& p : FParts) {
    if (!ok) break;
    const int32_t end = p.File->Seek(0, platform::SeekOrigin::End);
    ok = end >= 0 && (end <= p.SaveLen || CutChanged(p, p.SaveLen));
  }
  if (ok) return true;
  RollBack();
  return false;
}

bool TDsJournaledFile::WriteChanged(Part& P, int64_t Offset, const uint8_t* Data, int64_t N) {
  if (!Open()) return false;
  if (FSaving && Offset < P.SaveLen && !SaveRange(P, Offset, N)) return false;
  const int64_t end = Offset + N;
  int64_t direct_start = -1, direct_end = -1;
  auto write_direct = [&]() {
    bool ok = direct_start < 0 ||
              PutBytes(P, direct_start, Data + (direct_start - Offset), direct_end - direct_start);
    direct_start = direct_end = -1;
    return ok;
  };
  // Sector by sector (a piece of one, at the file's former end): into the
  // sector held back, or straight to the file.
  for (int64_t at = Offset; at < end;) {
    const int64_t sector = at / kSector;
    const int64_t start = sector * kSector;
    auto held = P.Held.end();
    int64_t stop = std::min(end, start + kSector);
    if (at < P.OrigLen) {
      // Bytes the file held: their sector copied first.
      stop = std::min(stop, P.OrigLen);
      if (P.Originals.count(sector) == 0 && !HoldBack(P, sector)) return false;
      held = P.Held.find(sector);
      if (held == P.Held.end()) {
        // Copied already and written out in mid-change: held back again
        // when its bytes are known, so that it is written once more, not
        // once per write.
        if (const uint8_t* kept = P.Kept.Find(sector)) {
          const int64_t len = std::min(kSector, P.OrigLen - start);
          held = P.Held.emplace(sector, std::vector<uint8_t>(kept, kept + len)).first;
        }
      }
    } else if (start >= P.OrigLen) {
      // Bytes past the file's former end need no copy. A sector of them
      // that is on the disk whole already (its room taken) is held back
      // like the others, so that records appended one by one to a block
      // are written once; the rest goes straight to the file, where a full
      // disk shows at once.
      held = P.Held.find(sector);
      if (held == P.Held.end() && start + kSector <= P.DiskLen) {
        std::vector<uint8_t> bytes(static_cast<size_t>(kSector));
        if (P.Kept.Get(start, bytes.data(), kSector))
          held = P.Held.emplace(sector, std::move(bytes)).first;
      }
    }
    if (held != P.Held.end()) {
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
  if (HeldCount() > kMaxHeldBack && !Flush()) return false;
  return true;
}

int32_t TDsJournaledFile::WritePart(Part& P, int64_t Offset, const void* Buffer, int32_t N) {
  if (Offset < 0 || N < 0 || (FBroken && !RollBack())) return -1;
  if (FDepth > 0) {
    // A failed write inside a change is the caller's to undo.
    if (!WriteChanged(P, Offset, static_cast<const uint8_t*>(Buffer), N)) return -1;
    return N;
  }
  // Alone, a write is a change of its own.
  BeginChange();
  if (!WriteChanged(P, Offset, static_cast<const uint8_t*>(Buffer), N)) {
    --FDepth;
    RollBack();
    return -1;
  }
  return EndChange() ? N : -1;
}

int32_t TDsJournaledFile::WriteAt(int32_t Offset, const void* Buffer, int32_t N) {
  return WritePart(FParts[0], Offset, Buffer, N);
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
      int32_t end = FParts[0].File->Seek(0, platform::SeekOrigin::End);
      if (end < 0) return -1;
      target = static_cast<int64_t>(end) + Offset;
      break;
    }
  }
  if (target < 0 || target > std::numeric_limits<int32_t>::max()) return -1;
  FPos = target;
  return static_cast<int32_t>(FPos);
}

int32_t TDsJournaledFile::ReadPart(Part& P, int64_t Offset, void* Buffer, int32_t N) {
  if (N < 0 || Offset < 0 || Offset > std::numeric_limits<int32_t>::max()) return -1;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  // Inside a change, what was read stays known (see SectorCache).
  const bool keep = FDepth > 0 && !FBroken;
  int32_t got = N;
  if (!keep || !P.Kept.Get(Offset, bytes, N)) {
    got = P.File->ReadAt(static_cast<int32_t>(Offset), Buffer, N);
    if (got < 0) return -1;
    if (keep) P.Kept.Keep(Offset, bytes, got);
  }
  // Sectors held back read as written; while a roll-back waits to be tried
  // again, the file reads as it was before the change.
  const auto& overlay = FBroken ? P.Originals : P.Held;
  if (FBroken && Offset + got > P.OrigLen)
    got = static_cast<int32_t>(std::max<int64_t>(0, P.OrigLen - Offset));
  if (!overlay.empty() && got > 0) {
    const int64_t from = Offset, to = Offset + got;
    auto it = overlay.lower_bound(from / kSector);
    for (; it != overlay.end() && it->first * kSector < to; ++it) {
      const int64_t start = it->first * kSector;
      const int64_t a = std::max(from, start);
      const int64_t b = std::min(to, start + static_cast<int64_t>(it->second.size()));
      if (a < b)
        std::memcpy(bytes + (a - from), it->second.data() + (a - start),
                    static_cast<size_t>(b - a));
    }
  }
  return got;
}

int32_t TDsJournaledFile::Read(void* Buffer, int32_t N) {
  const int32_t got = ReadPart(FParts[0], FPos, Buffer, N);
  if (got > 0) FPos += got;
  return got;
}

bool TDsJournaledFile::CutChanged(Part& P, int64_t Offset) {
  // Bytes cut off that the file held are copied first, and the copies made
  // safe, since the cut itself is not held back.
  bool ok = !FSaving || SaveRange(P, Offset, P.SaveLen - Offset);
  for (int64_t sector = Offset / kSector; ok && sector * kSector < P.OrigLen; ++sector)
    if (P.Originals.count(sector) == 0) ok = HoldBack(P, sector);
  return ok && Flush() && CutPart(P, Offset);
}

bool TDsJournaledFile::SetEndOfFile() {
  if (FBroken && !RollBack()) return false;
  const bool own = FDepth == 0;
  if (own) BeginChange();
  bool ok = Open() && CutChanged(FParts[0], FPos);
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
  if (!Flush()) return false;
  for (Part& p : FParts)
    if (!p.File->Sync()) return false;
  return true;
}

bool TDsJournaledFile::CutUnjournaled(int32_t Offset) {
  if ((FBroken && !RollBack()) || FDepth != 0 || FOpen) return false;
  return CutPart(FParts[0], Offset);
}

}  // namespace ds
