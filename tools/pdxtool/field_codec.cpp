#include "tools/pdxtool/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/DsDbApi.h"
#include "platform/ansi.h"
#include "platform/locale.h"
#include "engine/core/DsCPUnicode.h"
#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

using platform::TFieldType;

template <typename T>
T Load(std::string_view value) {
  T v{};
  std::memcpy(&v, value.data(), std::min(sizeof(T), value.size()));
  return v;
}

template <typename T>
std::string Store(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

// The cell becomes the kind with the text; the cell's own storage is used
// again, so that formatting record after record allocates nothing for texts
// no longer than those before.
void Put(Cell* cell, CellKind kind, std::string_view text) {
  cell->kind = kind;
  cell->text.assign(text.data(), text.size());
}

const ds::TTextCodec& CodecOf(const ds::TTextCodec* codec) {
  return codec != nullptr ? *codec : *ds::TTextCodec::ForCodePage(1251);
}

// The table's text as UTF-8, into the cell's storage.
void PutText(Cell* cell, std::string_view native, const ds::TTextCodec* codec) {
  cell->kind = CellKind::kText;
  cell->text.clear();
  CodecOf(codec).AppendUtf8(native, &cell->text);
}

// A decimal integer, without a temporary string.
void PutInteger(Cell* cell, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  Put(cell, CellKind::kNumber, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// A value the fields of this type cannot hold: the text is not read at all.
bool Refuse(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

// UTF-8 text in the table's code page, or why it cannot be.
bool TextFromUtf8(std::string_view text, const TextPage& page, std::string* value,
                  std::string* error) {
  const ds::TTextCodec& codec = CodecOf(page.codec);
  char32_t missing = 0;
  if (codec.FromUtf8(text, value, &missing)) return true;
  return Refuse(error, missing == 0xFFFD ? std::string("text is not UTF-8")
                                         : "text has a character code page " +
                                               std::to_string(codec.CodePage()) +
                                               " lacks: " + ds::DescribeChar(missing));
}

// Alpha: zero-terminated ANSI text of at most `size` bytes.
class StringCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc& field, Cell* cell) const override {
    size_t limit = std::min(value.size(), static_cast<size_t>(field.size));
    std::string_view text = value.substr(0, limit);
    PutText(cell, text.substr(0, text.find('\0')), field.text);
  }

  bool Parse(std::string_view text, const FieldDesc& field, const TextPage& page,
             std::string* value, std::string* error) const override {
    if (text.find('\0') != std::string_view::npos) return Refuse(error, "text holds a zero byte");
    if (!TextFromUtf8(text, page, value, error)) return false;
    if (value->size() > static_cast<size_t>(field.size))
      return Refuse(error, "text of " + std::to_string(value->size()) +
                               " bytes is longer than the field (" + std::to_string(field.size) +
                               ")");
    value->push_back('\0');
    return true;
  }
};

// Signed integers of 16 or 32 bits, and the unsigned 16-bit word.
template <typename T>
class IntegerCodec : public FieldCodec {
 public:
  // The most negative value is what a blank field decodes to, so it is
  // refused: stored, it would read back as blank.
  IntegerCodec(int64_t min, int64_t max) : min_(min), max_(max) {}

  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    PutInteger(cell, static_cast<int64_t>(Load<T>(value)));
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    int64_t v;
    if (!ParseInteger(text, min_, max_, &v))
      return Refuse(error,
                    "not an integer from " + std::to_string(min_) + " to " + std::to_string(max_));
    *value = Store(static_cast<T>(v));
    return true;
  }

 private:
  int64_t min_, max_;
};

class BooleanCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    Put(cell, CellKind::kBool, Load<int16_t>(value) != 0 ? "true" : "false");
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    // true and false in any case, 1 and 0, as other tools write them.
    auto is = [text](std::string_view word) {
      return text.size() == word.size() &&
             std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
             });
    };
    const bool yes = is("true") || text == "1";
    if (!yes && !is("false") && text != "0") return Refuse(error, "not true, false, 1 or 0");
    *value = Store<int16_t>(yes ? 1 : 0);
    return true;
  }
};

// Number and money: a double.
class FloatCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    double v = Load<double>(value);
    Put(cell, std::isfinite(v) ? CellKind::kNumber : CellKind::kText, FormatDouble(v));
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    double v;
    if (!ParseDouble(text, &v)) return Refuse(error, "not a number");
    // A stored NaN or infinity is no number to the engine (it reads back as
    // garbage, or breaks comparisons): such values are refused.
    if (!std::isfinite(v)) return Refuse(error, "not a finite number");
    *value = Store(v);
    return true;
  }
};

// Money: the stored double shown as the currency value it stands for, with
// at most four decimals (7.489999999999999 is 7.49), as a dataset shows it.
// Values too large to carry four decimals are shown as stored.
class MoneyCodec : public FloatCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc& field, Cell* cell) const override {
    double v = Load<double>(value);
    if (std::isfinite(v) && std::fabs(v) < 9e14) {
      v = std::nearbyint(v * 10000) / 10000;
      if (v == 0) v = 0;  // no "-0"
      Put(cell, CellKind::kNumber, FormatDouble(v));
      return;
    }
    FloatCodec::FormatTo(value, field, cell);
  }
};

// Day numbers of 0001-01-01 and 9999-12-31: other engines read days outside
// them in ways of their own.
constexpr int64_t kFirstDay = 1;
constexpr int64_t kLastDay = 3652059;

class DateCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    Put(cell, CellKind::kText, FormatDate(Load<int32_t>(value)));
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    int64_t day;
    if (!ParseDate(text, &day)) return Refuse(error, "not a date YYYY-MM-DD");
    if (day < kFirstDay || day > kLastDay) return Refuse(error, "not a date of the years 1 to 9999");
    *value = Store(static_cast<int32_t>(day));
    return true;
  }
};

class TimeCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    Put(cell, CellKind::kText, FormatTime(Load<int32_t>(value)));
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    int64_t ms;
    if (!ParseTime(text, &ms)) return Refuse(error, "not a time HH:MM:SS.mmm");
    if (ms <= std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
      return Refuse(error, "time out of range");
    *value = Store(static_cast<int32_t>(ms));
    return true;
  }
};

class TimestampCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    Put(cell, CellKind::kText, FormatTimestamp(Load<double>(value)));
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage&, std::string* value,
             std::string* error) const override {
    double ms;
    if (!ParseTimestamp(text, &ms)) return Refuse(error, "not a timestamp YYYY-MM-DD HH:MM:SS.mmm");
    if (!std::isfinite(ms)) return Refuse(error, "not a finite timestamp");
    if (ms < kFirstDay * ds::kMSecsPerDay || ms >= (kLastDay + 1) * ds::kMSecsPerDay)
      return Refuse(error, "not a timestamp of the years 1 to 9999");
    *value = Store(ms);
    return true;
  }
};

class BcdCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc&, Cell* cell) const override {
    Put(cell, CellKind::kNumber, FormatBcd(Load<platform::TBcd>(value)));
  }

  bool Parse(std::string_view text, const FieldDesc& field, const TextPage&, std::string* value,
             std::string* error) const override {
    platform::TBcd bcd;
    if (!ParseBcd(text, field.dec, &bcd, error)) return false;
    *value = Store(bcd);
    return true;
  }
};

// Fixed-size byte fields (bytes, and types the engine does not know): the
// record bytes as stored.
class RawCodec : public FieldCodec {
 public:
  void FormatTo(std::string_view value, const FieldDesc& field, Cell* cell) const override {
    Put(cell, CellKind::kBytes, value.substr(0, static_cast<size_t>(field.size)));
  }

  bool Parse(std::string_view text, const FieldDesc& field, const TextPage&, std::string* value,
             std::string* error) const override {
    std::string bytes;
    if (!HexDecode(text, &bytes)) return Refuse(error, "not hexadecimal bytes");
    if (bytes.size() > static_cast<size_t>(field.size))
      return Refuse(error, std::to_string(bytes.size()) + " bytes are more than the field holds (" +
                               std::to_string(field.size) + ")");
    bytes.resize(static_cast<size_t>(field.size), '\0');
    *value = std::move(bytes);
    return true;
  }
};

// Memo and BLOB types: the value's bytes, read from and written to the memo
// file with PdxGetBlob and PdxPutBlob. Memo text in the table's code page
// (any length, zero bytes kept); the other types as hexadecimal bytes.
class BlobCodec : public FieldCodec {
 public:
  explicit BlobCodec(bool text) : text_(text) {}

  bool IsBlob() const override { return true; }

  void FormatTo(std::string_view value, const FieldDesc& field, Cell* cell) const override {
    if (!text_)
      Put(cell, CellKind::kBytes, value);
    else
      PutText(cell, value, field.text);
  }

  bool Parse(std::string_view text, const FieldDesc&, const TextPage& page, std::string* value,
             std::string* error) const override {
    if (!text_) {
      if (!HexDecode(text, value)) return Refuse(error, "not hexadecimal bytes");
      return true;
    }
    return TextFromUtf8(text, page, value, error);
  }

 private:
  bool text_;
};

}  // namespace

const FieldCodec& CodecFor(TFieldType type) {
  static const StringCodec kString;
  static const IntegerCodec<int16_t> kSmallint(-32767, 32767);
  static const IntegerCodec<uint16_t> kWord(0, 65535);
  static const IntegerCodec<int32_t> kInteger(-2147483647, 2147483647);
  static const BooleanCodec kBoolean;
  static const FloatCodec kFloat;
  static const MoneyCodec kMoney;
  static const DateCodec kDate;
  static const TimeCodec kTime;
  static const TimestampCodec kTimestamp;
  static const BcdCodec kBcd;
  static const RawCodec kRaw;
  static const BlobCodec kMemo(true);
  static const BlobCodec kBinaryBlob(false);
  switch (type) {
    case platform::ftString:
      return kString;
    case platform::ftSmallint:
      return kSmallint;
    case platform::ftWord:
      return kWord;
    case platform::ftInteger:
    case platform::ftAutoInc:
      return kInteger;
    case platform::ftBoolean:
      return kBoolean;
    case platform::ftFloat:
      return kFloat;
    case platform::ftCurrency:
      return kMoney;
    case platform::ftDate:
      return kDate;
    case platform::ftTime:
      return kTime;
    case platform::ftDateTime:
      return kTimestamp;
    case platform::ftBCD:
      return kBcd;
    case platform::ftMemo:
      return kMemo;
    case platform::ftBlob:
    case platform::ftFmtMemo:
    case platform::ftGraphic:
    case platform::ftParadoxOle:
      return kBinaryBlob;
    default:
      return kRaw;
  }
}

size_t DecodedSize(const FieldDesc& field) {
  // Every value form fits in the field's size plus a terminating zero, or
  // in a BCD record, whichever is larger.
  return std::max(static_cast<size_t>(field.size) + 1, sizeof(platform::TBcd));
}

bool KeyValue(const FieldDesc& field, std::string_view value, ds::CP_TYPE member,
              platform::Variant* key) {
  switch (field.type) {
    case platform::ftString: {
      std::string_view text = value.substr(0, value.find('\0'));
      platform::AnsiString ansi(text.data(), text.size());
      ds::ConvertBytes(ds::NativeToAnsiTable(member), ansi.data(),
                       static_cast<int32_t>(ansi.size()));
      *key = platform::AnsiToUtf8(ansi);
      return true;
    }
    case platform::ftSmallint:
      *key = platform::Variant(static_cast<int64_t>(Load<int16_t>(value)));
      return true;
    case platform::ftWord:
      *key = platform::Variant(static_cast<int64_t>(Load<uint16_t>(value)));
      return true;
    case platform::ftInteger:
    case platform::ftAutoInc:
      *key = platform::Variant(static_cast<int64_t>(Load<int32_t>(value)));
      return true;
    case platform::ftBoolean:
      *key = platform::Variant(Load<int16_t>(value) != 0);
      return true;
    case platform::ftFloat:
    case platform::ftCurrency:
      *key = platform::Variant(Load<double>(value));
      return true;
    case platform::ftBCD:
      // Compared as the float the field reads as.
      *key = platform::Variant(ds::BcdToDouble(Load<platform::TBcd>(value)));
      return true;
    // Dates and times as the engine's field readers give them: days since
    // 1899-12-30, the time of day as a fraction of a day.
    case platform::ftDate:
      *key = platform::Variant::FromDateTime(static_cast<double>(Load<int32_t>(value)) -
                                             ds::kDateDelta);
      return true;
    case platform::ftTime:
      *key = platform::Variant::FromDateTime(static_cast<double>(Load<int32_t>(value)) /
                                             ds::kMSecsPerDay);
      return true;
    case platform::ftDateTime: {
      double ms = Load<double>(value);
      if (!std::isfinite(ms)) return false;
      double days = std::floor(ms / ds::kMSecsPerDay);
      double msec = ms - days * ds::kMSecsPerDay;
      *key = platform::Variant::FromDateTime(
          platform::ComposeDateTime(days - ds::kDateDelta, msec / ds::kMSecsPerDay));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pdxtool
