// A small table for tests of the expression language and of filtering: a
// flat file of fixed-size records (or no file at all) behind the engine's
// abstract field, header and handle.
//
// Record image: byte 0 is the record status (DsRecStatus); then, field by
// field, one byte that is 1 when the field has a value, followed by the
// field's value in its decoded form (text: FldSize + 1 bytes, zero padded;
// every other type: room for a TBcd).

#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DsDbApi.h"
#include "platform/ansi.h"
#include "platform/locale.h"

namespace dstest {

struct FakeColumn {
  std::string name;  // UTF-8
  platform::TFieldType type;
  uint16_t size = 0;  // text fields
};

class FakeHandle;

class FakeField : public ds::TDsCustomField {
 public:
  FakeField(FakeHandle* owner, const FakeColumn& c) : owner_(owner), col_(c) {}

  // Bytes the field takes in a record image.
  uint16_t Span() const {
    return static_cast<uint16_t>(
        1 + (col_.type == platform::ftString ? col_.size + 1 : sizeof(platform::TBcd)));
  }

  int32_t AutoInc() const override { return 0; }
  uint8_t FldDec() const override { return 0; }
  std::string FldName() const override { return col_.name; }
  uint16_t FldPhyType() const override { return 0; }
  uint8_t FldSig() const override { return 0; }
  uint16_t FldSize() const override {
    return col_.type == platform::ftString ? col_.size : sizeof(platform::TBcd);
  }
  platform::TFieldType FldType() const override { return col_.type; }
  void SetAutoInc(int32_t) override {}
  void SetFldDec(uint8_t) override {}
  void SetFldName(const std::string& v) override { col_.name = v; }
  void SetFldPhyType(uint16_t) override {}
  void SetFldSig(uint8_t) override {}
  void SetFldSize(uint16_t v) override { col_.size = v; }
  void SetFldType(platform::TFieldType v) override { col_.type = v; }
  uint16_t DefaultFldSize() const override { return 0; }
  ds::DsResult SetAttr(const std::string&, platform::TFieldType, uint16_t, uint8_t, uint8_t,
                       bool) override {
    return ds::RES_OK;
  }

  void GetData(const void* pRecBuf, void* pDest, bool* pIsBlank) override;
  void SetData(const void* pSrc, void* pRecBuf) override;

 private:
  FakeHandle* owner_;
  FakeColumn col_;
};

class FakeHeader : public ds::TDsCustomHeader {
 public:
  explicit FakeHeader(ds::TDsCustomHandle* h) : TDsCustomHeader(h, nullptr) {}
  void SetArrCount(uint16_t) override {}
  void SetFldCount(uint16_t) override {}
  void SetIdxCount(uint16_t) override {}
  void SetPicCount(uint16_t) override {}
  ds::DsResult OpenHeader() override { return ds::RES_OK; }
  ds::DsResult ReadFixedHeader() override { return ds::RES_OK; }
  ds::DsResult ReadFieldDescs() override { return ds::RES_OK; }
  ds::DsResult WriteHeader() override { return ds::RES_OK; }
  ds::DsResult WriteFixedHeader() override { return ds::RES_OK; }
  ds::DsResult WriteFieldDescs() override { return ds::RES_OK; }
  int32_t DataOffs() const override { return 0; }
  void SetDataOffs(int32_t) override {}
  int32_t DelCount() const override { return del_count_; }
  void SetDelCount(int32_t v) override { del_count_ = v; }
  int32_t RecLen() const override { return rec_len_; }
  void SetRecLen(int32_t v) override { rec_len_ = v; }
  int32_t RecCount() const override { return rec_count_; }
  void SetRecCount(int32_t v) override { rec_count_ = v; }
  int32_t HdrSize() const override { return 0; }
  void SetHdrSize(int32_t) override {}
  std::string FilePrfx() const override { return "tbl"; }
  void SetFilePrfx(const std::string&) override {}
  bool IsEncrypted() const override { return false; }
  void SetIsEncrypted(bool) override {}
  bool IsLocked() const override { return false; }
  void SetIsLocked(bool) override {}
  bool IsMemoExists() const override { return false; }
  void SetIsMemoExists(bool) override {}
  ds::DsResult SeekFieldDescs() override { return ds::RES_OK; }
  void PrepareNewHeader() override {}
  void AssignFieldOffsets() override {}
  bool IsVersionSupported() const override { return true; }
  bool IsSupportedFldType(platform::TFieldType) const override { return true; }

 private:
  int32_t del_count_ = 0;
  int32_t rec_len_ = 0;
  int32_t rec_count_ = 0;
};

// A value to put in a record: text (UTF-8), integer, float or Boolean, or
// none (a blank field).
struct FakeValue {
  enum Kind { kBlank, kText, kInt, kFloat, kBool } kind = kBlank;
  std::string text;
  int64_t i = 0;
  double f = 0;
  FakeValue() = default;
  FakeValue(const char* s) : kind(kText), text(s) {}          // NOLINT
  FakeValue(int v) : kind(kInt), i(v) {}                      // NOLINT
  FakeValue(double v) : kind(kFloat), f(v) {}                 // NOLINT
  FakeValue(bool v) : kind(kBool), i(v ? 1 : 0) {}            // NOLINT
};

class FakeHandle : public ds::TDsCustomHandle {
 public:
  // Without a path the table has no file: records are only made active in
  // memory (MakeActive). With a path the data file is created empty and
  // records are appended to it (Append).
  explicit FakeHandle(const std::vector<FakeColumn>& columns, const std::string& path = "")
      : TDsCustomHandle(path, false, true, Params(path)) {
    auto header = std::make_unique<FakeHeader>(this);
    uint16_t offset = 1;
    for (const FakeColumn& c : columns) {
      auto field = std::make_unique<FakeField>(this, c);
      field->SetOffset(offset);
      field->SetIndex(header->FldCount());
      offset = static_cast<uint16_t>(offset + field->Span());
      header->AddField(std::move(field));
    }
    record_size_ = offset;
    header->SetRecLen(offset);
    FHeader = std::move(header);
    AllocBuffer(4);
  }

  int32_t DelCount() const override { return FHeader->DelCount(); }
  int32_t RecCount() const override { return FHeader->RecCount(); }
  int32_t RecordSize() const override { return record_size_; }
  ds::DsRecStatus GetRecStatus(const void* pRecBuf) const override {
    return static_cast<ds::DsRecStatus>(static_cast<const uint8_t*>(pRecBuf)[0]);
  }
  ds::DsResult WriteRecStatus(ds::DsRecStatus Status) override {
    uint8_t b = Status;
    return FileHandle()->Write(&b, 1) == 1 ? ds::RES_OK : ds::RES_CANNOTWRITEFILE;
  }
  void SetRecStatus(void* pRecBuf, ds::DsRecStatus Status) override {
    static_cast<uint8_t*>(pRecBuf)[0] = Status;
  }

  // A record image with the given values in field order (missing: blank).
  std::vector<uint8_t> Record(const std::vector<FakeValue>& values) const {
    std::vector<uint8_t> rec(static_cast<size_t>(record_size_), 0);
    for (size_t k = 0; k < values.size() && k < FHeader->FldCount(); ++k)
      Put(rec.data(), static_cast<int>(k), values[k]);
    return rec;
  }

  // Makes an in-memory record the active record.
  void MakeActive(const std::vector<FakeValue>& values) {
    active_ = Record(values);
    pCurrentRec = active_.data();
  }

  // Appends a record to the data file.
  ds::DsResult Append(const std::vector<FakeValue>& values, bool deleted = false) {
    std::vector<uint8_t> rec = Record(values);
    if (deleted) rec[0] = ds::rsDeleted;
    return AppendRecord(rec.data(), false);
  }

 private:
  static const ds::IOpenParams* Params(const std::string& path) {
    static ds::IOpenParams create = [] {
      ds::IOpenParams p;
      p.CreateFile = true;
      return p;
    }();
    return path.empty() ? nullptr : &create;
  }

  void Put(uint8_t* rec, int index, const FakeValue& v) const {
    ds::TDsCustomField* f = FHeader->GetField(index);
    uint8_t* b = rec + f->Offset();
    if (v.kind == FakeValue::kBlank) return;
    b[0] = 1;
    uint8_t* d = b + 1;
    auto put = [d](const auto& x) { std::memcpy(d, &x, sizeof x); };
    switch (f->FldType()) {
      case platform::ftString: {
        platform::AnsiString s = platform::Utf8ToAnsi(v.text);
        std::memcpy(d, s.data(), std::min<size_t>(s.size(), f->FldSize()));
        break;
      }
      case platform::ftSmallint:
      case platform::ftBoolean:
        put(static_cast<int16_t>(v.i));
        break;
      case platform::ftWord:
        put(static_cast<uint16_t>(v.i));
        break;
      case platform::ftInteger:
      case platform::ftAutoInc:
        put(static_cast<int32_t>(v.i));
        break;
      case platform::ftDate:  // v.f is a TDateTime
        put(static_cast<int32_t>(v.f) + ds::kDateDelta);
        break;
      case platform::ftTime:
        put(static_cast<int32_t>(v.f * ds::kMSecsPerDay + 0.5));
        break;
      case platform::ftDateTime:
        put((v.f + ds::kDateDelta) * ds::kMSecsPerDay);
        break;
      default:
        put(v.kind == FakeValue::kInt ? static_cast<double>(v.i) : v.f);
        break;
    }
  }

  int32_t record_size_ = 0;
  std::vector<uint8_t> active_;
};

inline void FakeField::GetData(const void* pRecBuf, void* pDest, bool* pIsBlank) {
  const auto* rec = static_cast<const uint8_t*>(pRecBuf != nullptr ? pRecBuf
                                                                    : owner_->ActiveRecord());
  if (rec == nullptr) {
    if (pIsBlank != nullptr) *pIsBlank = true;
    return;
  }
  const uint8_t* b = rec + Offset();
  if (pIsBlank != nullptr) *pIsBlank = b[0] == 0;
  if (pDest != nullptr) std::memcpy(pDest, b + 1, static_cast<size_t>(Span() - 1));
}

inline void FakeField::SetData(const void* pSrc, void* pRecBuf) {
  auto* rec = static_cast<uint8_t*>(pRecBuf != nullptr ? pRecBuf : owner_->ActiveRecord());
  uint8_t* b = rec + Offset();
  b[0] = pSrc != nullptr;
  if (pSrc != nullptr) std::memcpy(b + 1, pSrc, static_cast<size_t>(Span() - 1));
}

}  // namespace dstest
