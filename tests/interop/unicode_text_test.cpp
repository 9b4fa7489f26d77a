// Text in UTF-8 through the dataset (UnicodeText) and the access functions
// (a handle whose text is UTF-8), against pdxtool's dump of the same
// tables: corpus tables of code pages 850 and 1252 and tables pxlib writes in
// 850, 866 and 1252 with text beyond ASCII read exactly as the tool shows
// them; text the dataset writes into tables of 850 and 866 is what pxlib
// reads back.

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "engine/paradox/DsPdxApi.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table.h"

namespace {

using namespace ds;
using namespace platform;

// Lines of text split at a separator.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// The fields pdxtool dumps as text (a formatted memo it shows in hex).
bool IsText(TFieldType t) { return t == ftString || t == ftMemo; }

// The member pdxtool reads the table in.
CP_TYPE ToolMember(const std::string& path) {
  std::unique_ptr<pdxtool::Table> t;
  std::string error;
  EXPECT_TRUE(pdxtool::Table::Open(path, false, std::nullopt, &t, &error)) << error;
  return t != nullptr ? t->code_page() : ascii_ANSI;
}

// What pdxtool dump shows: the names line, then the cells of each record.
struct Dump {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};

Dump ToolDump(const std::string& path) {
  std::string out, err;
  EXPECT_EQ(interop::Tool({"dump", path}, "", &out, &err), 0) << err;
  Dump d;
  std::vector<std::string> lines = Split(out, '\n');
  if (lines.empty()) return d;
  d.names = Split(lines[0], '\t');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells = Split(lines[i], '\t');
    // A line ending in empty cells.
    cells.resize(d.names.size());
    d.rows.push_back(cells);
  }
  return d;
}

// Expects the dataset, in UTF-8 and the tool's member, to show the dump's
// names and text cells.
void ExpectDatasetShowsTheDump(const std::string& folder, const std::string& file, const Dump& dump,
                               CP_TYPE member) {
  TComponent owner(nullptr);
  auto* db = new TDsDatabase(&owner);
  auto* t = new TDsPdxTable(&owner);
  db->SetDatabaseName(folder);
  t->SetDatabase(db);
  t->SetTableName(file);
  t->SetCodePage(member);
  t->SetReadOnly(true);
  t->SetUnicodeText(true);
  t->Open();
  ASSERT_EQ(static_cast<size_t>(t->Fields().Count()), dump.names.size());
  for (size_t i = 0; i < dump.names.size(); ++i) EXPECT_EQ(t->Fields()[static_cast<int>(i)]->FieldName(), dump.names[i]);
  size_t row = 0;
  int texts = 0;
  for (t->First(); !t->Eof(); t->Next(), ++row) {
    ASSERT_LT(row, dump.rows.size());
    for (size_t i = 0; i < dump.names.size(); ++i) {
      TField* f = t->Fields()[static_cast<int>(i)];
      if (!IsText(f->DataType())) continue;
      EXPECT_EQ(pdxtool::EscapeTsv(f->AsString()), dump.rows[row][i]) << row << " " << f->FieldName();
      ++texts;
    }
  }
  EXPECT_EQ(row, dump.rows.size());
  EXPECT_GT(texts + static_cast<int>(dump.names.size()), 0);
}

// The same through the access functions on a handle in UTF-8.
void ExpectHandleShowsTheDump(const std::string& path, const Dump& dump, CP_TYPE member) {
  IOpenParams params{};
  params.CodePage = member;
  params.UnicodeText = true;
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(path, true, false, &params, h), RES_OK);
  PdxTableInfo info;
  ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
  ASSERT_EQ(info.Fields.size(), dump.names.size());
  for (size_t i = 0; i < dump.names.size(); ++i) EXPECT_EQ(info.Fields[i].NameUtf8, dump.names[i]);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  size_t row = 0;
  ASSERT_EQ(PdxSetToBegin(h.get()), RES_OK);
  for (; PdxGetNextRecord(h.get(), rec.data(), nullptr) == RES_OK; ++row) {
    ASSERT_LT(row, dump.rows.size());
    for (size_t i = 0; i < info.Fields.size(); ++i) {
      const int no = static_cast<int>(i) + 1;
      std::string text;
      if (info.Fields[i].Type == ftString) {
        std::vector<char> v(static_cast<size_t>(PdxGetFieldValueSize(h.get(), no)));
        bool blank = true;
        ASSERT_EQ(PdxGetField(h.get(), no, rec.data(), v.data(), blank), RES_OK);
        text = v.data();
      } else if (IsText(info.Fields[i].Type)) {
        int32_t size = 0;
        ASSERT_EQ(PdxGetBlobSize(h.get(), rec.data(), no, size), RES_OK);
        text.resize(static_cast<size_t>(size));
        int32_t read = 0;
        ASSERT_EQ(PdxGetBlob(h.get(), rec.data(), no, 0, size, text.data(), read), RES_OK);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      } else {
        continue;
      }
      EXPECT_EQ(pdxtool::EscapeTsv(text), dump.rows[row][i]) << row << " " << i;
    }
  }
  EXPECT_EQ(row, dump.rows.size());
}

class UnicodeTextInterop : public dstest::TempDirTest {};

TEST_F(UnicodeTextInterop, CorpusTablesReadAsPdxtoolShowsThem) {
  // Code pages 850 (memo text; the names of a table with formatted memos)
  // and 1252.
  for (const char* rel : {"fields/memo.db", "fields/fmemo.db", "db/DECIMAL.DB", "fields/logical.db"}) {
    SCOPED_TRACE(rel);
    const std::string path = dstest::CorpusPath(rel);
    const CP_TYPE member = ToolMember(path);
    const int page = MemberCodePage(member);
    EXPECT_TRUE(page == 850 || page == 1252) << page;
    const Dump dump = ToolDump(path);
    ASSERT_FALSE(dump.names.empty());
    const size_t slash = path.find_last_of('/');
    ExpectDatasetShowsTheDump(path.substr(0, slash + 1), path.substr(slash + 1), dump, member);
    ExpectHandleShowsTheDump(path, dump, member);
  }
}

struct Written {
  int code_page;
  const char* utf8;
  const char* native;
};

const Written kWritten[] = {
    {850, "Café, Ärger, Øre", "Caf\x82, \x8Erger, \x9Dre"},
    {866, "Привет, мир", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0"},
    {1252, "Café, Ärger, Øre €", "Caf\xE9, \xC4rger, \xD8re \x80"},
};

TEST_F(UnicodeTextInterop, PxlibTablesBeyondAsciiReadAsPdxtoolShowsThem) {
  for (const Written& c : kWritten) {
    SCOPED_TRACE(c.code_page);
    const std::string file = "px" + std::to_string(c.code_page) + ".db";
    std::vector<pxpeer::Field> fields = {{"Text", pxfAlpha, 40, 0}, {"N", pxfShort, 2, 0}};
    pxpeer::Value text, number;
    text.str = c.native;
    number.lval = 7;
    std::string error;
    ASSERT_TRUE(pxpeer::CreateTableInCodePage(Path(file), fields, {{text, number}}, c.code_page, &error))
        << error;
    const CP_TYPE member = ToolMember(Path(file));
    EXPECT_EQ(MemberCodePage(member), c.code_page);
    const Dump dump = ToolDump(Path(file));
    ASSERT_EQ(dump.rows.size(), 1u);
    EXPECT_EQ(dump.rows[0][0], c.utf8);
    ExpectDatasetShowsTheDump(Path(""), file, dump, member);
    ExpectHandleShowsTheDump(Path(file), dump, member);
  }
}

TEST_F(UnicodeTextInterop, TextWrittenByTheDatasetIsWhatPxlibReads) {
  for (const Written& c : kWritten) {
    if (c.code_page == 1252) continue;
    SCOPED_TRACE(c.code_page);
    const std::string file = "ds" + std::to_string(c.code_page) + ".db";
    const CP_TYPE member = *PreferredMember(c.code_page);
    {
      TComponent owner(nullptr);
      auto* db = new TDsDatabase(&owner);
      auto* t = new TDsPdxTable(&owner);
      db->SetDatabaseName(Path(""));
      t->SetDatabase(db);
      t->SetTableName(file);
      t->SetCodePage(member);
      t->SetUnicodeText(true);
      t->SetTableLevel(5);
      t->FieldDefs().Add("Text", ftString, 40);
      t->FieldDefs().Add("N", ftSmallint);
      t->CreateTable();
      t->Open();
      t->Append();
      t->FieldByName("Text")->SetAsString(c.utf8);
      t->FieldByName("N")->SetAsInteger(7);
      t->Post();
      t->Close();
    }
    std::vector<pxpeer::Field> fields;
    std::vector<pxpeer::Record> records;
    std::string error;
    ASSERT_TRUE(pxpeer::ReadTable(Path(file), &fields, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0].str.substr(0, records[0][0].str.find('\0')), c.native);
    EXPECT_EQ(records[0][1].lval, 7);
    // pxlib's own conversion from the code page the header names agrees.
    ASSERT_TRUE(pxpeer::ReadTable(Path(file), &fields, &records, &error, "UTF-8")) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0].str.substr(0, records[0][0].str.find('\0')), c.utf8);
    // And pdxtool shows it.
    EXPECT_EQ(ToolDump(Path(file)).rows.at(0).at(0), c.utf8);
  }
}

}  // namespace
