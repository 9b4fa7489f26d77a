// A handle whose text is UTF-8: alpha values, memo text and field names
// written and read in UTF-8 and stored in the table's own code page byte for
// byte; a character the code page lacks refused with nothing changed, in
// memory or on disk; a text longer than its field cut between two
// characters; the ANSI text of the default untouched.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/paradox/DsPdxApi.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace {

using namespace ds;

struct Case {
  CP_TYPE member;
  const char* name;    // a field name, UTF-8
  const char* text;    // an alpha value, UTF-8
  const char* native;  // the value's bytes in the code page
  const char* memo;    // a memo value, UTF-8
  const char* lacks;   // a text holding a character the code page lacks
};

const Case kCases[] = {
    {Paradox_intl_850, "Café", "Ærø Café", "\x92r\x9B Caf\x82", "Straße über Ærø\nÇa va", "Дом"},
    {Paradox_Cyrr_866, "Имя", "Привет, мир", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0",
     "Съешь же ещё этих мягких булок", "Café"},
    {Pdox_ANSI_Intl, "Prénom", "Ärger €", "\xC4rger \x80", "Œuvre — «fin»", "Ж"},
    {Paradox_japan, "名前", "日本語", "\x93\xFA\x96{\x8C\xEA", "あいう", "한"},
};

class PdxUnicodeTextTest : public dstest::TempDirTest {
 protected:
  // A table of the member: Id (short), the named alpha field of 20 bytes,
  // Notes (memo of inline part 10), created by a handle in UTF-8.
  DsResult Create(const std::string& path, CP_TYPE member, const std::string& name) {
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 7;
    params.BlockSize = 2048;
    params.CodePage = member;
    params.UnicodeText = true;
    auto h = TPdxHandle::CreateNew(path, &params);
    h->AddField("Id", platform::ftSmallint, 0, false);
    h->AddField(name, platform::ftString, 20, false);
    h->AddField("Notes", platform::ftMemo, 20, false);
    return h->CreateTable();
  }
  std::unique_ptr<TPdxHandle> Open(const std::string& path, CP_TYPE member, bool unicode,
                                   bool read_only = false) {
    IOpenParams params{};
    params.CodePage = member;
    params.UnicodeText = unicode;
    std::unique_ptr<TPdxHandle> h;
    EXPECT_EQ(PdxOpenTable(path, read_only, !read_only, &params, h), RES_OK);
    return h;
  }
  // The alpha value in UTF-8 through PdxGetField.
  static std::string Text(TPdxHandle* h, const std::string& rec, int field_no = 2) {
    std::vector<char> v(static_cast<size_t>(PdxGetFieldValueSize(h, field_no)) + 1, 'x');
    bool blank = false;
    EXPECT_EQ(PdxGetField(h, field_no, rec.data(), v.data(), blank), RES_OK);
    return v.data();
  }
  static std::string Memo(TPdxHandle* h, const std::string& rec) {
    int32_t size = 0;
    EXPECT_EQ(PdxGetBlobSize(h, rec.data(), 3, size), RES_OK);
    std::string v(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    EXPECT_EQ(PdxGetBlob(h, rec.data(), 3, 0, size, v.data(), read), RES_OK);
    EXPECT_EQ(read, size);
    return v;
  }
  static void Append(TPdxHandle* h, int16_t id, const std::string& text, const std::string& memo) {
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h)), '\0');
    ASSERT_EQ(PdxInitRecord(h, rec.data()), RES_OK);
    ASSERT_EQ(PdxPutField(h, 1, rec.data(), &id), RES_OK);
    ASSERT_EQ(PdxPutField(h, 2, rec.data(), text.c_str()), RES_OK);
    ASSERT_EQ(PdxPutBlob(h, rec.data(), 3, 0, static_cast<int32_t>(memo.size()), memo.data()), RES_OK);
    ASSERT_EQ(PdxAppendRecord(h, rec.data()), RES_OK);
  }
};

TEST_F(PdxUnicodeTextTest, TextRoundTripsThroughTheTablesCodePage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(CpTypeName(c.member));
    const std::string path = Path(std::string("t") + std::to_string(c.member) + ".db");
    ASSERT_EQ(Create(path, c.member, c.name), RES_OK);
    {
      auto h = Open(path, c.member, true);
      ASSERT_NE(h, nullptr);
      bool on = false;
      ASSERT_EQ(PdxGetUnicodeText(h.get(), on), RES_OK);
      EXPECT_TRUE(on);
      Append(h.get(), 1, c.text, c.memo);
      Append(h.get(), 2, "plain", "");
    }
    // Reopened: the names and values come back as written, forwards,
    // backwards and by number.
    auto h = Open(path, c.member, true, /*read_only=*/true);
    ASSERT_NE(h, nullptr);
    PdxTableInfo info;
    ASSERT_EQ(PdxGetTableInfo(h.get(), info), RES_OK);
    EXPECT_EQ(info.Fields[1].NameUtf8, c.name);
    EXPECT_EQ(info.Fields[2].NameUtf8, "Notes");
    EXPECT_EQ(PdxGetFieldValueSize(h.get(), 2), 3 * 20 + 1);
    const std::vector<std::string> forwards = pdxtest::ReadAll(h.get());
    ASSERT_EQ(forwards.size(), 2u);
    EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), forwards);
    EXPECT_EQ(Text(h.get(), forwards[0]), c.text);
    EXPECT_EQ(Memo(h.get(), forwards[0]), c.memo);
    EXPECT_EQ(Text(h.get(), forwards[1]), "plain");
    EXPECT_EQ(Memo(h.get(), forwards[1]), "");
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
    ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
    EXPECT_EQ(Text(h.get(), rec), c.text);
    // The record holds the code page's bytes: read as stored by a handle of
    // a member whose ANSI conversion changes nothing.
    auto raw = Open(path, ascii_ANSI, false, /*read_only=*/true);
    ASSERT_NE(raw, nullptr);
    const std::vector<std::string> stored = pdxtest::ReadAll(raw.get());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(pdxtest::TextValue(raw.get(), 2, stored[0]), c.native);
    PdxTableInfo raw_info;
    ASSERT_EQ(PdxGetTableInfo(raw.get(), raw_info), RES_OK);
    std::string native_name;
    char32_t missing = 0;
    ASSERT_TRUE(TTextCodec::ForMember(c.member).FromUtf8(c.name, &native_name, &missing));
    EXPECT_EQ(platform::AsBytes(raw_info.Fields[1].Name), native_name);
    // Locates and filters take UTF-8: names and values.
    ASSERT_EQ(PdxLocate(h.get(), c.name, platform::Variant(std::string(c.text)), {}), RES_OK);
    EXPECT_EQ(h->CurrentRec(), 1);
    ASSERT_EQ(PdxLocate(h.get(), c.name, platform::Variant(std::string("plain")), {}), RES_OK);
    EXPECT_EQ(h->CurrentRec(), 2);
    EXPECT_EQ(PdxLocate(h.get(), c.name, platform::Variant(std::string(c.lacks)), {}),
              RES_RECORDNOTFOUND);
    EXPECT_EQ(h->CurrentRec(), 2);
    const std::string filter = std::string("FIELD('") + c.name + "') = '" + c.text + "'";
    ASSERT_EQ(PdxSetFilter(h.get(), filter, {}), RES_OK);
    const std::vector<std::string> filtered = pdxtest::ReadAll(h.get());
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0], forwards[0]);
    EXPECT_EQ(PdxSetFilter(h.get(), std::string("FIELD('") + c.name + "') = '" + c.lacks + "'", {}),
              RES_CHARNOTINCODEPAGE);
    ASSERT_EQ(PdxDropFilter(h.get()), RES_OK);
    // Turned off on the open handle, the text is ANSI again.
    ASSERT_EQ(PdxSetUnicodeText(h.get(), false), RES_OK);
    EXPECT_EQ(PdxGetFieldValueSize(h.get(), 2), 21);
  }
}

TEST_F(PdxUnicodeTextTest, CharacterTheCodePageLacksChangesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(CpTypeName(c.member));
    const std::string path = Path(std::string("t") + std::to_string(c.member) + ".db");
    ASSERT_EQ(Create(path, c.member, c.name), RES_OK);
    {
      auto h = Open(path, c.member, true);
      ASSERT_NE(h, nullptr);
      Append(h.get(), 1, c.text, c.memo);
    }
    const std::string mb = Path(std::string("t") + std::to_string(c.member) + ".mb");
    const std::string db_before = dstest::ReadFileBytes(path);
    const std::string mb_before = dstest::ReadFileBytes(mb);
    {
      auto h = Open(path, c.member, true);
      ASSERT_NE(h, nullptr);
      std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
      ASSERT_EQ(PdxSetToRecNo(h.get(), 1), RES_OK);
      ASSERT_EQ(PdxGetRecord(h.get(), rec.data(), nullptr), RES_OK);
      const std::string image = rec;
      // Refused, the record image and the memo value as they were.
      const std::string lacks = c.lacks;
      EXPECT_EQ(PdxPutField(h.get(), 2, rec.data(), lacks.c_str()), RES_CHARNOTINCODEPAGE);
      EXPECT_EQ(PdxPutField(h.get(), 2, rec.data(), "bad \xC3"), RES_CHARNOTINCODEPAGE);
      EXPECT_EQ(rec, image);
      EXPECT_EQ(PdxPutBlob(h.get(), rec.data(), 3, 0, static_cast<int32_t>(lacks.size()), lacks.data()),
                RES_CHARNOTINCODEPAGE);
      // The same after the value held was emptied.
      EXPECT_EQ(PdxTruncateBlob(h.get(), rec.data(), 3, 0), RES_OK);
      EXPECT_EQ(PdxPutBlob(h.get(), rec.data(), 3, 0, static_cast<int32_t>(lacks.size()), lacks.data()),
                RES_CHARNOTINCODEPAGE);
      EXPECT_EQ(Memo(h.get(), rec), "");
      EXPECT_EQ(Text(h.get(), rec), c.text);
      // Nothing stored: the values held for the buffer are dropped.
      ASSERT_EQ(PdxDropBlobs(h.get(), rec.data()), RES_OK);
      EXPECT_EQ(Memo(h.get(), rec), c.memo);
    }
    EXPECT_EQ(dstest::ReadFileBytes(path), db_before);
    EXPECT_EQ(dstest::ReadFileBytes(mb), mb_before);
    auto h = Open(path, c.member, true, /*read_only=*/true);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), records);
    EXPECT_EQ(Text(h.get(), records[0]), c.text);
    EXPECT_EQ(Memo(h.get(), records[0]), c.memo);
  }
}

TEST_F(PdxUnicodeTextTest, FieldNameTheCodePageLacksMakesNoTable) {
  IOpenParams params{};
  params.CreateFile = true;
  params.TableLevel = 7;
  params.CodePage = Paradox_intl_850;
  params.UnicodeText = true;
  auto h = TPdxHandle::CreateNew(Path("t.db"), &params);
  h->AddField("Id", platform::ftSmallint, 0, false);
  h->AddField("Имя", platform::ftString, 20, false);
  EXPECT_EQ(h->CreateTable(), RES_CHARNOTINCODEPAGE);
  h.reset();
  std::unique_ptr<TPdxHandle> opened;
  EXPECT_NE(PdxOpenTable(Path("t.db"), true, false, nullptr, opened), RES_OK);
}

TEST_F(PdxUnicodeTextTest, LongTextIsCutBetweenCharacters) {
  struct Long {
    CP_TYPE member;
    std::string text;
    std::string kept;
  } cases[] = {
      // 22 letters of two UTF-8 bytes each: 20 bytes of 850 kept.
      {Paradox_intl_850, std::string(22 * 2, '\0'), ""},
      // A pair of Shift JIS bytes does not fit after 19 single bytes.
      {Paradox_japan, std::string(19, 'a') + "日本", std::string(19, 'a')},
  };
  std::string e_acute;
  for (int i = 0; i < 22; ++i) e_acute += "é";
  cases[0].text = e_acute;
  for (int i = 0; i < 20; ++i) cases[0].kept += "é";
  for (const Long& c : cases) {
    SCOPED_TRACE(CpTypeName(c.member));
    const std::string path = Path(std::string("l") + std::to_string(c.member) + ".db");
    ASSERT_EQ(Create(path, c.member, "Text"), RES_OK);
    {
      auto h = Open(path, c.member, true);
      ASSERT_NE(h, nullptr);
      Append(h.get(), 1, c.text, "");
    }
    auto h = Open(path, c.member, true, true);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> records = pdxtest::ReadAll(h.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(h.get(), records[0]), c.kept);
  }
}

TEST_F(PdxUnicodeTextTest, MemoPiecesCountUtf8Bytes) {
  ASSERT_EQ(Create(Path("m.db"), Paradox_Cyrr_866, "Имя"), RES_OK);
  auto h = Open(Path("m.db"), Paradox_Cyrr_866, true);
  ASSERT_NE(h, nullptr);
  std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
  ASSERT_EQ(PdxInitRecord(h.get(), rec.data()), RES_OK);
  const std::string first = "Привет";  // 12 UTF-8 bytes, 6 stored
  ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 3, 0, 12, first.data()), RES_OK);
  const std::string more = ", мир";
  ASSERT_EQ(PdxPutBlob(h.get(), rec.data(), 3, 12, 4, more.data()), RES_OK);  // ", м"
  EXPECT_EQ(Memo(h.get(), rec), "Привет, м");
  // Half a character is not UTF-8: refused, the value as it was.
  EXPECT_EQ(PdxPutBlob(h.get(), rec.data(), 3, 12, 5, more.data()), RES_CHARNOTINCODEPAGE);
  EXPECT_EQ(Memo(h.get(), rec), "Привет, м");
  ASSERT_EQ(PdxTruncateBlob(h.get(), rec.data(), 3, 15), RES_OK);  // inside "м": cut before it
  EXPECT_EQ(Memo(h.get(), rec), "Привет, ");
  char part[8] = {};
  int32_t read = 0;
  ASSERT_EQ(PdxGetBlob(h.get(), rec.data(), 3, 2, 4, part, read), RES_OK);
  EXPECT_EQ(read, 4);
  EXPECT_EQ(std::string(part, 4), "ри");
  EXPECT_EQ(PdxGetBlob(h.get(), rec.data(), 3, 15, 1, part, read), RES_INVALIDBLOBOFFSET);
  ASSERT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK);
  h.reset();
  // Stored: 8 bytes of 866.
  auto raw = Open(Path("m.db"), ascii_ANSI, false, true);
  ASSERT_NE(raw, nullptr);
  const std::vector<std::string> records = pdxtest::ReadAll(raw.get());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(pdxtest::BlobValue(raw.get(), 3, records[0]), "\x8F\xE0\xA8\xA2\xA5\xE2, ");
}

}  // namespace
