/*
 * Turns the engine's result codes into message texts and into the exception the dataset layer
 * throws. A code given to DsRaise goes to the EDsEngineError constructor, which fetches its text
 * through DsResultMessage from a table built inside Messages, and the exception then carries both
 * text and code. The table is shared, read-only state, and its order has to match the DsResult
 * enumeration entry for entry. The separate string constants are messages with no result code, so
 * they bypass the table.
 */
#include "engine/core/DsConsts.h"

#include <array>

#include "platform/exceptions.h"

namespace ds {
namespace {

// The compiled-in message catalogue, indexed by DsResult.
const std::array<std::string, kDsResultCount>& Messages() {
  // Built on the first call, which C++ makes thread-safe, so lookups need no lock. Entries match
  // codes by position alone: RES_CANNOTREADFILE is 4 and picks the fifth string. The trailing
  // names are only comments, so an entry added or moved here must be added or moved in the enum
  // too, with kDsResultCount kept equal to the number of codes. Too few strings would still
  // compile and leave empty texts at the end. The RES_DAMAGEDTABLE text is two adjacent literals
  // joined into one entry; a comma between them would shift each later message by one.
  static const std::array<std::string, kDsResultCount> messages = {
      "",  // RES_OK
      "Access denied",  // RES_ACCESSDENIED
      "Cannot open file",  // RES_CANNOTOPENFILE
      "Cannot seek file",  // RES_CANNOTSEEKFILE
      "Cannot read file",  // RES_CANNOTREADFILE
      "Cannot create file",  // RES_CANNOTCREATEFILE
      "Cannot write file",  // RES_CANNOTWRITEFILE
      "Duplicate table name",  // RES_DUPLICATETABLENAME
      "Duplicate user name",  // RES_DUPLICATEUSERNAME
      "Duplicate field name",  // RES_DUPLICATEFIELDNAME
      "Duplicate autoinc field",  // RES_DUPLICATEAUTOINCFIELD
      "Duplicate index name",  // RES_DUPLICATEINDEXNAME
      "Object not found",  // RES_OBJNOTFOUND
      "Database file not found",  // RES_DATABASEFILENOTFOUND
      "Table not found",  // RES_TABLENOTFOUND
      "Record not found",  // RES_RECORDNOTFOUND
      "Field not found",  // RES_FIELDNOTFOUND
      "Block not found",  // RES_BLOCKNOTFOUND
      "Index not found",  // RES_INDEXNOTFOUND
      "The cursor is positioned on a record that has been deleted",  // RES_RECDELETED
      "Table is read only",  // RES_TABLEREADONLY
      "Field is read only",  // RES_READONLYFLD
      "Not sufficient table rights",  // RES_NOTSUFFTABLERIGHTS
      "Invalid keyword",  // RES_INVALIDKEYWORD
      "Table is busy",  // RES_TABLEISBUSY
      "Object is locked",  // RES_OBJECTLOCKED
      "Not a blob field",  // RES_NOTABLOBFIELD
      "Not a current record",  // RES_NOCURRREC
      "Index opened",  // RES_INDEXOPEN
      "Begin of file",  // RES_BOF
      "End of file",  // RES_EOF
      "Begin of blob",  // RES_BEGINOFBLOB
      "End of blob",  // RES_ENDOFBLOB
      "Too many tables",  // RES_TOOMANYTABLES
      "Too many users",  // RES_TOOMANYUSERS
      "Too many procs",  // RES_TOOMANYPROCS
      "Too many checks",  // RES_TOOMANYCHECKS
      "Too many fields",  // RES_TOOMANYFIELDS
      "Too many indexes",  // RES_TOOMANYINDEXES
      "Database closed",  // RES_DATABASECLOSED
      "Table crypted",  // RES_TABLECRYPTED
      "Invalid object",  // RES_INVALIDOBJECT
      "Invalid handle",  // RES_INVALIDHANDLE
      "Invalid database handle",  // RES_INVALIDDBHANDLE
      "Invalid filter handle",  // RES_INVALIDFILTERHANDLE
      "Invalid parameter",  // RES_INVALIDPARAMETER
      "Invalid bookmark",  // RES_INVALIDBOOKMARK
      "Invalid blob offset",  // RES_INVALIDBLOBOFFSET
      "Invalid database file",  // RES_INVALIDDATABASEFILE
      "Invalid database version",  // RES_INVALIDDATABASEVERSION
      "Invalid database checksum or invalid crypt algorithm",  // RES_INVALIDDATABASECHECKSUM
      "Invalid database user",  // RES_INVALIDUSER
      "Invalid table name",  // RES_INVALIDTABLENAME
      "Invalid user name",  // RES_INVALIDUSERNAME
      "Invalid field type",  // RES_INVALIDFIELDTYPE
      "Invalid field name",  // RES_INVALIDFIELDNAME
      "Invalid field size",  // RES_INVALIDFIELDSIZE
      "Invalid block",  // RES_INVALIDBLOCK
      "Invalid expression",  // RES_INVALIDEXPRESSION
      "Invalid encryption",  // RES_INVALIDENCRYPTION
      "Unknown identifier",  // RES_UNKNOWNIDENTIFIER
      "Unexpected identifier",  // RES_UNEXPECTEDIDENTIFIER
      "The table holds an unfinished change: open it once with write access",  // RES_UNFINISHEDCHANGE
      "The table is encrypted: it can be read but not written",  // RES_ENCRYPTEDREADONLY
      "The table is damaged: its block chain does not hold the records its header counts; it "
      "can be read but not written",  // RES_DAMAGEDTABLE
      "Key violation",  // RES_KEYVIOL
      "The table's primary index is missing or out of date: the table can be read, not changed",  // RES_INDEXOUTOFDATE
      "The table has secondary indexes, which are not kept up to date: the table can be read, not changed",  // RES_SECONDARYINDEXES
      "The text holds a character the table's code page lacks, or is not UTF-8",  // RES_CHARNOTINCODEPAGE
  };
  return messages;
}

}  // namespace

// These constants have external linkage only because the included header declares them extern; a
// const pointer at namespace scope is otherwise private to its source file.
const char* const SErrCreatingCursor = "Error creating cursor handle";
// The %s is stored as is, so the raising code has to format the name in first.
const char* const SAccessFieldInFilter = "Cannot access field '%s' in a filter";
const char* const SFieldReadOnly = "Field '%s' cannot be modified";
const char* const SNotEditing = "Dataset not in edit or insert mode";
const char* const SDatabaseNameMissing = "Database name missing";
const char* const SMissingDatabase = "Missing Database property";
const char* const SMissingTableName = "Missing TableName property";
const char* const SInvalidFilterExpression = "Invalid filter expression.";

// The enum's underlying type is unsigned, so checking the upper bound is enough: 68 is the last
// valid index, while 69 or a stray 200 gives the empty string. That string is static so that the
// returned reference stays valid.
const std::string& DsResultMessage(DsResult code) {
  static const std::string unknown;
  return code < kDsResultCount ? Messages()[code] : unknown;
}

// The base class is initialised before code_, so the text must be looked up from the parameter,
// not the member.
EDsEngineError::EDsEngineError(DsResult code)
    : platform::EDatabaseError(DsResultMessage(code)), code_(code) {}

// Throws for whatever code it gets, even RES_OK, which would give an error with an empty message;
// DsCheck does the filtering.
void DsRaise(DsResult code) { throw EDsEngineError(code); }

}  // namespace ds
