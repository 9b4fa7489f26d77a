// Debian's pxlib, an independent reader and writer of Paradox tables, used
// by the interop tests as a black box: it writes tables for our engine to
// read, and reads the tables our engine writes.
//
// Known limits of pxlib 0.6.8 that the tests work around (the engine's
// behaviour holds where the two disagree):
// - opening a memo file with PX_open_blob_file or PX_set_blob_file aborts
//   the process (the stack guard fires while it reads the header), so
//   ReadBlobs attaches the memo file through pxlib's own stream functions
//   instead; its writer (PX_create_blob_file) works;
// - a graphic value is read without its 8-byte prefix; its writer stores
//   memo and formatted-memo values only (BLOB, OLE and graphic values are
//   left out of the record);
// - a blank long, auto-increment, date or time field reads back as the most
//   negative value, and a blank number, money or timestamp field as 0,
//   rather than as blank;
// - PX_insert_record puts a record into the first block with room, not
//   necessarily at the end of the table;
// - a BCD field is written with as many decimal places as its record size
//   (17), whatever places the field asks for, so BCD fields are exchanged
//   with 17 places;
// - tables are always written with file version 12 (level 7), and the block
//   size is chosen by pxlib from the record size.

#pragma once

#include <string>
#include <vector>

namespace pxpeer {

// A field as pxlib describes it: type is one of the pxf* codes of
// <paradox.h> (the Paradox type code), len the record bytes, dec the decimal
// places of a BCD field.
struct Field {
  std::string name;
  int type = 0;
  int len = 0;
  int dec = 0;
};

// A value as pxlib passes it: integers, logical, date and time in lval;
// number, money and timestamp in dval; alpha, BCD (as decimal text) and
// bytes in str.
struct Value {
  bool null = false;
  long lval = 0;
  double dval = 0;
  std::string str;
};

using Record = std::vector<Value>;

// Creates a table and appends the records with PX_insert_record. A null
// auto-increment value takes the next counter value.
bool CreateTable(const std::string& path, const std::vector<Field>& fields,
                 const std::vector<Record>& records, std::string* error);

// CreateTable with the header's DOS code-page word set to dos_code_page
// (pxlib stores text bytes as given, converting nothing).
bool CreateTableInCodePage(const std::string& path, const std::vector<Field>& fields,
                           const std::vector<Record>& records, int dos_code_page,
                           std::string* error);

// Reads the fields and every record; with a target encoding ("UTF-8") pxlib
// converts alpha values to it from the code page the header names.
bool ReadTable(const std::string& path, std::vector<Field>* fields, std::vector<Record>* records,
               std::string* error, const char* target_encoding = nullptr);

// ReadTable with the table's primary index given to pxlib, which then finds
// each record's block through the index's level-1 counts.
bool ReadTableWithIndex(const std::string& path, const std::string& index_path,
                        std::vector<Field>* fields, std::vector<Record>* records,
                        std::string* error, const char* target_encoding = nullptr);

// The table name and the DOS code page pxlib reads from the header.
bool ReadHeaderTexts(const std::string& path, std::string* table_name, int* code_page,
                     std::string* error);

// Appends records to an existing table.
bool AppendRecords(const std::string& path, const std::vector<Record>& records, std::string* error);

// Rewrites record `recno` (from 0) of an existing table.
bool UpdateRecord(const std::string& path, int recno, const Record& record, std::string* error);

// Deletes record `recno` (from 0) of an existing table.
bool DeleteRecord(const std::string& path, int recno, std::string* error);

// A memo or BLOB value as pxlib reads it.
struct BlobRead {
  bool ok = false;   // pxlib delivered it (PX_get_data_blob / _graphic > 0)
  int size = 0;      // the size pxlib reports
  std::string bytes;
};

// Reads every memo, formatted-memo, BLOB, OLE and graphic field of every
// record (rows[record][k] for the k-th such field), the memo file attached.
bool ReadBlobs(const std::string& path, const std::string& memo_path,
               std::vector<std::vector<BlobRead>>* rows, std::string* error);

// CreateTable with a memo file written by pxlib beside it: values of memo
// and BLOB fields in str.
bool CreateTableWithBlobs(const std::string& path, const std::string& memo_path,
                          const std::vector<Field>& fields, const std::vector<Record>& records,
                          std::string* error);

// The day number pxlib and Paradox use for a date (1 = 0001-01-01).
long DayNumber(int year, int month, int day);

}  // namespace pxpeer
