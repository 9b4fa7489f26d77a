/*
 * Implements the base of the table engine: typed reading of field values, the header's lists, and
 * a handle that opens a data file and moves through fixed-size records. Opening undoes an
 * interrupted change, then stacks a journaling file and a position-remembering file over the real
 * one. Reads go through a cache of consecutive records, refilled by FillCache; writes go to the
 * file first and then bring cache and header counts into line. Record numbers start at 1, with 0
 * and RecCount() + 1 as the places before and after the data. Navigation needs a header and a
 * buffer from AllocBuffer.
 */
#include "engine/core/DsDbApi.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/locale.h"

#include "engine/core/DsDbUtils.h"
#include "engine/expr/DsDbParser.h"

namespace ds {

// ---------------------------------------------------------------------------
// BCD

bool BcdToCurrency(const platform::TBcd& bcd, int64_t* scaled) {
  // Produces the value times 10000, rounded to 4 decimals. With 7 digits 1234567 and 5 places
  // (12.34567), the first six digits give 123456, the 7 becomes round_digit, and the result is
  // 123457, or 12.3457. Returns false, leaving *scaled alone, for more than 64 digits, for a
  // nibble above 9 among the digits it reads, or when a range check fails.
  int precision = bcd.Precision;
  if (precision > 64) return false;
  // The low six bits count decimal places and the top bit is the sign. More places than digits are
  // cut to the digit count, so the number is then a pure fraction.
  int places = bcd.SignSpecialPlaces & 0x3F;
  bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  if (places > precision) places = precision;
  const int64_t kLimit = std::numeric_limits<int64_t>::max() / 10;
  int64_t value = 0;  // integer digits and the first 4 decimal places
  int round_digit = 0;
  // Two digits share a byte, the even-numbered one in the high half: digit 0 of 0x12 is 1 and
  // digit 1 is 2.
  auto digit_at = [&bcd](int i) {
    uint8_t b = bcd.Fraction[i / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
  };
  for (int i = 0; i < precision; ++i) {
    // Zero or negative while still in the integer digits. With 7 digits and 5 places it runs from
    // -1 for i = 0 to 5 for i = 6.
    int decimal = i - (precision - places) + 1;  // 1 for the first decimal place
    // Places beyond the fifth do not reach the currency value.
    if (decimal > 5) break;
    int d = digit_at(i);
    if (d > 9) return false;
    if (decimal == 5) {
      round_digit = d;
      continue;
    }
    if (value > kLimit) return false;
    value = value * 10 + d;
  }
  // Bring the value to exactly 4 decimal places.
  for (int have = places < 4 ? places : 4; have < 4; ++have) {
    if (value > kLimit) return false;
    value *= 10;
  }
  // Rounds the magnitude before the sign is applied, so halves go away from zero: -0.00005 becomes
  // -0.0001.
  if (round_digit >= 5) {
    if (value == std::numeric_limits<int64_t>::max()) return false;
    ++value;
  }
  *scaled = negative ? -value : value;
  return true;
}

// A BCD that cannot be converted reads as 0.0, the same as a real zero. The detour through the
// scaled value also limits the result to 4 decimals.
double BcdToDouble(const platform::TBcd& bcd) {
  int64_t scaled;
  if (!BcdToCurrency(bcd, &scaled)) return 0.0;
  return static_cast<double>(scaled) / 10000.0;
}

// The division drops the fraction toward zero, after the rounding to 4 decimals: 12.9 gives 12 and
// -1.5 gives -1.
int32_t BcdToInt(const platform::TBcd& bcd) {
  int64_t scaled;
  if (!BcdToCurrency(bcd, &scaled)) return 0;
  return static_cast<int32_t>(scaled / 10000);
}

// ---------------------------------------------------------------------------
// TDsCustomField: typed readers

namespace {

// This reader and the four below copy bytes with memcpy, since the vector's data is raw bytes and
// not an object of the target type. They take the machine's byte order and do not check the
// length; DecodeActive makes the buffer large enough for the widest of them.
int16_t Int16At(const std::vector<uint8_t>& b) {
  int16_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}
uint16_t Word16At(const std::vector<uint8_t>& b) {
  uint16_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}
int32_t Int32At(const std::vector<uint8_t>& b) {
  int32_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}
double DoubleAt(const std::vector<uint8_t>& b) {
  double v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}
platform::TBcd BcdAt(const std::vector<uint8_t>& b) {
  platform::TBcd v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// A double truncated toward zero into 32 bits; values outside the range are
// clamped (NaN gives 0).
int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// Common first step of the typed readers: fetches the value into scratch and tells whether it is
// blank. The buffer has one byte more than the field, so a full-length string still has a zero
// after it, and is at least as large as a TBcd for the numeric readers. The zero fill matters for
// readers that carry on with a blank field.
bool TDsCustomField::DecodeActive(std::vector<uint8_t>* scratch) {
  size_t size = static_cast<size_t>(FldSize()) + 1;
  if (size < sizeof(platform::TBcd)) size = sizeof(platform::TBcd);
  scratch->assign(size, 0);
  // Starts as true, so a GetData that does not set the flag makes the field count as blank.
  bool blank = true;
  GetData(nullptr, scratch->data(), &blank);
  return blank;
}

// Asks for the blank flag alone, with no destination for the value, which avoids allocating a
// scratch buffer.
bool TDsCustomField::IsEmpty() {
  bool blank = true;
  GetData(nullptr, nullptr, &blank);
  return blank;
}

// Leaves the blank result unused and decides by the first byte; the buffer was zeroed beforehand,
// so a value that was not written reads as false.
bool TDsCustomField::AsBoolean() {
  std::vector<uint8_t> b;
  DecodeActive(&b);
  return b[0] != 0;
}

// Blank fields and types not listed, strings and dates among them, give 0; text is not parsed.
// Unsigned words get their own reader, since 40000 read as a signed 16-bit value would come out
// negative.
int32_t TDsCustomField::AsInteger() {
  std::vector<uint8_t> b;
  if (DecodeActive(&b)) return 0;
  switch (FldType()) {
    case platform::ftSmallint:
    case platform::ftBoolean:
      return Int16At(b);
    case platform::ftWord:
      return Word16At(b);
    case platform::ftInteger:
    case platform::ftAutoInc:
      return Int32At(b);
    case platform::ftFloat:
    case platform::ftCurrency:
      return TruncToInt32(DoubleAt(b));
    case platform::ftBCD:
      return BcdToInt(BcdAt(b));
    default:
      return 0;
  }
}

double TDsCustomField::AsFloat() {
  std::vector<uint8_t> b;
  if (DecodeActive(&b)) return 0.0;
  switch (FldType()) {
    case platform::ftSmallint:
    case platform::ftBoolean:
      return Int16At(b);
    case platform::ftWord:
      return Word16At(b);
    case platform::ftInteger:
    case platform::ftAutoInc:
      return Int32At(b);
    case platform::ftFloat:
    case platform::ftCurrency:
      return DoubleAt(b);
    case platform::ftBCD:
      return BcdToDouble(BcdAt(b));
    default:
      return 0.0;
  }
}

// Dates are stored as a day count, times as milliseconds within the day, and date-times as
// milliseconds in a double. The results are in days, with kDateDelta moving the stored origin to
// that of TDateTime. Blank fields and other types give 0.0.
platform::TDateTime TDsCustomField::AsDateTime() {
  std::vector<uint8_t> b;
  if (DecodeActive(&b)) return 0.0;
  switch (FldType()) {
    case platform::ftDate:
      return static_cast<double>(Int32At(b)) - kDateDelta;
    case platform::ftTime:
      // The time of day as a fraction of a day.
      return static_cast<double>(Int32At(b)) / kMSecsPerDay;
    case platform::ftDateTime: {
      double ms = std::nearbyint(DoubleAt(b));  // ties to even
      if (!std::isfinite(ms)) return 0.0;
      // floor, not truncation, keeps the time part from going negative: -1 ms is day -1 plus a day
      // less one millisecond.
      double days = std::floor(ms / kMSecsPerDay);
      double msec = ms - days * kMSecsPerDay;
      return platform::ComposeDateTime(days - kDateDelta, msec / kMSecsPerDay);
    }
    default:
      return 0.0;
  }
}

// The blank result is not looked at here, so a blank number is formatted from whatever the buffer
// holds after GetData, zeros if it wrote nothing.
platform::AnsiString TDsCustomField::AsString() {
  std::vector<uint8_t> b;
  DecodeActive(&b);
  switch (FldType()) {
    case platform::ftString: {
      const char* text = reinterpret_cast<const char*>(b.data());
      // The bounded length stops at the first zero byte, or at the end of the buffer if there is
      // none.
      return platform::AnsiString(text, strnlen(text, b.size()));
    }
    case platform::ftSmallint:
      return platform::AsAnsi(std::to_string(Int16At(b)));
    case platform::ftWord:
      return platform::AsAnsi(std::to_string(Word16At(b)));
    case platform::ftInteger:
    case platform::ftAutoInc:
      return platform::AsAnsi(std::to_string(Int32At(b)));
    case platform::ftBoolean:
      return platform::AsAnsi(b[0] != 0 ? "True" : "False");
    case platform::ftFloat:
      return platform::Utf8ToAnsi(platform::FloatToText(DoubleAt(b)));
    case platform::ftCurrency: {
      // Rounds to 4 decimals in currency units: 1.23456 becomes 12346 and prints as 1.2346. The
      // range test below is written as a negated comparison so that NaN fails it too; such values
      // take the floating-point format, as casting them to int64_t would be undefined.
      double scaled = std::nearbyint(DoubleAt(b) * 10000.0);
      if (!(std::fabs(scaled) < 9.2e18)) return platform::Utf8ToAnsi(platform::FloatToText(DoubleAt(b)));
      return platform::Utf8ToAnsi(platform::CurrencyToText(static_cast<int64_t>(scaled)));
    }
    case platform::ftBCD:
      return platform::Utf8ToAnsi(platform::FloatToText(BcdToDouble(BcdAt(b))));
    default:
      return platform::AnsiString();
  }
}

// ---------------------------------------------------------------------------
// TDsCustomHeader

TDsCustomHeader::TDsCustomHeader(TDsCustomHandle* Handle, platform::File* AFileHandle)
    : FHandle(Handle), FFileHandle(AFileHandle) {}

// Empties the lists explicitly, so members are freed in the order ClearLists sets and not in the
// order the class declares them.
TDsCustomHeader::~TDsCustomHeader() { ClearLists(); }

DsResult TDsCustomHeader::SeekHeaderStart() {
  if (FFileHandle == nullptr || FFileHandle->Seek(0, platform::SeekOrigin::Begin) != 0)
    return RES_CANNOTSEEKFILE;
  return RES_OK;
}

// Takes ownership and returns the new item's position, counted from 0. The position holds until
// the list is cleared. The three methods below work alike.
int TDsCustomHeader::AddField(std::unique_ptr<TDsCustomField> Fld) {
  FFldList.push_back(std::move(Fld));
  return static_cast<int>(FFldList.size()) - 1;
}
int TDsCustomHeader::AddIndex(std::unique_ptr<TDsCustomIndex> Idx) {
  FIdxList.push_back(std::move(Idx));
  return static_cast<int>(FIdxList.size()) - 1;
}
int TDsCustomHeader::AddArray(std::unique_ptr<TDsCustomArray> Arr) {
  FArrList.push_back(std::move(Arr));
  return static_cast<int>(FArrList.size()) - 1;
}
int TDsCustomHeader::AddPicture(std::unique_ptr<TDsCustomPicture> Pic) {
  FPicList.push_back(std::move(Pic));
  return static_cast<int>(FPicList.size()) - 1;
}

namespace {
// Any index outside the list, negative ones included, gives null, so callers test the pointer and
// not the index. The list keeps ownership.
template <typename T>
T* ListItem(const std::vector<std::unique_ptr<T>>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)].get();
}
// vector::clear promises no order of destruction, so the items are reset one by one first.
template <typename T>
void ClearFromFront(std::vector<std::unique_ptr<T>>* list) {
  // Members are freed from the front, in list order.
  for (auto& item : *list) item.reset();
  list->clear();
}
}  // namespace

TDsCustomIndex* TDsCustomHeader::GetIndex(int Index) const { return ListItem(FIdxList, Index); }
TDsCustomArray* TDsCustomHeader::GetArray(int Index) const { return ListItem(FArrList, Index); }
TDsCustomPicture* TDsCustomHeader::GetPicture(int Index) const {
  return ListItem(FPicList, Index);
}

// The first match in list order wins, and null means no such field. Matching is as loose as
// Utf8SameText.
TDsCustomField* TDsCustomHeader::FindField(const std::string& FldName) const {
  for (const auto& f : FFldList)
    if (platform::Utf8SameText(f->FldName(), FldName)) return f.get();
  return nullptr;
}

// Overload for names that are not UTF-8 yet: they are decoded by the table's codec or from ANSI,
// then looked up by the overload above.
TDsCustomField* TDsCustomHeader::FindField(const platform::AnsiString& FldName) const {
  // A handle in UTF-8 hands the parser the table's bytes (ParserText).
  if (FHandle != nullptr && FHandle->UnicodeText())
    return FindField(FHandle->Unicode()->ToUtf8(platform::AsBytes(FldName)));
  return FindField(platform::AnsiToUtf8(FldName));
}

void TDsCustomHeader::ClearLists() {
  ClearFieldList();
  ClearIndexes();
  ClearPictures();
  ClearArrays();
}
void TDsCustomHeader::ClearFieldList() { ClearFromFront(&FFldList); }
void TDsCustomHeader::ClearIndexes() { ClearFromFront(&FIdxList); }
void TDsCustomHeader::ClearPictures() { ClearFromFront(&FPicList); }
void TDsCustomHeader::ClearArrays() { ClearFromFront(&FArrList); }

// ---------------------------------------------------------------------------
// TDsCustomHandle: creation, files, conversion

namespace {

// The data file with its position remembered, so that asking for the
// position, or seeking to where the file already stands, costs no call to
// the system: the handle and its header reach the file only through this
// object, and a file's position moves only by what is done through it. A
// failed call leaves the position unknown until the next seek.
class TPositionedFile final : public platform::File {
 public:
  explicit TPositionedFile(std::unique_ptr<platform::File> File) : FFile(std::move(File)) {}

  int32_t Seek(int32_t Offset, platform::SeekOrigin Origin) override {
    // Answers from memory if the position is known and fits the 32-bit result. After 100 bytes
    // read from offset 0, Seek(100, Begin) returns 100 without a call. A failed real seek returns
    // a negative number, which itself marks the position unknown.
    if (FPos >= 0 && FPos <= std::numeric_limits<int32_t>::max()) {
      if ((Origin == platform::SeekOrigin::Current && Offset == 0) ||
          (Origin == platform::SeekOrigin::Begin && Offset == FPos))
        return static_cast<int32_t>(FPos);
    }
    int32_t pos = FFile->Seek(Offset, Origin);
    FPos = pos;
    return pos;
  }
  int32_t Read(void* Buffer, int32_t N) override { return Moved(FFile->Read(Buffer, N)); }
  int32_t Write(const void* Buffer, int32_t N) override { return Moved(FFile->Write(Buffer, N)); }
  int32_t WriteAt(int32_t Offset, const void* Buffer, int32_t N) override {
    // At the current position a plain Write does the same job and keeps the position known.
    // Otherwise it is forgotten before the call, so nothing relies on where WriteAt leaves the
    // file.
    if (FPos == Offset) return Write(Buffer, N);
    FPos = -1;
    return FFile->WriteAt(Offset, Buffer, N);
  }
  bool SetEndOfFile() override { return FFile->SetEndOfFile(); }
  bool Sync() override { return FFile->Sync(); }

 private:
  // Advances by the bytes really moved, so a short read stays accurate; a failed call, or one from
  // an unknown position, leaves it unknown.
  int32_t Moved(int32_t Bytes) {
    FPos = (Bytes >= 0 && FPos >= 0) ? FPos + Bytes : -1;
    return Bytes;
  }

  std::unique_ptr<platform::File> FFile;
  // 64 bits wide, so adding a byte count cannot overflow near the 32-bit limit.
  int64_t FPos = -1;  // -1: unknown
};

}  // namespace

// A failed open does not throw: the outcome is left in FError, which the creator has to examine
// before using the handle. Without pParams the default environment is used. When CreateFile is
// set, ReadOnly and OpenExcl do not shape FOpenMode.
TDsCustomHandle::TDsCustomHandle(const std::string& FileName, bool ReadOnly, bool OpenExcl,
                                 const IOpenParams* pParams)
    : FFileName(FileName), FReadOnly(ReadOnly), FExclusive(OpenExcl) {
  FEnv = (pParams != nullptr && pParams->Env != nullptr) ? pParams->Env
                                                          : platform::Env::Default();
  if (pParams != nullptr) FDurability = pParams->Durability;
  FParser = std::make_unique<TDsDbParser>(this);
  if (pParams != nullptr && pParams->CreateFile) {
    FOpenMode.Create = true;
  } else {
    FOpenMode.Access = ReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite;
    FOpenMode.Share = OpenExcl ? platform::FileShare::Exclusive : platform::FileShare::Shared;
  }
  FError = OpenDataFile();
}

TDsCustomHandle::~TDsCustomHandle() {
  // The parser was built with a pointer to this handle, so it goes first, while the handle is
  // still whole.
  FParser.reset();
  FError = CloseDataFile();
}

DsResult TDsCustomHandle::OpenDataFile() {
  if (FOpenMode.Create) {
    // A journal beside a table made anew belongs to the table it replaces.
    const std::string journal = DsJournalPath(FFileName);
    // Has to happen before the new file exists under this name: a journal left behind would be
    // played back into the new table at its next open.
    if (FEnv->FileExists(journal)) FEnv->DeleteFile(journal);
    FFileHandle = FEnv->CreateFile(FFileName);
  } else {
    // A change that a crash cut short is undone before anything is read.
    DsResult res = DsRecoverTable(FEnv, FFileName, FOpenMode.Access == platform::FileAccess::ReadOnly);
    if (res != RES_OK) {
      FError = res;
      return res;
    }
    FFileHandle = FEnv->OpenFile(FFileName, FOpenMode.Access, FOpenMode.Share);
  }
  if (FFileHandle == nullptr) {
    FError = RES_CANNOTOPENFILE;
    return RES_CANNOTOPENFILE;
  }
  if (FOpenMode.Create || FOpenMode.Access == platform::FileAccess::ReadWrite) {
    // Order matters: the journal wraps the real file and TPositionedFile wraps the journal, so
    // writes through the handle pass both. FJournal is a plain pointer into that chain, taken
    // before ownership moves on; it stays null for a read-only open.
    auto journaled = std::make_unique<TDsJournaledFile>(FEnv, FFileName, std::move(FFileHandle),
                                                        FDurability);
    FJournal = journaled.get();
    FFileHandle = std::move(journaled);
  }
  FFileHandle = std::make_unique<TPositionedFile>(std::move(FFileHandle));
  return RES_OK;
}

DsResult TDsCustomHandle::CloseDataFile() {
  // Cleared first because it points into the object that the next line destroys. Closing also
  // wipes an earlier FError.
  FJournal = nullptr;
  FFileHandle.reset();
  FError = RES_OK;
  return RES_OK;
}

void TDsCustomHandle::SetCodePage(CP_TYPE v) {
  if (v == FCodePage) return;
  FCodePage = v;
  // The tables or codec in use were chosen for the previous code page, so they are picked again,
  // keeping the current text mode.
  TakeConversion(UnicodeText());
}

void TDsCustomHandle::SetUnicodeText(bool v) {
  if (v != UnicodeText()) TakeConversion(v);
}

// Keeps the two ways of converting apart: either FUnicode is set and both byte tables are null, or
// FUnicode is null and the tables apply. A null table without FUnicode means the bytes need no
// conversion. The codec lives in a static registry, so the pointer is not owned.
void TDsCustomHandle::TakeConversion(bool Unicode) {
  if (Unicode) {
    FAnsiToNative = nullptr;
    FNativeToAnsi = nullptr;
    FUnicode = &TTextCodec::ForMember(FCodePage);
    return;
  }
  FUnicode = nullptr;
  // Every code page whose native text is ANSI text shares the identity
  // tables of ascii_ANSI: text in it is never converted.
  const uint8_t* identity = NativeToAnsiTable(ascii_ANSI);
  const uint8_t* identity_back = AnsiToNativeTable(ascii_ANSI);
  auto table_or_null = [&](const uint8_t* t) {
    return (t == identity || t == identity_back) ? nullptr : t;
  };
  FAnsiToNative = table_or_null(AnsiToNativeTable(FCodePage));
  FNativeToAnsi = table_or_null(NativeToAnsiTable(FCodePage));
}

// False while there is no header, so it can be asked before one is set.
bool TDsCustomHandle::IsTableEncrypted() const {
  return FHeader != nullptr && FHeader->IsEncrypted();
}

// Both leave the bytes as they are at this level, so the encryption branches below have no effect
// unless a derived class supplies its own.
void TDsCustomHandle::EncryptBuffer(void*, int32_t) {}
void TDsCustomHandle::DecryptBuffer(void*, int32_t) {}

// Records count from 1: with data at 2048 and 100-byte records, record 3 starts at 2048 + 2 * 100
// = 2248. The sum is made in 64 bits, so a large record number cannot overflow before WriteData or
// SeekData checks it.
int64_t TDsCustomHandle::RecordOffset(int32_t RecNo) const {
  return static_cast<int64_t>(FHeader->DataOffs()) +
         (static_cast<int64_t>(RecNo) - 1) * RecordSize();
}

bool TDsCustomHandle::WriteData(int64_t Offset, const void* Data, int32_t Size) {
  // The file interface takes 32-bit offsets, so a start past 2147483647 is refused instead of
  // being cut to a wrong place. A short write counts as failure.
  if (FFileHandle == nullptr || Offset < 0 || Offset > std::numeric_limits<int32_t>::max())
    return false;
  return FFileHandle->WriteAt(static_cast<int32_t>(Offset), Data, Size) == Size;
}

bool TDsCustomHandle::SeekData(int64_t Offset) {
  if (FFileHandle == nullptr || Offset < 0 || Offset > std::numeric_limits<int32_t>::max())
    return false;
  int32_t pos = static_cast<int32_t>(Offset);
  return FFileHandle->Seek(pos, platform::SeekOrigin::Begin) == pos;
}

// ---------------------------------------------------------------------------
// Record cache

void TDsCustomHandle::AllocBuffer(int32_t Capacity) {
  // Capacity is in records, and at least one is kept. Reallocation moves the storage, so
  // pCurrentRec is set anew and the cache starts out empty; pointers taken into the old buffer are
  // no longer usable.
  FBufCapacity = Capacity < 1 ? 1 : Capacity;
  int32_t size = RecordSize();
  if (size < 0) size = 0;
  FBufSize = size * FBufCapacity;
  FBuffer.assign(static_cast<size_t>(FBufSize), 0);
  pCurrentRec = FBuffer.data();
  FBufFirst = 0;
  FBufCount = 0;
}

void TDsCustomHandle::FreeBuffer() {
  FBuffer.clear();
  // clear() alone keeps the memory reserved; this asks for it to be released.
  FBuffer.shrink_to_fit();
  pCurrentRec = nullptr;
  FBufSize = 0;
  FBufCapacity = 0;
  FBufCount = 0;
}

DsResult TDsCustomHandle::WriteCachedRecord(int32_t RecNo, const void* pRecBuf) {
  // Changes memory only, not the file. The slot is the distance from the first cached record: with
  // FBufFirst 11 and 100-byte records, record 13 starts at byte 200. The writers below ignore
  // RES_RECORDNOTFOUND, as a record outside the cache has no stale copy to correct.
  if (!IsRecordCached(RecNo)) return RES_RECORDNOTFOUND;
  uint8_t* slot = FBuffer.data() + static_cast<size_t>(RecNo - FBufFirst) * RecordSize();
  std::memcpy(slot, pRecBuf, static_cast<size_t>(RecordSize()));
  return RES_OK;
}

DsResult TDsCustomHandle::MarkCachedDeleted(int32_t RecNo) {
  if (!IsRecordCached(RecNo)) return RES_RECORDNOTFOUND;
  SetRecStatus(FBuffer.data() + static_cast<size_t>(RecNo - FBufFirst) * RecordSize(), rsDeleted);
  return RES_OK;
}

DsResult TDsCustomHandle::MarkCachedNormal(int32_t RecNo) {
  if (!IsRecordCached(RecNo)) return RES_RECORDNOTFOUND;
  SetRecStatus(FBuffer.data() + static_cast<size_t>(RecNo - FBufFirst) * RecordSize(), rsNormal);
  return RES_OK;
}

// ---------------------------------------------------------------------------
// Flat-layout navigation

DsResult TDsCustomHandle::SetToBeginData() {
  // Stands before the first record, so that GetNextRecord, which steps before it reads, lands on
  // record 1.
  FCurrentRec = 0;
  return RES_OK;
}

DsResult TDsCustomHandle::SetToEndData() {
  // One past the last record, the mirror case for GetPriorRecord.
  FCurrentRec = RecCount() + 1;
  return RES_OK;
}

DsResult TDsCustomHandle::SetToRecNo(int32_t Value) {
  // Takes any number unchecked; GetRecord then reports one outside the table as RES_BOF or
  // RES_EOF.
  FCurrentRec = Value;
  return RES_OK;
}

// Loads records from S on, up to the buffer's size, and returns how many whole ones arrived: 250
// bytes of 100-byte records count as 2. A failed seek gives -1 and leaves the cache as it was; a
// failed read gives 0, which callers treat as the end of the data.
int32_t TDsCustomHandle::FillCache(int32_t S) {
  if (!SeekData(RecordOffset(S))) return -1;
  int32_t got = FFileHandle->Read(FBuffer.data(), FBufSize);
  if (got < 0) got = 0;
  // Decrypted once on loading, so the cache holds plain records and the writers store plain ones
  // in it too.
  if (IsTableEncrypted()) DecryptBuffer(FBuffer.data(), got);
  FBufFirst = S;
  FBufCount = RecordSize() > 0 ? got / RecordSize() : 0;
  return FBufCount;
}

DsRecStatus TDsCustomHandle::ExamineRecord(const void* pRecBuf, IRecProps* pRecProps) {
  // A null pRecBuf means the status is taken from pCurrentRec. pRecProps is optional.
  DsRecStatus status = GetRecStatus(pRecBuf != nullptr ? pRecBuf : pCurrentRec);
  if (pRecProps != nullptr) {
    pRecProps->RecNum = FCurrentRec;
    pRecProps->RecStatus = status;
    pRecProps->DeleteFlag = status == rsDeleted;
  }
  return status;
}

bool TDsCustomHandle::Accepted(DsRecStatus Status) {
  // A hidden deleted record is turned down before the filter is evaluated.
  return (Status != rsDeleted || FShowDeleted) && FilterAccepts();
}

DsResult TDsCustomHandle::GetRecord(void* pRecBuf, IRecProps* pRecProps) {
  // In an empty table position 0 gives RES_BOF and position 1 gives RES_EOF.
  if (FCurrentRec > RecCount()) return RES_EOF;
  if (FCurrentRec < 1) return RES_BOF;
  if (!IsRecordCached(FCurrentRec)) {
    int32_t n = FillCache(FCurrentRec);
    if (n < 0) return RES_CANNOTSEEKFILE;
    if (n == 0) return RES_EOF;
  }
  ReadCachedRecord(FCurrentRec, pRecBuf);
  DsRecStatus status = ExamineRecord(pRecBuf, pRecProps);
  // A record the filter refuses is reported as RES_EOF, though the cursor stays on it and
  // pRecProps is already filled in. The filter is asked first, so a deleted record that also fails
  // it gives RES_EOF, not RES_RECDELETED.
  if (!FilterAccepts()) return RES_EOF;
  if (status == rsDeleted && !FShowDeleted) return RES_RECDELETED;
  return RES_OK;
}

DsResult TDsCustomHandle::GetNextRecord(void* pRecBuf, IRecProps* pRecProps) {
  for (;;) {
    // Stops at RecCount() + 1, so repeated calls at the end keep returning RES_EOF and one
    // GetPriorRecord goes back to the last record.
    if (FCurrentRec <= RecCount()) ++FCurrentRec;
    if (FCurrentRec > RecCount()) return RES_EOF;
    if (!IsRecordCached(FCurrentRec)) {
      int32_t n = FillCache(FCurrentRec);
      if (n < 0) return RES_CANNOTSEEKFILE;
      if (n == 0) return RES_EOF;
    }
    ReadCachedRecord(FCurrentRec, pRecBuf);
    if (Accepted(ExamineRecord(pRecBuf, pRecProps))) return RES_OK;
  }
}

DsResult TDsCustomHandle::GetPriorRecord(void* pRecBuf, IRecProps* pRecProps) {
  for (;;) {
    if (FCurrentRec >= 1) --FCurrentRec;
    if (FCurrentRec < 1) return RES_BOF;
    if (!IsRecordCached(FCurrentRec)) {
      // Places the window so that it ends at the current record: for record 50 and a capacity of
      // 20 it loads 31 to 50, and the next 19 steps back need no read. Starting at 50 would mean a
      // refill on every step.
      int32_t start = FCurrentRec - FBufCapacity + 1;
      if (start < 1) start = 1;
      int32_t n = FillCache(start);
      if (n < 0) return RES_CANNOTSEEKFILE;
      if (n == 0 || !IsRecordCached(FCurrentRec)) return RES_BOF;
    }
    ReadCachedRecord(FCurrentRec, pRecBuf);
    if (Accepted(ExamineRecord(pRecBuf, pRecProps))) return RES_OK;
  }
}

// ---------------------------------------------------------------------------
// Flat-layout writing

DsResult TDsCustomHandle::AppendRecord(const void* pRecBuf, bool WriteHdr) {
  // Writes the record after the last one and raises the count only once the write has succeeded,
  // so a failure leaves the count as it was. With WriteHdr false the header in the file still
  // shows the old count, and a later WriteFixedHeader has to store it.
  if (FReadOnly) return RES_TABLEREADONLY;
  int32_t recno = RecCount() + 1;
  if (!SeekData(RecordOffset(recno))) return RES_CANNOTSEEKFILE;
  size_t size = static_cast<size_t>(RecordSize());
  const void* image = pRecBuf;
  std::vector<uint8_t> copy;
  if (IsTableEncrypted()) {
    // Encrypts a copy, because the caller's buffer is const and its plain form is needed for the
    // cache afterwards.
    copy.assign(static_cast<const uint8_t*>(pRecBuf), static_cast<const uint8_t*>(pRecBuf) + size);
    EncryptBuffer(copy.data(), RecordSize());
    image = copy.data();
  }
  if (FFileHandle->Write(image, RecordSize()) != RecordSize()) return RES_CANNOTWRITEFILE;
  FHeader->SetRecCount(FHeader->RecCount() + 1);
  FCurrentRec = RecCount();
  // Extends the window if the new record follows it directly and there is room: first 11 and count
  // 5 accept record 16. Otherwise the window restarts at the new record. This must precede
  // WriteCachedRecord, which refuses records outside the window.
  if (FBufCount < FBufCapacity && FBufFirst + FBufCount == FCurrentRec) {
    ++FBufCount;
  } else {
    FBufFirst = FCurrentRec;
    FBufCount = 1;
  }
  WriteCachedRecord(FCurrentRec, pRecBuf);
  if (WriteHdr) return FHeader->WriteFixedHeader();
  return RES_OK;
}

DsResult TDsCustomHandle::ModifyRecord(const void* pRecBuf) {
  // Overwrites the current record in place; counts and header do not change. The cache is updated
  // after the write succeeds, so it does not show data the file refused.
  if (FReadOnly) return RES_TABLEREADONLY;
  if (!SeekData(RecordOffset(FCurrentRec))) return RES_CANNOTSEEKFILE;
  const void* image = pRecBuf;
  std::vector<uint8_t> copy;
  if (IsTableEncrypted()) {
    copy.assign(static_cast<const uint8_t*>(pRecBuf),
                static_cast<const uint8_t*>(pRecBuf) + RecordSize());
    EncryptBuffer(copy.data(), RecordSize());
    image = copy.data();
  }
  if (FFileHandle->Write(image, RecordSize()) != RecordSize()) return RES_CANNOTWRITEFILE;
  WriteCachedRecord(FCurrentRec, pRecBuf);
  return RES_OK;
}

DsResult TDsCustomHandle::DeleteRecord(bool WriteHdr) {
  if (FReadOnly) return RES_TABLEREADONLY;
  // Puts the file at the start of the record before WriteRecStatus runs. The record keeps its
  // place and number: the status changes and DelCount rises, while the record count stays.
  // DelCount moves by one per call whatever the status was, so the caller must be on a record that
  // is not deleted yet.
  if (!SeekData(RecordOffset(FCurrentRec))) return RES_CANNOTSEEKFILE;
  DsResult res = WriteRecStatus(rsDeleted);
  if (res != RES_OK) return res;
  MarkCachedDeleted(FCurrentRec);
  FHeader->SetDelCount(FHeader->DelCount() + 1);
  if (WriteHdr) return FHeader->WriteFixedHeader();
  return RES_OK;
}

DsResult TDsCustomHandle::UnDeleteRecord(bool WriteHdr) {
  if (FReadOnly) return RES_TABLEREADONLY;
  if (!SeekData(RecordOffset(FCurrentRec))) return RES_CANNOTSEEKFILE;
  // Reverses DeleteRecord, which works because deletion leaves the record's data in the file. The
  // caller must be on a deleted record, or DelCount falls too low.
  DsResult res = WriteRecStatus(rsNormal);
  if (res != RES_OK) return res;
  MarkCachedNormal(FCurrentRec);
  FHeader->SetDelCount(FHeader->DelCount() - 1);
  if (WriteHdr) return FHeader->WriteFixedHeader();
  return RES_OK;
}

// ---------------------------------------------------------------------------
// TDsDbHandle

std::string TDsDbHandle::DatabaseName() const { return CompleteFolderPath(FDatabaseName); }

}  // namespace ds
