// A small in-memory dataset for the framework's tests: a table of rows held
// in a vector, with the hooks filled the plain way, fault injection for its
// fetch, post, edit and delete hooks, and a log of the events it sees.

#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace memds {

using namespace platform;

// Keeps a table as a vector of rows, each an id and a byte image, and serves it to the framework
// through the TDataSet hooks. Opening builds the field definitions and bindings from the specs;
// GetRecord then moves the handle position, copies a row's image into a buffer and stamps its
// number, flag and bookmark there. Field reads and writes work on that buffer, and InternalPost
// copies it back into the table. The hooks share the handle position, which runs from 0 (before
// the first row) to the row count plus 1. Bookmarks are row ids, so they outlast changes around
// their row.
struct FieldSpec {
  std::string name;
  TFieldType type;
  int size = 0;
  TFieldAttributes attributes = 0;
};

// Value-form size of a described field (the framework's forms).
inline int FormSize(const FieldSpec& f) {
  // A string takes one byte more than its size for the closing zero, so a size of 20 gives 21. A
  // boolean takes two bytes. Types not named here go by the declared size.
  switch (f.type) {
    case ftString: return f.size + 1;
    case ftSmallint:
    case ftBoolean:
    case ftWord: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftBCD: return static_cast<int>(sizeof(TBcd));
    default: return f.size;
  }
}

class TMemDataSet : public TDataSet {
 public:
  // A record image holds, per field, a null byte (1 = has a value) and the
  // value form.
  TMemDataSet(TComponent* owner, std::vector<FieldSpec> specs)
      : TDataSet(owner), specs_(std::move(specs)) {
    int at = 0;
    // The people table gives Id offset 0, Name 5 (1 + 4) and Active 27 (5 + 1 + 21), and an image
    // of 30 bytes (27 + 1 + 2).
    for (const auto& s : specs_) {
      offsets_.push_back(at);
      at += 1 + FormSize(s);
    }
    record_size_ = at;
  }
  // Closing has to happen here: once this destructor is done, virtual calls no longer reach this
  // class's InternalClose and FreeRecordBuffer.
  ~TMemDataSet() override {
    MarkDestroying();
    Close();
  }

  // --- the table
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
  };
  std::vector<Row> rows;
  // Adds a row with the given texts (string fields) or numbers (others);
  // an empty text leaves the field null.
  void AddRow(const std::vector<std::string>& values) {
    // The zeroed image makes the fields start null and the strings end in a zero. Surplus values
    // are ignored, missing ones stay null.
    Row r{next_id_++, std::vector<uint8_t>(static_cast<size_t>(record_size_), 0)};
    for (size_t i = 0; i < values.size() && i < specs_.size(); ++i) {
      if (values[i].empty()) continue;
      uint8_t* p = r.image.data() + offsets_[i];
      p[0] = 1;
      const auto& s = specs_[i];
      if (s.type == ftString) {
        // Cut to the declared size, which leaves the last byte of the form zero: 25 bytes for a
        // string of 20 store the first 20.
        std::memcpy(p + 1, values[i].data(), std::min<size_t>(values[i].size(), static_cast<size_t>(s.size)));
      } else if (s.type == ftInteger || s.type == ftAutoInc) {
        int32_t v = std::stoi(values[i]);
        std::memcpy(p + 1, &v, 4);
      } else if (s.type == ftSmallint || s.type == ftBoolean) {
        auto v = static_cast<int16_t>(std::stoi(values[i]));
        std::memcpy(p + 1, &v, 2);
      } else if (s.type == ftFloat) {
        double v = std::stod(values[i]);
        std::memcpy(p + 1, &v, 8);
      }
    }
    rows.push_back(std::move(r));
  }
  // The text of string field `field` of row i as stored (ANSI bytes).
  std::string Stored(size_t row, int field) const {
    const uint8_t* p = rows[row].image.data() + offsets_[static_cast<size_t>(field)];
    if (p[0] == 0) return "<null>";
    return std::string(reinterpret_cast<const char*>(p + 1));
  }

  // --- faults: the next n calls of a hook fail with a database error.
  int fail_fetch = 0, fail_post = 0, fail_edit = 0, fail_delete = 0;
  // Counted before the fault is looked at, so a call that fails counts too.
  int post_calls = 0, edit_calls = 0, delete_calls = 0;
  bool read_only = false;
  int buffers_allocated = 0, buffers_freed = 0;

  // --- event log
  std::vector<std::string>* log = nullptr;
  void LogEvents(std::vector<std::string>* l) {
    // The list belongs to the caller. The handlers look at this pointer when they run, so setting
    // it to null silences them.
    log = l;
    auto add = [this](const char* name) {
      return [this, name](TDataSet*) {
        if (log) log->push_back(name);
      };
    };
    SetBeforeOpen(add("BeforeOpen"));
    SetAfterOpen(add("AfterOpen"));
    SetBeforeClose(add("BeforeClose"));
    SetAfterClose(add("AfterClose"));
    SetBeforeInsert(add("BeforeInsert"));
    SetAfterInsert(add("AfterInsert"));
    SetBeforeEdit(add("BeforeEdit"));
    SetAfterEdit(add("AfterEdit"));
    SetBeforePost(add("BeforePost"));
    SetAfterPost(add("AfterPost"));
    SetBeforeCancel(add("BeforeCancel"));
    SetAfterCancel(add("AfterCancel"));
    SetBeforeDelete(add("BeforeDelete"));
    SetAfterDelete(add("AfterDelete"));
    SetBeforeScroll(add("BeforeScroll"));
    SetAfterScroll(add("AfterScroll"));
    SetOnNewRecord(add("OnNewRecord"));
  }

  // --- the window, for the tests
  int WindowCount() const { return BufferRecordCount(); }
  int WindowActive() const { return ActiveRecord(); }
  int HandlePos() const { return pos_; }
  // Record number of each window buffer, in order.
  std::vector<int> Window() const {
    std::vector<int> v;
    for (int i = 0; i < BufferRecordCount(); ++i) v.push_back(Info(Buffer(i))->recno);
    return v;
  }
  using TDataSet::Resync;
  using TDataSet::UpdateCursorPos;
  using TDataSet::CursorPosChanged;

  // A lookup by scanning with First / Next (one key field, one result
  // field); the found record stays current.
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                 const std::string& ResultFields) override {
    CheckBrowseMode();
    std::string want;
    // Key and field are compared as texts, and the first match wins. Without a match the scan ends
    // at Eof and the cursor stays there.
    KeyValues.ToText(&want);
    for (First(); !Eof(); Next())
      if (FieldByName(KeyFields)->AsString() == want) return FieldByName(ResultFields)->AsVariant();
    return Variant::Null();
  }
  bool BookmarkValid(const TBookmark& b) override {
    // The size is checked first because the copy reads four bytes. The bookmark of a deleted row
    // finds no id and is invalid.
    if (!Active() || b.size() != 4) return false;
    int32_t id;
    std::memcpy(&id, b.data(), 4);
    return IndexOfId(id) >= 0;
  }

 protected:
  struct RecInfo {
    // Position counted from 1 at the time of the fetch; later inserts or deletes do not renumber
    // it until the record is read again.
    int32_t recno;
    uint8_t flag;
    int32_t bookmark;
  };
  // The record info sits after the calculated fields, aligned.
  int InfoOffset() const { return (record_size_ + CalcFieldsSize() + 7) / 8 * 8; }
  int BufSize() const { return InfoOffset() + static_cast<int>(sizeof(RecInfo)); }
  RecInfo* Info(TRecordBuffer b) const { return reinterpret_cast<RecInfo*>(b + InfoOffset()); }

  TRecordBuffer AllocRecordBuffer() override {
    ++buffers_allocated;
    return new uint8_t[static_cast<size_t>(BufSize())]();
  }
  void FreeRecordBuffer(TRecordBuffer& b) override {
    ++buffers_freed;
    delete[] b;
    b = nullptr;
  }
  void GetBookmarkData(TRecordBuffer b, void* d) override { std::memcpy(d, &Info(b)->bookmark, 4); }
  void SetBookmarkData(TRecordBuffer b, const void* d) override { std::memcpy(&Info(b)->bookmark, d, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer b) override {
    return static_cast<TBookmarkFlag>(Info(b)->flag);
  }
  void SetBookmarkFlag(TRecordBuffer b, TBookmarkFlag f) override { Info(b)->flag = f; }
  int GetRecordSize() override { return record_size_; }

  TGetResult GetRecord(TRecordBuffer b, TGetMode mode, bool check) override {
    // The fault strikes before the position moves, so a failed fetch leaves the handle where it
    // was. The check flag picks between an exception and grError.
    if (fail_fetch > 0) {
      --fail_fetch;
      if (check) DatabaseError("Cannot read file");
      return grError;
    }
    const int n = static_cast<int>(rows.size());
    switch (mode) {
      case gmNext:
        // Stops at one past the last row: with 3 rows, 3 becomes 4 and then stays 4. gmPrior stops
        // at 0 in the same way.
        if (pos_ <= n) ++pos_;
        break;
      case gmPrior:
        if (pos_ >= 1) --pos_;
        break;
      case gmCurrent:
        break;
    }
    if (pos_ < 1) return grBOF;
    if (pos_ > n) return grEOF;
    const Row& r = rows[static_cast<size_t>(pos_ - 1)];
    std::memcpy(b, r.image.data(), static_cast<size_t>(record_size_));
    Info(b)->recno = pos_;
    Info(b)->flag = bfCurrent;
    Info(b)->bookmark = r.id;
    // Comes last, because calculations may read the fields and RecNo filled in above.
    GetCalcFields(b);
    return grOK;
  }

  // Stands before the first row, so that gmNext fetches it; InternalLast stands past the end, so
  // that gmPrior fetches the last.
  void InternalFirst() override { pos_ = 0; }
  void InternalLast() override { pos_ = static_cast<int>(rows.size()) + 1; }
  void InternalGotoBookmark(const void* bm) override {
    int32_t id;
    std::memcpy(&id, bm, 4);
    int i = IndexOfId(id);
    if (i < 0) DatabaseError("Invalid bookmark");
    pos_ = i + 1;
  }
  void InternalSetToRecord(TRecordBuffer b) override { InternalGotoBookmark(&Info(b)->bookmark); }

  void InternalOpen() override {
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (Fields().Count() == 0) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    open_ = true;
    pos_ = 0;
  }
  void InternalClose() override {
    BindFields(false);
    DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const auto& s : specs_) {
      TFieldDef* d = FieldDefs().Add(s.name, s.type, s.type == ftString || s.type == ftBytes ? s.size : 0);
      d->SetAttributes(s.attributes);
    }
    FieldDefs().SetUpdated(true);
  }
  void InternalInitRecord(TRecordBuffer b) override { std::memset(b, 0, static_cast<size_t>(record_size_)); }
  void ClearCalcFields(TRecordBuffer b) override {
    std::memset(b + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  void InternalEdit() override {
    ++edit_calls;
    if (fail_edit > 0) {
      --fail_edit;
      DatabaseError("Record locked");
    }
  }
  void InternalPost() override {
    ++post_calls;
    if (fail_post > 0) {
      --fail_post;
      DatabaseError("Cannot write file");
    }
    TRecordBuffer b = ActiveBuffer();
    std::vector<uint8_t> image(b, b + record_size_);
    if (State() == dsEdit) {
      // The id is untouched, so bookmarks on the edited row stay good.
      rows[static_cast<size_t>(pos_ - 1)].image = image;
      return;
    }
    Row r{next_id_++, image};
    // Each branch leaves pos_ on the new row. In the default one, pos_ 2 puts the row at index 1,
    // so position 2 now names it and the old second row becomes the third.
    switch (GetBookmarkFlag(b)) {
      case bfEOF:
        rows.push_back(r);
        pos_ = static_cast<int>(rows.size());
        break;
      case bfBOF:
        rows.insert(rows.begin(), r);
        pos_ = 1;
        break;
      default:  // inserted before the record the handle stands on
        rows.insert(rows.begin() + (pos_ - 1), r);
        break;
    }
  }
  void InternalDelete() override {
    ++delete_calls;
    if (fail_delete > 0) {
      --fail_delete;
      DatabaseError("Access denied");
    }
    // pos_ keeps its value and so names the row that followed, which gmCurrent then reads; after
    // deleting the last row it is past the end and gives grEOF.
    rows.erase(rows.begin() + (pos_ - 1));
  }
  void InternalAddRecord(const void* buf, bool append) override {
    const auto* p = static_cast<const uint8_t*>(buf);
    Row r{next_id_++, std::vector<uint8_t>(p, p + record_size_)};
    // A handle off the table has no row to insert before, so the record goes to the end.
    if (append || pos_ < 1 || pos_ > static_cast<int>(rows.size())) {
      rows.push_back(r);
      pos_ = static_cast<int>(rows.size());
    } else {
      rows.insert(rows.begin() + (pos_ - 1), r);
    }
  }
  void InternalInsert() override { CursorPosChanged(); }
  void InitRecord(TRecordBuffer b) override {
    TDataSet::InitRecord(b);
    Info(b)->recno = -1;
  }
  bool GetCanModify() override { return !read_only; }
  int GetRecordCount() override {
    CheckActive();
    return static_cast<int>(rows.size());
  }
  int GetRecNo() override {
    CheckActive();
    TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return BufferRecordCount() == 0 || b == nullptr ? -1 : Info(b)->recno;
  }

  // A null result makes reads report no value and writes do nothing. Browsing an empty table gives
  // null, but an insert into it has its buffer.
  TRecordBuffer CurrentBuffer() {
    switch (State()) {
      case dsBrowse: return BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
      case dsEdit:
      case dsInsert: return ActiveBuffer();
      case dsCalcFields: return CalcBuffer();
      default: return nullptr;
    }
  }

 public:
  bool GetFieldData(TField* f, void* buf) override {
    TRecordBuffer b = CurrentBuffer();
    if (b == nullptr) return false;
    if (f->FieldNo() >= 1) return GetFieldData(f->FieldNo(), buf);
    return ReadCalcField(b + record_size_, f, buf);
  }
  bool GetFieldData(int no, void* buf) override {
    TRecordBuffer b = CurrentBuffer();
    if (b == nullptr) return false;
    const auto i = static_cast<size_t>(no - 1);
    const uint8_t* p = b + offsets_[i];
    if (p[0] == 0) return false;
    // A null buf asks only whether the field has a value.
    if (buf != nullptr) std::memcpy(buf, p + 1, static_cast<size_t>(FormSize(specs_[i])));
    return true;
  }
  void SetFieldData(TField* f, const void* buf) override {
    TRecordBuffer b = CurrentBuffer();
    if (b == nullptr) return;
    if (f->FieldNo() >= 1) {
      // Runs before the buffer is touched, so an exception here leaves the old value.
      f->Validate(buf);
      const auto i = static_cast<size_t>(f->FieldNo() - 1);
      uint8_t* p = b + offsets_[i];
      p[0] = buf != nullptr ? 1 : 0;
      const auto n = static_cast<size_t>(FormSize(specs_[i]));
      if (buf != nullptr)
        std::memcpy(p + 1, buf, n);
      else
        std::memset(p + 1, 0, n);
    } else {
      WriteCalcField(b + record_size_, f, buf);
    }
    // Values set during a calculation raise no change event.
    if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(f));
  }

 private:
  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == id) return static_cast<int>(i);
    return -1;
  }

  std::vector<FieldSpec> specs_;
  std::vector<int> offsets_;
  int record_size_ = 0;
  int32_t next_id_ = 1;
  int pos_ = 0;
  bool open_ = false;
};

// The test table: Id integer, Name string(20), Active boolean.
inline std::vector<FieldSpec> PeopleSpecs() {
  // AddRow takes its values in this order, a boolean as a number.
  return {{"Id", ftInteger, 0}, {"Name", ftString, 20}, {"Active", ftBoolean, 0}};
}

}  // namespace memds
