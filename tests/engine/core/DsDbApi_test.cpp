// The format-independent field, header and handle, exercised through a small
// flat test format: a 16-byte header whose first 4 bytes hold the record
// count, then fixed-size records; the first byte of a record is its status
// ('*' deleted). Field values are stored in the in-memory form itself.

#include "engine/core/DsDbApi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using namespace ds;
using platform::TFieldType;

// The header takes 16 bytes: 4 for the count and 12 left at zero. Record n of 8 bytes therefore
// starts at 16 + (n - 1) * 8, so record 2 starts at 24.
constexpr int32_t kFlatDataOffs = 16;

// A field that copies its raw bytes to and from a record at Offset(). The owner is a plain pointer
// used to reach the active record, so the handle must outlive the field.
class TFlatField : public TDsCustomField {
 public:
  TFlatField(TDsCustomHandle* owner, std::string name, TFieldType type, uint16_t size)
      : owner_(owner), name_(std::move(name)), type_(type), size_(size) {}

  int32_t AutoInc() const override { return 0; }
  uint8_t FldDec() const override { return 0; }
  std::string FldName() const override { return name_; }
  uint16_t FldPhyType() const override { return 0; }
  uint8_t FldSig() const override { return 0; }
  uint16_t FldSize() const override { return size_; }
  TFieldType FldType() const override { return type_; }
  void SetAutoInc(int32_t) override {}
  void SetFldDec(uint8_t) override {}
  void SetFldName(const std::string& v) override { name_ = v; }
  void SetFldPhyType(uint16_t) override {}
  void SetFldSig(uint8_t) override {}
  void SetFldSize(uint16_t v) override { size_ = v; }
  void SetFldType(TFieldType v) override { type_ = v; }
  // A null pRecBuf selects the owner's active record, and either output may be null. Blank means
  // that all size_ bytes are zero, so an integer 0 counts as blank too. The copy adds no
  // terminating zero, and pDest must have room for size_ bytes.
  void GetData(const void* pRecBuf, void* pDest, bool* pIsBlank) override {
    const uint8_t* rec = pRecBuf ? static_cast<const uint8_t*>(pRecBuf) : owner_->ActiveRecord();
    const uint8_t* p = rec + Offset();
    if (pDest != nullptr) std::memcpy(pDest, p, size_);
    bool blank = true;
    for (int i = 0; i < size_; ++i) blank = blank && p[i] == 0;
    if (pIsBlank != nullptr) *pIsBlank = blank;
  }
  void SetData(const void* pSrc, void* pRecBuf) override {
    uint8_t* rec = pRecBuf ? static_cast<uint8_t*>(pRecBuf) : owner_->ActiveRecord();
    if (pSrc == nullptr)
      std::memset(rec + Offset(), 0, size_);
    else
      std::memcpy(rec + Offset(), pSrc, size_);
  }
  uint16_t DefaultFldSize() const override { return 0; }
  DsResult SetAttr(const std::string&, TFieldType, uint16_t, uint8_t, uint8_t, bool) override {
    return RES_OK;
  }

 private:
  TDsCustomHandle* owner_;
  std::string name_;
  TFieldType type_;
  uint16_t size_;
};

// Only the record count lives in the file. The record length comes from the constructor, and the
// deleted count stays in memory, starting at 0 even when the file holds deleted records.
class TFlatHeader : public TDsCustomHeader {
 public:
  TFlatHeader(TDsCustomHandle* h, platform::File* f, int32_t reclen)
      : TDsCustomHeader(h, f), reclen_(reclen) {}
  void SetArrCount(uint16_t) override {}
  void SetFldCount(uint16_t) override {}
  void SetIdxCount(uint16_t) override {}
  void SetPicCount(uint16_t) override {}
  DsResult OpenHeader() override { return ReadFixedHeader(); }
  // Seeks first, so the read does not depend on the current position. An empty file gives fewer
  // than 4 bytes and so RES_CANNOTREADFILE, the outcome MissingFileAndCreateFile expects.
  DsResult ReadFixedHeader() override {
    if (SeekHeaderStart() != RES_OK) return RES_CANNOTSEEKFILE;
    uint8_t b[4] = {};
    if (FFileHandle->Read(b, 4) != 4) return RES_CANNOTREADFILE;
    std::memcpy(&count_, b, 4);
    return RES_OK;
  }
  DsResult ReadFieldDescs() override { return RES_OK; }
  DsResult WriteHeader() override { return WriteFixedHeader(); }
  // Counts the call before the seek, so a failed attempt counts too. The whole 16 bytes are
  // written, which fills the header right up to the first record.
  DsResult WriteFixedHeader() override {
    ++header_writes;
    if (SeekHeaderStart() != RES_OK) return RES_CANNOTSEEKFILE;
    uint8_t b[kFlatDataOffs] = {};
    std::memcpy(b, &count_, 4);
    return FFileHandle->Write(b, kFlatDataOffs) == kFlatDataOffs ? RES_OK : RES_CANNOTWRITEFILE;
  }
  DsResult WriteFieldDescs() override { return RES_OK; }
  int32_t DataOffs() const override { return kFlatDataOffs; }
  void SetDataOffs(int32_t) override {}
  int32_t DelCount() const override { return deleted_; }
  void SetDelCount(int32_t v) override { deleted_ = v; }
  int32_t RecLen() const override { return reclen_; }
  void SetRecLen(int32_t v) override { reclen_ = v; }
  int32_t RecCount() const override { return count_; }
  void SetRecCount(int32_t v) override { count_ = v; }
  int32_t HdrSize() const override { return kFlatDataOffs; }
  void SetHdrSize(int32_t) override {}
  std::string FilePrfx() const override { return "flat"; }
  void SetFilePrfx(const std::string&) override {}
  bool IsEncrypted() const override { return false; }
  void SetIsEncrypted(bool) override {}
  bool IsLocked() const override { return false; }
  void SetIsLocked(bool) override {}
  bool IsMemoExists() const override { return false; }
  void SetIsMemoExists(bool) override {}
  DsResult SeekFieldDescs() override { return RES_OK; }
  void PrepareNewHeader() override {}
  // Lays the fields end to end from offset 0 in list order: sizes 4, 4 and 4 give offsets 0, 4 and
  // 8. The offsets are 16 bits wide, so a total above 65535 would wrap.
  void AssignFieldOffsets() override {
    uint16_t off = 0;
    for (int i = 0; i < FldCount(); ++i) {
      GetField(i)->SetOffset(off);
      off = static_cast<uint16_t>(off + GetField(i)->FldSize());
    }
  }
  bool IsVersionSupported() const override { return true; }
  bool IsSupportedFldType(TFieldType) const override { return true; }

  int header_writes = 0;

 private:
  int32_t reclen_;
  int32_t count_ = 0;
  int32_t deleted_ = 0;
};

// Counts the reads of every file it opens.
class CountingEnv : public platform::EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(platform::Env::Default()) {}
  // Passes the calls on to the wrapped file and adds to the counter on Read alone. The counter
  // belongs to the environment, which must therefore outlive the files it opened.
  class CountingFile : public platform::File {
   public:
    CountingFile(std::unique_ptr<platform::File> f, int* reads) : f_(std::move(f)), reads_(reads) {}
    int32_t Seek(int32_t o, platform::SeekOrigin w) override { return f_->Seek(o, w); }
    int32_t Read(void* b, int32_t n) override {
      ++*reads_;
      return f_->Read(b, n);
    }
    int32_t Write(const void* b, int32_t n) override { return f_->Write(b, n); }
    bool SetEndOfFile() override { return f_->SetEndOfFile(); }
    bool Sync() override { return f_->Sync(); }

   private:
    std::unique_ptr<platform::File> f_;
    int* reads_;
  };
  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    auto f = target()->OpenFile(p, a, s);
    if (!f) return f;
    return std::make_unique<CountingFile>(std::move(f), &reads);
  }
  int reads = 0;
};

// Ties the flat header to the shared record logic of TDsCustomHandle. The overrides supply the
// counts, the record length and the status byte; moving, caching and appending come from the base
// class.
class TFlatHandle : public TDsCustomHandle {
 public:
  TFlatHandle(const std::string& file, bool read_only, const IOpenParams* params, int32_t reclen,
              int32_t capacity)
      : TDsCustomHandle(file, read_only, true, params) {
    // The base constructor has already tried to open the file. On an error the handle stays
    // without header and window, and RecCount, DelCount and RecordSize must not be called, since
    // they go through FHeader.
    if (Error() != RES_OK) return;
    auto header = std::make_unique<TFlatHeader>(this, FileHandle(), reclen);
    flat_ = header.get();
    FHeader = std::move(header);
    FError = FHeader->OpenHeader();
    if (FError == RES_OK) AllocBuffer(capacity);
  }
  ~TFlatHandle() override { FreeBuffer(); }

  int32_t DelCount() const override { return FHeader->DelCount(); }
  int32_t RecCount() const override { return FHeader->RecCount(); }
  int32_t RecordSize() const override { return FHeader->RecLen(); }
  DsRecStatus GetRecStatus(const void* pRecBuf) const override {
    return static_cast<const uint8_t*>(pRecBuf)[0] == '*' ? rsDeleted : rsNormal;
  }
  // Writes one byte at the current file position, so the caller has to seek to the record's first
  // byte beforehand. SetRecStatus changes only the copy in memory, so both are needed to keep
  // window and file equal.
  DsResult WriteRecStatus(DsRecStatus Status) override {
    uint8_t b = Status == rsDeleted ? '*' : ' ';
    return FileHandle()->Write(&b, 1) == 1 ? RES_OK : RES_CANNOTWRITEFILE;
  }
  void SetRecStatus(void* pRecBuf, DsRecStatus Status) override {
    static_cast<uint8_t*>(pRecBuf)[0] = Status == rsDeleted ? '*' : ' ';
  }
  TFlatHeader* flat() const { return flat_; }

 private:
  TFlatHeader* flat_ = nullptr;
};

// Writes a flat file of `count` records of 8 bytes: status ' ', then the
// record number as text in bytes 1..7. Records listed in `deleted` get '*'.
std::string FlatFile(int32_t count, const std::vector<int>& deleted = {}) {
  std::string bytes(kFlatDataOffs, '\0');
  std::memcpy(bytes.data(), &count, 4);
  for (int i = 1; i <= count; ++i) {
    std::string rec(8, '\0');
    rec[0] = ' ';
    std::string n = std::to_string(i);
    // At most 6 digits leave the zero byte that RecNumberOf needs to stop at; more than 7 would
    // run past the record.
    std::memcpy(rec.data() + 1, n.data(), n.size());
    for (int d : deleted)
      if (d == i) rec[0] = '*';
    bytes += rec;
  }
  return bytes;
}

int RecNumberOf(const uint8_t* rec) { return std::atoi(reinterpret_cast<const char*>(rec) + 1); }

class FlatHandleTest : public dstest::TempDirTest {
 protected:
  std::unique_ptr<TFlatHandle> Open(const std::string& bytes, int32_t capacity,
                                    bool read_only = false) {
    dstest::WriteFileBytes(Path("t.flat"), bytes);
    params_ = IOpenParams{};
    params_.Env = &env_;
    // The handle gets the address of params_, a fixture member that outlives it, and a record
    // length of 8 to match FlatFile. EXPECT is used below because ASSERT does not work in a
    // function that returns a value.
    auto h = std::make_unique<TFlatHandle>(Path("t.flat"), read_only, &params_, 8, capacity);
    EXPECT_EQ(h->Error(), RES_OK);
    return h;
  }
  // The file's bytes read through the handle's own file, its position kept:
  // the handle holds the file exclusively, and Windows lets no other reader in.
  static std::string HeldBytes(TFlatHandle* h) {
    platform::File* f = h->FileHandle();
    int32_t pos = f->Seek(0, platform::SeekOrigin::Current);
    int32_t size = f->Seek(0, platform::SeekOrigin::End);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    f->Seek(0, platform::SeekOrigin::Begin);
    bytes.resize(static_cast<size_t>(std::max(f->Read(bytes.data(), size), 0)));
    f->Seek(pos, platform::SeekOrigin::Begin);
    return bytes;
  }
  CountingEnv env_;
  IOpenParams params_;
};

// Counting reads shows when the window is refilled. Going forward, the wanted record comes first
// in the new window: with 25 records and room for 10, refills happen at records 1, 11 and 21, the
// last one holding 5 records. Running off the end leaves the position at 26, one past the last
// record.
TEST_F(FlatHandleTest, ForwardScanFillsTheWindowAtEveryCapacityStep) {
  auto h = Open(FlatFile(25), 10);
  h->SetToBeginData();
  std::vector<int32_t> fills;
  uint8_t rec[8];
  IRecProps props;
  for (int i = 1; i <= 25; ++i) {
    int before = env_.reads;
    ASSERT_EQ(h->GetNextRecord(rec, &props), RES_OK);
    EXPECT_EQ(RecNumberOf(rec), i);
    EXPECT_EQ(props.RecNum, i);
    if (env_.reads != before) fills.push_back(h->BufFirst());
  }
  EXPECT_EQ(fills, (std::vector<int32_t>{1, 11, 21}));
  EXPECT_EQ(h->GetNextRecord(rec, nullptr), RES_EOF);
  EXPECT_EQ(h->CurrentRec(), 26);
}

// Going backward, record 25 gives a window from 16 and record 15 one from 6; record 5 would give
// -4, which is raised to 1. Running off the start leaves the position at 0.
TEST_F(FlatHandleTest, BackwardScanPutsTheWantedRecordLastInTheWindow) {
  auto h = Open(FlatFile(25), 10);
  h->SetToEndData();
  std::vector<int32_t> fills;
  uint8_t rec[8];
  for (int i = 25; i >= 1; --i) {
    int before = env_.reads;
    ASSERT_EQ(h->GetPriorRecord(rec, nullptr), RES_OK);
    EXPECT_EQ(RecNumberOf(rec), i);
    if (env_.reads != before) fills.push_back(h->BufFirst());
  }
  EXPECT_EQ(fills, (std::vector<int32_t>{16, 6, 1}));
  EXPECT_EQ(h->GetPriorRecord(rec, nullptr), RES_BOF);
  EXPECT_EQ(h->CurrentRec(), 0);
}

// With no records the two end positions are 0 and 1, so a step back from 1 goes straight to 0.
TEST_F(FlatHandleTest, EmptyTableEndsAtBothSides) {
  auto h = Open(FlatFile(0), 10);
  uint8_t rec[8];
  h->SetToBeginData();
  EXPECT_EQ(h->GetNextRecord(rec, nullptr), RES_EOF);
  EXPECT_EQ(h->CurrentRec(), 1);
  EXPECT_EQ(h->GetPriorRecord(rec, nullptr), RES_BOF);
  EXPECT_EQ(h->CurrentRec(), 0);
}

TEST_F(FlatHandleTest, DeletedRecordsAreSkippedAndReportedByGetRecord) {
  auto h = Open(FlatFile(5, {3}), 10);
  uint8_t rec[8];
  IRecProps props;
  std::vector<int> seen;
  h->SetToBeginData();
  while (h->GetNextRecord(rec, &props) == RES_OK) seen.push_back(RecNumberOf(rec));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 5}));

  h->SetToRecNo(3);
  // Clears the buffer, so that the record number found afterwards proves the record was copied
  // although GetRecord returned RES_RECDELETED. Unlike the scan, a direct read hands over a
  // deleted record.
  std::memset(rec, 0, sizeof rec);
  EXPECT_EQ(h->GetRecord(rec, &props), RES_RECDELETED);
  EXPECT_EQ(RecNumberOf(rec), 3);
  EXPECT_EQ(rec[0], '*');
  EXPECT_TRUE(props.DeleteFlag);
  EXPECT_EQ(props.RecStatus, rsDeleted);
  EXPECT_EQ(props.RecNum, 3);
}

TEST_F(FlatHandleTest, GetRecordOutsideTheTable) {
  auto h = Open(FlatFile(3), 10);
  uint8_t rec[8];
  h->SetToRecNo(4);
  EXPECT_EQ(h->GetRecord(rec, nullptr), RES_EOF);
  h->SetToRecNo(0);
  EXPECT_EQ(h->GetRecord(rec, nullptr), RES_BOF);
}

// Without a caller's buffer the record is still loaded and can be read through ActiveRecord. The
// window holds 2 records, so the third step also covers a refill.
TEST_F(FlatHandleTest, NullBufferMovesAndLeavesTheActiveRecord) {
  auto h = Open(FlatFile(4), 2);
  h->SetToBeginData();
  ASSERT_EQ(h->GetNextRecord(nullptr, nullptr), RES_OK);
  ASSERT_EQ(h->GetNextRecord(nullptr, nullptr), RES_OK);
  ASSERT_EQ(h->GetNextRecord(nullptr, nullptr), RES_OK);
  EXPECT_EQ(h->CurrentRec(), 3);
  EXPECT_EQ(RecNumberOf(h->ActiveRecord()), 3);
}

// A capacity of 0 is raised to 1, giving a buffer of 1 * 8 bytes, and a scan through it must still
// reach the three records in order.
TEST_F(FlatHandleTest, CapacityBelowOneGivesOneRecord) {
  auto h = Open(FlatFile(3), 0);
  EXPECT_EQ(h->BufCapacity(), 1);
  EXPECT_EQ(h->BufferSize(), 8);
  uint8_t rec[8];
  h->SetToBeginData();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(h->GetNextRecord(rec, nullptr), RES_OK);
    EXPECT_EQ(RecNumberOf(rec), i);
  }
}

TEST_F(FlatHandleTest, AppendsGrowTheWindowOrRestartIt) {
  auto h = Open(FlatFile(30), 10);
  uint8_t rec[8];
  // Records 21..30 fill the window: an append restarts it with the new record.
  h->SetToEndData();
  ASSERT_EQ(h->GetPriorRecord(rec, nullptr), RES_OK);
  EXPECT_EQ(h->BufFirst(), 21);
  // The literal has 7 characters, and the terminating zero behind them is the eighth byte, so
  // data() covers the full record length.
  std::string a = " 31    ";
  ASSERT_EQ(h->AppendRecord(a.data(), false), RES_OK);
  EXPECT_EQ(h->BufCount(), 1);  // the window was full: it restarts with the new record
  EXPECT_EQ(h->BufFirst(), 31);

  // Cache records 1..10, then append: the window restarts at the new record.
  h->SetToBeginData();
  ASSERT_EQ(h->GetNextRecord(rec, nullptr), RES_OK);
  EXPECT_EQ(h->BufFirst(), 1);
  std::string b = " 32    ";
  ASSERT_EQ(h->AppendRecord(b.data(), true), RES_OK);
  EXPECT_EQ(h->BufFirst(), 32);
  EXPECT_EQ(h->BufCount(), 1);
  std::string c = " 33    ";
  // Record 33 follows directly on 32 and the window has room, so it is added: the first record
  // stays 32 and the count goes to 2.
  ASSERT_EQ(h->AppendRecord(c.data(), true), RES_OK);
  EXPECT_EQ(h->BufFirst(), 32);
  EXPECT_EQ(h->BufCount(), 2);
  EXPECT_EQ(h->CurrentRec(), 33);
  EXPECT_TRUE(h->IsRecordCached(32));
  EXPECT_TRUE(h->IsRecordCached(33));
  EXPECT_EQ(h->RecCount(), 33);
  // Closes the file, which the handle holds exclusively, before it is read from outside. The size
  // must then be 16 + 33 * 8 = 280 bytes, with record 33 at 272.
  h.reset();

  std::string bytes = dstest::ReadFileBytes(Path("t.flat"));
  ASSERT_EQ(bytes.size(), kFlatDataOffs + 33u * 8);
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 33);
  EXPECT_EQ(bytes.substr(kFlatDataOffs + 32 * 8, 3), " 33");
}

TEST_F(FlatHandleTest, ReadOnlyHandleRefusesEveryWrite) {
  std::string original = FlatFile(2);
  auto h = Open(original, 10, /*read_only=*/true);
  std::string rec = " 9     ";
  EXPECT_EQ(h->AppendRecord(rec.data(), true), RES_TABLEREADONLY);
  h->SetToRecNo(1);
  EXPECT_EQ(h->ModifyRecord(rec.data()), RES_TABLEREADONLY);
  EXPECT_EQ(h->DeleteRecord(true), RES_TABLEREADONLY);
  EXPECT_EQ(h->UnDeleteRecord(true), RES_TABLEREADONLY);
  EXPECT_EQ(h->RecCount(), 2);
  h.reset();
  EXPECT_EQ(dstest::ReadFileBytes(Path("t.flat")), original);
}

TEST_F(FlatHandleTest, DeleteAndUndeleteMarkTheFileAndTheCache) {
  auto h = Open(FlatFile(3), 10);
  uint8_t rec[8];
  h->SetToRecNo(2);
  ASSERT_EQ(h->GetRecord(rec, nullptr), RES_OK);
  ASSERT_EQ(h->DeleteRecord(true), RES_OK);
  EXPECT_EQ(h->DelCount(), 1);
  EXPECT_EQ(h->GetRecord(rec, nullptr), RES_RECDELETED);
  // Byte 24 is the status of record 2. The result above may come from the window, so the file is
  // looked at separately; both must have changed.
  EXPECT_EQ(HeldBytes(h.get()).at(kFlatDataOffs + 8), '*');
  ASSERT_EQ(h->UnDeleteRecord(false), RES_OK);
  EXPECT_EQ(h->DelCount(), 0);
  EXPECT_EQ(h->GetRecord(rec, nullptr), RES_OK);
  EXPECT_EQ(HeldBytes(h.get()).at(kFlatDataOffs + 8), ' ');
}

TEST_F(FlatHandleTest, ModifyRewritesTheRecordAndItsCacheSlot) {
  auto h = Open(FlatFile(3), 10);
  uint8_t rec[8];
  h->SetToRecNo(2);
  // Brings record 2 into the window first; otherwise the later read could load it from the file
  // and would not show that the cached copy was updated.
  ASSERT_EQ(h->GetRecord(rec, nullptr), RES_OK);
  std::string changed = " 77    ";
  ASSERT_EQ(h->ModifyRecord(changed.data()), RES_OK);
  ASSERT_EQ(h->GetRecord(rec, nullptr), RES_OK);
  EXPECT_EQ(RecNumberOf(rec), 77);
  EXPECT_EQ(h->flat()->header_writes, 0);
  EXPECT_EQ(HeldBytes(h.get()).substr(kFlatDataOffs + 8, 3), " 77");
}

class HandleFilesTest : public dstest::TempDirTest {};

TEST_F(HandleFilesTest, MissingFileAndCreateFile) {
  TFlatHandle missing(Path("none.flat"), false, nullptr, 8, 1);
  EXPECT_EQ(missing.Error(), RES_CANNOTOPENFILE);
  EXPECT_EQ(missing.FileHandle(), nullptr);

  dstest::WriteFileBytes(Path("old.flat"), FlatFile(3));
  IOpenParams params{};
  // CreateFile applies to an existing file as well: it is emptied. The flat handle writes no
  // header on opening, so the constructor ends with a read error and the file stays at 0 bytes.
  params.CreateFile = true;
  {
    TFlatHandle created(Path("old.flat"), false, &params, 8, 1);
    EXPECT_EQ(created.Error(), RES_CANNOTREADFILE);  // emptied: no header to read
  }
  EXPECT_EQ(dstest::ReadFileBytes(Path("old.flat")).size(), 0u);
}

TEST_F(HandleFilesTest, DefaultsOfANewHandle) {
  dstest::WriteFileBytes(Path("t.flat"), FlatFile(1));
  TFlatHandle h(Path("t.flat"), false, nullptr, 8, 1);
  EXPECT_EQ(h.CodePage(), ascii_ANSI);
  EXPECT_EQ(h.UpdateLock(), ulNoLock);
  EXPECT_EQ(h.HandleMode(), hmNORMAL);
  EXPECT_FALSE(h.ShowDeleted());
  EXPECT_EQ(h.BookmarkSize(), 4);
  EXPECT_EQ(h.Env(), platform::Env::Default());
  EXPECT_FALSE(h.IsTableEncrypted());
}

// ---------------------------------------------------------------------------
// Field typed readers and header lists

class FieldReaderTest : public dstest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    dstest::WriteFileBytes(Path("t.flat"), FlatFile(0));
    handle_ = std::make_unique<TFlatHandle>(Path("t.flat"), false, nullptr, 8, 1);
    ASSERT_EQ(handle_->Error(), RES_OK);
  }
  // A field of the given type over the handle's active record, holding the
  // in-memory value `v` (or blank when v is null).
  template <typename T>
  TFlatField& Field(TFieldType type, const T* v, uint16_t size = sizeof(T)) {
    // Replaces field_, so a reference from an earlier call is no longer valid. The copy below uses
    // sizeof(T), not size, which lets a test store 8 bytes and declare a field of 7; T must fit in
    // the 8-byte record.
    field_ = std::make_unique<TFlatField>(handle_.get(), "F", type, size);
    std::memset(handle_->ActiveRecord(), 0, 8);
    if (v != nullptr) std::memcpy(handle_->ActiveRecord(), v, sizeof(T));
    return *field_;
  }

  std::unique_ptr<TFlatHandle> handle_;
  std::unique_ptr<TFlatField> field_;
};

TEST_F(FieldReaderTest, AsIntegerAndAsFloat) {
  int32_t i = 0;
  EXPECT_EQ(Field<int32_t>(platform::ftInteger, nullptr).AsInteger(), 0);
  double f = -2.7;
  // The fraction is cut off toward zero; rounding or flooring would give -3.
  EXPECT_EQ(Field(platform::ftFloat, &f).AsInteger(), -2);
  int16_t t = 1;
  EXPECT_EQ(Field(platform::ftBoolean, &t).AsInteger(), 1);
  // 65535 shows that a word is read as unsigned; the same bits in a smallint field give -1 below.
  uint16_t w = 65535;
  EXPECT_EQ(Field(platform::ftWord, &w).AsFloat(), 65535.0);
  EXPECT_EQ(Field(platform::ftWord, &w).AsInteger(), 65535);
  int16_t s = -1;
  EXPECT_EQ(Field(platform::ftSmallint, &s).AsFloat(), -1.0);
  EXPECT_EQ(Field(platform::ftSmallint, &s).AsInteger(), -1);
  i = -7;
  EXPECT_EQ(Field(platform::ftAutoInc, &i).AsFloat(), -7.0);
  EXPECT_EQ(Field(platform::ftDate, &i).AsInteger(), 0);
  EXPECT_EQ(Field(platform::ftDate, &i).AsFloat(), 0.0);
}

TEST_F(FieldReaderTest, AsDateTime) {
  // Dates are stored as day numbers, and the result counts days from 1899-12-30, which is day
  // 693594.
  int32_t d = 693594;
  EXPECT_EQ(Field(platform::ftDate, &d).AsDateTime(), 0.0);
  d = 693595;
  EXPECT_EQ(Field(platform::ftDate, &d).AsDateTime(), 1.0);
  EXPECT_EQ(Field<int32_t>(platform::ftDate, nullptr).AsDateTime(), 0.0);
  EXPECT_EQ(Field(platform::ftInteger, &d).AsDateTime(), 0.0);
  // 1900-01-01 06:00 and 1899-12-29 06:00 (the fraction away from zero).
  double ms = (693596.0 * kMSecsPerDay) + kMSecsPerDay / 4.0;
  // 693596 - 693594 gives 2 days, and a quarter of a day adds 0.25. Before day 0 the fraction adds
  // to the magnitude instead: -1 and 0.25 give -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(Field(platform::ftDateTime, &ms).AsDateTime(), 2.25);
  ms = (693593.0 * kMSecsPerDay) + kMSecsPerDay / 4.0;
  EXPECT_DOUBLE_EQ(Field(platform::ftDateTime, &ms).AsDateTime(), -1.25);
  int32_t noon = kMSecsPerDay / 2;
  EXPECT_DOUBLE_EQ(Field(platform::ftTime, &noon).AsDateTime(), 0.5);
}

TEST_F(FieldReaderTest, AsStringAndAsBoolean) {
  // Value 0 also sets the blank flag in GetData, yet the text has to be False and not empty.
  int16_t b = 0;
  EXPECT_EQ(Field(platform::ftBoolean, &b).AsString(), platform::AsAnsi("False"));
  EXPECT_FALSE(Field(platform::ftBoolean, &b).AsBoolean());
  b = 1;
  EXPECT_EQ(Field(platform::ftBoolean, &b).AsString(), platform::AsAnsi("True"));
  EXPECT_TRUE(Field(platform::ftBoolean, &b).AsBoolean());
  int32_t d = 693595;
  EXPECT_EQ(Field(platform::ftDate, &d).AsString(), platform::AnsiString());
  double c = 1.5;
  EXPECT_EQ(Field(platform::ftCurrency, &c).AsString(), platform::AsAnsi("1.5"));
  double f = -0.25;
  EXPECT_EQ(Field(platform::ftFloat, &f).AsString(), platform::AsAnsi("-0.25"));
  int32_t n = -42;
  EXPECT_EQ(Field(platform::ftInteger, &n).AsString(), platform::AsAnsi("-42"));
  char text[8] = "\xCF\xF3\xF2\xFC";  // ANSI Cyrillic, kept as it is
  EXPECT_EQ(Field(platform::ftString, &text, 7).AsString(), platform::AsAnsi("\xCF\xF3\xF2\xFC"));
  // A text filling the whole field has no zero byte of its own.
  char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(Field(platform::ftString, &full, 8).AsString(), platform::AsAnsi("abcdefgh"));
}

TEST_F(FieldReaderTest, IsEmptyReportsTheBlankFlag) {
  int32_t v = 5;
  EXPECT_FALSE(Field(platform::ftInteger, &v).IsEmpty());
  EXPECT_TRUE(Field<int32_t>(platform::ftInteger, nullptr).IsEmpty());
}

TEST(BcdConversion, CurrencyDoubleAndInteger) {
  platform::TBcd bcd;
  // 12.345 with 4 places: digits 0012 3450, precision 8.
  bcd.Precision = 8;
  // The low bits hold the number of decimal places, and 0x80 is the sign. Digits 00123450 with 4
  // places read 0012.3450. BcdToInt drops the fraction toward zero, so the negative value gives
  // -12 and not -13.
  bcd.SignSpecialPlaces = 4;
  bcd.Fraction[0] = 0x00;
  bcd.Fraction[1] = 0x12;
  bcd.Fraction[2] = 0x34;
  bcd.Fraction[3] = 0x50;
  EXPECT_DOUBLE_EQ(BcdToDouble(bcd), 12.345);
  EXPECT_EQ(BcdToInt(bcd), 12);
  bcd.SignSpecialPlaces = 0x80 | 4;
  EXPECT_DOUBLE_EQ(BcdToDouble(bcd), -12.345);
  EXPECT_EQ(BcdToInt(bcd), -12);
  // 32 places: 0.12345 rounds at the fifth place.
  platform::TBcd small;
  small.Precision = 32;
  small.SignSpecialPlaces = 32;
  small.Fraction[0] = 0x12;
  small.Fraction[1] = 0x34;
  small.Fraction[2] = 0x50;
  // The result keeps four decimals: the fifth digit is 5, so 0.1234 goes up to 0.1235.
  EXPECT_DOUBLE_EQ(BcdToDouble(small), 0.1235);
  // 32 integer digits do not fit the currency range: 0.
  platform::TBcd big;
  big.Precision = 32;
  big.SignSpecialPlaces = 0;
  for (auto& byte : big.Fraction) byte = 0x99;
  EXPECT_EQ(BcdToDouble(big), 0.0);
  EXPECT_EQ(BcdToInt(big), 0);
  // A nibble above 9 is not a digit.
  platform::TBcd bad;
  bad.Precision = 2;
  // The byte holds 1 and then 10; the second makes the whole value 0, not just that digit.
  bad.Fraction[0] = 0x1A;
  EXPECT_EQ(BcdToDouble(bad), 0.0);
}

TEST_F(FieldReaderTest, FindFieldIgnoresCaseAndTakesTheFirst) {
  TFlatHeader header(handle_.get(), nullptr, 8);
  EXPECT_EQ(header.FldCount(), 0);
  EXPECT_EQ(header.FindField("Path"), nullptr);
  EXPECT_EQ(header.GetField(0), nullptr);
  header.AddField(std::make_unique<TFlatField>(handle_.get(), "Name", platform::ftString, 4));
  int path = header.AddField(std::make_unique<TFlatField>(handle_.get(), "Path", platform::ftString, 4));
  header.AddField(std::make_unique<TFlatField>(handle_.get(), "PATH", platform::ftString, 4));
  header.AddField(std::make_unique<TFlatField>(handle_.get(), "Имя", platform::ftString, 4));
  EXPECT_EQ(path, 1);
  EXPECT_EQ(header.FldCount(), 4);
  // Indexes 1 and 2 both match when case is ignored, and the lower one wins. The lookup accepts
  // UTF-8 and ANSI names alike, and ignoring case extends to Cyrillic letters: ИМЯ finds Имя.
  EXPECT_EQ(header.FindField("PATH"), header.GetField(1));
  EXPECT_EQ(header.FindField(std::string("path")), header.GetField(1));
  EXPECT_EQ(header.FindField(platform::AsAnsi("pAtH")), header.GetField(1));
  EXPECT_EQ(header.FindField("ИМЯ"), header.GetField(3));
  EXPECT_EQ(header.FindField(platform::Utf8ToAnsi("имя")), header.GetField(3));
  EXPECT_EQ(header.FindField("Type"), nullptr);
  EXPECT_EQ(header.GetField(4), nullptr);
  EXPECT_EQ(header.GetField(-1), nullptr);
  // Empties the list that took ownership of the fields, so pointers obtained from GetField before
  // this call must not be used afterwards.
  header.ClearLists();
  EXPECT_EQ(header.FldCount(), 0);
}

}  // namespace
