// Result codes of the table engine and the message texts kept beside them.
//
// Every engine operation reports success or failure as a DsResult; nothing in
// the engine throws for a file, record or format condition. The dataset
// layer turns a failure into a database error through DsCheck.

#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"

namespace ds {

// Ordinals are stable: the message table is indexed by them.
enum DsResult : uint8_t {
  RES_OK,
  RES_ACCESSDENIED,
  RES_CANNOTOPENFILE,
  RES_CANNOTSEEKFILE,
  RES_CANNOTREADFILE,
  RES_CANNOTCREATEFILE,
  RES_CANNOTWRITEFILE,
  RES_DUPLICATETABLENAME,
  RES_DUPLICATEUSERNAME,
  RES_DUPLICATEFIELDNAME,
  RES_DUPLICATEAUTOINCFIELD,
  RES_DUPLICATEINDEXNAME,
  RES_OBJNOTFOUND,
  RES_DATABASEFILENOTFOUND,
  RES_TABLENOTFOUND,
  RES_RECORDNOTFOUND,
  RES_FIELDNOTFOUND,
  RES_BLOCKNOTFOUND,
  RES_INDEXNOTFOUND,
  RES_RECDELETED,
  RES_TABLEREADONLY,
  RES_READONLYFLD,
  RES_NOTSUFFTABLERIGHTS,
  RES_INVALIDKEYWORD,
  RES_TABLEISBUSY,
  RES_OBJECTLOCKED,
  RES_NOTABLOBFIELD,
  RES_NOCURRREC,
  RES_INDEXOPEN,
  RES_BOF,
  RES_EOF,
  RES_BEGINOFBLOB,
  RES_ENDOFBLOB,
  RES_TOOMANYTABLES,
  RES_TOOMANYUSERS,
  RES_TOOMANYPROCS,
  RES_TOOMANYCHECKS,
  RES_TOOMANYFIELDS,
  RES_TOOMANYINDEXES,
  RES_DATABASECLOSED,
  RES_TABLECRYPTED,
  RES_INVALIDOBJECT,
  RES_INVALIDHANDLE,
  RES_INVALIDDBHANDLE,
  RES_INVALIDFILTERHANDLE,
  RES_INVALIDPARAMETER,
  RES_INVALIDBOOKMARK,
  RES_INVALIDBLOBOFFSET,
  RES_INVALIDDATABASEFILE,
  RES_INVALIDDATABASEVERSION,
  RES_INVALIDDATABASECHECKSUM,
  RES_INVALIDUSER,
  RES_INVALIDTABLENAME,
  RES_INVALIDUSERNAME,
  RES_INVALIDFIELDTYPE,
  RES_INVALIDFIELDNAME,
  RES_INVALIDFIELDSIZE,
  RES_INVALIDBLOCK,
  RES_INVALIDEXPRESSION,
  RES_INVALIDENCRYPTION,
  RES_UNKNOWNIDENTIFIER,
  RES_UNEXPECTEDIDENTIFIER,
  // Beyond the original set: a table that a crash left with a journal to
  // play back, opened without write access.
  RES_UNFINISHEDCHANGE,
  // An encrypted table, which is read but never written.
  RES_ENCRYPTEDREADONLY,
  // A table whose block chain does not hold what its header counts (it
  // ends before the header's record count, or goes on past its last block):
  // read as far as the header and the chain agree, never written.
  RES_DAMAGEDTABLE,
  // A record whose key another record of a keyed table already has.
  RES_KEYVIOL,
  // A keyed table whose primary-index file is missing or does not describe
  // its blocks: it can be read, not written.
  RES_INDEXOUTOFDATE,
  // A table with secondary-index files, which are not kept up to date: it
  // can be read, not written.
  RES_SECONDARYINDEXES,
  // UTF-8 text (a handle whose text is UTF-8) holding a character the
  // table's code page lacks, or bytes that are not UTF-8: nothing written.
  RES_CHARNOTINCODEPAGE,
};

inline constexpr int kDsResultCount = 69;

// The message text of a code (UTF-8; the texts are ASCII). RES_OK has the
// empty text.
const std::string& DsResultMessage(DsResult code);

// The database error of a failed engine operation: the code's text, and the
// code itself for callers that tell failures apart.
class EDsEngineError : public platform::EDatabaseError {
 public:
  explicit EDsEngineError(DsResult code);
  DsResult ErrorCode() const { return code_; }

 private:
  DsResult code_;
};

// Raises EDsEngineError, a database error whose message is exactly the
// code's text.
[[noreturn]] void DsRaise(DsResult code);

// Returns at once for RES_OK; for any other code raises as DsRaise.
inline void DsCheck(DsResult code) {
  if (code != RES_OK) [[unlikely]]
    DsRaise(code);
}

// Messages that the dataset layer raises directly. Those with "%s" take the
// field's display name.
extern const char* const SErrCreatingCursor;     // "Error creating cursor handle"
extern const char* const SAccessFieldInFilter;   // "Cannot access field '%s' in a filter"
extern const char* const SFieldReadOnly;         // "Field '%s' cannot be modified"
extern const char* const SNotEditing;            // "Dataset not in edit or insert mode"
extern const char* const SDatabaseNameMissing;   // "Database name missing"
extern const char* const SMissingDatabase;       // "Missing Database property"
extern const char* const SMissingTableName;      // "Missing TableName property"

// The one exception the handle layer raises itself, when a filter does not
// evaluate.
extern const char* const SInvalidFilterExpression;  // "Invalid filter expression."

}  // namespace ds
