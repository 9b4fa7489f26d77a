// Reading a keyed table through its primary index without reading the index
// whole: opening reads the headers alone, a locate by key reads the index
// blocks on one path and the data block it ends at; an index that does not
// describe the table sends the locate to the scan (never to a wrong record)
// and refuses writes; the index files other engines write in valid short
// shapes take writes and are written whole again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace {

using namespace ds;

// Counts the reads of the files it opens and the bytes they give, by the
// file's extension (".db", ".px", ...).
class CountingEnv : public platform::EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(platform::Env::Default()) {}
  struct Count {
    int reads = 0;
    int64_t bytes = 0;
  };
  // By extension; the entries stay where they are (open files count into
  // them), Reset only zeroes them.
  std::map<std::string, Count> counts;
  // What Keep last saw.
  std::map<std::string, Count> kept;
  void Reset() {
    for (auto& c : counts) c.second = Count();
  }
  void Keep() { kept = counts; }

  std::unique_ptr<platform::File> CreateFile(const std::string& p) override {
    return Wrap(target()->CreateFile(p), p);
  }
  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    return Wrap(target()->OpenFile(p, a, s), p);
  }
  Count Of(const std::string& ext) const {
    auto it = counts.find(ext);
    return it == counts.end() ? Count() : it->second;
  }
  Count KeptOf(const std::string& ext) const {
    auto it = kept.find(ext);
    return it == kept.end() ? Count() : it->second;
  }

 private:
  class CountingFile : public platform::File {
   public:
    CountingFile(std::unique_ptr<platform::File> f, Count* count)
        : f_(std::move(f)), count_(count) {}
    int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
    int32_t Read(void* b, int32_t n) override { return Note(f_->Read(b, n)); }
    int32_t ReadAt(int32_t o, void* b, int32_t n) override { return Note(f_->ReadAt(o, b, n)); }
    int32_t Write(const void* b, int32_t n) override { return f_->Write(b, n); }
    int32_t WriteAt(int32_t o, const void* b, int32_t n) override { return f_->WriteAt(o, b, n); }
    bool SetEndOfFile() override { return f_->SetEndOfFile(); }
    bool Sync() override { return f_->Sync(); }

   private:
    int32_t Note(int32_t got) {
      ++count_->reads;
      if (got > 0) count_->bytes += got;
      return got;
    }
    std::unique_ptr<platform::File> f_;
    Count* count_;
  };
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> f, const std::string& p) {
    if (f == nullptr) return f;
    std::string ext = p.substr(std::min(p.rfind('.'), p.size()));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::make_unique<CountingFile>(std::move(f), &counts[ext]);
  }
};

// ---------------------------------------------------------------------------
// The index file, read from the format (FORMAT-NOTES 3.2, 3.3).

uint16_t Word(const std::string& f, size_t at) {
  return static_cast<uint16_t>(((static_cast<uint8_t>(f[at]) << 8) | static_cast<uint8_t>(f[at + 1])) ^
                               0x8000);
}
void PutWord(std::string* f, size_t at, uint16_t v) {
  v ^= 0x8000;
  (*f)[at] = static_cast<char>(v >> 8);
  (*f)[at + 1] = static_cast<char>(v & 0xFF);
}
// A long key field as stored: big-endian, top bit flipped.
int32_t LongAt(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(f[at + i]);
  return static_cast<int32_t>(v ^ 0x80000000u);
}
void PutLong(std::string* f, size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<char>(u >> (8 * (3 - i)));
}

struct PxEntry {
  size_t at;     // offset of the entry in the file
  size_t place;  // its place in its block
  size_t in;     // the entries of its block
  uint16_t child, count;
};
struct Px {
  size_t header = 0, block = 0, entry = 0;
  int levels = 0, root = 0, total = 0;
  std::vector<PxEntry> root_entries, level1;
  size_t BlockAt(int n) const { return header + static_cast<size_t>(n - 1) * block; }
};

Px ReadPx(const std::string& f) {
  using pdxtest::keyed_check::S16;
  using pdxtest::keyed_check::U16;
  Px px;
  px.entry = U16(f, 0);
  px.header = U16(f, 2);
  px.block = static_cast<uint8_t>(f[5]) * 1024u;
  px.total = static_cast<int>(U16(f, 0x0C));
  px.root = static_cast<int>(U16(f, 0x1E));
  px.levels = static_cast<uint8_t>(f[0x20]);
  const size_t key = px.entry - 6;
  std::function<void(int, int)> walk = [&](int n, int level) {
    const size_t at = px.BlockAt(n);
    const size_t count = static_cast<size_t>(S16(f, at + 4) / static_cast<int>(px.entry) + 1);
    for (size_t i = 0; i < count; ++i) {
      const size_t e = at + 6 + i * px.entry;
      PxEntry entry{e, i, count, Word(f, e + key), Word(f, e + key + 2)};
      if (level == px.levels) px.root_entries.push_back(entry);
      if (level == 1)
        px.level1.push_back(entry);
      else
        walk(entry.child, level - 1);
    }
  };
  if (px.levels > 0) walk(px.root, px.levels);
  return px;
}

// ---------------------------------------------------------------------------
// A keyed table the engine makes: Id (long) and eight numbers as the key,
// then a note; 1 KiB blocks and a key of 68 bytes, so that a few thousand
// records need three index levels of 13 entries a block.

constexpr int kNumberKeys = 8;

void PutRecord(TPdxHandle* h, std::string* rec, int32_t id) {
  PdxInitRecord(h, rec->data());
  PdxPutField(h, 1, rec->data(), &id);
  for (int j = 0; j < kNumberKeys; ++j) {
    const double v = id * 0.25 + j;
    PdxPutField(h, 2 + j, rec->data(), &v);
  }
  const std::string note = "n" + std::to_string(id);
  PdxPutField(h, 2 + kNumberKeys, rec->data(), note.c_str());
}

// The even ids 0, 2, ..., 2 * (count - 1), appended in a random order.
void MakeTable(const std::string& db, int count, uint16_t block_size = 1024) {
  std::remove(db.c_str());
  std::remove((db.substr(0, db.size() - 3) + ".px").c_str());
  {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.BlockSize = block_size;
    auto h = TPdxHandle::CreateNew(db, &params);
    ASSERT_EQ(h->Error(), RES_OK);
    h->AddField("Id", platform::ftInteger, 0, false);
    for (int j = 0; j < kNumberKeys; ++j)
      h->AddField("V" + std::to_string(j), platform::ftFloat, 0, false);
    h->AddField("Note", platform::ftString, 20, false);
    h->SetIdxCount(1 + kNumberKeys);
    ASSERT_EQ(h->CreateTable(), RES_OK);
  }
  std::vector<int32_t> ids;
  for (int i = 0; i < count; ++i) ids.push_back(2 * i);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(17));
  auto h = pdxtest::OpenTable(db);
  ASSERT_NE(h, nullptr);
  h->SetDurability(dsOff);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
  for (int32_t id : ids) {
    PutRecord(h.get(), &rec, id);
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << id;
  }
  ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
}

std::unique_ptr<TPdxHandle> OpenShared(const std::string& db, platform::Env* env = nullptr) {
  IOpenParams params{};
  params.Env = env;
  std::unique_ptr<TPdxHandle> h;
  EXPECT_EQ(PdxOpenTable(db, true, false, &params, h), RES_OK) << db;
  return h;
}

int32_t IdOf(TPdxHandle* h, const std::string& rec) { return pdxtest::FieldValue<int32_t>(h, 1, rec); }

// The table holds exactly `ids` (in key order): read forwards, backwards
// and by number.
void ExpectIds(TPdxHandle* h, const std::vector<int32_t>& ids, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_NE(h, nullptr);
  std::vector<int32_t> forward, backward;
  for (const std::string& r : pdxtest::ReadAll(h)) forward.push_back(IdOf(h, r));
  for (const std::string& r : pdxtest::ReadAllBackwards(h)) backward.push_back(IdOf(h, r));
  EXPECT_EQ(forward, ids);
  EXPECT_EQ(backward, ids);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  const auto count = static_cast<int32_t>(ids.size());
  for (int32_t i = count; i >= 1; i -= std::max<int32_t>(1, count / 37)) {
    ASSERT_EQ(PdxSetToRecNo(h, i), RES_OK) << i;
    ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK) << i;
    EXPECT_EQ(IdOf(h, rec), ids[static_cast<size_t>(i - 1)]) << i;
  }
  ASSERT_EQ(PdxSetToRecNo(h, 1), RES_OK);
  ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(IdOf(h, rec), ids.front());
}

// The record number the scan finds for Id = id (0: none), in a table of
// the even ids below 2 * count.
int32_t Expected(int32_t id, int count) {
  return id >= 0 && id % 2 == 0 && id < 2 * count ? id / 2 + 1 : 0;
}

// Locates Id = id from record 3; checks the answer against the scan's.
// With env, what the locate alone read is kept in env->kept.
void ExpectLocate(TPdxHandle* h, int32_t id, int count, CountingEnv* env = nullptr) {
  SCOPED_TRACE(testing::Message() << "Id " << id);
  ASSERT_EQ(PdxSetToRecNo(h, 3), RES_OK);
  const int32_t want = Expected(id, count);
  if (env != nullptr) env->Reset();
  const DsResult res = PdxLocate(h, "Id", platform::Variant(id), platform::TLocateOptions());
  if (env != nullptr) env->Keep();
  ASSERT_EQ(res, want != 0 ? RES_OK : RES_RECORDNOTFOUND);
  EXPECT_EQ(h->CurrentRec(), want != 0 ? want : 3);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  ASSERT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
  EXPECT_EQ(IdOf(h, rec), want != 0 ? id : 4);
}

std::vector<int32_t> EvenIds(int count) {
  std::vector<int32_t> ids;
  for (int i = 0; i < count; ++i) ids.push_back(2 * i);
  return ids;
}

class PdxIndexReadTest : public dstest::TempDirTest {
 public:
  using dstest::TempDirTest::Path;
};

constexpr int kRecords = 3000;

TEST_F(PdxIndexReadTest, OpeningReadsTheHeadersAndALocateOnePathOfTheIndex) {
  const std::string db = Path("made.db"), px = Path("made.px");
  MakeTable(db, kRecords);
  ASSERT_EQ(pdxtest::CheckKeyedTable(db, px), "");
  const std::string db_bytes = dstest::ReadFileBytes(db), px_bytes = dstest::ReadFileBytes(px);
  const Px shape = ReadPx(px_bytes);
  ASSERT_EQ(shape.levels, 3) << "the table is meant to need three index levels";
  const int64_t db_header = pdxtest::Get16(db_bytes, 2);
  const int64_t db_block = static_cast<uint8_t>(db_bytes[5]) * 1024;

  CountingEnv env;
  auto h = OpenShared(db, &env);
  ASSERT_NE(h, nullptr);
  // The data file's header, no block, and nothing of the index.
  EXPECT_LE(env.Of(".db").bytes, db_header);
  EXPECT_EQ(env.Of(".px").bytes, 0);

  // Each locate: the index header (the first time), one block per level,
  // and the data block it ends at, with the next one when the key is not
  // in the first.
  bool first = true;
  for (int32_t id : {0, 1, 2, 999, 1000, 2 * kRecords - 4, 2 * kRecords - 2, 2 * kRecords - 1,
                     2 * kRecords + 10, -5}) {
    SCOPED_TRACE(testing::Message() << "Id " << id);
    ExpectLocate(h.get(), id, kRecords, &env);
    const CountingEnv::Count px_read = env.KeptOf(".px"), db_read = env.KeptOf(".db");
    EXPECT_LE(px_read.reads, shape.levels + (first ? 1 : 0));
    EXPECT_GE(px_read.reads, shape.levels);
    EXPECT_LE(px_read.bytes, static_cast<int64_t>(shape.levels * shape.block) + (first ? 88 : 0));
    // The block found, and the next when the key is not in the first.
    EXPECT_GE(db_read.reads, 1);
    EXPECT_LE(db_read.reads, 2);
    EXPECT_LE(db_read.bytes, 2 * db_block);
    EXPECT_LT(db_read.bytes * 20, static_cast<int64_t>(db_bytes.size()));
    EXPECT_LT(px_read.bytes * 5, static_cast<int64_t>(px_bytes.size()));
    first = false;
  }
  EXPECT_EQ(h->IndexSearchState(), RES_OK);
  ExpectIds(h.get(), EvenIds(kRecords), "after the locates");
}

// Under the update lock the index file lags the batch: a locate answers
// from the entries the batch keeps, and after the batch from the file.
TEST_F(PdxIndexReadTest, LocateInsideABatchFindsTheBatchsRecords) {
  const std::string db = Path("made.db"), px = Path("made.px");
  MakeTable(db, kRecords);
  std::vector<int32_t> ids = EvenIds(kRecords);
  {
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    h->SetDurability(dsOff);
    ExpectLocate(h.get(), 1000, kRecords);  // through the file, before any write
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    for (int32_t id : {1001, -3, 2 * kRecords + 1}) {
      PutRecord(h.get(), &rec, id);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << id;
      ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
    }
    for (int32_t id : {1001, -3, 2 * kRecords + 1, 1002, 0}) {
      SCOPED_TRACE(id);
      ASSERT_EQ(PdxLocate(h.get(), "Id", platform::Variant(id), platform::TLocateOptions()), RES_OK);
      const auto at = std::lower_bound(ids.begin(), ids.end(), id) - ids.begin();
      EXPECT_EQ(h->CurrentRec(), static_cast<int32_t>(at) + 1);
    }
    ASSERT_EQ(PdxEndUpdate(h.get()), RES_OK);
    EXPECT_EQ(h->IndexSearchState(), RES_OK);
  }
  ASSERT_EQ(pdxtest::CheckKeyedTable(db, px), "");
  auto again = OpenShared(db);
  ASSERT_NE(again, nullptr);
  for (int32_t id : {1001, -3, 2 * kRecords + 1}) {
    ASSERT_EQ(PdxLocate(again.get(), "Id", platform::Variant(id), platform::TLocateOptions()), RES_OK);
    const auto at = std::lower_bound(ids.begin(), ids.end(), id) - ids.begin();
    EXPECT_EQ(again->CurrentRec(), static_cast<int32_t>(at) + 1);
  }
  EXPECT_EQ(again->IndexSearchState(), RES_OK);
  ExpectIds(again.get(), ids, "after the batch");
}

// An index whose entries do not describe the blocks: a locate routed
// through the damage finds what the scan finds and says the index is out
// of date; every write is refused with both files as they were.
TEST_F(PdxIndexReadTest, DamagedIndexSendsTheLocateToTheScanAndRefusesWrites) {
  const std::string made = Path("made.db");
  MakeTable(made, kRecords);
  const std::string db_bytes = dstest::ReadFileBytes(made);
  const std::string good_px = dstest::ReadFileBytes(Path("made.px"));
  const Px shape = ReadPx(good_px);
  const size_t key = shape.entry - 6;
  const uint16_t data_blocks = pdxtest::Get16(db_bytes, 0x0C);
  // A level-1 entry inside its block (neither its first nor its last) whose
  // block holds two records or more.
  size_t j = 0;
  for (size_t i = shape.level1.size() / 2; i < shape.level1.size(); ++i)
    if (shape.level1[i].place >= 1 && shape.level1[i].place + 1 < shape.level1[i].in &&
        shape.level1[i].count >= 2) {
      j = i;
      break;
    }
  ASSERT_NE(j, 0u);
  const PxEntry e = shape.level1[j], next = shape.level1[j + 1];
  const int32_t first_id = LongAt(good_px, e.at);  // the first Id of entry j's block
  ASSERT_GE(shape.root_entries.size(), 2u);
  const PxEntry root0 = shape.root_entries[0], root1 = shape.root_entries[1];
  const int32_t second_tree = LongAt(good_px, root1.at);  // the first Id below root entry 1

  struct Case {
    const char* name;
    std::function<void(std::string*)> spoil;
    std::vector<int32_t> ids;  // keys whose search goes through the damage
  };
  const Case cases[] = {
      {"a level-1 entry names the next entry's block",
       [&](std::string* f) { PutWord(f, e.at + key, next.child); }, {first_id + 1, first_id + 2}},
      {"a level-1 entry names a block past the data file",
       [&](std::string* f) { PutWord(f, e.at + key, static_cast<uint16_t>(data_blocks + 7)); },
       {first_id + 1, first_id + 2}},
      {"a level-1 entry counts one record too few (its neighbour one too many)",
       [&](std::string* f) {
         PutWord(f, e.at + key + 2, static_cast<uint16_t>(e.count - 1));
         PutWord(f, next.at + key + 2, static_cast<uint16_t>(next.count + 1));
       },
       {first_id + 1, first_id + 2}},
      {"a level-1 entry's first key is not its block's",
       [&](std::string* f) { PutLong(f, e.at, first_id - 1); }, {first_id, first_id + 1}},
      {"a root entry counts one record too many",
       [&](std::string* f) {
         const PxEntry& r = shape.root_entries[0];
         PutWord(f, r.at + key + 2, static_cast<uint16_t>(r.count + 1));
       },
       {0, 2 * kRecords - 2}},
      {"two root entries' counts moved by one record, their sum right",
       [&](std::string* f) {
         PutWord(f, root0.at + key + 2, static_cast<uint16_t>(root0.count + 1));
         PutWord(f, root1.at + key + 2, static_cast<uint16_t>(root1.count - 1));
       },
       {second_tree + 2, second_tree + 3}},
      {"a root entry's key is below its child's first key",
       [&](std::string* f) { PutLong(f, root1.at, second_tree - 1); },
       {second_tree, second_tree + 2}},
      {"a root entry names a block past the index file",
       [&](std::string* f) {
         PutWord(f, shape.root_entries[0].at + key, static_cast<uint16_t>(shape.total + 5));
       },
       {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = Path("d.db"), px = Path("d.px");
    dstest::WriteFileBytes(db, db_bytes);
    std::string spoilt = good_px;
    c.spoil(&spoilt);
    ASSERT_NE(spoilt, good_px);
    dstest::WriteFileBytes(px, spoilt);
    {
      auto h = OpenShared(db);
      ASSERT_NE(h, nullptr);
      for (int32_t id : c.ids) ExpectLocate(h.get(), id, kRecords);
      EXPECT_EQ(h->IndexSearchState(), RES_INDEXOUTOFDATE);
      // Later locates scan as well, and still find what the scan finds.
      ExpectLocate(h.get(), 2 * kRecords - 2, kRecords);
      ExpectLocate(h.get(), 7, kRecords);
      ExpectIds(h.get(), EvenIds(kRecords), "read after the locates");
    }
    {
      auto h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      PutRecord(h.get(), &rec, 1);
      EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_INDEXOUTOFDATE);
      ASSERT_EQ(PdxSetToRecNo(h.get(), 10), RES_OK);
      EXPECT_EQ(PdxDeleteRecord(h.get()), RES_INDEXOUTOFDATE);
      // A locate first, then the write: refused all the same.
      ExpectLocate(h.get(), c.ids[0], kRecords);
      EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_INDEXOUTOFDATE);
      ExpectIds(h.get(), EvenIds(kRecords), "after the refused writes");
    }
    EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
    EXPECT_TRUE(dstest::ReadFileBytes(px) == spoilt) << "index file changed";
    auto again = OpenShared(db);
    ExpectIds(again.get(), EvenIds(kRecords), "reopened");
  }
}

// Without an index file a locate scans and notes nothing; an index file of
// another key is noted as not describing the table. Either way the table is
// read, not written.
TEST_F(PdxIndexReadTest, MissingOrForeignIndexFileIsScanned) {
  const std::string made = Path("made.db");
  MakeTable(made, 400);
  const std::string db_bytes = dstest::ReadFileBytes(made);
  std::string foreign = dstest::ReadFileBytes(Path("made.px"));
  foreign[0x21] = 2;  // an index of two key fields
  struct Case {
    const char* name;
    bool present;
    std::string px;
    DsResult state;
  };
  const Case cases[] = {
      {"no index file", false, "", RES_OK},
      {"the index of another key", true, foreign, RES_INDEXOUTOFDATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = Path("m.db"), px = Path("m.px");
    dstest::WriteFileBytes(db, db_bytes);
    std::remove(px.c_str());
    if (c.present) dstest::WriteFileBytes(px, c.px);
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    for (int32_t id : {0, 77, 78, 798, 800}) ExpectLocate(h.get(), id, 400);
    EXPECT_EQ(h->IndexSearchState(), c.state);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    PutRecord(h.get(), &rec, 1);
    EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_INDEXOUTOFDATE);
    ExpectIds(h.get(), EvenIds(400), "after the refused write");
    h.reset();
    EXPECT_TRUE(dstest::ReadFileBytes(db) == db_bytes) << "data file changed";
  }
}

// ---------------------------------------------------------------------------
// Valid short shapes of the index file (FORMAT-NOTES 3.5a).

// The file cut at the first 1 KiB boundary after the last entry of its last
// block (or that block's header, for a block of none).
std::string CutAfterLastEntry(const std::string& f) {
  using pdxtest::keyed_check::S16;
  using pdxtest::keyed_check::U16;
  const size_t entry = U16(f, 0), header = U16(f, 2), block = static_cast<uint8_t>(f[5]) * 1024u;
  const size_t total = U16(f, 0x0C);
  const size_t at = header + (total - 1) * block;
  const int count = std::max(0, S16(f, at + 4) / static_cast<int>(entry) + 1);
  const size_t end = at + 6 + static_cast<size_t>(count) * entry;
  return f.substr(0, std::min(f.size(), (end + 1023) / 1024 * 1024));
}

// Whether the index file holds every block it declares whole.
void ExpectWhole(const std::string& px) {
  const std::string f = dstest::ReadFileBytes(px);
  ASSERT_GE(f.size(), 0x58u);
  const size_t header = pdxtest::Get16(f, 2), block = static_cast<uint8_t>(f[5]) * 1024u;
  EXPECT_GE(f.size(), header + pdxtest::Get16(f, 0x0C) * block) << "index file not whole";
}

struct CorpusKeyed {
  const char* db;
  const char* px;
  // Fills a new record whose key is above every key of the table.
  std::function<void(TPdxHandle*, std::string*)> record;
};

void CountryRecord(TPdxHandle* h, std::string* rec) {
  PdxInitRecord(h, rec->data());
  PdxPutField(h, 1, rec->data(), "Zzyzx");
  PdxPutField(h, 2, rec->data(), "Soda Springs");
  PdxPutField(h, 3, rec->data(), "North America");
  const double area = 12.5, people = 25;
  PdxPutField(h, 4, rec->data(), &area);
  PdxPutField(h, 5, rec->data(), &people);
}
void EmployeeRecord(TPdxHandle* h, std::string* rec) {
  PdxInitRecord(h, rec->data());
  PdxPutField(h, 1, rec->data(), "Z");
  const int16_t number = 9;
  PdxPutField(h, 2, rec->data(), &number);
  PdxPutField(h, 3, rec->data(), "Zoe Zimmer");
}

const CorpusKeyed kCountry{"demodata/country.db", "demodata/country.px", CountryRecord};
const CorpusKeyed kEmployee{"mtdemo/EMPLOYEE.DB", "mtdemo/EMPLOYEE.PX", EmployeeRecord};

// The table's records read forwards, checked backwards and by number.
std::vector<std::string> ReadChecked(TPdxHandle* h, const std::string& where) {
  SCOPED_TRACE(where);
  const std::vector<std::string> forward = pdxtest::ReadAll(h);
  EXPECT_EQ(pdxtest::ReadAllBackwards(h), forward);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
  for (size_t i = forward.size(); i >= 1; --i) {
    EXPECT_EQ(PdxSetToRecNo(h, static_cast<int32_t>(i)), RES_OK);
    EXPECT_EQ(PdxGetRecord(h, rec.data(), nullptr), RES_OK);
    EXPECT_EQ(rec, forward[i - 1]) << i;
  }
  return forward;
}

TEST_F(PdxIndexReadTest, ShortShapesOfCorpusIndexesTakeAWriteAndAreWrittenWhole) {
  struct Case {
    const char* name;
    const CorpusKeyed* table;
    std::function<std::string(const std::string&)> shape;
  };
  const Case cases[] = {
      {"country.px cut after its one entry", &kCountry, CutAfterLastEntry},
      {"EMPLOYEE.PX (a 175-byte header) cut after its one entry", &kEmployee, CutAfterLastEntry},
      {"country.px with an unused block after its declared one", &kCountry,
       [](const std::string& f) {
         const size_t block = static_cast<uint8_t>(f[5]) * 1024u;
         return f + f.substr(f.size() - block);  // a stale copy of the last block
       }},
      {"EMPLOYEE.PX with two unused blocks after its declared one", &kEmployee,
       [](const std::string& f) { return f + std::string(2048, '\x5A'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = Path("t.db"), px = Path("t.px");
    const std::string db_bytes = dstest::ReadFileBytes(dstest::CorpusPath(c.table->db));
    const std::string px_whole = dstest::ReadFileBytes(dstest::CorpusPath(c.table->px));
    const std::string shaped = c.shape(px_whole);
    ASSERT_NE(shaped, px_whole);
    dstest::WriteFileBytes(db, db_bytes);
    dstest::WriteFileBytes(px, shaped);
    std::vector<std::string> before;
    {
      auto h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      before = ReadChecked(h.get(), "before the write");
      ASSERT_FALSE(before.empty());
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      c.table->record(h.get(), &rec);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
    ExpectWhole(px);
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> after = ReadChecked(h.get(), "after reopening");
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // The index describes the table again: another write takes.
    std::string rec = after.back();
    PdxPutField(h.get(), 1, rec.data(), "Zz");
    EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    EXPECT_EQ(h->RecCount(), static_cast<int32_t>(before.size()) + 2);
  }
}

// An emptied table as the original engine leaves it: block 1 still in the
// chain with no record, and an index of no levels and no entries that still
// holds a block (whole, or stored short, or not at all).
TEST_F(PdxIndexReadTest, EmptiedTablesIndexWithABlockTakesAWrite) {
  using pdxtest::Put16;
  using pdxtest::Put32;
  std::string db_bytes = dstest::ReadFileBytes(dstest::CorpusPath(kCountry.db));
  const int rs = pdxtest::Get16(db_bytes, 0), hs = pdxtest::Get16(db_bytes, 2);
  Put32(&db_bytes, 6, 0);                                     // no records
  Put16(&db_bytes, static_cast<size_t>(hs) + 4, static_cast<uint16_t>(-rs));  // block 1 empty
  const std::string px_whole = dstest::ReadFileBytes(dstest::CorpusPath(kCountry.px));
  const size_t px_hs = pdxtest::Get16(px_whole, 2);
  std::string emptied = px_whole;
  Put32(&emptied, 6, 0);  // no entries
  emptied[0x20] = 0;      // no levels
  Put16(&emptied, px_hs + 4, static_cast<uint16_t>(-static_cast<int>(pdxtest::Get16(px_whole, 0))));
  struct Case {
    const char* name;
    std::string px;
  };
  const Case cases[] = {
      {"its block whole", emptied},
      {"its block stored short", emptied.substr(0, px_hs + 1024)},
      {"its block not there", emptied.substr(0, px_hs)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = Path("e.db"), px = Path("e.px");
    dstest::WriteFileBytes(db, db_bytes);
    dstest::WriteFileBytes(px, c.px);
    {
      auto h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->RecCount(), 0);
      EXPECT_TRUE(pdxtest::ReadAll(h.get()).empty());
      EXPECT_EQ(PdxLocate(h.get(), "Name", platform::Variant(std::string("Zzyzx")),
                          platform::TLocateOptions()),
                RES_RECORDNOTFOUND);
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      CountryRecord(h.get(), &rec);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
    ExpectWhole(px);
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> after = ReadChecked(h.get(), "after reopening");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(pdxtest::TextValue(h.get(), 1, after[0]), "Zzyzx");
    EXPECT_EQ(PdxLocate(h.get(), "Name", platform::Variant(std::string("Zzyzx")),
                        platform::TLocateOptions()),
              RES_OK);
    std::string more = after[0];
    PdxPutField(h.get(), 1, more.data(), "Aaa");
    EXPECT_EQ(PdxAppendRecord(h.get(), more.data()), RES_OK);
  }
}

// The engine's own index of 2 KiB blocks, two levels, cut after its last
// block's last entry: the search descends it, a write takes and writes it
// whole, and the pair is valid.
TEST_F(PdxIndexReadTest, EnginesIndexCutShortIsSearchedAndWrittenWhole) {
  const std::string db = Path("made.db"), px = Path("made.px");
  MakeTable(db, kRecords, 2048);
  const std::string whole = dstest::ReadFileBytes(px);
  EXPECT_EQ(ReadPx(whole).levels, 2);
  const std::string cut = CutAfterLastEntry(whole);
  ASSERT_LT(cut.size(), whole.size()) << "the last index block is meant to be less than half full";
  dstest::WriteFileBytes(px, cut);
  {
    auto h = OpenShared(db);
    ASSERT_NE(h, nullptr);
    for (int32_t id : {0, 1, 2 * kRecords - 2, 2 * kRecords - 1, 2 * kRecords})
      ExpectLocate(h.get(), id, kRecords);
    EXPECT_EQ(h->IndexSearchState(), RES_OK);
  }
  std::vector<int32_t> ids = EvenIds(kRecords);
  {
    auto h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    PutRecord(h.get(), &rec, 2 * kRecords + 1);
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    ids.push_back(2 * kRecords + 1);
  }
  ExpectWhole(px);
  EXPECT_EQ(pdxtest::CheckKeyedTable(db, px), "");
  auto h = OpenShared(db);
  ExpectIds(h.get(), ids, "after the write");
  ASSERT_EQ(PdxLocate(h.get(), "Id", platform::Variant(2 * kRecords + 1), platform::TLocateOptions()),
            RES_OK);
  EXPECT_EQ(h->CurrentRec(), kRecords + 1);
}

}  // namespace
