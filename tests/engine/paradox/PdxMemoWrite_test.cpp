// Memo and BLOB values written: the values held for a record buffer until
// the record is stored, the memo file's layout (header, values kept in the
// record, shared blocks, blocks of their own, free blocks given back and
// taken again, the modification counter), values freed by a rewrite, a
// deletion, an emptying, and the memo file created and deleted with the
// table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_memo_util.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace {

using namespace ds;
using pdxtest::Get16;
using pdxtest::Get32;
using pdxtest::MemoBlocks;
using pdxtest::MemoBytes;
using pdxtest::ReadBlob;

// A table with Id and one memo field of inline part 10 (record bytes 20).
class MemoWriteTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    dstest::TempDirTest::SetUp();
    ASSERT_EQ(pdxtest::CreateMemoTable(Path("t.db"), 7, 2048, {{"Notes", platform::ftMemo, 20}}),
              RES_OK);
    Reopen(/*exclusive=*/false);
    ASSERT_NE(h_, nullptr);
    rec_.assign(static_cast<size_t>(PdxGetRecordSize(h_.get())), '\0');
  }
  // Shared, so that the memo file can be read while the table is open (an
  // exclusive open keeps every other reader out on Windows).
  void Reopen(bool exclusive) {
    h_.reset();
    h_ = pdxtest::OpenTable(Path("t.db"), nullptr, RES_OK, exclusive);
  }
  std::string Mb() const { return dstest::ReadFileBytes(Path("t.mb")); }
  // The record's leader: address, length, modification number.
  uint32_t Address(const std::string& rec) const { return Get32(rec, 8 + 10); }
  uint32_t Length(const std::string& rec) const { return Get32(rec, 8 + 14); }
  uint16_t Mod(const std::string& rec) const { return Get16(rec, 8 + 18); }
  // Appends a record with value v; the buffer then holds the record stored.
  void Append(const std::string& v) {
    ASSERT_EQ(PdxInitRecord(h_.get(), rec_.data()), RES_OK);
    if (!v.empty()) {
      ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 0, static_cast<int32_t>(v.size()), v.data()),
                RES_OK);
    }
    ASSERT_EQ(PdxAppendRecord(h_.get(), rec_.data()), RES_OK);
  }
  // Replaces the value of record n.
  void Replace(int n, const std::string& v) {
    ASSERT_EQ(PdxSetToRecNo(h_.get(), n), RES_OK);
    ASSERT_EQ(PdxGetRecord(h_.get(), rec_.data(), nullptr), RES_OK);
    ASSERT_EQ(PdxTruncateBlob(h_.get(), rec_.data(), 2, 0), RES_OK);
    if (!v.empty()) {
      ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 0, static_cast<int32_t>(v.size()), v.data()),
                RES_OK);
    }
    ASSERT_EQ(PdxModifyRecord(h_.get(), rec_.data()), RES_OK);
  }
  std::vector<std::string> Values() {
    std::vector<std::string> out;
    for (const auto& rec : pdxtest::ReadAll(h_.get())) out.push_back(ReadBlob(h_.get(), 2, rec));
    return out;
  }

  std::unique_ptr<TPdxHandle> h_;
  std::string rec_;
};

TEST_F(MemoWriteTest, ANewMemoFileIsItsHeaderBlock) {
  const std::string mb = Mb();
  ASSERT_EQ(mb.size(), 4096u);
  // The header every engine writes (the corpus memo files begin so).
  const std::string corpus = dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.mb"));
  EXPECT_EQ(mb.substr(0, 0x2B), corpus.substr(0, 0x2B));
  EXPECT_EQ(Get32(mb, 0x38), 0u);  // no free-space record
  // The table without memo fields has no memo file.
  ASSERT_EQ(pdxtest::CreateRegistryTable(Path("r.db"), 7, 2048), RES_OK);
  EXPECT_FALSE(dstest::FileExists(Path("r.mb")));
}

TEST_F(MemoWriteTest, ValuesGoWhereTheirLengthSays) {
  struct Case {
    size_t size;
    int type;       // the block's type in the memo file; 0: in the record
    uint8_t index;  // the address's low byte
  } cases[] = {{1, 0, 0}, {10, 0, 0}, {11, 3, 63}, {2048, 3, 62}, {2049, 2, 0xFF}, {9000, 2, 0xFF}};
  uint16_t mod = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string v = MemoBytes(c.size, static_cast<uint32_t>(c.size));
    Append(v);
    EXPECT_EQ(Length(rec_), c.size);
    EXPECT_EQ(rec_.substr(8, std::min<size_t>(10, c.size)), v.substr(0, 10));  // the leader
    if (c.type == 0) {
      EXPECT_EQ(Address(rec_), 0u);
      EXPECT_EQ(Mod(rec_), 0u);
      continue;
    }
    // Every value stored steps the counter, stamped into its leader.
    ++mod;
    EXPECT_EQ(Mod(rec_), mod);
    const std::string mb = Mb();
    EXPECT_EQ(Get16(mb, 3), mod);
    EXPECT_EQ(mb.size() % 4096, 0u);
    const uint32_t block = Address(rec_) & ~0xFFu;
    EXPECT_EQ(Address(rec_) & 0xFF, c.index);
    ASSERT_LT(block, mb.size());
    EXPECT_EQ(static_cast<uint8_t>(mb[block]), c.type);
    if (c.type == 2) {
      EXPECT_EQ(Get16(mb, block + 1), (9 + c.size + 4095) / 4096);
      EXPECT_EQ(Get32(mb, block + 3), c.size);
      EXPECT_EQ(Get16(mb, block + 7), mod);
      EXPECT_EQ(mb.substr(block + 9, c.size), v);
    } else {
      const size_t slot = block + 12 + 5 * c.index;
      const size_t chunks = (c.size + 15) / 16;
      EXPECT_EQ(static_cast<uint8_t>(mb[slot + 1]), chunks);
      EXPECT_EQ(Get16(mb, slot + 2), mod);
      EXPECT_EQ(static_cast<uint8_t>(mb[slot + 4]), c.size - 16 * (chunks - 1));
      EXPECT_EQ(mb.substr(block + 16 * static_cast<uint8_t>(mb[slot]), c.size), v);
    }
  }
  // The 11-byte and 2048-byte values share block 1, packed upwards from
  // chunk 21.
  const std::string mb = Mb();
  EXPECT_EQ(static_cast<uint8_t>(mb[4096 + 12 + 5 * 63]), 21);
  EXPECT_EQ(static_cast<uint8_t>(mb[4096 + 12 + 5 * 62]), 22);
}

TEST_F(MemoWriteTest, FreedSpaceIsTakenAgain) {
  Append(MemoBytes(9000, 1));  // blocks 1-3
  Append(MemoBytes(100, 2));   // block 4, shared
  const size_t size = Mb().size();
  ASSERT_EQ(size, 5u * 4096);
  // A rewrite stores the new value first, then frees the old one: the
  // span it left is a free run, and the next value that fits takes it.
  Replace(1, MemoBytes(9100, 3));
  std::vector<pdxtest::MemoBlock> blocks = MemoBlocks(Mb());
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].type, 4);
  EXPECT_EQ(blocks[0].length, 3);
  Replace(1, MemoBytes(8000, 4));  // back into blocks 1-3
  EXPECT_EQ(Mb().size(), 8u * 4096);
  EXPECT_EQ(static_cast<uint8_t>(Mb()[4096]), 2);
  // The shared block's only value freed: the block becomes free space; a
  // small value takes the first free block (block 3, left by the span).
  Replace(2, "");
  EXPECT_EQ(static_cast<uint8_t>(Mb()[4 * 4096]), 4);
  Replace(2, MemoBytes(500, 5));
  EXPECT_EQ(static_cast<uint8_t>(Mb()[3 * 4096]), 3);
  EXPECT_EQ(Mb().size(), 8u * 4096);
  EXPECT_EQ(Values(), (std::vector<std::string>{MemoBytes(8000, 4), MemoBytes(500, 5)}));
}

TEST_F(MemoWriteTest, ASharedBlockIsPackedWhenItsRoomLiesBetweenValues) {
  // Three values of 1000 bytes (63 chunks each) fill 189 of 235 chunks.
  for (uint32_t i = 0; i < 3; ++i) Append(MemoBytes(1000, i));
  Replace(2, "");  // 63 chunks between the first and the third
  // 1200 bytes (75 chunks) fit only once the block is packed.
  Replace(2, MemoBytes(1200, 9));
  EXPECT_EQ(Mb().size(), 2u * 4096);
  EXPECT_EQ(Values(), (std::vector<std::string>{MemoBytes(1000, 0), MemoBytes(1200, 9),
                                                MemoBytes(1000, 2)}));
}

TEST_F(MemoWriteTest, DeletingAndEmptyingFreeTheValues) {
  for (uint32_t i = 0; i < 4; ++i) Append(MemoBytes(i % 2 == 0 ? 300 : 5000, i));
  ASSERT_EQ(PdxSetToRecNo(h_.get(), 2), RES_OK);
  ASSERT_EQ(PdxDeleteRecord(h_.get()), RES_OK);
  const std::vector<pdxtest::MemoBlock> blocks = MemoBlocks(Mb());
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].type, 4);  // record 2's span
  EXPECT_EQ(Values(), (std::vector<std::string>{MemoBytes(300, 0), MemoBytes(300, 2),
                                                MemoBytes(5000, 3)}));
  // Emptying takes the table alone; the memo file is read once it is shared
  // again, and its free space is found there.
  Reopen(/*exclusive=*/true);
  ASSERT_EQ(PdxEmptyTable(h_.get()), RES_OK);
  Reopen(/*exclusive=*/false);
  ASSERT_FALSE(MemoBlocks(Mb()).empty());
  for (const auto& b : MemoBlocks(Mb())) EXPECT_EQ(b.type, 4) << b.number;
  const size_t size = Mb().size();
  Append(MemoBytes(5000, 7));
  Append(MemoBytes(300, 8));
  EXPECT_EQ(Mb().size(), size);  // taken from the free space
  EXPECT_EQ(Values(), (std::vector<std::string>{MemoBytes(5000, 7), MemoBytes(300, 8)}));
  // Deleting the table deletes its memo file.
  h_.reset();
  TDsDbHandle db(Dir() + "/");
  EXPECT_EQ(PdxDeleteTable(&db, "t.db"), RES_OK);
  EXPECT_FALSE(dstest::FileExists(Path("t.mb")));
}

TEST_F(MemoWriteTest, ValuesAreHeldForTheirBufferUntilStored) {
  ASSERT_EQ(PdxInitRecord(h_.get(), rec_.data()), RES_OK);
  // Written in pieces, read back before the record is stored.
  ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 0, 5, "Hello"), RES_OK);
  ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 5, 6, " world"), RES_OK);
  ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 0, 1, "J"), RES_OK);
  EXPECT_EQ(ReadBlob(h_.get(), 2, rec_), "Jello world");
  EXPECT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 12, 1, "x"), RES_INVALIDBLOBOFFSET);
  EXPECT_EQ(PdxTruncateBlob(h_.get(), rec_.data(), 2, 20), RES_INVALIDBLOBOFFSET);
  ASSERT_EQ(PdxTruncateBlob(h_.get(), rec_.data(), 2, 5), RES_OK);
  EXPECT_EQ(ReadBlob(h_.get(), 2, rec_), "Jello");
  EXPECT_EQ(Length(rec_), 0u);  // the record itself is untouched
  EXPECT_EQ(PdxPutBlob(h_.get(), rec_.data(), 1, 0, 1, "x"), RES_NOTABLOBFIELD);
  EXPECT_EQ(PdxPutBlob(h_.get(), rec_.data(), 3, 0, 1, "x"), RES_FIELDNOTFOUND);
  // Initialising the buffer drops the value; so does PdxDropBlobs.
  ASSERT_EQ(PdxInitRecord(h_.get(), rec_.data()), RES_OK);
  EXPECT_EQ(ReadBlob(h_.get(), 2, rec_), "");
  ASSERT_EQ(PdxPutBlob(h_.get(), rec_.data(), 2, 0, 3, "abc"), RES_OK);
  ASSERT_EQ(PdxDropBlobs(h_.get(), rec_.data()), RES_OK);
  EXPECT_EQ(ReadBlob(h_.get(), 2, rec_), "");
  ASSERT_EQ(PdxAppendRecord(h_.get(), rec_.data()), RES_OK);
  EXPECT_EQ(Values(), (std::vector<std::string>{""}));
  EXPECT_EQ(Mb().size(), 4096u);
  // A value held for one buffer is not another buffer's.
  std::string other = rec_;
  ASSERT_EQ(PdxPutBlob(h_.get(), other.data(), 2, 0, 3, "abc"), RES_OK);
  EXPECT_EQ(ReadBlob(h_.get(), 2, rec_), "");
  // Stored, the buffer takes the leader and holds nothing more.
  ASSERT_EQ(PdxAppendRecord(h_.get(), other.data()), RES_OK);
  EXPECT_EQ(Length(other), 3u);
  ASSERT_EQ(PdxAppendRecord(h_.get(), other.data()), RES_OK);
  EXPECT_EQ(Values(), (std::vector<std::string>{"", "abc", "abc"}));
}

TEST_F(MemoWriteTest, AKeyedTableStoresAndFreesItsValues) {
  h_.reset();
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.BlockSize = 1024;
  params.CodePage = Pdox_ANSI_Cyrillic;
  {
    auto c = TPdxHandle::CreateNew(Path("k.db"), &params);
    c->AddField("Id", platform::ftInteger, 0, false);
    c->AddField("Notes", platform::ftMemo, 20, false);
    c->SetIdxCount(1);
    ASSERT_EQ(c->CreateTable(), RES_OK);
  }
  auto h = pdxtest::OpenTable(Path("k.db"), nullptr, RES_OK, /*exclusive=*/false);  // read while open
  ASSERT_NE(h, nullptr);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  for (int32_t id : {30, 10, 20}) {
    ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
    ASSERT_EQ(PdxPutField(h.get(), 1, rec.data(), &id), RES_OK);
    const std::string v = MemoBytes(static_cast<size_t>(id) * 100, static_cast<uint32_t>(id));
    ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 2, 0, static_cast<int32_t>(v.size()), v.data()),
              RES_OK);
    ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  }
  // A key taken: nothing is stored.
  const size_t size = dstest::ReadFileBytes(Path("k.mb")).size();
  ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
  int32_t id = 20;
  ASSERT_EQ(PdxPutField(h.get(), 1, rec.data(), &id), RES_OK);
  const std::string big = MemoBytes(7000, 1);
  ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 2, 0, 7000, big.data()), RES_OK);
  EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_KEYVIOL);
  EXPECT_EQ(dstest::ReadFileBytes(Path("k.mb")).size(), size);
  // The record moved by a new key keeps a new value; the other is deleted.
  ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
  ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
  id = 40;
  ASSERT_EQ(PdxPutField(h.get(), 1, rec.data(), &id), RES_OK);
  ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 2, 0, 7000, big.data()), RES_OK);
  ASSERT_EQ(PdxModifyRecord(h.get(), rec.data()), RES_OK);
  ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
  ASSERT_EQ(PdxDeleteRecord(h.get()), RES_OK);
  std::vector<std::string> values;
  for (const auto& r : pdxtest::ReadAll(h.get())) values.push_back(ReadBlob(h.get(), 2, r));
  EXPECT_EQ(values, (std::vector<std::string>{MemoBytes(3000, 30), big}));
}

}  // namespace
