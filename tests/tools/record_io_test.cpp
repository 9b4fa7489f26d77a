/*
 * Checks the record writers against exact expected text, then feeds TSV and CSV output back
 * through a reader to see what survives. Write drives a writer through Begin, Row and End into a
 * string, and ReadAll pulls records until Next returns false. Readers return optional strings
 * rather than typed cells, so numbers, booleans and bytes come back as their text, while null
 * stays distinct from empty text. JSON is checked on output only.
 */
#include "tools/pdxtool/record_io.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pdxtool {
namespace {

using Values = std::vector<std::optional<std::string>>;

// The six cells line up with the six column names the tests pass to Write. Null and empty text are
// both present because each format has to keep them apart. The bytes cell gives its length
// explicitly, since its first byte is zero and would end a C string.
std::vector<Cell> SampleRow() {
  return {
      Cell{CellKind::kNull, ""},
      Cell{CellKind::kText, "a\tb\\c\r\n\x01, \"q\""},
      Cell{CellKind::kNumber, "-1.5"},
      Cell{CellKind::kBool, "true"},
      Cell{CellKind::kBytes, std::string("\x00\xff", 2)},
      Cell{CellKind::kText, ""},
  };
}

std::string Write(TextFormat format, const std::vector<std::string>& names,
                  const std::vector<std::vector<Cell>>& rows) {
  std::ostringstream out;
  auto writer = NewRecordWriter(format, &out);
  writer->Begin(names);
  for (const auto& row : rows) writer->Row(row);
  writer->End();
  return out.str();
}

// Next returns false both at the end of input and on a bad record, so callers must inspect error
// to tell them apart. The optional lines vector receives the line number after each successful
// read.
std::vector<Values> ReadAll(TextFormat format, const std::string& text, std::string* error,
                            std::vector<int64_t>* lines = nullptr) {
  std::istringstream in(text);
  auto reader = NewRecordReader(format, &in);
  std::vector<Values> records;
  Values values;
  while (reader->Next(&values, error)) {
    records.push_back(values);
    if (lines != nullptr) lines->push_back(reader->LineNumber());
  }
  return records;
}

TEST(RecordIoTest, TsvEscapesEveryControlByte) {
  EXPECT_EQ(EscapeTsv("a\tb\nc\rd\\e\x01\x1f "), "a\\tb\\nc\\rd\\\\e\\x01\\x1f ");
  std::string all;
  // Starts at 1, so the zero byte is not part of this round trip.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string escaped = EscapeTsv(all);
  EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
  std::string back;
  ASSERT_TRUE(UnescapeTsv(escaped, &back));
  EXPECT_EQ(back, all);
  // In order: a lone trailing backslash, an unknown escape, too few hex digits, a non-hex digit,
  // and the null marker, which stands for a whole value and is no escape within text.
  for (const char* bad : {"\\", "a\\q", "\\x1", "\\xg0", "\\N"}) {
    EXPECT_FALSE(UnescapeTsv(bad, &back)) << bad;
  }
}

TEST(RecordIoTest, TsvWritesAndReadsBack) {
  std::string text = Write(TextFormat::kTsv, {"Id", "Na\tme", "N", "L", "B", "E"}, {SampleRow()});
  // Null becomes \N, while empty text leaves nothing between the last tab and the newline. Column
  // names are escaped like values.
  EXPECT_EQ(text,
            "Id\tNa\\tme\tN\tL\tB\tE\n"
            "\\N\ta\\tb\\\\c\\r\\n\\x01, \"q\"\t-1.5\ttrue\t00ff\t\n");
  std::string error;
  auto records = ReadAll(TextFormat::kTsv, text, &error);
  ASSERT_TRUE(error.empty()) << error;
  // The reader doesn't treat the header specially: it comes back as record 0.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0][1], "Na\tme");
  Values expected = {std::nullopt, "a\tb\\c\r\n\x01, \"q\"", "-1.5", "true", "00ff", ""};
  EXPECT_EQ(records[1], expected);
}

TEST(RecordIoTest, TsvReaderLinesAndErrors) {
  std::string error;
  std::vector<int64_t> lines;
  // CRLF endings are accepted; an empty line is a record of one empty value;
  // a last line without a newline still counts.
  auto records = ReadAll(TextFormat::kTsv, "A\r\nx\r\n\r\ny", &error, &lines);
  EXPECT_TRUE(error.empty());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2], Values{""});
  EXPECT_EQ(records[3], Values{"y"});
  EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 3, 4}));

  std::istringstream in("A\tB\n1\t\\q\n");
  auto reader = NewRecordReader(TextFormat::kTsv, &in);
  Values values;
  ASSERT_TRUE(reader->Next(&values, &error));
  EXPECT_FALSE(reader->Next(&values, &error));
  // Values are counted from 1 in the message, so the bad escape in the second column is "value 2".
  EXPECT_NE(error.find("value 2"), std::string::npos) << error;
  EXPECT_EQ(reader->LineNumber(), 2);
}

TEST(RecordIoTest, CsvQuotesWhatNeedsIt) {
  std::string text = Write(TextFormat::kCsv, {"Id", "Na,me", "N", "L", "B", "E"}, {SampleRow()});
  // Null is a bare empty field and empty text is a quoted one; the reader relies on those quotes
  // to tell them apart.
  EXPECT_EQ(text,
            "Id,\"Na,me\",N,L,B,E\r\n"
            ",\"a\tb\\c\r\n\x01, \"\"q\"\"\",-1.5,true,00ff,\"\"\r\n");
  std::string error;
  std::vector<int64_t> lines;
  auto records = ReadAll(TextFormat::kCsv, text + "1,,,,,\n", &error, &lines);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0][1], "Na,me");
  Values expected = {std::nullopt, "a\tb\\c\r\n\x01, \"q\"", "-1.5", "true", "00ff", ""};
  EXPECT_EQ(records[1], expected);
  EXPECT_EQ(records[2],
            (Values{"1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // The quoted value spans a line break, so the third record starts on line 4.
  EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 4}));
}

TEST(RecordIoTest, CsvReaderErrors) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"A\n\"open", "not closed"},
      {"A\nab\"c\n", "quote inside"},
      {"A\n\"x\"y\n", "after the closing quote"},
  };
  for (const Case& c : cases) {
    std::string error;
    ReadAll(TextFormat::kCsv, c.text, &error);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

TEST(RecordIoTest, JsonArrayOfObjects) {
  // With no rows the brackets close on one line. JSON carries bytes as Base64, so 00 ff gives
  // AP8=, where TSV and CSV use hex.
  EXPECT_EQ(Write(TextFormat::kJson, {"A"}, {}), "[]\n");
  std::string text =
      Write(TextFormat::kJson, {"Id", "Na\"me", "N", "L", "B", "E"}, {SampleRow(), SampleRow()});
  std::string row =
      "{\"Id\": null, \"Na\\\"me\": \"a\\tb\\\\c\\r\\n\\u0001, \\\"q\\\"\", \"N\": -1.5, "
      "\"L\": true, \"B\": \"AP8=\", \"E\": \"\"}";
  EXPECT_EQ(text, "[\n  " + row + ",\n  " + row + "\n]\n");
}

TEST(RecordIoTest, FormatNames) {
  TextFormat f;
  ASSERT_TRUE(ParseTextFormat("csv", &f));
  EXPECT_EQ(f, TextFormat::kCsv);
  // Format names are case-sensitive.
  EXPECT_FALSE(ParseTextFormat("TSV", &f));
  EXPECT_FALSE(ParseTextFormat("xml", &f));
}

}  // namespace
}  // namespace pdxtool
