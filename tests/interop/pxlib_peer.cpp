/*
 * Writes, reads and edits Paradox tables through pxlib, one self-contained call at a time. A call
 * that touches a table opens a document of its own, and its destructor closes that document on
 * success and on early return alike, so no state survives between calls. Writers turn each record
 * into pxlib's array of value pointers and insert or update with it, while readers copy what pxlib
 * delivers into plain vectors and give pxlib's memory back to the document's allocator. Failures
 * come back as false with the reason in the caller's string, which pxlib's error callback also
 * writes to.
 */
#include "tests/interop/pxlib_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <paradox.h>
// pxlib's memo-file stream functions, exported by the library but not
// declared in its header.
pxstream_t* px_stream_new_file(pxdoc_t* p, int mode, int close, FILE* fp);
// These signatures are written by hand, and C linkage carries no parameter types: one that differs
// from the library's own would still link and only go wrong at run time.
size_t px_mb_read(pxblob_t* p, pxstream_t* stream, size_t len, void* buffer);
int px_mb_seek(pxblob_t* p, pxstream_t* stream, long offset, int whence);
long px_mb_tell(pxblob_t* p, pxstream_t* stream);
size_t px_mb_write(pxblob_t* p, pxstream_t* stream, size_t len, void* buffer);
}

namespace pxpeer {
namespace {

// pxlib reports problems through a callback; the last message is kept for
// the caller's error text.
void OnError(pxdoc_t*, int, const char* message, void* data) {
  // data is the string Doc handed to PX_new3. Each message overwrites the one before.
  auto* text = static_cast<std::string*>(data);
  if (text != nullptr) *text = message != nullptr ? message : "pxlib error";
}

// One open pxlib document, deleted with the object.
class Doc {
 public:
  // The same string serves as the callback's user data and as the target of Fail, which
  // dereferences it unchecked, so error must be non-null and outlive the object.
  explicit Doc(std::string* error) : error_(error) {
    doc_ = PX_new3(OnError, nullptr, nullptr, nullptr, error);
  }
  ~Doc() {
    if (doc_ != nullptr) {
      // A document whose open or create failed has no file to close and is only deleted.
      if (open_) PX_close(doc_);
      PX_delete(doc_);
    }
  }
  // A copy would close and delete the same pxlib document a second time.
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  pxdoc_t* get() const { return doc_; }

  bool Open(const std::string& path) {
    if (doc_ == nullptr) return Fail("PX_new3 failed");
    // The argument is built before Fail assigns to the string, so the message the callback left
    // there survives as the tail of the new text.
    if (PX_open_file(doc_, path.c_str()) < 0) return Fail("PX_open_file failed: " + *error_);
    open_ = true;
    return true;
  }

  bool Create(const std::string& path, const std::vector<Field>& fields) {
    if (doc_ == nullptr) return Fail("PX_new3 failed");
    // pxlib takes ownership of the field array and names, allocated with its
    // own allocator.
    auto* f = static_cast<pxfield_t*>(
        doc_->malloc(doc_, sizeof(pxfield_t) * fields.size(), "pxpeer fields"));
    for (size_t i = 0; i < fields.size(); ++i) {
      f[i].px_fname = PX_strdup(doc_, fields[i].name.c_str());
      f[i].px_ftype = static_cast<char>(fields[i].type);
      f[i].px_flen = fields[i].len;
      f[i].px_fdc = fields[i].dec;
    }
    if (PX_create_file(doc_, f, static_cast<int>(fields.size()), path.c_str(),
                       pxfFileTypNonIndexDB) < 0)
      return Fail("PX_create_file failed: " + *error_);
    open_ = true;
    return true;
  }

  // Returns false in every case, so that a caller can record the reason and leave in one
  // statement.
  bool Fail(std::string text) {
    *error_ = std::move(text);
    return false;
  }

 private:
  pxdoc_t* doc_ = nullptr;
  std::string* error_;
  bool open_ = false;
};

// Builds pxlib's value array for one record; frees it on destruction.
class ValueArray {
 public:
  // The array is sized by the table's field count, not by the record. Values missing at the end
  // become null and surplus ones are ignored: with three fields and a record of one value, fields
  // 1 and 2 are written as null.
  ValueArray(pxdoc_t* doc, const Record& record) : doc_(doc) {
    int n = PX_get_num_fields(doc);
    values_.assign(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
      pxfield_t* field = PX_get_field(doc, i);
      pxval_t* v;
      MAKE_PXVAL(doc, v);
      values_[static_cast<size_t>(i)] = v;
      v->type = field->px_ftype;
      if (static_cast<size_t>(i) >= record.size() || record[static_cast<size_t>(i)].null) {
        v->isnull = 1;
        continue;
      }
      const Value& in = record[static_cast<size_t>(i)];
      // Enough for the integer, date, time and logical types, which fall through to the default
      // case. The cases below set the member that text and floating-point types use instead.
      v->value.lval = in.lval;
      switch (field->px_ftype) {
        case pxfAlpha:
        case pxfBCD:
        case pxfBytes:
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb:
        case pxfBLOb:
        case pxfGraphic:
        case pxfOLE:
          // Points into the caller's record without copying, so the record must stay alive and
          // unchanged as long as this object. The destructor accordingly releases only the value
          // structures.
          v->value.str.val = const_cast<char*>(in.str.data());
          v->value.str.len = static_cast<int>(in.str.size());
          break;
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp:
          v->value.dval = in.dval;
          break;
        default:
          break;
      }
    }
  }
  ~ValueArray() {
    for (pxval_t* v : values_) FREE_PXVAL(doc_, v);
  }
  ValueArray(const ValueArray&) = delete;
  ValueArray& operator=(const ValueArray&) = delete;

  pxval_t** data() { return values_.data(); }

 private:
  pxdoc_t* doc_;
  std::vector<pxval_t*> values_;
};

// Stops at the first record pxlib rejects. Those inserted before it are not taken back.
bool Append(Doc& doc, const std::vector<Record>& records) {
  for (const Record& r : records) {
    ValueArray values(doc.get(), r);
    if (PX_insert_record(doc.get(), values.data()) < 0) return doc.Fail("PX_insert_record failed");
  }
  return true;
}

}  // namespace

bool CreateTable(const std::string& path, const std::vector<Field>& fields,
                 const std::vector<Record>& records, std::string* error) {
  Doc doc(error);
  return doc.Create(path, fields) && Append(doc, records);
}

bool CreateTableInCodePage(const std::string& path, const std::vector<Field>& fields,
                           const std::vector<Record>& records, int dos_code_page,
                           std::string* error) {
  Doc doc(error);
  if (!doc.Create(path, fields)) return false;
  // Set before the first record goes in. pxlib takes numeric settings as float, which holds code
  // page numbers such as 1252 exactly.
  if (PX_set_value(doc.get(), "codepage", static_cast<float>(dos_code_page)) < 0)
    return doc.Fail("PX_set_value codepage failed");
  return Append(doc, records);
}

bool CreateTableWithBlobs(const std::string& path, const std::string& memo_path,
                          const std::vector<Field>& fields, const std::vector<Record>& records,
                          std::string* error) {
  Doc doc(error);
  if (!doc.Create(path, fields)) return false;
  pxblob_t* blob = PX_new_blob(doc.get());
  if (blob == nullptr) return doc.Fail("PX_new_blob failed");
  if (PX_create_blob_file(blob, memo_path.c_str()) < 0) {
    PX_delete_blob(blob);
    return doc.Fail("PX_create_blob_file failed");
  }
  doc.get()->px_blob = blob;
  const bool ok = Append(doc, records);
  // The blob is detached before it is deleted, so the document never holds a dangling pointer when
  // Doc's destructor closes it. This runs whether or not the append succeeded.
  doc.get()->px_blob = nullptr;
  PX_close_blob(blob);
  PX_delete_blob(blob);
  return ok;
}

bool ReadBlobs(const std::string& path, const std::string& memo_path,
               std::vector<std::vector<BlobRead>>* rows, std::string* error) {
  Doc doc(error);
  if (!doc.Open(path)) return false;
  pxdoc_t* d = doc.get();
  FILE* fp = std::fopen(memo_path.c_str(), "rb");
  if (fp == nullptr) return doc.Fail("cannot open " + memo_path);
  // The memo file attached as PX_open_blob_fp would, without reading its
  // header (which aborts in this build of pxlib).
  pxblob_t* blob = PX_new_blob(d);
  // Lives on the stack, so it has to stay in scope while the blob is in use and must never be
  // handed to pxlib's allocator.
  mbhead_t head{1};
  blob->mb_stream = px_stream_new_file(d, pxfFileRead, 0, fp);
  blob->mb_head = &head;
  blob->read = px_mb_read;
  blob->seek = px_mb_seek;
  blob->tell = px_mb_tell;
  blob->write = px_mb_write;
  d->px_blob = blob;
  rows->clear();
  bool ok = true;
  std::vector<char> rec(static_cast<size_t>(PX_get_recordsize(d)));
  const int nf = PX_get_num_fields(d);
  const int nr = PX_get_num_records(d);
  for (int r = 0; r < nr && ok; ++r) {
    if (PX_get_record(d, r, rec.data()) == nullptr) {
      // Leaves the loop instead of returning, because the cleanup after it has to run. Rows
      // already read stay in the result.
      ok = doc.Fail("PX_get_record failed at " + std::to_string(r));
      break;
    }
    std::vector<BlobRead> row;
    // Position of the field in the raw record, the sum of the lengths before it. It has to advance
    // for fields that are skipped too: after an alpha of 10 bytes, a memo field starts at 10.
    int offset = 0;
    for (int i = 0; i < nf; ++i) {
      pxfield_t* f = PX_get_field(d, i);
      const int type = static_cast<unsigned char>(f->px_ftype);
      if (type == pxfMemoBLOb || type == pxfFmtMemoBLOb || type == pxfBLOb || type == pxfOLE ||
          type == pxfGraphic) {
        char* value = nullptr;
        int mod = 0, size = 0;
        const int got =
            type == pxfGraphic
                ? PX_get_data_graphic(d, rec.data() + offset, f->px_flen, &mod, &size, &value)
                : PX_get_data_blob(d, rec.data() + offset, f->px_flen, &mod, &size, &value);
        BlobRead read;
        // A value that could not be read still gets an entry, which keeps row[k] matched to the
        // k-th blob field.
        read.ok = got > 0;
        read.size = size;
        if (value != nullptr) {
          // A negative size would turn into a huge length in the cast, so it is raised to 0.
          read.bytes.assign(value, static_cast<size_t>(std::max(size, 0)));
          d->free(d, value);
        }
        row.push_back(std::move(read));
      }
      offset += f->px_flen;
    }
    rows->push_back(std::move(row));
  }
  d->px_blob = nullptr;
  d->free(d, blob->mb_stream);
  d->free(d, blob);
  std::fclose(fp);
  return ok;
}

bool ReadTable(const std::string& path, std::vector<Field>* fields, std::vector<Record>* records,
               std::string* error, const char* target_encoding) {
  // An empty index path means that no index is attached.
  return ReadTableWithIndex(path, std::string(), fields, records, error, target_encoding);
}

// The entries PX_read_primary_index allocates, which PX_delete leaves.
void FreePrimaryIndex(pxdoc_t* index) {
  // Does nothing for an index that was never read. Clearing the pointer and the count below makes
  // a second call harmless as well.
  if (index == nullptr || index->px_data == nullptr) return;
  auto* entries = static_cast<pxpindex_t*>(index->px_data);
  for (int i = 0; i < index->px_datalen; ++i)
    if (entries[i].data != nullptr) index->free(index, entries[i].data);
  index->free(index, index->px_data);
  index->px_data = nullptr;
  index->px_datalen = 0;
}

bool ReadTableWithIndex(const std::string& path, const std::string& index_path,
                        std::vector<Field>* fields, std::vector<Record>* records,
                        std::string* error, const char* target_encoding) {
  // The index outlives the table that uses it.
  Doc index(error);
  // Locals are destroyed in reverse order: first the table, then these entries, then the index
  // document. The entries are thus freed once the table has stopped using them and while the
  // document whose allocator frees them still exists, on every return path.
  struct IndexEntries {
    pxdoc_t* doc;
    ~IndexEntries() { FreePrimaryIndex(doc); }
  } entries{index.get()};
  Doc doc(error);
  if (!doc.Open(path)) return false;
  if (!index_path.empty()) {
    if (!index.Open(index_path)) return false;
    if (PX_read_primary_index(index.get()) < 0) return doc.Fail("PX_read_primary_index failed");
    if (PX_add_primary_index(doc.get(), index.get()) < 0)
      return doc.Fail("PX_add_primary_index failed");
  }
  if (target_encoding != nullptr && PX_set_targetencoding(doc.get(), target_encoding) < 0)
    return doc.Fail(std::string("PX_set_targetencoding failed for ") + target_encoding);
  // Cleared only after opening and setup succeeded, so an earlier failure leaves the caller's
  // vectors as they were. A failure while reading records leaves those read so far.
  fields->clear();
  records->clear();
  int nf = PX_get_num_fields(doc.get());
  for (int i = 0; i < nf; ++i) {
    pxfield_t* f = PX_get_field(doc.get(), i);
    fields->push_back(
        Field{f->px_fname, static_cast<unsigned char>(f->px_ftype), f->px_flen, f->px_fdc});
  }
  int nr = PX_get_num_records(doc.get());
  for (int r = 0; r < nr; ++r) {
    pxval_t** values = PX_retrieve_record(doc.get(), r);
    if (values == nullptr) return doc.Fail("PX_retrieve_record failed at " + std::to_string(r));
    Record rec;
    for (int i = 0; i < nf; ++i) {
      pxval_t* v = values[i];
      Value out;
      out.null = v->isnull != 0;
      // The type decides which member of the value is meaningful. Text is copied by its length, so
      // zero bytes inside or after it are kept and callers may have to cut them off.
      switch ((*fields)[static_cast<size_t>(i)].type) {
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp:
          out.dval = v->value.dval;
          break;
        case pxfShort:
        case pxfLong:
        case pxfDate:
        case pxfTime:
        case pxfLogical:
        case pxfAutoInc:
          out.lval = v->value.lval;
          break;
        default:
          if (!out.null && v->value.str.val != nullptr)
            out.str.assign(v->value.str.val, static_cast<size_t>(v->value.str.len));
          break;
      }
      rec.push_back(std::move(out));
      // The text is already copied into out, so pxlib's buffer can go. The type check matters
      // because a numeric value has no text pointer to free. The value structure and then the
      // array follow.
      if (v->type != pxfMemoBLOb && !v->isnull && v->value.str.val != nullptr &&
          (v->type == pxfAlpha || v->type == pxfBCD || v->type == pxfBytes))
        doc.get()->free(doc.get(), v->value.str.val);
      FREE_PXVAL(doc.get(), v);
    }
    doc.get()->free(doc.get(), values);
    records->push_back(std::move(rec));
  }
  return true;
}

bool ReadHeaderTexts(const std::string& path, std::string* table_name, int* code_page,
                     std::string* error) {
  Doc doc(error);
  if (!doc.Open(path)) return false;
  char* name = nullptr;
  if (PX_get_parameter(doc.get(), "tablename", &name) < 0 || name == nullptr)
    return doc.Fail("PX_get_parameter tablename failed");
  *table_name = name;
  float value = 0;
  // pxlib reports the number as float, so 1252.0 becomes 1252 in the cast. The table name is
  // already stored if this step fails.
  if (PX_get_value(doc.get(), "codepage", &value) < 0) return doc.Fail("PX_get_value codepage failed");
  *code_page = static_cast<int>(value);
  return true;
}

bool AppendRecords(const std::string& path, const std::vector<Record>& records,
                   std::string* error) {
  Doc doc(error);
  return doc.Open(path) && Append(doc, records);
}

bool UpdateRecord(const std::string& path, int recno, const Record& record, std::string* error) {
  Doc doc(error);
  if (!doc.Open(path)) return false;
  // The whole record is replaced: fields the given record does not reach become null rather than
  // keeping their old values.
  ValueArray values(doc.get(), record);
  if (PX_update_record(doc.get(), values.data(), recno) < 0)
    return doc.Fail("PX_update_record failed");
  return true;
}

bool DeleteRecord(const std::string& path, int recno, std::string* error) {
  Doc doc(error);
  if (!doc.Open(path)) return false;
  if (PX_delete_record(doc.get(), recno) < 0) return doc.Fail("PX_delete_record failed");
  return true;
}

// For example, 0001-02-01 is serial day 1721457, which gives 32.
long DayNumber(int year, int month, int day) {
  // pxlib counts serial day numbers from 4714 BC; Paradox day 1 is
  // 0001-01-01, serial day 1721426.
  return PX_GregorianToSdn(year, month, day) - 1721425;
}

}  // namespace pxpeer

// pxlib, used as a black box, keeps a few buffers of the primary-index
// reader that no call of its interface frees: the leak checker of the
// sanitizer builds is told to leave allocations made inside pxlib alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpx.so\n"; }
