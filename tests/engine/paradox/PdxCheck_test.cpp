// The engine's check and repair (PdxCheck.h) against real tables: every
// table of the shared corpus is valid; the valid shapes other engines write
// (a last block stored short, unused blocks after the counted ones, an
// emptied table, a chain that starts past block 1) pass the check, take
// writes and keep every record through a repair; damaged keyed tables are
// found and repaired with every record kept.

#include "engine/paradox/PdxCheck.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using pdxtest::Get16;
using pdxtest::Get32;
using pdxtest::Put16;
using pdxtest::Put32;

class CheckTest : public dstest::TempDirTest {
 protected:
  // Copies a corpus table with its memo and primary-index files (not its
  // secondary indexes, which the engine does not write yet) into the test's
  // folder; returns the copy's path.
  std::string CopyTable(const std::string& relative) {
    const fs::path from = dstest::CorpusPath(relative);
    for (const auto& e : fs::directory_iterator(from.parent_path())) {
      if (e.path().stem() != from.stem()) continue;
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (ext != ".db" && ext != ".mb" && ext != ".px") continue;
      // The corpus is read-only; the copies are written.
      const std::string to = Path(e.path().filename().string());
      fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    return Path(from.filename().string());
  }
  static std::string PxOf(const std::string& db) {
    fs::path p(db);
    for (const char* ext : {".px", ".PX"}) {
      p.replace_extension(ext);
      if (fs::exists(p)) return p.string();
    }
    return "";
  }

  static PdxCheckReport Check(const std::string& path) {
    PdxCheckReport report;
    std::string error;
    EXPECT_EQ(PdxCheckTable(path, nullptr, &report, &error), RES_OK) << path << ": " << error;
    return report;
  }
  static std::string Problems(const PdxCheckReport& r) {
    std::string text;
    for (const PdxFinding& f : r.Findings)
      if (f.Severity == PdxSeverity::Problem) text += f.Text + "\n";
    return text;
  }
  static bool Has(const PdxCheckReport& r, PdxFindingKind kind, const std::string& part) {
    return std::any_of(r.Findings.begin(), r.Findings.end(), [&](const PdxFinding& f) {
      return f.Kind == kind && f.Severity == PdxSeverity::Problem &&
             f.Text.find(part) != std::string::npos;
    });
  }

  // Every record, read forwards, backwards and by number, after opening
  // the table anew; the three readings must agree.
  static std::vector<std::string> Records(const std::string& path) {
    std::unique_ptr<TPdxHandle> h;
    EXPECT_EQ(PdxOpenTable(path, true, false, nullptr, h), RES_OK) << path;
    if (!h) return {};
    std::vector<std::string> forward = pdxtest::ReadAll(h.get());
    EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), forward) << path;
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    for (int32_t n = static_cast<int32_t>(forward.size()); n >= 1; n -= 7) {
      EXPECT_EQ(PdxSetToRecNo(h.get(), n), RES_OK);
      EXPECT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
      EXPECT_EQ(rec, forward[static_cast<size_t>(n - 1)]) << path << " record " << n;
    }
    EXPECT_EQ(h->RecCount(), static_cast<int32_t>(forward.size())) << path;
    return forward;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  // A delete of the first record and its append again: two writes whose
  // outcome is the records as they were.
  static void DeleteAndPutBack(const std::string& path) {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(path);
    ASSERT_NE(h, nullptr);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
    ASSERT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK);
  }

  // Appends n copies of the last record whose first field, a number key,
  // counts on from the last record's; returns every record then.
  static std::vector<std::string> AppendAfterLastKey(const std::string& path, int n) {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(path);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    EXPECT_EQ(PdxSetToRecNo(h.get(), h->RecCount()), RES_OK);
    EXPECT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    double key = pdxtest::FieldValue<double>(h.get(), 1, rec);
    for (int i = 0; i < n; ++i) {
      key += 1;
      EXPECT_EQ(PdxPutField(h.get(), 1, rec.data(), &key), RES_OK);
      EXPECT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK);
    }
    h.reset();
    return Records(path);
  }

  static PdxRepairReport Repair(const std::string& path, bool dry_run = false) {
    PdxRepairOptions options;
    options.DryRun = dry_run;
    PdxRepairReport report;
    std::string error;
    EXPECT_EQ(PdxRepairTable(path, nullptr, options, &report, &error), RES_OK) << error;
    return report;
  }
};

TEST_F(CheckTest, EveryCorpusTableIsValid) {
  int tables = 0;
  for (const auto& e : fs::recursive_directory_iterator(dstest::CorpusDir())) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".db") continue;
    const std::string relative = fs::relative(e.path(), dstest::CorpusDir()).string();
    SCOPED_TRACE(relative);
    const PdxCheckReport r = Check(CopyTable(relative));
    EXPECT_EQ(r.Problems(), 0u) << Problems(r);
    EXPECT_EQ(r.Records, r.HeaderRecords);
    ++tables;
  }
  EXPECT_GE(tables, 30);
}

// The counters of country.db and its index differ (121 against 35) while
// the index describes the blocks exactly: information, and writes go on.
TEST_F(CheckTest, DifferingChangeCountersAreInformation) {
  const std::string db = CopyTable("demodata/country.db");
  const PdxCheckReport r = Check(db);
  EXPECT_EQ(r.Problems(), 0u) << Problems(r);
  EXPECT_TRUE(std::any_of(r.Findings.begin(), r.Findings.end(), [](const PdxFinding& f) {
    return f.Kind == PdxFindingKind::Counter && f.Severity == PdxSeverity::Information;
  }));
  const std::vector<std::string> before = Records(db);
  DeleteAndPutBack(db);
  EXPECT_EQ(Records(db), before);
  EXPECT_EQ(Check(db).Problems(), 0u);
}

// Shapes of valid files that other engines write, made from corpus tables.
TEST_F(CheckTest, ValidShapesPassTakeWritesAndKeepEveryRecordThroughARepair) {
  struct Shape {
    const char* what;
    const char* table;
    std::function<void(std::string* db, std::string* px)> make;
  } shapes[] = {
      {"the last block stored short, on a 1 KiB boundary after its records", "demodata/vendors.db",
       [](std::string* db, std::string*) {
         // Block 3 of 2 KiB holds 3 records of 194 bytes: 588 bytes.
         ASSERT_EQ(db->size(), 8192u);
         db->resize(db->size() - 1024);
       }},
      {"a keyed table's index stored short as well", "demodata/vendors.db",
       [](std::string* db, std::string* px) {
         db->resize(db->size() - 1024);
         // One index block of 3 entries after a 2 KiB header: the file ends
         // 1 KiB into it.
         ASSERT_EQ(Get16(*px, 0x0C), 1u);
         px->resize(Get16(*px, 2) + 1024u);
       }},
      {"a whole unused block after the counted ones", "demodata/vendors.db",
       [](std::string* db, std::string* px) {
         db->append(2048, '\0');
         px->append(static_cast<size_t>((*px)[5]) * 1024, '\0');
       }},
      {"a chain that starts past block 1", "demodata/customer.db",
       [](std::string* db, std::string* px) {
         // Block 1's records move to a new block after the others, which
         // the chain and the index then start with; block 1 is freed.
         const size_t hs = Get16(*db, 2), bs = 2048;
         const uint16_t moved = static_cast<uint16_t>(Get16(*db, 0x0C) + 1);
         const uint16_t next = Get16(*db, hs);
         db->append(db->substr(hs, bs));
         std::fill(db->begin() + static_cast<long>(hs), db->begin() + static_cast<long>(hs + bs),
                   '\0');
         Put16(db, hs + 4, static_cast<uint16_t>(-Get16(*db, 0)));
         Put16(db, 0x0C, moved);
         Put16(db, 0x0E, moved);
         Put16(db, 0x4D, 1);
         Put16(db, hs + static_cast<size_t>(next - 1) * bs + 2, moved);
         // The first level-1 entry (an 8-byte key, then the child, stored
         // big-endian with the top bit flipped) names the block moved.
         ASSERT_EQ((*px)[0x20], 1);
         const size_t child = Get16(*px, 2) + 6 + 8;
         ASSERT_EQ(static_cast<uint8_t>((*px)[child + 1]), 1);
         (*px)[child] = static_cast<char>(0x80 | (moved >> 8));
         (*px)[child + 1] = static_cast<char>(moved & 0xFF);
       }},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    const std::string db = CopyTable(s.table);
    const std::vector<std::string> original = Records(db);
    std::string bytes = dstest::ReadFileBytes(db), px = dstest::ReadFileBytes(PxOf(db));
    s.make(&bytes, &px);
    if (HasFatalFailure()) return;
    dstest::WriteFileBytes(db, bytes);
    dstest::WriteFileBytes(PxOf(db), px);
    const PdxCheckReport r = Check(db);
    EXPECT_EQ(r.Problems(), 0u) << Problems(r);
    EXPECT_EQ(Records(db), original);

    DeleteAndPutBack(db);
    EXPECT_EQ(Records(db), original);
    // Records past the last key fill the last block beyond what was
    // stored of it: the block is then whole in the file.
    const std::vector<std::string> grown = AppendAfterLastKey(db, 5);
    EXPECT_EQ(Records(db), grown);
    EXPECT_EQ((fs::file_size(db) - Get16(bytes, 2)) % 2048, 0u);
    const PdxCheckReport after = Check(db);
    EXPECT_EQ(after.Problems(), 0u) << Problems(after);

    const PdxRepairReport repaired = Repair(db);
    EXPECT_EQ(Records(db), grown);
    EXPECT_EQ(Check(db).Problems(), 0u);
    EXPECT_EQ(repaired.RecordsAfter, static_cast<int64_t>(grown.size()));
  }
}

// An emptied keyed table as one engine leaves it: no record, block 1 still
// in the chain and empty, the index of no levels still holding its block.
TEST_F(CheckTest, EmptiedKeyedTableIsValidAndTakesRecords) {
  const std::string db = CopyTable("demodata/country.db");
  const std::vector<std::string> original = Records(db);
  std::string bytes = dstest::ReadFileBytes(db), px = dstest::ReadFileBytes(PxOf(db));
  const size_t hs = Get16(bytes, 2);
  Put32(&bytes, 6, 0);
  Put16(&bytes, hs + 4, static_cast<uint16_t>(-Get16(bytes, 0)));
  Put32(&px, 6, 0);
  px[0x20] = 0;
  dstest::WriteFileBytes(db, bytes);
  dstest::WriteFileBytes(PxOf(db), px);
  PdxCheckReport r = Check(db);
  EXPECT_EQ(r.Problems(), 0u) << Problems(r);
  EXPECT_TRUE(Records(db).empty());
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    for (auto it = original.rbegin(); it != original.rend(); ++it) {
      std::string rec = *it;
      ASSERT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK);
    }
  }
  EXPECT_EQ(Records(db), original);
  r = Check(db);
  EXPECT_EQ(r.Problems(), 0u) << Problems(r);
}

// A plain table whose first block loses all its records: the block leaves
// the chain, which then starts at the next one, and the table stays valid.
TEST_F(CheckTest, DeletingTheFirstBlocksRecordsLeavesAValidTable) {
  const std::string db = Path("r.db");
  ASSERT_EQ(pdxtest::CreateRegistryTable(db, 5, 2048), RES_OK);
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    pdxtest::AppendRange(h.get(), 1, 12);  // 4 records of 424 bytes a block
    pdxtest::DeleteAt(h.get(), 1, 4);
  }
  const PdxCheckReport r = Check(db);
  EXPECT_TRUE(r.Findings.empty()) << r.Findings.front().Text;
  std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
  pdxtest::ExpectReads(h.get(), pdxtest::Range(5, 12), "after the deletes");
  EXPECT_EQ(h->PdxHeader()->TableHeader().BlockFirst, 2);
  pdxtest::AppendRange(h.get(), 13, 14);
  h.reset();
  EXPECT_EQ(Check(db).Problems(), 0u);
}

// Before its first write a handle looks at every block header: damage the
// check finds in the blocks refuses the write, which changes no byte; after
// a repair the write goes in.
TEST_F(CheckTest, WritesAreRefusedUntilTheBlocksAreWhole) {
  struct Damage {
    const char* what;
    std::function<void(std::string*)> make;
    int kept = 12;  // the records a repair keeps: all the file holds
  } damages[] = {
      // Registry table: 2048-byte header, blocks of 4 records; 12 records
      // in blocks 1 to 3, and block 4 freed.
      {"more blocks counted than the file holds", [](std::string* b) { Put16(b, 0x0C, 9); }},
      {"a block in use counted too many", [](std::string* b) { Put16(b, 0x0A, 4); }},
      {"a back link naming another block", [](std::string* b) { Put16(b, 2048 + 2048 + 2, 3); }},
      {"a block on neither list", [](std::string* b) { Put16(b, 0x4D, 0); }},
      {"the free list naming a chain block", [](std::string* b) { Put16(b, 0x4D, 2); }},
      {"a free block not marked empty",
       [](std::string* b) { Put16(b, 2048 + 3 * 2048 + 4, 0); }},
      {"the file cut inside the last block's records",
       [](std::string* b) {
         // Block 4 (free) gone and block 3 holding one of its four records.
         Put16(b, 0x0C, 3);
         Put16(b, 0x4D, 0);
         b->resize(2048 + 2 * 2048 + 6 + 424 + 100);
       },
       9},
  };
  const std::string db = Path("w.db");
  ASSERT_EQ(pdxtest::CreateRegistryTable(db, 5, 2048), RES_OK);
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    pdxtest::AppendRange(h.get(), 1, 16);
    pdxtest::DeleteAt(h.get(), 13, 4);
  }
  const std::string valid = dstest::ReadFileBytes(db);
  ASSERT_EQ(Check(db).Problems(), 0u);
  ASSERT_EQ(Get16(valid, 0x0C), 4);
  ASSERT_EQ(Get16(valid, 0x4D), 4);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    std::string bytes = valid;
    d.make(&bytes);
    dstest::WriteFileBytes(db, bytes);
    EXPECT_GT(Check(db).Problems(), 0u);
    {
      std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      std::string rec = pdxtest::RegistryRecord(h.get(), 99);
      EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_DAMAGEDTABLE);
      EXPECT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
      EXPECT_EQ(PdxDeleteRecord(h.get()), RES_DAMAGEDTABLE);
    }
    EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
    Repair(db);
    EXPECT_EQ(Check(db).Problems(), 0u);
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    pdxtest::ExpectReads(h.get(), pdxtest::Range(1, d.kept), "repaired");
    pdxtest::AppendP(h.get(), 99);
    h.reset();
    EXPECT_EQ(Check(db).Problems(), 0u);
  }
}

// The engine's temporary answer tables are often left with a chain that
// goes on past the records and blocks their header counts. The check says
// so without calling a block the file holds missing; a repair keeps them.
TEST_F(CheckTest, HeaderThatLagsItsChain) {
  const std::string db = Path("q.db");
  ASSERT_EQ(pdxtest::CreateRegistryTable(db, 5, 2048), RES_OK);
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    pdxtest::AppendRange(h.get(), 1, 18);  // blocks 1 to 5, the last with 2 records
  }
  std::string bytes = dstest::ReadFileBytes(db);
  Put32(&bytes, 6, 14);   // records: 4 short of the chain's
  Put16(&bytes, 0x0A, 4);
  Put16(&bytes, 0x0C, 4);  // blocks: block 5 is past the count
  Put16(&bytes, 0x10, 4);
  dstest::WriteFileBytes(db, bytes);

  const PdxCheckReport r = Check(db);
  EXPECT_TRUE(Has(r, PdxFindingKind::Counts, "block 4: its next link names block 5, past the 4 "
                                             "blocks its header counts (the file holds 5)"))
      << Problems(r);
  EXPECT_TRUE(Has(r, PdxFindingKind::Counts, "it counts 14 records, the chain holds 18"));
  EXPECT_EQ(Problems(r).find("does not hold"), std::string::npos) << Problems(r);
  {
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(db, true, false, nullptr, h), RES_OK);
    EXPECT_EQ(pdxtest::ReadAll(h.get()).size(), 14u);
    EXPECT_EQ(h->RecordsPastCount(), 4);
    // Writes into it are refused: they would be placed by counts the chain
    // does not bear out.
  }
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    std::string rec = pdxtest::RegistryRecord(h.get(), 99);
    EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_DAMAGEDTABLE);
  }
  EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);

  // A dry run writes nothing and says what the repair does.
  const PdxRepairReport dry = Repair(db, /*dry_run=*/true);
  EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
  EXPECT_FALSE(dstest::FileExists(db + ".bak"));
  EXPECT_EQ(dry.RecordsAfter, 18);
  const PdxRepairReport done = Repair(db);
  EXPECT_EQ(done.Actions, dry.Actions);
  EXPECT_TRUE(dstest::ReadFileBytes(db + ".bak") == bytes);
  EXPECT_EQ(Check(db).Problems(), 0u);
  std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
  pdxtest::ExpectReads(h.get(), pdxtest::Range(1, 18), "repaired");
}

// Damage to a keyed table of several blocks: each found, and repaired with
// every record kept and the index built anew.
TEST_F(CheckTest, KeyedDamageFoundAndRepairedKeepingEveryRecord) {
  struct Damage {
    const char* what;
    PdxFindingKind kind;
    const char* found;
    std::function<void(std::string* db, std::string* px, size_t hs)> make;
  } damages[] = {
      {"header counting one record more", PdxFindingKind::Counts,
       "it counts 56 records, the chain holds 55",
       [](std::string* db, std::string*, size_t) { Put32(db, 6, Get32(*db, 6) + 1); }},
      {"a broken next link", PdxFindingKind::Chain, "its next link names block 900",
       [](std::string* db, std::string*, size_t hs) { Put16(db, hs + 2048 * 1, 900); }},
      {"a free block in the chain", PdxFindingKind::FreeList, "which is in the chain of records",
       [](std::string* db, std::string*, size_t) { Put16(db, 0x4D, 3); }},
      {"a swapped pair of records", PdxFindingKind::KeyOrder, "out of key order",
       [](std::string* db, std::string*, size_t hs) {
         const size_t a = hs + 6, b = hs + 6 + 229;
         for (size_t i = 0; i < 229; ++i) std::swap((*db)[a + i], (*db)[b + i]);
       }},
      {"a stale index entry", PdxFindingKind::Index, "counts",
       [](std::string*, std::string* px, size_t) {
         // The count of the first level-1 entry (key: an 8-byte number).
         const size_t entry = Get16(*px, 2) + 6;
         (*px)[entry + 8 + 3] ^= 1;
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    const std::string db = CopyTable("demodata/customer.db");
    const std::vector<std::string> original = Records(db);
    ASSERT_EQ(original.size(), 55u);
    std::string bytes = dstest::ReadFileBytes(db), px = dstest::ReadFileBytes(PxOf(db));
    d.make(&bytes, &px, Get16(bytes, 2));
    dstest::WriteFileBytes(db, bytes);
    dstest::WriteFileBytes(PxOf(db), px);

    const PdxCheckReport r = Check(db);
    EXPECT_TRUE(Has(r, d.kind, d.found)) << Problems(r);
    // No write goes into it...
    {
      std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      std::string rec = original.back();
      EXPECT_NE(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_OK);
    }
    EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
    EXPECT_TRUE(dstest::ReadFileBytes(PxOf(db)) == px);
    // ...and the repair keeps every record.
    const PdxRepairReport repaired = Repair(db);
    EXPECT_FALSE(repaired.Actions.empty());
    const PdxCheckReport after = Check(db);
    EXPECT_EQ(after.Problems(), 0u) << Problems(after);
    EXPECT_EQ(Records(db), Sorted(original));
    DeleteAndPutBack(db);
    EXPECT_EQ(Records(db), Sorted(original));
  }
}

// In a folded order, keys that differ only in case or accents weigh alike:
// their order among themselves is the writer's tie-break, which for the
// original engine is not known. Another order of them is information; a
// pair out of order at the first level is damage.
TEST_F(CheckTest, CaseVariantsInTheWritersOrderAreInformation) {
  const std::string db = Path("intl.db");
  {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.CodePage = Pdox_ANSI_Intl850;
    auto h = TPdxHandle::CreateNew(db, &params);
    h->AddField("Key", platform::ftString, 10, false);
    h->AddField("N", platform::ftSmallint, 0, false);
    h->SetIdxCount(1);
    ASSERT_EQ(h->CreateTable(), RES_OK);
  }
  {
    IOpenParams params{};
    params.CodePage = Pdox_ANSI_Intl850;
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(db, false, true, &params, h), RES_OK);
    ASSERT_TRUE(h->KeyOrder().Folded());
    for (const char* key : {"abc", "ABC", "abd", "aaa"}) {
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      PdxInitRecord(h.get(), rec.data());
      PdxPutField(h.get(), 1, rec.data(), key);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << key;
    }
  }
  const std::string bytes = dstest::ReadFileBytes(db);
  const size_t first = Get16(bytes, 2) + 6, rs = Get16(bytes, 0);
  // The engine's tie-break is by bytes: "aaa", "ABC", "abc", "abd". The
  // block's first record stays, as does the index entry that names it.
  ASSERT_EQ(bytes.substr(first + rs, 3), "ABC");
  auto swapped = [&](size_t a, size_t b) {
    std::string patched = bytes;
    for (size_t i = 0; i < rs; ++i) std::swap(patched[first + a * rs + i], patched[first + b * rs + i]);
    return patched;
  };
  dstest::WriteFileBytes(db, swapped(1, 2));  // "aaa", "abc", "ABC", "abd"
  PdxCheckReport r = Check(db);
  EXPECT_EQ(r.Problems(), 0u) << Problems(r);
  EXPECT_TRUE(std::any_of(r.Findings.begin(), r.Findings.end(), [](const PdxFinding& f) {
    return f.Kind == PdxFindingKind::KeyOrder && f.Severity == PdxSeverity::Information &&
           f.Record == 3;
  }));
  dstest::WriteFileBytes(db, swapped(2, 3));  // "aaa", "ABC", "abd", "abc"
  r = Check(db);
  EXPECT_TRUE(Has(r, PdxFindingKind::KeyOrder, "out of key order")) << Problems(r);
}

// A keyed write finds its place by a binary search of a block: into a block
// whose keys do not ascend it is refused, a delete from it as well, and
// every file stays as it was.
TEST_F(CheckTest, KeyedWriteIntoABlockOutOfOrderIsRefused) {
  const std::string db = CopyTable("demodata/customer.db");
  std::string bytes = dstest::ReadFileBytes(db);
  const std::string px = dstest::ReadFileBytes(PxOf(db));
  const size_t hs = Get16(bytes, 2), rs = Get16(bytes, 0);
  // Records 2 and 3 of block 1 swapped; its first record, which the index
  // names, stays.
  for (size_t i = 0; i < rs; ++i) std::swap(bytes[hs + 6 + rs + i], bytes[hs + 6 + 2 * rs + i]);
  dstest::WriteFileBytes(db, bytes);
  ASSERT_TRUE(Has(Check(db), PdxFindingKind::KeyOrder, "out of key order"));
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    std::string rec(rs, '\0');
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    // Between the first record's number and the next: block 1's place.
    const double key = pdxtest::FieldValue<double>(h.get(), 1, rec) + 0.5;
    ASSERT_EQ(PdxPutField(h.get(), 1, rec.data(), &key), RES_OK);
    EXPECT_EQ(PdxAppendRecordAsGiven(h.get(), rec.data()), RES_DAMAGEDTABLE);
    // A delete there would leave the block's new first key below the
    // block before.
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    EXPECT_EQ(PdxDeleteRecord(h.get()), RES_DAMAGEDTABLE);
  }
  EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
  EXPECT_TRUE(dstest::ReadFileBytes(PxOf(db)) == px);
  EXPECT_EQ(Records(db).size(), 55u);
}

// Headers a repair cannot mend without a guess: it refuses, and leaves the
// files as they were, with no backup or work file behind.
TEST_F(CheckTest, RepairRefusesWhatItCannotTell) {
  struct Case {
    const char* what;
    const char* table;
    std::function<void(std::string*)> damage;
    const char* why;
  } cases[] = {
      {"fields that do not fill the record", "demodata/vendors.db",
       [](std::string* db) { Put16(db, 0, static_cast<uint16_t>(Get16(*db, 0) + 2)); },
       "header"},
      {"a key field of no bytes", "fields/long.db",
       [](std::string* db) {
         // long.db: the first field pair at 120, an autoinc of 4 bytes.
         (*db)[121] = 0;
         Put16(db, 0, 4);
       },
       "header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    const std::string db = CopyTable(c.table);
    std::string bytes = dstest::ReadFileBytes(db);
    c.damage(&bytes);
    dstest::WriteFileBytes(db, bytes);
    // The check finds the header wrong, or has no table to check.
    PdxCheckReport r;
    std::string check_error;
    const DsResult checked = PdxCheckTable(db, nullptr, &r, &check_error);
    EXPECT_TRUE(checked == RES_INVALIDDATABASEFILE || (checked == RES_OK && r.Problems() > 0))
        << check_error;
    PdxRepairReport repaired;
    std::string error;
    EXPECT_NE(PdxRepairTable(db, nullptr, PdxRepairOptions(), &repaired, &error), RES_OK);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
    EXPECT_FALSE(dstest::FileExists(db + ".bak"));
    EXPECT_FALSE(dstest::FileExists(db + ".repairing"));
  }
}

// A memo value is one record's alone: a change of a record frees the
// values it names. Two records naming one value is damage; the repair keeps
// it with the first and blanks the second's field.
TEST_F(CheckTest, MemoValueNamedByTwoRecords) {
  const std::string db = CopyTable("fields/memo.db");
  std::unique_ptr<TPdxHandle> before;
  ASSERT_EQ(PdxOpenTable(db, true, false, nullptr, before), RES_OK);
  const std::vector<std::string> original = pdxtest::ReadAll(before.get());
  ASSERT_EQ(original.size(), 2u);
  const std::string first_value = pdxtest::BlobValue(before.get(), 2, original[0]);
  before.reset();
  // memo.db: records of 254 bytes from 0x806; the memo field at +4, its
  // last 10 bytes (address, length, modification number) at +240.
  std::string bytes = dstest::ReadFileBytes(db);
  const size_t leader = 0x806 + 4 + 240;
  for (size_t i = 0; i < 10; ++i) bytes[leader + 254 + i] = bytes[leader + i];
  dstest::WriteFileBytes(db, bytes);
  const PdxCheckReport r = Check(db);
  EXPECT_TRUE(Has(r, PdxFindingKind::Memo,
                  "record 2 of the block, field 2: a memo reference to another record's value: "
                  "record 1 names it, or room of it, in field 2"))
      << Problems(r);
  const PdxRepairReport repaired = Repair(db);
  EXPECT_EQ(Check(db).Problems(), 0u);
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(db, true, false, nullptr, h), RES_OK);
  const std::vector<std::string> after = pdxtest::ReadAll(h.get());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(pdxtest::BlobValue(h.get(), 2, after[0]), first_value);
  EXPECT_TRUE(pdxtest::IsBlank(h.get(), 2, after[1]));
}

// A memo reference that names no value of its own is damage a write would
// spread (a new value may land where it points, a freed one may be another
// record's): writes are refused, with no byte changed, until a repair.
TEST_F(CheckTest, WritesAreRefusedWhileMemoReferencesAreDamaged) {
  struct Damage {
    const char* what;
    uint32_t address;  // 0: record 1's
  } damages[] = {{"a reference past the end of the memo file", 0x10000 | 0xFF},
                 {"two records naming one value", 0}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    const std::string db = CopyTable("fields/memo.db");
    std::string bytes = dstest::ReadFileBytes(db);
    // memo.db: records of 254 bytes from 0x806; the memo field's leader at
    // +244 (address, length, modification number).
    const size_t leader = 0x806 + 4 + 240;
    for (size_t i = 0; i < 10; ++i) bytes[leader + 254 + i] = bytes[leader + i];
    if (d.address != 0) Put32(&bytes, leader + 254, d.address);
    dstest::WriteFileBytes(db, bytes);
    const std::string mb = dstest::ReadFileBytes(Path("memo.mb"));
    EXPECT_TRUE(Has(Check(db), PdxFindingKind::Memo, "memo reference"));
    {
      std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
      EXPECT_EQ(PdxDeleteRecord(h.get()), RES_DAMAGEDTABLE);
    }
    EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
    EXPECT_TRUE(dstest::ReadFileBytes(Path("memo.mb")) == mb);
    Repair(db);
    EXPECT_EQ(Check(db).Problems(), 0u);
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    ASSERT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
    EXPECT_EQ(PdxDeleteRecord(h.get()), RES_OK);
    h.reset();
    EXPECT_EQ(Check(db).Problems(), 0u);
    EXPECT_EQ(Records(db).size(), 1u);
  }
}

// Emptying a keyed table whose memo file cannot be read fails, and inside a
// batch the index entries it had dropped come back: the batch's end writes
// the index as it was, not an index of no entries.
TEST_F(CheckTest, FailedEmptyingInABatchKeepsTheIndex) {
  const std::string db = CopyTable("fields/memo.db");
  const std::string mb = Path("memo.mb");
  std::string memo = dstest::ReadFileBytes(mb);
  memo[0] = 9;  // the memo file's header block is no header
  dstest::WriteFileBytes(mb, memo);
  const std::string bytes = dstest::ReadFileBytes(db), px = dstest::ReadFileBytes(PxOf(db));
  {
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(db);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PdxBeginUpdate(h.get()), RES_OK);
    EXPECT_NE(PdxEmptyTable(h.get()), RES_OK);
    EXPECT_EQ(h->RecCount(), 2);
    EXPECT_EQ(PdxEndUpdate(h.get()), RES_OK);
  }
  EXPECT_TRUE(dstest::ReadFileBytes(db) == bytes);
  EXPECT_TRUE(dstest::ReadFileBytes(PxOf(db)) == px);
  EXPECT_EQ(Records(db).size(), 2u);
}

TEST_F(CheckTest, TablesThatCannotBeChecked) {
  PdxCheckReport report;
  std::string error;
  EXPECT_EQ(PdxCheckTable(Path("none.db"), nullptr, &report, &error), RES_TABLENOTFOUND);
  EXPECT_EQ(error, "no such file");
  dstest::WriteFileBytes(Path("short.db"), "not a table");
  EXPECT_EQ(PdxCheckTable(Path("short.db"), nullptr, &report, &error), RES_INVALIDDATABASEFILE);
  EXPECT_NE(error.find("not a Paradox table"), std::string::npos);
  PdxRepairReport repaired;
  EXPECT_EQ(PdxRepairTable(Path("short.db"), nullptr, PdxRepairOptions(), &repaired, &error),
            RES_INVALIDDATABASEFILE);
  EXPECT_EQ(dstest::ReadFileBytes(Path("short.db")), "not a table");
  EXPECT_FALSE(dstest::FileExists(Path("short.db.bak")));
}

}  // namespace
}  // namespace ds
