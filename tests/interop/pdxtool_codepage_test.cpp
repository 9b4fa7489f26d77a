// pdxtool on tables pxlib writes in DOS and Windows code pages: the text
// reads back exactly as UTF-8, without --codepage, and goes through
// pdxtool dump | pdxtool load into a table of the same code page unchanged,
// byte for byte, as pxlib reads it.

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

struct Case {
  int code_page;
  const char* utf8;    // the text
  const char* native;  // its bytes in the code page
  const char* member;  // the member pdxtool takes for the code page
};

const Case kCases[] = {
    {850, "Café, Ärger, Øre", "Caf\x82, \x8Erger, \x9Dre", "Paradox_intl_850"},
    {437, "Café, Ärger, Straße", "Caf\x82, \x8Erger, Stra\xE1" "e", "Paradox_ascii"},
    {866, "Привет, мир", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0", "Paradox_Cyrr_866"},
    {1252, "Café, Ärger, Øre €", "Caf\xE9, \xC4rger, \xD8re \x80", "Pdox_ANSI_Intl"},
};

class PdxToolCodePageTest : public dstest::TempDirTest {};

TEST_F(PdxToolCodePageTest, PxlibTablesReadAndRoundTripExactly) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    const std::string source = Path("px" + std::to_string(c.code_page) + ".db");
    std::vector<pxpeer::Field> fields = {{"Text", pxfAlpha, 40, 0}, {"N", pxfShort, 2, 0}};
    pxpeer::Value text, number;
    text.str = c.native;
    number.lval = 7;
    std::string error;
    ASSERT_TRUE(pxpeer::CreateTableInCodePage(source, fields, {{text, number}}, c.code_page,
                                              &error))
        << error;

    std::string out, err;
    ASSERT_EQ(interop::Tool({"dump", source}, "", &out, &err), 0) << err;
    const std::string dump = std::string("Text\tN\n") + c.utf8 + "\t7\n";
    EXPECT_EQ(out, dump);
    ASSERT_EQ(interop::Tool({"info", source}, "", &out, &err), 0) << err;
    EXPECT_NE(out.find("DOS code page: " + std::to_string(c.code_page) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("Code page: ") + c.member), std::string::npos) << out;

    // dump | load into a table pdxtool creates in the same code page.
    const std::string copy = Path("copy" + std::to_string(c.code_page) + ".db");
    ASSERT_EQ(interop::Tool({"create", copy, "--field", "Text:A:40", "--field", "N:S",
                             "--codepage", std::to_string(c.code_page)},
                            "", &out, &err),
              0)
        << err;
    ASSERT_EQ(interop::Tool({"load", copy}, dump, &out, &err), 0) << err;
    ASSERT_EQ(interop::Tool({"dump", copy}, "", &out, &err), 0) << err;
    EXPECT_EQ(out, dump);
    // The bytes stored are the code page's, as pxlib reads them.
    std::vector<pxpeer::Field> got_fields;
    std::vector<pxpeer::Record> got;
    ASSERT_TRUE(pxpeer::ReadTable(copy, &got_fields, &got, &error)) << error;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0].str.substr(0, got[0][0].str.find('\0')), c.native);
  }
}

// Tables pdxtool creates name their code page and themselves in the header,
// so that pxlib, which converts text from the code page the header names,
// reads the text right, in the DOS and the Windows code pages alike.
TEST_F(PdxToolCodePageTest, PxlibReadsTheTextOfTablesWeCreate) {
  struct Made {
    int code_page;
    const char* text;  // UTF-8
    const char* file;
    const char* stored_name;  // the file's name in the code page
  } made[] = {
      {1252, "San José, Straße, Øre €", "western.db", "western.db"},
      {850, "San José, Ärger, Øre", "intl.DB", "intl.DB"},
      {866, "Привет, мир № 5", "Склад.db", "\x91\xAA\xAB\xA0\xA4.db"},
      {1251, "Учёт склада, Ёлка", "Модули.db", "\xCC\xEE\xE4\xF3\xEB\xE8.db"},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.code_page);
    const std::string path = Path(m.file);
    std::string out, err;
    ASSERT_EQ(interop::Tool({"create", path, "--field", "Text:A:60", "--field", "N:S",
                             "--codepage", std::to_string(m.code_page)},
                            "", &out, &err),
              0)
        << err;
    ASSERT_EQ(interop::Tool({"load", path}, std::string("Text\tN\n") + m.text + "\t7\n", &out, &err),
              0)
        << err;
    std::string name, error;
    int code_page = 0;
    ASSERT_TRUE(pxpeer::ReadHeaderTexts(path, &name, &code_page, &error)) << error;
    EXPECT_EQ(code_page, m.code_page);
    // pxlib gives the name as stored: in the table's code page, like its text.
    std::vector<pxpeer::Field> fields;
    std::vector<pxpeer::Record> records;
    ASSERT_TRUE(pxpeer::ReadTable(path, &fields, &records, &error, "UTF-8")) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0].str.substr(0, records[0][0].str.find('\0')), m.text);
    EXPECT_EQ(records[0][1].lval, 7);
    ASSERT_EQ(interop::Tool({"info", path}, "", &out, &err), 0) << err;
    EXPECT_NE(out.find("DOS code page: " + std::to_string(m.code_page) + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(name, m.stored_name);
  }
}

// Text a code page lacks is refused with the line, the field and the
// character, and the table is left as it was.
TEST_F(PdxToolCodePageTest, LoadRefusesWhatTheCodePageLacks) {
  const std::string path = Path("t.db");
  std::string out, err;
  ASSERT_EQ(interop::Tool({"create", path, "--field", "Text:A:40", "--codepage", "cp850"}, "",
                          &out, &err),
            0)
      << err;
  const std::string before = dstest::ReadFileBytes(path);
  EXPECT_EQ(interop::Tool({"load", path}, "Text\nCafé\nДом\n", &out, &err), 1);
  EXPECT_NE(err.find(path + ": line 3: field Text: text has a character code page 850 lacks: "
                            "U+0414 'Д'"),
            std::string::npos)
      << err;
  EXPECT_EQ(dstest::ReadFileBytes(path), before);
}

}  // namespace
