// Helpers shared by the Paradox tests: opening tables, reading fields,
// making small tables, patching file bytes, an MD5 of memo values and a file
// layer that fails a chosen call.

#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "platform/env.h"
#include "tests/test_util.h"

namespace ds {
// Result codes print as their names' messages in test failures.
inline void PrintTo(DsResult r, std::ostream* os) {
  *os << static_cast<int>(r) << " (" << (r == RES_OK ? "OK" : DsResultMessage(r)) << ")";
}
}  // namespace ds

namespace pdxtest {

// from, from + 1, ..., to.
inline std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// v with more after it.
inline std::vector<int> Plus(std::vector<int> v, std::initializer_list<int> more) {
  v.insert(v.end(), more);
  return v;
}

// The whole file as it is now, read through the open file itself (a second
// reader would be refused where exclusive opening is enforced by the
// system); the position is left where it was.
inline std::string HeldFileContents(platform::File* f) {
  const int32_t pos = f->Seek(0, platform::SeekOrigin::Current);
  const int32_t size = f->Seek(0, platform::SeekOrigin::End);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  f->Seek(0, platform::SeekOrigin::Begin);
  const int32_t got = f->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  f->Seek(pos, platform::SeekOrigin::Begin);
  return bytes;
}

// Opens a corpus table read-only and shared.
inline std::unique_ptr<ds::TPdxHandle> OpenCorpus(const std::string& relative) {
  std::unique_ptr<ds::TPdxHandle> h;
  ds::DsResult res = ds::PdxOpenTable(dstest::CorpusPath(relative), true, false, nullptr, h);
  EXPECT_EQ(res, ds::RES_OK) << relative;
  return h;
}

// Every record of the table read forwards from the start.
inline std::vector<std::string> ReadAll(ds::TPdxHandle* h) {
  std::vector<std::string> records;
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  ds::PdxSetToBegin(h);
  while (ds::PdxGetNextRecord(h, rec.data(), nullptr) == ds::RES_OK) records.push_back(rec);
  return records;
}

// Every record read backwards from the end, in table order.
inline std::vector<std::string> ReadAllBackwards(ds::TPdxHandle* h) {
  std::vector<std::string> records;
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  ds::PdxSetToEnd(h);
  while (ds::PdxGetPriorRecord(h, rec.data(), nullptr) == ds::RES_OK)
    records.insert(records.begin(), rec);
  return records;
}

// The value of a field in its in-memory form; blank flag through *blank.
template <typename T>
T FieldValue(ds::TPdxHandle* h, int field_no, const std::string& rec, bool* blank = nullptr) {
  T value{};
  bool is_blank = false;
  EXPECT_EQ(ds::PdxGetField(h, field_no, rec.data(), &value, is_blank), ds::RES_OK);
  if (blank != nullptr) *blank = is_blank;
  return value;
}

inline std::string TextValue(ds::TPdxHandle* h, int field_no, const std::string& rec) {
  std::vector<char> buf(300, '\0');
  bool blank = false;
  EXPECT_EQ(ds::PdxGetField(h, field_no, rec.data(), buf.data(), blank), ds::RES_OK);
  return std::string(buf.data());
}

inline bool IsBlank(ds::TPdxHandle* h, int field_no, const std::string& rec) {
  bool blank = false;
  EXPECT_EQ(ds::PdxGetField(h, field_no, rec.data(), nullptr, blank), ds::RES_OK);
  return blank;
}

// A whole memo value read through PdxGetBlob.
inline std::string BlobValue(ds::TPdxHandle* h, int field_no, const std::string& rec) {
  int32_t size = 0;
  EXPECT_EQ(ds::PdxGetBlobSize(h, rec.data(), field_no, size), ds::RES_OK);
  std::string value(static_cast<size_t>(size), '\0');
  int32_t read = 0;
  EXPECT_EQ(ds::PdxGetBlob(h, rec.data(), field_no, 0, size, value.data(), read), ds::RES_OK);
  value.resize(static_cast<size_t>(read));
  return value;
}

// Little-endian patches of a byte string.
inline void Put16(std::string* bytes, size_t at, uint16_t v) {
  (*bytes)[at] = static_cast<char>(v & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}
inline uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The module registry layout: Name (alpha 40), Path (alpha 127), Type
// (alpha 1), Active (logical), Description (alpha 255); 424-byte records.
inline ds::DsResult CreateRegistryTable(const std::string& path, uint16_t level, uint16_t block_size,
                                        ds::CP_TYPE cp = ds::Pdox_ANSI_Cyrillic,
                                        platform::Env* env = nullptr, uint16_t key_fields = 0) {
  ds::IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = level;
  params.BlockSize = block_size;
  params.CodePage = cp;
  params.Env = env;
  auto h = ds::TPdxHandle::CreateNew(path, &params);
  h->AddField("Name", platform::ftString, 40, false);
  h->AddField("Path", platform::ftString, 127, false);
  h->AddField("Type", platform::ftString, 1, false);
  h->AddField("Active", platform::ftBoolean, 0, false);
  h->AddField("Description", platform::ftString, 255, false);
  h->SetIdxCount(key_fields);
  return h->CreateTable();
}

// A registry record whose Path is "p<n>" and Name "module <n>".
inline std::string RegistryRecord(ds::TPdxHandle* h, int n) {
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  ds::PdxInitRecord(h, rec.data());
  std::string name = "module " + std::to_string(n);
  std::string path = "p" + std::to_string(n);
  int16_t active = n % 2;
  ds::PdxPutField(h, 1, rec.data(), name.c_str());
  ds::PdxPutField(h, 2, rec.data(), path.c_str());
  ds::PdxPutField(h, 3, rec.data(), "A");
  ds::PdxPutField(h, 4, rec.data(), &active);
  return rec;
}

// The Path field of a registry record image.
inline std::string PathOf(ds::TPdxHandle* h, const std::string& rec) { return TextValue(h, 2, rec); }

// Opens a table in a test folder read-write and exclusive.
inline std::unique_ptr<ds::TPdxHandle> OpenTable(const std::string& path,
                                                 platform::Env* env = nullptr,
                                                 ds::DsResult expect = ds::RES_OK,
                                                 bool exclusive = true) {
  ds::IOpenParams params{};
  params.CodePage = ds::Pdox_ANSI_Cyrillic;
  params.Env = env;
  std::unique_ptr<ds::TPdxHandle> h;
  EXPECT_EQ(ds::PdxOpenTable(path, false, exclusive, &params, h), expect) << path;
  return h;
}

// Counts the calls of every file it opens or creates and fails the n-th
// write, seek, read or sync (counted across all files, from 1) once armed. A
// failing read first overwrites the buffer it was given, as a read that
// breaks off part way may.
class FaultEnv : public platform::EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(platform::Env::Default()) {}

  enum class Op { kWrite, kSeek, kRead, kSync };
  // Fails the n-th call of the kind from now on (0: none).
  void FailAt(Op op, int n) {
    op_ = op;
    fail_at_ = n;
    from_ = false;
    writes = seeks = reads = syncs = 0;
  }
  // Fails the n-th call of the kind from now on and every later one, as a
  // disk that fills up or goes away.
  void FailFrom(Op op, int n) {
    FailAt(op, n);
    from_ = true;
  }
  bool Failed() const { return failed_; }

  std::unique_ptr<platform::File> CreateFile(const std::string& p) override {
    return Wrap(target()->CreateFile(p));
  }
  std::unique_ptr<platform::File> OpenFile(const std::string& p, platform::FileAccess a,
                                           platform::FileShare s) override {
    return Wrap(target()->OpenFile(p, a, s));
  }
  bool DeleteFile(const std::string& p) override {
    if (undeletable_suffix.size() > 0 && p.size() >= undeletable_suffix.size() &&
        p.compare(p.size() - undeletable_suffix.size(), undeletable_suffix.size(),
                  undeletable_suffix) == 0)
      return false;
    return target()->DeleteFile(p);
  }

  int writes = 0;
  int seeks = 0;
  int reads = 0;
  int syncs = 0;
  std::string undeletable_suffix;  // DeleteFile fails for paths ending so

 private:
  class FaultFile : public platform::File {
   public:
    FaultFile(std::unique_ptr<platform::File> f, FaultEnv* env) : f_(std::move(f)), env_(env) {}
    int32_t Seek(int32_t o, platform::SeekOrigin w) override {
      if (env_->Trip(Op::kSeek, ++env_->seeks)) return -1;
      return f_->Seek(o, w);
    }
    int32_t Read(void* b, int32_t n) override {
      if (env_->Trip(Op::kRead, ++env_->reads)) {
        if (n > 0) std::memset(b, 0xEE, static_cast<size_t>(n));
        return -1;
      }
      return f_->Read(b, n);
    }
    int32_t Write(const void* b, int32_t n) override {
      if (env_->Trip(Op::kWrite, ++env_->writes)) return -1;
      return f_->Write(b, n);
    }
    bool SetEndOfFile() override { return f_->SetEndOfFile(); }
    bool Sync() override {
      if (env_->Trip(Op::kSync, ++env_->syncs)) return false;
      return f_->Sync();
    }

   private:
    std::unique_ptr<platform::File> f_;
    FaultEnv* env_;
  };

  bool Trip(Op op, int count) {
    if (fail_at_ == 0 || op != op_ || (from_ ? count < fail_at_ : count != fail_at_)) return false;
    failed_ = true;
    return true;
  }
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> f) {
    if (f == nullptr) return f;
    return std::make_unique<FaultFile>(std::move(f), this);
  }

  Op op_ = Op::kWrite;
  int fail_at_ = 0;
  bool from_ = false;
  bool failed_ = false;
};

// Appends the registry record p<n>, or records p<from> to p<to>.
inline void AppendP(ds::TPdxHandle* h, int n) {
  std::string rec = RegistryRecord(h, n);
  ASSERT_EQ(ds::PdxAppendRecord(h, rec.data()), ds::RES_OK) << "p" << n;
}
inline void AppendRange(ds::TPdxHandle* h, int from, int to) {
  for (int i = from; i <= to; ++i) AppendP(h, i);
}

// Deletes record n (by number), `times` times.
inline void DeleteAt(ds::TPdxHandle* h, int n, int times = 1) {
  for (int i = 0; i < times; ++i) {
    ASSERT_EQ(ds::PdxSetToRecNo(h, n), ds::RES_OK);
    ASSERT_EQ(ds::PdxDeleteRecord(h), ds::RES_OK);
  }
}

// The number n of a registry record's Path p<n>; -1 for any other Path.
inline int PathNumber(ds::TPdxHandle* h, const std::string& rec) {
  const std::string path = PathOf(h, rec);
  return path.size() > 1 && path[0] == 'p' ? std::atoi(path.c_str() + 1) : -1;
}

// The table reads exactly `expected` (Path numbers): its count, forwards,
// backwards and by number from the far end, and nothing past the last.
inline void ExpectReads(ds::TPdxHandle* h, const std::vector<int>& expected,
                        const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_NE(h, nullptr);
  int32_t count = -1;
  ds::PdxGetRecordCount(h, count);
  EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
  std::vector<int> forward, backward;
  for (const auto& rec : ReadAll(h)) forward.push_back(PathNumber(h, rec));
  for (const auto& rec : ReadAllBackwards(h)) backward.push_back(PathNumber(h, rec));
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, expected);
  std::string rec(static_cast<size_t>(ds::PdxGetRecordSize(h)), '\0');
  for (int i = static_cast<int>(expected.size()); i >= 1; --i) {
    ASSERT_EQ(ds::PdxSetToRecNo(h, i), ds::RES_OK) << i;
    ASSERT_EQ(ds::PdxGetRecord(h, rec.data(), nullptr), ds::RES_OK) << i;
    EXPECT_EQ(PathNumber(h, rec), expected[static_cast<size_t>(i - 1)]) << i;
  }
  EXPECT_EQ(ds::PdxSetToRecNo(h, static_cast<int32_t>(expected.size()) + 1), ds::RES_EOF);
}

// MD5 of a byte string as 32 lower-case hex digits (RFC 1321).
inline std::string Md5Hex(const std::string& data) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::string msg = data;
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  uint32_t h0 = 0x67452301, h1 = 0xefcdab89, h2 = 0x98badcfe, h3 = 0x10325476;
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Get32(msg, off + 4 * static_cast<size_t>(i));
    uint32_t a = h0, b = h1, c = h2, d = h3;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) { f = (b & c) | (~b & d); g = i; }
      else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
      else { f = c ^ (b | ~d); g = (7 * i) % 16; }
      uint32_t t = d;
      d = c;
      c = b;
      uint32_t x = a + f + k[i] + w[g];
      b = b + ((x << r[i]) | (x >> (32 - r[i])));
      a = t;
    }
    h0 += a; h1 += b; h2 += c; h3 += d;
  }
  std::string out;
  char hex[3];
  for (uint32_t v : {h0, h1, h2, h3})
    for (int i = 0; i < 4; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", (v >> (8 * i)) & 0xFF);
      out += hex;
    }
  return out;
}

}  // namespace pdxtest
