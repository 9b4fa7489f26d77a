// Shared vocabulary of the dataset framework: dataset states, field kinds,
// data events, the hook enumerations a concrete dataset answers with,
// bookmarks, the framework's messages and the database-error helpers.

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"

namespace platform {

class TComponent;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Notifications a dataset sends itself (and that a concrete dataset may
// observe by overriding DataEvent).
enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
};

// Which record the fetch hook reads: the one the cursor stands on, the next
// or the previous one.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// What a record buffer holds: a record read from the table, the position
// before the first or after the last record, or a new record not yet posted.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// Resync modes, combined as bits.
enum TResyncMode : uint8_t { rmExact = 1, rmCenter = 2 };

// The choice of an error event: let the error propagate, end the operation
// silently, or run the failed hook again.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// Field definition attributes, combined as bits.
enum TFieldAttribute : uint8_t {
  faHiddenCol = 1 << 0,
  faReadonly = 1 << 1,
  faRequired = 1 << 2,
  faLink = 1 << 3,
  faUnNamed = 1 << 4,
  faFixed = 1 << 5,
};
using TFieldAttributes = uint8_t;

enum TOperation : uint8_t { opInsert, opRemove };

// A bookmark: the dataset's own position bytes, empty for none.
using TBookmark = std::vector<uint8_t>;

// A record buffer, allocated and freed by the dataset's buffer hooks.
using TRecordBuffer = uint8_t*;

// The framework's messages. Those with "%s" take a field's display name.
inline constexpr char SDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char SDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char SDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char SDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char SNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char SFieldNotFound[] = "Field '%s' not found";
inline constexpr char SFieldReadOnly[] = "Field '%s' cannot be modified";
inline constexpr char SFieldRequired[] = "Field '%s' must have a value";
inline constexpr char SFieldTypeMismatch[] = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr char SFieldSizeMismatch[] = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr char SRecordNotFound[] = "Record not found";
inline constexpr char SDataSetMissing[] = "Field '%s' has no dataset";
inline constexpr char SInvalidFieldSize[] = "Invalid field size";
inline constexpr char SCircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char SNotConvertible[] = "Field '%s' cannot be read or written as %s";
inline constexpr char SInvalidValue[] = "'%s' is not a valid value for field '%s'";
inline constexpr char SCharNotInCodePage[] =
    "Field '%s' cannot hold the text: a character is not in the ANSI code page";
inline constexpr char SCharNotInTableCodePage[] =
    "Field '%s' cannot hold the text: a character is not in the table's code page";
inline constexpr char SInvalidUtf8[] = "Field '%s' cannot hold the text: it is not valid UTF-8";
inline constexpr char SOperationAborted[] = "Operation aborted";
inline constexpr char SDuplicateName[] = "A component named %s already exists";

// The silent abort: an operation ended on purpose, with nothing to report.
class EAbort : public Exception {
 public:
  EAbort() : Exception(SOperationAborted) {}
};

// A conversion of a field value that cannot be made.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A persistent field that does not match the table's field definitions: no
// definition of its name, or one of another type or size. The message is the
// usual database error's; the parts are kept for callers that word the
// mismatch in their own way. Expected is the persistent field's type or size,
// Actual the table's.
class EFieldMismatch : public EDatabaseError {
 public:
  enum TMismatch : uint8_t { fmMissing, fmType, fmSize };
  EFieldMismatch(std::string message, TMismatch mismatch, std::string field_name,
                 std::string expected = {}, std::string actual = {})
      : EDatabaseError(std::move(message)),
        mismatch_(mismatch),
        field_name_(std::move(field_name)),
        expected_(std::move(expected)),
        actual_(std::move(actual)) {}
  TMismatch Mismatch() const { return mismatch_; }
  const std::string& FieldName() const { return field_name_; }
  const std::string& Expected() const { return expected_; }
  const std::string& Actual() const { return actual_; }

 private:
  TMismatch mismatch_;
  std::string field_name_, expected_, actual_;
};

// Fills "%s" and "%d" markers in order with the given texts (numbers are
// passed already formatted). Unused arguments are ignored; a marker without
// an argument stays as it is.
std::string FormatMessage(const std::string& format, const std::vector<std::string>& args);

// Whether a and b are the same name with ASCII letters compared without
// case, as field and field-definition names are matched.
bool SameTextAscii(const std::string& a, const std::string& b);

// Raises EDatabaseError. With a component that has a name the message reads
// "<name>: <message>", otherwise the message alone.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const std::string& format, const std::vector<std::string>& args,
                                   const TComponent* component = nullptr);

// The message as DatabaseError words it.
std::string ComponentMessage(const std::string& message, const TComponent* component);

}  // namespace platform
