// Damaged tables: headers that cannot describe a readable table are refused
// at open, broken block chains end the walk like the end of the table, and
// memo leaders that point outside the memo file deliver an error.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/paradox/pdx_test_util.h"

namespace {

using namespace ds;
using pdxtest::Get16;
using pdxtest::Put16;
using pdxtest::Put32;

class DamagedHeaderTest : public dstest::TempDirTest {
 protected:
  DsResult OpenBytes(const std::string& bytes) {
    dstest::WriteFileBytes(Path("t.db"), bytes);
    std::unique_ptr<TPdxHandle> h;
    DsResult res = PdxOpenTable(Path("t.db"), true, false, nullptr, h);
    EXPECT_EQ(h == nullptr, res != RES_OK);
    return res;
  }
};

struct Damage {
  const char* what;
  void (*patch)(std::string*);
  DsResult expected;
};

// long.db: FileVersionID 11, fields Id (autoinc) and LONG (long), 8-byte
// records, HeaderSize 2048, one 2048-byte block of 3 records; the field
// names start at 120 + 2*2 + 4*2 + 83 = 215.
const Damage kDamages[] = {
    {"record size 0", [](std::string* b) { Put16(b, 0, 0); }, RES_INVALIDDATABASEFILE},
    {"block size 0", [](std::string* b) { (*b)[5] = 0; }, RES_INVALIDDATABASEFILE},
    {"block size beyond 16 bits", [](std::string* b) { (*b)[5] = 64; }, RES_INVALIDDATABASEFILE},
    {"blocks hold no record",
     [](std::string* b) {
       (*b)[5] = 1;
       Put16(b, 0, 1020);
     },
     RES_INVALIDDATABASEFILE},
    {"header size below the fixed part", [](std::string* b) { Put16(b, 2, 100); },
     RES_INVALIDDATABASEFILE},
    {"field-info area too short for the pairs", [](std::string* b) { Put16(b, 2, 130); },
     RES_INVALIDDATABASEFILE},
    {"field names without their zero byte",
     [](std::string* b) {
       for (size_t i = 215; i < 2048; ++i) (*b)[i] = 'x';
     },
     RES_INVALIDDATABASEFILE},
    {"fields larger than the record", [](std::string* b) { Put16(b, 0, 5); },
     RES_INVALIDDATABASEFILE},
    {"negative record count", [](std::string* b) { Put32(b, 6, 0xFFFFFFFFu); },
     RES_INVALIDDATABASEFILE},
    // 255 records of 8 bytes fit a 2048-byte block, and a table has at most
    // 65,535 blocks.
    {"more records than a table can hold", [](std::string* b) { Put32(b, 6, 255 * 65535 + 1); },
     RES_INVALIDDATABASEFILE},
    // A count beyond the blocks the header counts is damage to read past
    // and to repair, not a file to refuse.
    {"more records than its blocks hold", [](std::string* b) { Put32(b, 6, 2000); }, RES_OK},
    {"file version 2", [](std::string* b) { (*b)[57] = 2; }, RES_INVALIDDATABASEFILE},
    {"file version 13", [](std::string* b) { (*b)[57] = 13; }, RES_INVALIDDATABASEFILE},
    // An encryption key is no damage: the header opens (and the blocks
    // are read unscrambled with it).
    {"encrypted (Encryption2)", [](std::string* b) { Put32(b, 92, 0x0A25E09Au); }, RES_OK},
    {"cut to 100 bytes", [](std::string* b) { b->resize(100); }, RES_CANNOTREADFILE},
    {"empty file", [](std::string* b) { b->clear(); }, RES_CANNOTREADFILE},
};

TEST_F(DamagedHeaderTest, RefusedWithAClearCode) {
  const std::string valid = dstest::ReadFileBytes(dstest::CorpusPath("fields/long.db"));
  ASSERT_EQ(valid.size(), 4096u);
  ASSERT_EQ(OpenBytes(valid), RES_OK);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::string bytes = valid;
    d.patch(&bytes);
    EXPECT_EQ(OpenBytes(bytes), d.expected);
  }
}

TEST_F(DamagedHeaderTest, WhereTheKeyOfAnEncryptedTableIs) {
  // Version class 2 (date35.db) has no sub-header: Encryption1 (offset 37)
  // is the key whatever it holds. From class 3 on (long.db) the marker
  // 0xFF00FF00 there sends the reader to Encryption2 (offset 92).
  struct Case {
    const char* file;
    uint32_t at37, at92;
    uint32_t key;
  } cases[] = {
      {"fields/date35.db", 0, 0, 0},
      {"fields/date35.db", 0xFF00FF00u, 0, 0xFF00FF00u},
      {"fields/date35.db", 0x1234u, 0, 0x1234u},
      {"fields/long.db", 0xFF00FF00u, 0, 0},
      {"fields/long.db", 0xFF00FF00u, 0x0A25E09Au, 0x0A25E09Au},
      {"fields/long.db", 0x77u, 0x0A25E09Au, 0x77u},
      {"fields/long.db", 0, 0x0A25E09Au, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.at37) + " " + std::to_string(c.at92));
    std::string bytes = dstest::ReadFileBytes(dstest::CorpusPath(c.file));
    Put32(&bytes, 37, c.at37);
    if (bytes[57] >= 5) Put32(&bytes, 92, c.at92);
    dstest::WriteFileBytes(Path("key.db"), bytes);
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(Path("key.db"), true, false, nullptr, h), RES_OK);
    EXPECT_EQ(h->PdxHeader()->CryptKey(), c.key);
    EXPECT_EQ(h->PdxHeader()->IsEncrypted(), c.key != 0);
  }
}

TEST_F(DamagedHeaderTest, OldVersionsHaveNoSubHeader) {
  // In version classes 1 and 2 the bytes 88..119 are field info, not a
  // sub-header: a non-zero "Encryption2" position means nothing there.
  std::string bytes = dstest::ReadFileBytes(dstest::CorpusPath("mtdemo/EMPLOYEE.DB"));
  ASSERT_EQ(bytes[57], 3);
  EXPECT_NE(Get16(bytes, 92) | Get16(bytes, 94), 0);
  EXPECT_EQ(OpenBytes(bytes), RES_OK);
}

TEST_F(DamagedHeaderTest, LongFieldNameIsCut) {
  std::string bytes = dstest::ReadFileBytes(dstest::CorpusPath("fields/long.db"));
  std::string long_name(70, 'N');
  std::string names = long_name + std::string(1, '\0') + "LONG" + std::string(1, '\0');
  bytes.replace(215, names.size(), names);
  dstest::WriteFileBytes(Path("t.db"), bytes);
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(Path("t.db"), true, false, nullptr, h), RES_OK);
  EXPECT_EQ(h->PdxHeader()->GetField(0)->FldName(), std::string(63, 'N'));
  EXPECT_EQ(h->PdxHeader()->GetField(1)->FldName(), "LONG");
  EXPECT_EQ(pdxtest::ReadAll(h.get()).size(), 3u);
}

// ---------------------------------------------------------------------------
// Block chains

class DamagedChainTest : public dstest::TempDirTest {
 protected:
  // A registry table of 10 records in 2048-byte blocks (4 records each):
  // blocks 1, 2, 3 holding records 1-4, 5-8, 9-10.
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(pdxtest::CreateRegistryTable(Path("t.db"), 7, 2048), RES_OK);
    auto h = pdxtest::OpenTable(Path("t.db"));
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= 10; ++i) {
      std::string rec = pdxtest::RegistryRecord(h.get(), i);
      ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
    }
    h.reset();
    bytes_ = dstest::ReadFileBytes(Path("t.db"));
    ASSERT_EQ(bytes_.size(), 2048u + 3 * 2048u);
  }
  static size_t Block(int n) { return 2048u + 2048u * static_cast<size_t>(n - 1); }

  // The Path numbers read forwards and backwards from the patched file.
  void Read(const std::string& bytes, std::vector<int>* forward, std::vector<int>* backward) {
    dstest::WriteFileBytes(Path("d.db"), bytes);
    std::unique_ptr<TPdxHandle> h;
    ASSERT_EQ(PdxOpenTable(Path("d.db"), true, false, nullptr, h), RES_OK);
    for (const auto& rec : pdxtest::ReadAll(h.get()))
      forward->push_back(std::stoi(pdxtest::PathOf(h.get(), rec).substr(1)));
    for (const auto& rec : pdxtest::ReadAllBackwards(h.get()))
      backward->push_back(std::stoi(pdxtest::PathOf(h.get(), rec).substr(1)));
  }

  std::string bytes_;
};

TEST_F(DamagedChainTest, IntactChainReadsBothWays) {
  std::vector<int> forward, backward;
  Read(bytes_, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(backward, forward);
}

// The records up to a damaged block read; the reader that reaches it gets an
// error naming it, not the end of the table, and stays where it was.
void ExpectErrorAfter(TPdxHandle* h, int last_good, DsResult error, int32_t block,
                      bool blocks_before_read = true) {
  std::string rec(424, '\0');
  ASSERT_EQ(PdxSetToBegin(h), RES_OK);
  for (int i = 1; i <= last_good; ++i) {
    ASSERT_EQ(PdxGetNextRecord(h, rec.data(), nullptr), RES_OK) << i;
    EXPECT_EQ(pdxtest::PathOf(h, rec), "p" + std::to_string(i));
  }
  EXPECT_EQ(PdxGetNextRecord(h, rec.data(), nullptr), error);
  EXPECT_EQ(h->FailedBlock(), block);
  EXPECT_EQ(PdxGetNextRecord(h, rec.data(), nullptr), error) << "asked again, the same answer";
  EXPECT_EQ(h->CurrentRec(), last_good);
  // A locate past the damage reports it too; one before it finds its record.
  EXPECT_EQ(PdxLocate(h, "Path", platform::Variant("nowhere"), {}), error);
  if (blocks_before_read) {
    EXPECT_EQ(PdxLocate(h, "Path", platform::Variant("p2"), {}), RES_OK);
  }
}

TEST_F(DamagedChainTest, LinkOutsideTheFileIsAnError) {
  std::string bytes = bytes_;
  Put16(&bytes, Block(2), 99);     // next of block 2
  Put16(&bytes, Block(2) + 2, 0);  // previous of block 2
  std::vector<int> forward, backward;
  Read(bytes, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Backwards the chain ends at block 2 (a link of 0 ends a chain), whose
  // records count down from 10.
  EXPECT_EQ(backward.size(), 6u);

  dstest::WriteFileBytes(Path("d.db"), bytes);
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(Path("d.db"), true, false, nullptr, h), RES_OK);
  ExpectErrorAfter(h.get(), 8, RES_INVALIDBLOCK, 99);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 9), RES_INVALIDBLOCK);
  EXPECT_EQ(PdxSetToRecNo(h.get(), 2), RES_OK);
  std::string rec(424, '\0');
  EXPECT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::PathOf(h.get(), rec), "p2");
}

// A link back to a block the walk passed is a loop: the records up to it
// read once, then an error naming the block, never the same records again.
TEST_F(DamagedChainTest, LinkBackToAnEarlierBlockIsAnError) {
  std::string bytes = bytes_;
  Put16(&bytes, Block(2), 1);  // next of block 2: block 1 again
  std::vector<int> forward, backward;
  Read(bytes, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  dstest::WriteFileBytes(Path("d.db"), bytes);
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(Path("d.db"), true, false, nullptr, h), RES_OK);
  ExpectErrorAfter(h.get(), 8, RES_INVALIDBLOCK, 1);
}

TEST_F(DamagedChainTest, LoopsOfEmptyBlocksDoNotHang) {
  // Block 2 emptied and linked to itself in both directions: a walk that
  // follows it would never end.
  std::string bytes = bytes_;
  Put16(&bytes, Block(2), 2);
  Put16(&bytes, Block(2) + 2, 2);
  Put16(&bytes, Block(2) + 4, static_cast<uint16_t>(-424));
  Put16(&bytes, Block(3) + 2, 2);
  std::vector<int> forward, backward;
  Read(bytes, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(backward.size(), 2u);

  // A loop through full blocks ends at the record count.
  bytes = bytes_;
  Put16(&bytes, Block(3), 1);
  forward.clear();
  backward.clear();
  Read(bytes, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(DamagedChainTest, RecordCountThatDoesNotFitTheBlock) {
  for (uint16_t add_data : {static_cast<uint16_t>(100 * 424), static_cast<uint16_t>(0x8000),
                            static_cast<uint16_t>(-2 * 424)}) {
    SCOPED_TRACE(add_data);
    std::string bytes = bytes_;
    Put16(&bytes, Block(2) + 4, add_data);
    std::vector<int> forward, backward;
    Read(bytes, &forward, &backward);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4}));
  }
}

// A file cut short is a table that ends early, not a read that failed: the
// records the file still holds read, then the end.
TEST_F(DamagedChainTest, FileCutInsideTheLastBlock) {
  // Only the first record of block 3 is left whole.
  std::string bytes = bytes_.substr(0, Block(3) + 6 + 424 + 100);
  std::vector<int> forward, backward;
  Read(bytes, &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Cut before block 3: the table ends after block 2.
  forward.clear();
  backward.clear();
  Read(bytes_.substr(0, Block(3)), &forward, &backward);
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A block whose read fails (an I/O error) is an error for every reader, not
// the end of the table.
TEST_F(DamagedChainTest, BlockThatCannotBeReadIsAnError) {
  dstest::WriteFileBytes(Path("d.db"), bytes_);
  pdxtest::FaultEnv env;
  auto h = pdxtest::OpenTable(Path("d.db"), &env);
  ASSERT_NE(h, nullptr);
  // Reads of block 3 fail: it is reached on the third block read of a walk.
  env.FailFrom(pdxtest::FaultEnv::Op::kRead, 3);
  ExpectErrorAfter(h.get(), 8, RES_CANNOTREADFILE, 3, /*blocks_before_read=*/false);
}

// ---------------------------------------------------------------------------
// Memo leaders

class DamagedMemoTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    db_ = dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.db"));
    mb_ = dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.mb"));
    ASSERT_EQ(mb_.size(), 8192u);
  }
  // Opens the table with record 1's leader patched; returns record 1.
  std::string OpenPatched(uint32_t address, uint32_t length, bool with_memo_file = true) {
    std::string db = db_;
    Put32(&db, kLeader, address);
    Put32(&db, kLeader + 4, length);
    dstest::WriteFileBytes(Path("m.db"), db);
    if (with_memo_file) dstest::WriteFileBytes(Path("m.mb"), mb_);
    h_.reset();
    EXPECT_EQ(PdxOpenTable(Path("m.db"), true, false, nullptr, h_), RES_OK);
    std::string rec(254, '\0');
    EXPECT_EQ(PdxGetNextRecord(h_.get(), rec.data(), nullptr), RES_OK);
    return rec;
  }
  DsResult Get(const std::string& rec, int32_t offset, int32_t length, int32_t* read) {
    std::vector<char> dest(static_cast<size_t>(length > 0 ? length : 1));
    return PdxGetBlob(h_.get(), rec.data(), 2, offset, length, dest.data(), *read);
  }

  // Record 1's leader: record at 0x806, memo field at +4, its last 10 bytes
  // at +240.
  static constexpr size_t kLeader = 0x806 + 4 + 240;
  std::string db_, mb_;
  std::unique_ptr<TPdxHandle> h_;
};

TEST_F(DamagedMemoTest, LeadersPointingOutsideTheFile) {
  int32_t read = -1;
  // The intact leader: shared block at 4096, entry 63, 555 bytes.
  std::string rec = OpenPatched(0x103F, 555);
  EXPECT_EQ(Get(rec, 0, 555, &read), RES_OK);
  EXPECT_EQ(read, 555);

  struct Case {
    const char* what;
    uint32_t address, length;
  } cases[] = {
      {"shared block beyond the end", 0x0001003F, 555},
      {"own block beyond the end", 0x000100FF, 555},
      {"length beyond the end", 0x103F, 100000},
      {"own block value running past the end", 0x10FF, 5000},
      {"the memo file's header block", 0x000000FF, 555},
      {"length near the 32-bit limit", 0x10FF, 0x7FFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec = OpenPatched(c.address, c.length);
    read = -1;
    EXPECT_EQ(Get(rec, 0, 600, &read), RES_INVALIDBLOCK);
    EXPECT_EQ(read, 0);
  }
}

TEST_F(DamagedMemoTest, OffsetsOutsideTheValue) {
  std::string rec = OpenPatched(0x103F, 555);
  int32_t read = -1;
  EXPECT_EQ(Get(rec, 556, 10, &read), RES_INVALIDBLOBOFFSET);
  EXPECT_EQ(Get(rec, -1, 10, &read), RES_INVALIDBLOBOFFSET);
  EXPECT_EQ(Get(rec, 555, 10, &read), RES_OK);
  EXPECT_EQ(read, 0);
  // Inline values too.
  std::string inline_rec = OpenPatched(0, 12);
  EXPECT_EQ(Get(inline_rec, -5, 10, &read), RES_INVALIDBLOBOFFSET);
  EXPECT_EQ(Get(inline_rec, 300, 10, &read), RES_OK);
  EXPECT_EQ(read, 0);
}

TEST_F(DamagedMemoTest, MissingMemoFile) {
  std::string rec = OpenPatched(0x103F, 555, /*with_memo_file=*/false);
  EXPECT_FALSE(h_->BlobHandle()->BlobExists());
  int32_t size = 0;
  EXPECT_EQ(PdxGetBlobSize(h_.get(), rec.data(), 2, size), RES_OK);
  EXPECT_EQ(size, 555);
  int32_t read = -1;
  EXPECT_EQ(Get(rec, 0, 555, &read), RES_CANNOTSEEKFILE);
  EXPECT_EQ(read, 0);
  // The inline value of record 2 needs no memo file.
  std::string rec2(254, '\0');
  ASSERT_EQ(PdxGetNextRecord(h_.get(), rec2.data(), nullptr), RES_OK);
  EXPECT_EQ(pdxtest::BlobValue(h_.get(), 2, rec2), "01234567890\n");
}

TEST_F(DamagedMemoTest, FieldsThatHoldNoLeader) {
  std::string rec = OpenPatched(0x103F, 555);
  int32_t size = 0, read = 0;
  char dest[8];
  EXPECT_EQ(PdxGetBlobSize(h_.get(), rec.data(), 3, size), RES_FIELDNOTFOUND);
  EXPECT_EQ(PdxGetBlobSize(h_.get(), rec.data(), 0, size), RES_FIELDNOTFOUND);
  EXPECT_EQ(PdxGetBlob(h_.get(), rec.data(), 3, 0, 8, dest, read), RES_FIELDNOTFOUND);
  // The 4-byte Id field cannot hold a 10-byte leader.
  EXPECT_EQ(PdxGetBlobSize(h_.get(), rec.data(), 1, size), RES_NOTABLOBFIELD);
  EXPECT_EQ(PdxGetBlob(h_.get(), rec.data(), 1, 0, 8, dest, read), RES_NOTABLOBFIELD);
}

}  // namespace
