// The TSV rows dump writes straight from the record images, against the
// TSV RecordWriter given the same records' cells: the same bytes for alpha
// text of every byte value (zero bytes inside and after the text, blank
// fields all zero or with leftovers after a zero first byte, backslashes
// and control bytes among plain ASCII), in single-byte and multi-byte code
// pages, beside logical and number fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/paradox/DsPdxApi.h"
#include "tests/test_util.h"
#include "tests/tools/run_tool.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table.h"
#include "tools/pdxtool/tsv_rows.h"

namespace pdxtool {
namespace {

uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The bytes of alpha field A (40 bytes) of record r: a mix that reaches
// every byte value over the records, with runs of plain ASCII long enough
// for the eight-byte copy, and the cases of a zero byte.
std::string FieldBytes(int r) {
  std::string b(40, '\0');
  switch (r % 8) {
    case 0:  // blank: all zero
      break;
    case 1:  // blank too: a zero first, leftover bytes after it
      b[5] = 'x';
      break;
    case 2:  // the whole width, no zero
      for (int k = 0; k < 40; ++k) b[static_cast<size_t>(k)] = static_cast<char>('a' + (r + k) % 26);
      break;
    case 3:  // plain ASCII broken by a backslash, a tab and a byte above ASCII
      b = "C:\\Program Files\tx86\\" + std::string(1, static_cast<char>(0x80 + r % 128)) + "end";
      b.resize(40, '\0');
      break;
    default:  // a walk through every byte value, cut by a zero somewhere
      for (int k = 0; k < 40; ++k) b[static_cast<size_t>(k)] = static_cast<char>((r * 41 + k * 7) % 256);
      b[static_cast<size_t>(20 + r % 20)] = 0;
  }
  return b;
}

class TsvRowsTest : public dstest::TempDirTest {};

TEST_F(TsvRowsTest, SameTextAsTheCellWriter) {
  constexpr int kRecords = 300;
  for (const char* page : {"1251", "1252", "437", "932"}) {
    SCOPED_TRACE(page);
    const std::string path = Path(std::string("t") + page + ".db");
    ASSERT_EQ(Tool({"create", path, "--field", "A:A:40", "--field", "B:A:9", "--field", "L:L",
                    "--field", "N:N", "--field", "C:A:1", "--codepage", page, "--block-size",
                    "2048"})
                  .status,
              0);
    std::string input = "A\tB\tL\tN\tC\n";
    for (int r = 0; r < kRecords; ++r)
      input += "a\tb\t" + std::string(r % 3 == 0 ? "true" : r % 3 == 1 ? "false" : "\\N") + "\t" +
               std::to_string(r) + ".5\tc\n";
    Result load = Tool({"load", path}, input);
    ASSERT_EQ(load.status, 0) << load.err;
    // The alpha fields' bytes written into the file as they are.
    std::string bytes = dstest::ReadFileBytes(path);
    const size_t header = Get16(bytes, 2), block_size = static_cast<size_t>(bytes[5]) * 1024;
    const size_t rs = Get16(bytes, 0);
    ASSERT_EQ(rs, 40u + 9u + 1u + 8u + 1u);
    int r = 0;
    for (size_t at = header; at + block_size <= bytes.size(); at += block_size) {
      const int count = static_cast<int16_t>(Get16(bytes, at + 4)) / static_cast<int>(rs) + 1;
      for (int k = 0; k < count; ++k, ++r) {
        const size_t rec = at + 6 + static_cast<size_t>(k) * rs;
        bytes.replace(rec, 40, FieldBytes(r));
        bytes.replace(rec + 40, 9, FieldBytes(r + 3).substr(0, 9));
        bytes[rec + 58] = static_cast<char>(r % 256);
      }
    }
    ASSERT_EQ(r, kRecords);
    dstest::WriteFileBytes(path, bytes);

    std::unique_ptr<Table> table;
    std::string error;
    ASSERT_TRUE(Table::Open(path, false, std::nullopt, &table, &error)) << error;
    std::vector<std::string> names;
    for (const FieldDesc& f : table->fields()) names.push_back(f.name);
    std::ostringstream fast, slow;
    TsvRows rows(table.get(), &fast);
    rows.Begin(names);
    std::unique_ptr<RecordWriter> writer = NewRecordWriter(TextFormat::kTsv, &slow);
    writer->Begin(names);
    std::vector<uint8_t> record(rs);
    std::vector<Cell> cells(names.size());
    int read = 0;
    while (ds::PdxGetNextRecord(table->handle(), record.data(), nullptr) == ds::RES_OK) {
      size_t failed = 0;
      ASSERT_TRUE(rows.Row(record.data(), &failed, &error)) << error;
      for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(table->ReadCell(record.data(), i, &cells[i], &error)) << error;
      writer->Row(cells);
      ++read;
    }
    rows.End();
    writer->End();
    EXPECT_EQ(read, kRecords);
    EXPECT_EQ(fast.str(), slow.str());
    const std::string text = fast.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kRecords + 1);
    // What the records hold reaches the escapes and the blanks.
    EXPECT_NE(text.find("C:\\\\Program Files\\tx86\\\\"), std::string::npos);
    EXPECT_NE(text.find("\\x01"), std::string::npos);
    EXPECT_NE(text.find("\t\\N\t"), std::string::npos);
    // And dump writes exactly that.
    table.reset();
    Result dump = Tool({"dump", path});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, text);
  }
}

}  // namespace
}  // namespace pdxtool
