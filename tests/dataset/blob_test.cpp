// BLOB values through the dataset: the corpus memo, formatted-memo, graphic
// and OLE tables read whole and by blob streams of several chunk sizes; the
// blob cache; a Cyrillic memo table; values written, stored by Post and not
// by Cancel; a memo file missing or damaged.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataset/DsBlobStream.h"
#include "platform/ansi.h"
#include "tests/dataset/dataset_test_util.h"

namespace {

using dstest::ExpectDbError;

using namespace platform;
using ds::TDsPdxTable;

struct Value {
  int32_t len;
  const char* md5;
};

struct BlobCase {
  const char* table;
  const char* field;
  TFieldType type;
  std::vector<Value> values;  // record by record, from the corpus README
};

const std::vector<BlobCase>& BlobCases() {
  static const std::vector<BlobCase> cases = {
      {"memo.db",
       "MEMO",
       ftMemo,
       {{555, "9752a08b0b5f1c60d9f40db6a2ddbbf7"}, {12, "5cbdb3966d00dcff765a9c6d06d3776c"}}},
      {"fmemo.db",
       "FMEMO",
       ftFmtMemo,
       {{169, "42bc9ab2d6d4114d4556e688a8f9429b"}, {726, "fdb41825b15b3e1454e26ef0c113a1d7"}}},
      {"graphic240.db", "Graph", ftGraphic, {{20086, "e7960cfdf5f95256df51d4baa6fc9c58"}}},
      {"ole.db", "OLE", ftParadoxOle, {{365928, "e86e515bdf7b613dcf2327ee9b1110b3"}}},
  };
  return cases;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// UTF-8 text as the ANSI bytes the dataset delivers for memo values.
std::string AnsiBytes(const std::string& utf8) {
  const AnsiString a = Utf8ToAnsi(utf8);
  return std::string(a.data(), a.size());
}

// The whole value read from the stream in chunks of `chunk` bytes.
std::string ReadInChunks(TStream& s, int32_t chunk) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    const int32_t n = s.Read(buf.data(), chunk);
    if (n <= 0) break;
    EXPECT_LE(n, chunk);
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

TBlobField* Blob(TDsPdxTable* t, const char* name) {
  auto* f = dynamic_cast<TBlobField*>(t->FieldByName(name));
  EXPECT_NE(f, nullptr);
  return f;
}

std::unique_ptr<ds::TBlobStream> Stream(TDsPdxTable* t, const char* field, TBlobStreamMode mode = bmRead) {
  std::unique_ptr<TStream> s = t->CreateBlobStream(t->FieldByName(field), mode);
  auto* b = dynamic_cast<ds::TBlobStream*>(s.get());
  EXPECT_NE(b, nullptr);
  s.release();
  return std::unique_ptr<ds::TBlobStream>(b);
}

class Blobs : public dstest::TempDirTest {
 protected:
  // A corpus table opened read-only in place.
  std::unique_ptr<dstest::Module> Corpus(const std::string& table) {
    auto m = std::make_unique<dstest::Module>(dstest::CorpusPath("fields"), table, ds::ascii_ANSI);
    m->table->SetReadOnly(true);
    return m;
  }
  // A copy of corpus fields/memo.db (and memo.mb unless without_memo) in the
  // test's folder as `name`.db.
  void CopyMemoTable(const std::string& name, bool with_memo = true) {
    dstest::WriteFileBytes(Path(name + ".db"), dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.db")));
    // The table is keyed: its primary index goes with it, or it cannot be written.
    dstest::WriteFileBytes(Path(name + ".px"), dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.px")));
    if (with_memo)
      dstest::WriteFileBytes(Path(name + ".mb"), dstest::ReadFileBytes(dstest::CorpusPath("fields/memo.mb")));
  }
};

TEST_F(Blobs, EveryCorpusValueWholeAndByStreamsOfSeveralChunkSizes) {
  for (const BlobCase& c : BlobCases()) {
    SCOPED_TRACE(c.table);
    auto m = Corpus(c.table);
    TDsPdxTable* t = m->table;
    t->Open();
    ASSERT_EQ(t->FieldByName(c.field)->DataType(), c.type);
    ASSERT_TRUE(t->FieldByName(c.field)->IsBlob());
    std::vector<std::string> backwards;
    for (t->Last(); !t->Bof(); t->Prior())
      backwards.insert(backwards.begin(), pdxtest::Md5Hex(Bytes(Blob(t, c.field)->Value())));
    size_t i = 0;
    for (t->First(); !t->Eof(); t->Next(), ++i) {
      ASSERT_LT(i, c.values.size());
      const Value& want = c.values[i];
      SCOPED_TRACE("record " + std::to_string(i + 1));
      EXPECT_EQ(backwards[i], want.md5);
      TBlobField* f = Blob(t, c.field);
      EXPECT_FALSE(f->IsNull());
      const std::string whole = Bytes(f->Value());
      EXPECT_EQ(static_cast<int32_t>(whole.size()), want.len);
      EXPECT_EQ(pdxtest::Md5Hex(whole), want.md5);
      // AsString: memo text converted to UTF-8 (ASCII here), other BLOB
      // types their bytes.
      if (c.type == ftMemo) {
        EXPECT_EQ(f->AsString(), whole);
      }
      if (c.type == ftGraphic || c.type == ftParadoxOle) {
        EXPECT_EQ(pdxtest::Md5Hex(f->AsString()), want.md5);
      }
      // Streams read straight from the memo file, then once more from the
      // blob cache the first in-order read filled.
      for (bool cache : {false, true}) {
        t->SetCacheBlobs(cache);
        std::vector<int32_t> chunks = {7, 100, 4096, 1 << 20};
        if (want.len <= 1000) chunks.insert(chunks.begin(), 1);
        for (int32_t chunk : chunks) {
          SCOPED_TRACE("chunk " + std::to_string(chunk) + (cache ? " cached" : ""));
          auto s = Stream(t, c.field);
          EXPECT_EQ(s->Size(), want.len);
          EXPECT_EQ(s->Position(), 0);
          const std::string got = ReadInChunks(*s, chunk);
          EXPECT_EQ(static_cast<int32_t>(got.size()), want.len);
          EXPECT_EQ(pdxtest::Md5Hex(got), want.md5);
          EXPECT_EQ(s->Cached(), cache);
        }
      }
      TMemoryStream saved;
      f->SaveToStream(saved);
      EXPECT_EQ(pdxtest::Md5Hex(Bytes(saved.Data())), want.md5);
      f->SaveToFile(Path("saved.bin"));
      EXPECT_EQ(pdxtest::Md5Hex(dstest::ReadFileBytes(Path("saved.bin"))), want.md5);
    }
    EXPECT_EQ(i, c.values.size());
  }
}

// Counts reads of the memo file (and of every other file the table opens).
class CountingEnv : public pdxtest::FaultEnv {};

TEST_F(Blobs, AnInOrderReadFillsTheCacheAndLaterStreamsUseIt) {
  CountingEnv env;
  auto m = Corpus("memo.db");
  TDsPdxTable* t = m->table;
  t->SetEnv(&env);
  t->Open();
  const std::string value = Bytes(Blob(t, "MEMO")->Value());
  ASSERT_EQ(value.size(), 555u);
  {
    auto s = Stream(t, "MEMO");
    EXPECT_FALSE(s->Cached());
    char buf[100];
    int32_t total = 0;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(s->Read(buf, 100), 100);
      total += 100;
      EXPECT_FALSE(s->Cached());
    }
    EXPECT_EQ(s->Read(buf, 100), 55);  // the sixth read reaches the end
    EXPECT_TRUE(s->Cached());
    EXPECT_EQ(s->Read(buf, 100), 0);
  }
  const int reads = env.reads;
  auto s = Stream(t, "MEMO");
  EXPECT_TRUE(s->Cached());
  EXPECT_EQ(s->Size(), 555);
  EXPECT_EQ(ReadInChunks(*s, 100), value);
  // From position 500: bytes 500 to 554.
  EXPECT_EQ(s->Seek(500, soFromBeginning), 500);
  char buf[100];
  EXPECT_EQ(s->Read(buf, 100), 55);
  EXPECT_EQ(std::string(buf, 55), value.substr(500));
  // Seeks from the end, and beyond it.
  EXPECT_EQ(s->Seek(0, soFromEnd), 555);
  EXPECT_EQ(s->Seek(-10, soFromEnd), 545);
  EXPECT_EQ(s->Read(buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), value.substr(545));
  EXPECT_EQ(s->Seek(45, soFromCurrent), 600);
  EXPECT_EQ(s->Read(buf, 100), 0);
  EXPECT_EQ(s->Position(), 600);
  EXPECT_EQ(s->Seek(-700, soFromCurrent), -100);
  EXPECT_EQ(s->Read(buf, 100), 0);
  EXPECT_EQ(s->Seek(0, 7), -100);  // an unknown origin leaves the position
  EXPECT_EQ(env.reads, reads);     // none of this went to the memo file

  // The next record, in the same buffer, is that record's value; and back.
  t->Next();
  auto s2 = Stream(t, "MEMO");
  EXPECT_FALSE(s2->Cached());
  EXPECT_EQ(ReadInChunks(*s2, 100), "01234567890\n");
  t->Prior();
  EXPECT_EQ(ReadInChunks(*Stream(t, "MEMO"), 1000), value);
  EXPECT_TRUE(Stream(t, "MEMO")->Cached());
  // Last reads the last record into the buffer that held the first one:
  // the cached value went with the record.
  t->Last();
  EXPECT_FALSE(Stream(t, "MEMO")->Cached());
  EXPECT_EQ(ReadInChunks(*Stream(t, "MEMO"), 100), "01234567890\n");
  EXPECT_EQ(Blob(t, "MEMO")->AsString(), "01234567890\n");
}

TEST_F(Blobs, NothingIsCachedWithoutCacheBlobsOrOutOfOrder) {
  CountingEnv env;
  auto m = Corpus("memo.db");
  TDsPdxTable* t = m->table;
  t->SetEnv(&env);
  t->SetCacheBlobs(false);
  t->Open();
  const std::string value = Bytes(Blob(t, "MEMO")->Value());
  for (int pass = 0; pass < 2; ++pass) {
    auto s = Stream(t, "MEMO");
    EXPECT_FALSE(s->Cached());
    const int reads = env.reads;
    EXPECT_EQ(ReadInChunks(*s, 100), value);
    EXPECT_FALSE(s->Cached());
    EXPECT_GT(env.reads, reads);  // every read went to the handle
  }
  t->SetCacheBlobs(true);
  {
    // Out of order: from 500 to the end, then the start.
    auto s = Stream(t, "MEMO");
    s->Seek(500, soFromBeginning);
    EXPECT_EQ(ReadInChunks(*s, 100), value.substr(500));
    s->Seek(0, soFromBeginning);
    char buf[500];
    EXPECT_EQ(s->Read(buf, 500), 500);
    EXPECT_EQ(std::string(buf, 500), value.substr(0, 500));
    EXPECT_FALSE(s->Cached());
  }
  EXPECT_FALSE(Stream(t, "MEMO")->Cached());
  // A read asking for more than the rest gets the rest, not the request.
  auto s = Stream(t, "MEMO");
  s->Seek(550, soFromBeginning);
  std::string buf(1000, '\x55');
  EXPECT_EQ(s->Read(buf.data(), 1000), 5);
  EXPECT_EQ(buf.substr(0, 5), value.substr(550));
  t->Next();
  auto inline_value = Stream(t, "MEMO");
  EXPECT_EQ(inline_value->Read(buf.data(), 1000), 12);  // not the 240 inline bytes
  EXPECT_EQ(buf.substr(0, 12), "01234567890\n");
}

TEST_F(Blobs, GetBlobFieldDataGrowsTheBufferByAQuarter) {
  auto m = Corpus("memo.db");
  TDsPdxTable* t = m->table;
  t->Open();
  t->Next();  // 12 bytes
  std::vector<uint8_t> buf;
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 12);
  EXPECT_EQ(buf.size(), 15u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 12), "01234567890\n");
  buf.assign(12, 0);
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 12);
  EXPECT_EQ(buf.size(), 15u);  // not larger than the value: grown
  buf.assign(40, 0);
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 12);
  EXPECT_EQ(buf.size(), 40u);
  t->Prior();
  buf.clear();
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 555);
  EXPECT_EQ(buf.size(), 555u + 555u / 4);
  // No current record: nothing.
  t->SetFilter("Id = 99");
  t->SetFiltered(true);
  ASSERT_TRUE(t->IsEmpty());
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 0);
  auto s = Stream(t, "MEMO");
  char c;
  EXPECT_EQ(s->Read(&c, 1), 0);
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_EQ(Blob(t, "MEMO")->AsString(), "");
}

// --- a memo table in a Cyrillic DOS code page

// Windows-1251 / UTF-8 Cyrillic text in code page 866.
std::string To866(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const int cp = ((c & 0x1F) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
    i += 2;
    if (cp >= 0x410 && cp <= 0x43F) out.push_back(static_cast<char>(0x80 + (cp - 0x410)));
    else if (cp >= 0x440 && cp <= 0x44F) out.push_back(static_cast<char>(0xE0 + (cp - 0x440)));
    else if (cp == 0x401) out.push_back(static_cast<char>(0xF0));
    else if (cp == 0x451) out.push_back(static_cast<char>(0xF1));
    else ADD_FAILURE() << "no 866 code for U+" << cp;
  }
  return out;
}

class CyrillicMemo : public Blobs {
 protected:
  // memo.db copied as cyr.db with its values in code page 866: record 1's
  // 555-byte value in the memo file, record 2's 12 bytes in the record. With
  // blank_second, record 2's field is all zero bytes (null).
  void Make(bool blank_second = false) {
    CopyMemoTable("cyr");
    std::string db = dstest::ReadFileBytes(Path("cyr.db"));
    std::string mb = dstest::ReadFileBytes(Path("cyr.mb"));
    auto h = pdxtest::OpenCorpus("fields/memo.db");
    auto records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), 2u);
    const std::string old_first = pdxtest::BlobValue(h.get(), 2, records[0]);
    const size_t at = mb.find(old_first);
    ASSERT_NE(at, std::string::npos);
    while (first_.size() < 2 * 555) first_ += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    // 555 characters of 2 UTF-8 bytes or 1: cut by characters.
    std::string cut;
    size_t chars = 0;
    for (size_t i = 0; i < first_.size() && chars < 555; ++chars) {
      size_t n = static_cast<uint8_t>(first_[i]) < 0x80 ? 1 : 2;
      cut += first_.substr(i, n);
      i += n;
    }
    first_ = cut;
    const std::string first866 = To866(first_);
    ASSERT_EQ(first866.size(), 555u);
    mb.replace(at, 555, first866);
    const size_t rec2 = db.find(records[1]);
    ASSERT_NE(rec2, std::string::npos);
    const size_t field = rec2 + static_cast<size_t>(h->PdxHeader()->GetField(1)->Offset());
    if (blank_second) {
      db.replace(field, 250, std::string(250, '\0'));
    } else {
      const std::string second866 = To866(second_);
      ASSERT_EQ(second866.size(), 12u);
      db.replace(field, 12, second866);
    }
    dstest::WriteFileBytes(Path("cyr.db"), db);
    dstest::WriteFileBytes(Path("cyr.mb"), mb);
    m_ = std::make_unique<dstest::Module>(Dir(), "cyr.db", ds::Paradox_Cyrr_866);
    t_ = m_->table;
  }
  std::string first_;
  const std::string second_ = "Склад: 12 т\n";
  std::unique_ptr<dstest::Module> m_;
  TDsPdxTable* t_ = nullptr;
};

TEST_F(CyrillicMemo, TextConvertedFromTheTablesCodePage) {
  ASSERT_NO_FATAL_FAILURE(Make());
  t_->Open();
  TBlobField* f = Blob(t_, "MEMO");
  EXPECT_EQ(f->AsString(), first_);
  EXPECT_EQ(Bytes(f->Value()), AnsiBytes(first_));  // ANSI bytes
  for (int32_t chunk : {1, 3, 64, 555, 4096}) {
    auto s = Stream(t_, "MEMO");
    EXPECT_EQ(ReadInChunks(*s, chunk), AnsiBytes(first_)) << chunk;
  }
  TMemoryStream saved;
  f->SaveToStream(saved);
  EXPECT_EQ(Bytes(saved.Data()), AnsiBytes(first_));
  t_->Next();
  EXPECT_EQ(f->AsString(), second_);
  EXPECT_EQ(ReadInChunks(*Stream(t_, "MEMO"), 5), AnsiBytes(second_));
  // Backwards as well.
  t_->Prior();
  EXPECT_EQ(f->AsString(), first_);
  // Filters see the converted text.
  t_->SetFilter("Id = 2");
  t_->SetFiltered(true);
  EXPECT_EQ(f->AsString(), second_);
}

TEST_F(CyrillicMemo, ANullMemoIsServedFromItsEmptySlot) {
  ASSERT_NO_FATAL_FAILURE(Make(/*blank_second=*/true));
  t_->Open();
  t_->Next();
  TBlobField* f = Blob(t_, "MEMO");
  EXPECT_TRUE(f->IsNull());
  EXPECT_EQ(f->AsString(), "");
  EXPECT_TRUE(f->Value().empty());
  auto s = Stream(t_, "MEMO");
  EXPECT_TRUE(s->Cached());
  EXPECT_EQ(s->Size(), 0);
  char c;
  EXPECT_EQ(s->Read(&c, 1), 0);
  t_->SetCacheBlobs(false);
  auto u = Stream(t_, "MEMO");
  EXPECT_FALSE(u->Cached());
  EXPECT_EQ(u->Size(), 0);
  EXPECT_EQ(u->Read(&c, 1), 0);
  t_->Prior();
  EXPECT_EQ(f->AsString(), first_);
}

// --- writing

class MemoWrites : public Blobs {
 protected:
  void SetUp() override {
    Blobs::SetUp();
    CopyMemoTable("m");
    db_ = dstest::ReadFileBytes(Path("m.db"));
    mb_ = dstest::ReadFileBytes(Path("m.mb"));
    m_ = std::make_unique<dstest::Module>(Dir(), "m.db", ds::ascii_ANSI);
    t_ = m_->table;
    t_->SetEnv(&env_);
    t_->Open();
    value_ = Bytes(Blob(t_, "MEMO")->Value());
  }
  void ExpectFilesUnchanged() {
    EXPECT_EQ(dstest::ReadFileBytes(Path("m.db")), db_);
    EXPECT_EQ(dstest::ReadFileBytes(Path("m.mb")), mb_);
  }
  void ExpectValuesAfterReopening() {
    t_->Close();
    t_->Open();
    EXPECT_EQ(Bytes(Blob(t_, "MEMO")->Value()), value_);
    EXPECT_EQ(t_->FieldByName("Id")->AsInteger(), 1);
    t_->Next();
    EXPECT_EQ(Blob(t_, "MEMO")->AsString(), "01234567890\n");
    t_->Last();
    t_->Prior();
    EXPECT_EQ(Bytes(Blob(t_, "MEMO")->Value()), value_);
  }
  CountingEnv env_;
  std::string db_, mb_, value_;
  std::unique_ptr<dstest::Module> m_;
  TDsPdxTable* t_ = nullptr;
};

TEST_F(MemoWrites, WriteModeOutsideAnEditNamesTheDataset) {
  for (TBlobStreamMode mode : {bmWrite, bmReadWrite})
    ExpectDbError([&] { t_->CreateBlobStream(t_->FieldByName("MEMO"), mode); },
                  "tbl: Dataset not in edit or insert mode");
  ExpectDbError([&] { Blob(t_, "MEMO")->SetAsString("x"); }, "tbl: Dataset not in edit or insert mode");
  EXPECT_EQ(t_->State(), dsBrowse);
  ExpectFilesUnchanged();
}

TEST_F(MemoWrites, AValueWrittenInAnEditIsStoredByPostAndNotByCancel) {
  // The field, fetched anew: reopening the table makes new field objects.
  auto f = [&] { return Blob(t_, "MEMO"); };
  // Cancel stores nothing: the edit read its own value while it lasted.
  t_->Edit();
  f()->SetAsString("новый текст");
  EXPECT_EQ(f()->AsString(), "новый текст");
  EXPECT_TRUE(t_->Modified());
  t_->Cancel();
  EXPECT_EQ(Bytes(f()->Value()), value_);
  ExpectFilesUnchanged();
  ExpectValuesAfterReopening();

  // A blob stream writes, seeks and truncates; Post stores the value.
  t_->First();
  t_->Edit();
  {
    auto s = Stream(t_, "MEMO", bmReadWrite);  // opens: nothing is cut
    EXPECT_EQ(s->Size(), 555);
    EXPECT_EQ(s->Write("new text", 8), 8);
    EXPECT_EQ(s->Position(), 8);
    s->Seek(0, soFromBeginning);
    EXPECT_EQ(ReadInChunks(*s, 100), "new text" + value_.substr(8));
    s->Seek(8, soFromBeginning);
    s->Truncate();
    EXPECT_EQ(s->Size(), 8);
  }
  EXPECT_EQ(f()->AsString(), "new text");
  t_->Post();
  EXPECT_EQ(f()->AsString(), "new text");
  value_ = "new text";
  ExpectValuesAfterReopening();

  // Values past the inline part and past 2048 bytes; then null.
  for (size_t n : {240u, 241u, 3000u, 70000u}) {
    t_->First();
    t_->Edit();
    const std::string v(n, static_cast<char>('a' + n % 26));
    f()->SetAsString(v);
    t_->Post();
    EXPECT_EQ(f()->AsString(), v) << n;
    value_ = v;
    ExpectValuesAfterReopening();
  }
  t_->First();
  t_->Edit();
  f()->Clear();
  EXPECT_TRUE(f()->IsNull());
  t_->Post();
  t_->Close();
  t_->Open();
  EXPECT_TRUE(Blob(t_, "MEMO")->IsNull());
  // The other record's inline value stayed.
  t_->Next();
  EXPECT_EQ(Blob(t_, "MEMO")->AsString(), "01234567890\n");
}

TEST_F(MemoWrites, LoadFromStreamAndFileReplaceTheValue) {
  // The field, fetched anew: reopening the table makes new field objects.
  auto f = [&] { return Blob(t_, "MEMO"); };
  const std::string text(5000, 'q');
  t_->Edit();
  TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  in.SetPosition(0);
  f()->LoadFromStream(in);
  t_->Post();
  EXPECT_EQ(f()->AsString(), text);
  dstest::WriteFileBytes(Path("in.txt"), "from a file");
  t_->Edit();
  f()->LoadFromFile(Path("in.txt"));
  t_->Post();
  value_ = "from a file";
  ExpectValuesAfterReopening();
  // A file that cannot be opened changes nothing.
  t_->Edit();
  EXPECT_THROW(f()->LoadFromFile(Path("missing.txt")), platform::Exception);
  EXPECT_EQ(f()->AsString(), "from a file");
  t_->Cancel();
}

TEST_F(MemoWrites, AnInsertedRecordTakesAValue) {
  t_->Append();
  const std::string v(1000, 'z');
  Blob(t_, "MEMO")->SetAsString(v);
  EXPECT_FALSE(Blob(t_, "MEMO")->IsNull());
  t_->Post();
  EXPECT_EQ(t_->RecordCount(), 3);
  t_->Close();
  t_->Open();
  t_->Last();
  EXPECT_EQ(Blob(t_, "MEMO")->AsString(), v);
  // Cancelling an append leaves the table as it was.
  t_->Append();
  Blob(t_, "MEMO")->SetAsString("never");
  t_->Cancel();
  EXPECT_EQ(t_->RecordCount(), 3);
  t_->Last();
  EXPECT_EQ(Blob(t_, "MEMO")->AsString(), v);
}

TEST_F(MemoWrites, OpeningForWritingEmptiesTheCacheSlot) {
  EXPECT_EQ(ReadInChunks(*Stream(t_, "MEMO"), 100), value_);
  EXPECT_TRUE(Stream(t_, "MEMO")->Cached());
  t_->Edit();
  { auto s = Stream(t_, "MEMO", bmReadWrite); }
  t_->Cancel();
  auto s = Stream(t_, "MEMO");
  EXPECT_FALSE(s->Cached());
  const int reads = env_.reads;
  EXPECT_EQ(ReadInChunks(*s, 1000), value_);
  EXPECT_GT(env_.reads, reads);
}

TEST_F(MemoWrites, AReadOnlyFieldCannotBeOpenedForWriting) {
  t_->FieldByName("MEMO")->SetReadOnly(true);
  t_->Edit();
  ExpectDbError([&] { t_->CreateBlobStream(t_->FieldByName("MEMO"), bmWrite); },
                "tbl: Field 'MEMO' cannot be modified");
  ExpectDbError([&] { t_->CreateBlobStream(t_->FieldByName("MEMO"), bmReadWrite); },
                "tbl: Field 'MEMO' cannot be modified");
  t_->Cancel();
  ExpectFilesUnchanged();
}

// --- the memo file missing or damaged

TEST_F(Blobs, AMissingMemoFileGivesTheEnginesMessage) {
  CopyMemoTable("m", /*with_memo=*/false);
  dstest::Module m(Dir(), "m.db", ds::ascii_ANSI);
  TDsPdxTable* t = m.table;
  t->Open();
  TBlobField* f = Blob(t, "MEMO");
  EXPECT_FALSE(f->IsNull());
  ExpectDbError([&] { f->AsString(); }, "Cannot seek file");
  ExpectDbError([&] { f->Value(); }, "Cannot seek file");
  {
    auto s = Stream(t, "MEMO");
    EXPECT_EQ(s->Size(), 555);  // the leader is in the record
    char buf[10];
    ExpectDbError([&] { s->Read(buf, 10); }, "Cannot seek file");
    EXPECT_EQ(s->Position(), 0);
  }
  TMemoryStream saved;
  ExpectDbError([&] { f->SaveToStream(saved); }, "Cannot seek file");
  ExpectDbError([&] { f->SaveToFile(Path("out.bin")); }, "Cannot seek file");
  EXPECT_FALSE(platform::Env::Default()->FileExists(Path("out.bin")));
  // With a read-ahead size the whole-value read swallows the error.
  t->SetBlockReadSize(10);
  std::vector<uint8_t> buf;
  EXPECT_EQ(t->GetBlobFieldData(2, buf), 0);
  t->SetBlockReadSize(0);
  // The inline value of the second record is read from the record.
  t->Next();
  EXPECT_EQ(f->AsString(), "01234567890\n");
  EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 2);
}

TEST_F(Blobs, ADamagedMemoFileGivesTheEnginesMessage) {
  struct Damage {
    const char* what;
    bool truncate_mb;       // the memo file cut to its first block
    uint32_t leader_length;  // 0: as stored
    uint32_t leader_address;  // 0: as stored
  };
  const std::vector<Damage> cases = {
      {"memo file cut short", true, 0, 0},
      {"length beyond the file", false, 0x7FFFFFF0u, 0},
      {"address beyond the file", false, 0, 0x00FFFFFFu},
      {"address of the header block", false, 0, 0x000000FFu},
      {"shared entry beyond the file", false, 0, 0x0FFFF003u},
  };
  auto corpus = pdxtest::OpenCorpus("fields/memo.db");
  const std::string first = pdxtest::ReadAll(corpus.get())[0];
  const size_t leader = static_cast<size_t>(corpus->PdxHeader()->GetField(1)->Offset()) + 240;
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    CopyMemoTable("d");
    if (d.truncate_mb) {
      std::string mb = dstest::ReadFileBytes(Path("d.mb"));
      dstest::WriteFileBytes(Path("d.mb"), mb.substr(0, 4096));
    }
    if (d.leader_length != 0 || d.leader_address != 0) {
      std::string db = dstest::ReadFileBytes(Path("d.db"));
      const size_t rec = db.find(first);
      ASSERT_NE(rec, std::string::npos);
      if (d.leader_address != 0) pdxtest::Put32(&db, rec + leader, d.leader_address);
      if (d.leader_length != 0) pdxtest::Put32(&db, rec + leader + 4, d.leader_length);
      dstest::WriteFileBytes(Path("d.db"), db);
    }
    dstest::Module m(Dir(), "d.db", ds::ascii_ANSI);
    m.table->Open();
    TBlobField* f = Blob(m.table, "MEMO");
    ExpectDbError([&] { f->AsString(); }, ds::DsResultMessage(ds::RES_INVALIDBLOCK));
    auto s = Stream(m.table, "MEMO");
    std::vector<char> buf(4096);
    ExpectDbError([&] { s->Read(buf.data(), 4096); }, ds::DsResultMessage(ds::RES_INVALIDBLOCK));
    s.reset();
    m.table->Next();  // the next record is unharmed
    EXPECT_EQ(f->AsString(), "01234567890\n");
  }
}

}  // namespace
