// pdxtool check and check --repair on every corpus table and on damaged
// copies: each kind of damage found, the repair keeping the original as a
// backup and every record that can be read, and the repaired table passing
// the check. The engine refuses writes to a table whose chain ends early,
// and every command names the damage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_keyed_check.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"

namespace pdxtool {
namespace {

uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
void Put16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(CheckCorpus, EveryTableIsOk) {
  for (const char* name :
       {"fields/bcd.db", "fields/bytes.db", "fields/date35.db", "fields/date4.db",
        "fields/date5.db", "fields/date7.db", "fields/fmemo.db", "fields/graphic240.db",
        "fields/logical.db", "fields/long.db", "fields/memo.db", "fields/ole.db", "fields/time.db",
        "fields/timestamp.db", "mtdemo/EMPLOYEE.DB", "db/DECIMAL.DB", "encrypt/encrypted.db"}) {
    SCOPED_TRACE(name);
    const std::string path = dstest::CorpusPath(name);
    Result r = Tool({"check", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(path + ": ok (", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Tool({"check", dstest::CorpusPath("mtdemo/EMPLOYEE.DB")}).out,
            dstest::CorpusPath("mtdemo/EMPLOYEE.DB") + ": ok (21 records in 1 block)\n");
}

class CheckTest : public dstest::TempDirTest {
 protected:
  // 200 records in blocks of 1024 bytes (23 records of 44 bytes each): 9
  // blocks, the last holding 16.
  void MakeTable() {
    path_ = Path("t.db");
    ASSERT_EQ(Tool({"create", path_, "--field", "N:I", "--field", "Name:A:40", "--block-size",
                    "1024"})
                  .status,
              0);
    std::string records = "N\tName\n";
    for (int i = 1; i <= 200; ++i) records += std::to_string(i) + "\tname " + std::to_string(i) + "\n";
    ASSERT_EQ(Tool({"load", path_}, records).status, 0);
    bytes_ = dstest::ReadFileBytes(path_);
    header_ = Get16(bytes_, 2);
    ASSERT_EQ(Get16(bytes_, 0x0C), 9);
    dump_ = Tool({"dump", path_}).out;
  }
  size_t Block(int n) const { return header_ + static_cast<size_t>(n - 1) * 1024; }

  std::string path_, bytes_, dump_;
  size_t header_ = 0;
};

// A header that lags its chain (the chain holds 7 more records, in a block
// past the header's count): every command that reads the table says so,
// and a dry run, then the repair, keep every record.
TEST_F(CheckTest, HeaderThatLagsItsChainIsNamedEverywhere) {
  MakeTable();
  std::string lagging = bytes_;
  Put32(&lagging, 6, 200 - 16 - 7);  // the last block's 16 records: 9 counted
  Put16(&lagging, 0x0A, 8);
  Put16(&lagging, 0x0C, 8);
  Put16(&lagging, 0x10, 8);
  // Block 8 keeps its link to block 9, past the count.
  dstest::WriteFileBytes(path_, lagging);
  const std::string hint = " (pdxtool check --repair " + path_ + " mends it)";
  const std::string named = path_ + ": the header counts 177 records, its block chain holds 23 " +
                            "more, which were not read" + hint + "\n";
  Result dump = Tool({"dump", path_});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(dump.err, named);
  Result info = Tool({"info", path_});
  EXPECT_EQ(info.status, 2);
  EXPECT_NE(info.out.find("Records past the count: 23"), std::string::npos) << info.out;
  EXPECT_EQ(info.err, named);
  Result locate = Tool({"locate", path_, "--key", "N", "--value", "199"});
  EXPECT_EQ(locate.status, 3);
  EXPECT_EQ(locate.err, "Record not found\n" + named);
  Result exported = Tool({"export", path_, "--to", "sql"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_NE(exported.err.find("its header counts 177 records, its block chain holds 23 more"),
            std::string::npos)
      << exported.err;
  Result check = Tool({"check", path_});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("block 8: its next link names block 9, past the 8 blocks its header "
                           "counts (the file holds 9): the header lags its chain"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("does not hold"), std::string::npos) << check.out;
  Result dry = Tool({"check", path_, "--repair", "--dry-run"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_NE(dry.out.find("would repair: record count 177 -> 200"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("a repair would keep 200 of the 200 records"), std::string::npos)
      << dry.out;
  EXPECT_TRUE(dstest::ReadFileBytes(path_) == lagging);
  EXPECT_FALSE(dstest::FileExists(path_ + ".bak"));
  Result repair = Tool({"check", path_, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out;
  EXPECT_EQ(Tool({"dump", path_}).out, dump_);
}

// Each damage, the problem lines check prints, and what the repair keeps.
TEST_F(CheckTest, EachDamageFoundAndRepaired) {
  MakeTable();
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    std::vector<std::string> problems;  // each found in check's output
    int kept;                           // records after the repair
  } cases[] = {
      {"header count off", [](std::string* b) { Put32(b, 6, 205); },
       {"header: it counts 205 records, the chain holds 200"}, 200},
      {"broken next link",
       [this](std::string* b) { Put16(b, Block(3), 0); },
       {"header: it counts 200 records, the chain holds 69",
        "header: it counts 9 blocks in use, the chain has 3",
        "the chain read backwards from block 9 has 9 blocks, forwards 3"},
       200},
      {"next link outside the file",
       [this](std::string* b) { Put16(b, Block(5), 999); },
       {"block 5: its next link names block 999, which the file does not hold"}, 200},
      {"back link wrong",
       [this](std::string* b) { Put16(b, Block(6) + 2, 2); },
       {"block 6: its back link names block 2, not block 5"}, 200},
      {"loop", [this](std::string* b) { Put16(b, Block(4), 2); },
       {"block 4: its next link names block 2, which is already in the chain (a loop)"}, 200},
      {"unreadable block",
       [this](std::string* b) { Put16(b, Block(7) + 4, 0x7FFF); },
       {"block 7: its record count (word 32767) cannot be right"}, 177},
      {"first free block in the chain",
       [](std::string* b) { Put16(b, 0x4D, 3); },
       {"header: the first free block is 3, which is in the chain of records"}, 200},
      {"file cut short",
       [](std::string* b) { b->resize(b->size() - 1024); },
       {"header: it counts 9 blocks, the file holds 8",
        "header: it counts 200 records, the chain holds 184"},
       184},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes_;
    c.damage(&damaged);
    dstest::WriteFileBytes(path_, damaged);
    std::remove((path_ + ".bak").c_str());
    Result r = Tool({"check", path_});
    EXPECT_EQ(r.status, 1);
    for (const std::string& p : c.problems)
      EXPECT_NE(r.out.find(path_ + ": " + p), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("problem"), std::string::npos);
    EXPECT_EQ(dstest::ReadFileBytes(path_), damaged);  // check writes nothing

    Result repair = Tool({"check", path_, "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find(path_ + ": the original is kept as " + path_ + ".bak\n"),
              std::string::npos);
    EXPECT_EQ(dstest::ReadFileBytes(path_ + ".bak"), damaged);
    Result again = Tool({"check", path_});
    EXPECT_EQ(again.status, 0) << again.out;
    // Every record that could be read is there, in order, forwards,
    // backwards and by number.
    Result dump = Tool({"dump", path_});
    EXPECT_EQ(dump.status, 0) << dump.err;
    if (c.kept == 200) {
      EXPECT_EQ(dump.out, dump_);
    } else {
      std::string lines = dump.out;
      EXPECT_EQ(static_cast<int>(std::count(lines.begin(), lines.end(), '\n')), c.kept + 1);
    }
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(path_, false, true, nullptr, h), ds::RES_OK);
    EXPECT_EQ(h->RecCount(), c.kept);
    std::vector<uint8_t> rec(44);
    int backwards = 0;
    ASSERT_EQ(ds::PdxSetToEnd(h.get()), ds::RES_OK);
    while (ds::PdxGetPriorRecord(h.get(), rec.data(), nullptr) == ds::RES_OK) ++backwards;
    EXPECT_EQ(backwards, c.kept);
    ASSERT_EQ(ds::PdxSetToRecNo(h.get(), c.kept), ds::RES_OK);
    // The repaired table takes writes again.
    ASSERT_EQ(ds::PdxInitRecord(h.get(), rec.data()), ds::RES_OK);
    EXPECT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
    EXPECT_EQ(h->RecCount(), c.kept + 1);
  }
}

TEST_F(CheckTest, UnreadableBlockIsNamedByTheRepair) {
  MakeTable();
  std::string damaged = bytes_;
  Put16(&damaged, Block(7) + 4, 0x7FFF);
  dstest::WriteFileBytes(path_, damaged);
  Result repair = Tool({"check", path_, "--repair"});
  EXPECT_NE(repair.out.find("repaired: block 7: left out, its record count cannot be right"),
            std::string::npos)
      << repair.out;
  // The records of block 7 (139 to 161) are the ones missing.
  const std::string dump = Tool({"dump", path_}).out;
  EXPECT_NE(dump.find("138\tname 138\n162\tname 162\n"), std::string::npos);
}

// A free block in the chain: the chain runs through an empty block, which
// the repair takes out.
TEST_F(CheckTest, FreeBlockInTheChain) {
  MakeTable();
  {
    // Empty block 4 (records 70..92): it goes to the free list.
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(path_, false, true, nullptr, h), ds::RES_OK);
    ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 70), ds::RES_OK);
    for (int i = 0; i < 23; ++i) ASSERT_EQ(ds::PdxDeleteRecord(h.get()), ds::RES_OK);
    ASSERT_EQ(h->PdxHeader()->TableHeader().FreeBlockFirst, 4);
  }
  ASSERT_EQ(Tool({"check", path_}).status, 0);
  const std::string dump = Tool({"dump", path_}).out;
  std::string damaged = dstest::ReadFileBytes(path_);
  // 3 -> 4 -> 5 again, as a crash of another engine could leave it.
  Put16(&damaged, Block(3), 4);
  Put16(&damaged, Block(4), 5);
  Put16(&damaged, Block(4) + 2, 3);
  Put16(&damaged, Block(5) + 2, 4);
  Put16(&damaged, 0x0A, 9);
  dstest::WriteFileBytes(path_, damaged);
  Result r = Tool({"check", path_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("note: block 4: it is in the chain but holds no record"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("header: the first free block is 4, which is in the chain of records"),
            std::string::npos);
  Result repair = Tool({"check", path_, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out;
  EXPECT_NE(repair.out.find("block 4: empty, taken out of the chain"), std::string::npos);
  EXPECT_EQ(Tool({"dump", path_}).out, dump);
}

TEST_F(CheckTest, DanglingMemoReference) {
  for (const char* ext : {".db", ".mb", ".px"})
    dstest::WriteFileBytes(Path(std::string("memo") + ext),
                           dstest::ReadFileBytes(dstest::CorpusPath(std::string("fields/memo") + ext)));
  const std::string path = Path("memo.db");
  std::string bytes = dstest::ReadFileBytes(path);
  // Record 1's memo (555 bytes, entry 63 of the block at 0x1000) now names
  // entry 40, which is unused.
  const size_t leader = 2048 + 6 + 4 + 240;
  ASSERT_EQ(static_cast<uint8_t>(bytes[leader]), 0x3F);
  bytes[leader] = 40;
  dstest::WriteFileBytes(path, bytes);
  Result r = Tool({"check", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(path + ": block 1: record 1 of the block, field 2: a memo reference that "
                       "names no value: entry 40 of its memo block at 4096 does not hold its 555 "
                       "bytes"),
            std::string::npos)
      << r.out;
  Result repair = Tool({"check", path, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out;
  EXPECT_NE(repair.out.find("repaired: record 1, field 2: made blank"), std::string::npos);
  EXPECT_EQ(Tool({"dump", path}).out, "Id\tMEMO\n1\t\\N\n2\t01234567890\\n\n");
}

TEST_F(CheckTest, LeftoverJournal) {
  MakeTable();
  // A journal whose header was never completed: the change never reached
  // the table.
  dstest::WriteFileBytes(path_ + "-journal", "partial");
  Result r = Tool({"check", path_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a journal of an unfinished change lies beside the table (" + path_ +
                       "-journal)"),
            std::string::npos)
      << r.out;
  Result repair = Tool({"check", path_, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("repaired: played back the journal"), std::string::npos);
  EXPECT_FALSE(dstest::FileExists(path_ + "-journal"));
  EXPECT_EQ(Tool({"dump", path_}).out, dump_);
}

TEST_F(CheckTest, EncryptedTablesAreCheckedNotRepaired) {
  std::string bytes = dstest::ReadFileBytes(dstest::CorpusPath("encrypt/encrypted.db"));
  Put32(&bytes, 6, 9);
  dstest::WriteFileBytes(Path("e.db"), bytes);
  Result r = Tool({"check", Path("e.db")});
  EXPECT_NE(r.out.find("header: it counts 9 records, the chain holds 4"), std::string::npos);
  Result repair = Tool({"check", Path("e.db"), "--repair"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_NE(repair.err.find("encrypted tables are read, never written"), std::string::npos);
  EXPECT_EQ(dstest::ReadFileBytes(Path("e.db")), bytes);
  EXPECT_FALSE(dstest::FileExists(Path("e.db.bak")));
}

// The engine refuses to write a table whose chain ends before the header's
// count: every write, through the handle and through pdxtool load, leaves
// the file as it was; reading goes on; every command that reads the records
// names the damage.
TEST_F(CheckTest, DamagedTablesAreNotWritten) {
  MakeTable();
  std::string damaged = bytes_;
  Put16(&damaged, Block(3), 0);  // the chain ends after 69 of 200
  dstest::WriteFileBytes(path_, damaged);
  {
    std::unique_ptr<ds::TPdxHandle> h;
    ASSERT_EQ(ds::PdxOpenTable(path_, false, true, nullptr, h), ds::RES_OK);
    EXPECT_EQ(h->ChainRecordCount(), 69);
    std::vector<uint8_t> rec(44);
    ASSERT_EQ(ds::PdxInitRecord(h.get(), rec.data()), ds::RES_OK);
    EXPECT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_DAMAGEDTABLE);
    ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 5), ds::RES_OK);
    ASSERT_EQ(ds::PdxGetRecord(h.get(), rec.data(), nullptr), ds::RES_OK);
    EXPECT_EQ(ds::PdxModifyRecord(h.get(), rec.data()), ds::RES_DAMAGEDTABLE);
    EXPECT_EQ(ds::PdxDeleteRecord(h.get()), ds::RES_DAMAGEDTABLE);
    EXPECT_EQ(ds::PdxEmptyTable(h.get()), ds::RES_DAMAGEDTABLE);
    EXPECT_EQ(h->RecCount(), 200);
  }
  EXPECT_EQ(dstest::ReadFileBytes(path_), damaged);
  const std::string hint = " (pdxtool check --repair " + path_ + " mends it)";
  Result load = Tool({"load", path_}, "N\tName\n201\tmore\n");
  EXPECT_EQ(load.status, 1);
  EXPECT_NE(load.err.find("The table is damaged"), std::string::npos) << load.err;
  EXPECT_NE(load.err.find(hint), std::string::npos) << load.err;
  EXPECT_EQ(dstest::ReadFileBytes(path_), damaged);
  Result dump = Tool({"dump", path_});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(dump.err, path_ + ": the table ends after 69 of 200 records" + hint + "\n");
  Result locate = Tool({"locate", path_, "--key", "N", "--value", "150"});
  EXPECT_EQ(locate.status, 3);
  EXPECT_EQ(locate.err, "Record not found\n" + path_ +
                            ": the table is damaged: its block chain holds 69 of the 200 records "
                            "its header counts, the others were not searched" + hint + "\n");
  // info reads the headers and the chain's last block, not the whole chain:
  // it shows the header's count and leaves a chain broken in the middle to
  // check.
  Result info = Tool({"info", path_});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Record count: 200\n"), std::string::npos) << info.out;
  EXPECT_EQ(Tool({"check", path_}).status, 1);
}

}  // namespace
}  // namespace pdxtool

namespace pdxtool {
namespace {

// Keyed tables: the key order along the chain and the primary index against
// the blocks, each damage found with its line, and the repair putting the
// records back in key order and building the index anew.
class KeyedCheckTest : public dstest::TempDirTest {
 protected:
  // 200 records keyed on N (1..200) in blocks of 1024 bytes (23 records of
  // 44 bytes each): 9 blocks, the last holding 16; one index level of 9
  // entries in index block 1.
  void MakeTable() {
    path_ = Path("k.db");
    px_ = Path("k.px");
    ASSERT_EQ(Tool({"create", path_, "--field", "N:I", "--field", "Name:A:40", "--key", "1",
                    "--block-size", "1024"})
                  .status,
              0);
    std::string records = "N\tName\n";
    for (int i = 1; i <= 200; ++i) records += std::to_string(i) + "\tname " + std::to_string(i) + "\n";
    ASSERT_EQ(Tool({"load", path_}, records).status, 0);
    bytes_ = dstest::ReadFileBytes(path_);
    index_ = dstest::ReadFileBytes(px_);
    header_ = Get16(bytes_, 2);
    ASSERT_EQ(Get16(bytes_, 0x0C), 9);
    ASSERT_EQ(static_cast<uint8_t>(index_[0x20]), 1);  // one level
    dump_ = Tool({"dump", path_}).out;
    ASSERT_EQ(Tool({"check", path_}).status, 0);
    ASSERT_EQ(pdxtest::CheckKeyedTable(path_, px_), "");
  }
  // Record k (from 0) of block n.
  size_t Record(int n, int k) const {
    return header_ + static_cast<size_t>(n - 1) * 1024 + 6 + static_cast<size_t>(k) * 44;
  }
  // Entry i (from 0) of index block 1, and its words.
  size_t Entry(size_t i) const { return Get16(index_, 2) + 6 + i * 10; }
  static void SwapRecords(std::string* b, size_t x, size_t y) {
    for (size_t i = 0; i < 44; ++i) std::swap((*b)[x + i], (*b)[y + i]);
  }

  std::string path_, px_, bytes_, index_, dump_;
  size_t header_ = 0;
};

TEST_F(KeyedCheckTest, EachDamageFoundAndRepaired) {
  MakeTable();
  struct Case {
    const char* what;
    std::function<void(std::string* db, std::string* px)> damage;
    std::vector<std::string> problems;  // each found in check's output
    std::vector<std::string> actions;   // each in the repair's output
  } cases[] = {
      {"two records swapped inside a block",
       [this](std::string* db, std::string*) { SwapRecords(db, Record(2, 1), Record(2, 2)); },
       {"block 2: record 3 of the block (record 26 of the table): its key is below the key of "
        "record 25 (out of key order)"},
       {"records put back in key order (2 records moved)"}},
      {"records swapped across blocks",
       [this](std::string* db, std::string*) { SwapRecords(db, Record(2, 22), Record(3, 0)); },
       {"block 3: record 1 of the block (record 47 of the table): its key is below the key of "
        "record 46 (out of key order)",
        "primary index k.px: entry 3 of the lowest level (data block 3) holds a key that is not "
        "the block's first key"},
       {"records put back in key order (2 records moved)"}},
      {"stale count in the index",
       [this](std::string*, std::string* px) { (*px)[Entry(1) + 4 + 3] ^= 1; },
       {"primary index k.px: entry 2 of the lowest level (data block 2) counts 22 records, the "
        "block holds 23"},
       {"the primary index k.px built anew from the blocks (9 blocks)"}},
      {"index entry naming another block",
       [this](std::string*, std::string* px) { (*px)[Entry(2) + 4 + 1] = 7; },
       {"primary index k.px: entry 3 of the lowest level names data block 7, the chain has block "
        "3 there"},
       {"the primary index k.px built anew"}},
      {"stale key in the index",
       [this](std::string*, std::string* px) { (*px)[Entry(4) + 3] ^= 0x40; },
       {"primary index k.px: index block 1 (level 1): entry 5: its key is not above the key of "
        "the entry before it",
        "primary index k.px: entry 5 of the lowest level (data block 5) holds a key that is not "
        "the block's first key"},
       {"the primary index k.px built anew"}},
      {"index header counting other entries",
       [](std::string*, std::string* px) { Put32(px, 6, 12); },
       {"primary index k.px: its header counts 12 entries, the tree has 9"},
       {"the primary index k.px built anew"}},
      {"index missing", [](std::string*, std::string* px) { px->clear(); },
       {"primary index: the table is keyed and k.px is missing"},
       {"the primary index k.px built anew"}},
      {"index of another key",
       [](std::string*, std::string* px) { Put16(px, 0, 12); },
       {"primary index k.px: the header does not describe the table's key: its entries are 12 "
        "bytes long, the key needs 10"},
       {"the primary index k.px built anew"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string db = bytes_, px = index_;
    c.damage(&db, &px);
    dstest::WriteFileBytes(path_, db);
    std::remove(px_.c_str());
    if (!px.empty()) dstest::WriteFileBytes(px_, px);
    for (const char* bak : {"k.db.bak", "k.px.bak"}) std::remove(Path(bak).c_str());

    Result r = Tool({"check", path_});
    EXPECT_EQ(r.status, 1) << r.out;
    for (const std::string& p : c.problems)
      EXPECT_NE(r.out.find(path_ + ": " + p), std::string::npos) << r.out;
    EXPECT_EQ(dstest::ReadFileBytes(path_), db);  // check writes nothing
    EXPECT_EQ(dstest::FileExists(px_), !px.empty());
    if (!px.empty()) {
      EXPECT_EQ(dstest::ReadFileBytes(px_), px);
    }

    Result repair = Tool({"check", path_, "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    for (const std::string& a : c.actions)
      EXPECT_NE(repair.out.find("repaired: " + a), std::string::npos) << repair.out;
    // The originals are kept, the table's and the index's.
    EXPECT_EQ(dstest::ReadFileBytes(path_ + ".bak"), db);
    EXPECT_EQ(dstest::FileExists(Path("k.px.bak")), !px.empty());
    if (!px.empty()) {
      EXPECT_EQ(dstest::ReadFileBytes(Path("k.px.bak")), px);
    }
    EXPECT_FALSE(dstest::FileExists(px_ + ".repairing"));

    // Checked again, by the tool and by the test's own reading of the
    // format; every record there in key order.
    Result again = Tool({"check", path_});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(pdxtest::CheckKeyedTable(path_, px_), "");
    EXPECT_EQ(Tool({"dump", path_}).out, dump_);
    // The engine takes the index: read by number, backwards, and a keyed
    // write lands in its place; then the table still checks.
    {
      std::unique_ptr<ds::TPdxHandle> h;
      ASSERT_EQ(ds::PdxOpenTable(path_, false, true, nullptr, h), ds::RES_OK);
      EXPECT_EQ(h->RecCount(), 200);
      std::vector<uint8_t> rec(44);
      int backwards = 0;
      ASSERT_EQ(ds::PdxSetToEnd(h.get()), ds::RES_OK);
      while (ds::PdxGetPriorRecord(h.get(), rec.data(), nullptr) == ds::RES_OK) ++backwards;
      EXPECT_EQ(backwards, 200);
      ASSERT_EQ(ds::PdxSetToRecNo(h.get(), 47), ds::RES_OK);
      ASSERT_EQ(ds::PdxGetRecord(h.get(), rec.data(), nullptr), ds::RES_OK);
      EXPECT_EQ(rec[3], 47);  // N = 47, stored big-endian with the top bit flipped
      ASSERT_EQ(ds::PdxInitRecord(h.get(), rec.data()), ds::RES_OK);
      const int32_t n = 1000;
      ASSERT_EQ(ds::PdxPutField(h.get(), 1, rec.data(), &n), ds::RES_OK);
      EXPECT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
      EXPECT_EQ(h->RecCount(), 201);
    }
    EXPECT_EQ(Tool({"check", path_}).status, 0);
  }
}

// A key twice: the check names it; the repair keeps both records (it drops
// none that can be read) and says so, and the check goes on naming them.
TEST_F(KeyedCheckTest, KeyTwiceIsKept) {
  MakeTable();
  std::string db = bytes_;
  db.replace(Record(2, 2), 4, db.substr(Record(2, 1), 4));  // record 26 gets key 25
  dstest::WriteFileBytes(path_, db);
  Result r = Tool({"check", path_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(path_ + ": block 2: record 3 of the block (record 26 of the table): its key "
                               "is the same as the key of record 25 (a key twice)"),
            std::string::npos)
      << r.out;
  // The repair's own check after it still names the twins: exit status 1.
  Result repair = Tool({"check", path_, "--repair"});
  EXPECT_EQ(repair.status, 1) << repair.err;
  EXPECT_NE(repair.out.find("still: block 2: record 3 of the block (record 26 of the table)"),
            std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find("repaired: records 25 and 26 (in key order) have the same key: both "
                            "are kept"),
            std::string::npos)
      << repair.out;
  const std::string dump = Tool({"dump", path_}).out;
  EXPECT_NE(dump.find("25\tname 25\n25\tname 26\n27\tname 27\n"), std::string::npos) << dump;
  Result again = Tool({"check", path_});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("(a key twice)"), std::string::npos);
  EXPECT_EQ(again.out.find("primary index"), std::string::npos) << again.out;
}

// Many records out of order: the lines are listed up to a limit, the rest
// counted; the repair sorts them all.
TEST_F(KeyedCheckTest, RecordsInReverseOrder) {
  MakeTable();
  std::string db = bytes_;
  // Every block's records reversed in place, block 1 swapped with block 9's
  // first 16: keys fall record after record.
  for (int n = 1; n <= 9; ++n) {
    const int count = n == 9 ? 16 : 23;
    for (int k = 0; k < count / 2; ++k) SwapRecords(&db, Record(n, k), Record(n, count - 1 - k));
  }
  dstest::WriteFileBytes(path_, db);
  Result r = Tool({"check", path_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("more records whose key is not above the one before it"), std::string::npos)
      << r.out;
  ASSERT_EQ(Tool({"check", path_, "--repair"}).status, 0);
  EXPECT_EQ(Tool({"check", path_}).status, 0);
  EXPECT_EQ(Tool({"dump", path_}).out, dump_);
  EXPECT_EQ(pdxtest::CheckKeyedTable(path_, px_), "");
}

// The keyed tables of the corpus come out of a repair as they went in:
// the same records, and a table and index that check.
TEST_F(KeyedCheckTest, CorpusTablesRepairedUnchanged) {
  for (const std::string name : {"fields/memo", "fields/long", "fields/ole"}) {
    SCOPED_TRACE(name);
    const std::string stem = name.substr(name.find('/') + 1);
    for (const char* ext : {".db", ".px", ".mb"})
      if (dstest::FileExists(dstest::CorpusPath(name + ext)))
        dstest::WriteFileBytes(Path(stem + ext), dstest::ReadFileBytes(dstest::CorpusPath(name + ext)));
    const std::string path = Path(stem + ".db");
    const std::string before = Tool({"dump", path}).out;
    Result repair = Tool({"check", path, "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(repair.out.find("key order"), std::string::npos) << repair.out;
    Result again = Tool({"check", path});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(Tool({"dump", path}).out, before);
    EXPECT_EQ(pdxtest::CheckKeyedTable(path, Path(stem + ".px")), "");
  }
}

}  // namespace
}  // namespace pdxtool
