// Tables the engine writes, read by pxlib: every level, block sizes from 1
// to 32 KB, every field type the engine creates, appends over many blocks,
// deletions that free blocks and appends that reuse them. And tables pxlib
// creates, changed by the engine (appends, rewrites, deletions) and read
// back by pxlib.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

extern "C" {
#include <paradox.h>
}

#include "engine/paradox/DsPdxApi.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using interop::Tool;

// Every type the engine creates; 89-byte records.
const std::vector<std::string> kCreatable = {"Name:A:24", "Num:N",  "Money:$", "Day:D",
                                             "Short:S",   "Long:I", "Dec:#:2", "Flag:L",
                                             "At:T",      "When:@", "Auto:+",  "Raw:Y:5"};
constexpr int kRecordSize = 24 + 8 + 8 + 4 + 2 + 4 + 17 + 1 + 4 + 8 + 4 + 5;

// Record i as pdxtool load takes it (and dump gives it back), the
// auto-increment value being `autoinc`. Every fifth record is blank but for
// its auto-increment value.
std::string Line(int i, int autoinc) {
  std::ostringstream s;
  if (i % 5 == 2) {
    for (int k = 0; k < 10; ++k) s << "\\N\t";
    s << autoinc << "\t\\N";
    return s.str();
  }
  static const char* const kWords[] = {"Привет", "Module", "Склад №", "x"};
  s << kWords[i % 4] << i << '\t' << (i % 2 ? "-" : "") << i << ".25\t" << i * 3 << ".5\t"
    << 1990 + i % 40 << "-0" << 1 + i % 9 << "-1" << i % 9 << '\t' << (i % 3 ? -1 : 1) * (i % 32767)
    << '\t' << i * 7919 << '\t' << (i % 2 ? "-" : "") << i << "." << (i % 90 + 10) << '\t'
    << (i % 2 ? "true" : "false") << "\t0" << i % 10 << ":1" << i % 6 << ":00.00" << i % 10
    << "\t20" << 10 + i % 10 << "-12-31 23:59:5" << i % 10 << ".123\t" << autoinc << "\t0a0b0c0d"
    << std::hex << (i % 256 < 16 ? "0" : "") << i % 256 << std::dec;
  return s.str();
}

// Tables of levels 3 and 4 have only the first five types (alpha, number,
// money, date, short): 46-byte records.
size_t FieldCount(int level) { return level < 5 ? 5 : kCreatable.size(); }
int RecordSizeOf(int level) { return level < 5 ? 24 + 8 + 8 + 4 + 2 : kRecordSize; }

// The first n columns of a line.
std::string FirstColumns(const std::string& line, size_t n) {
  size_t at = 0;
  for (size_t k = 0; k < n && at != std::string::npos; ++k) {
    at = line.find('\t', at);
    if (at != std::string::npos && k + 1 < n) ++at;
  }
  return at == std::string::npos ? line : line.substr(0, at);
}

std::string Header(size_t n = kCreatable.size()) {
  std::string h;
  for (size_t k = 0; k < n; ++k)
    h += (h.empty() ? "" : "\t") + kCreatable[k].substr(0, kCreatable[k].find(':'));
  return h + "\n";
}

std::string Join(const std::vector<std::string>& lines, size_t n = kCreatable.size()) {
  std::string text = Header(n);
  for (const std::string& l : lines) text += FirstColumns(l, n) + "\n";
  return text;
}

// Deletes records by number (in the order given) through the access
// functions.
void DeleteRecords(const std::string& path, const std::vector<int>& recnos) {
  std::unique_ptr<ds::TPdxHandle> h;
  ASSERT_EQ(ds::PdxOpenTable(path, false, true, nullptr, h), ds::RES_OK);
  std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
  for (int n : recnos) {
    ASSERT_EQ(ds::PdxSetToRecNo(h.get(), n), ds::RES_OK) << n;
    ASSERT_EQ(ds::PdxGetRecord(h.get(), record.data(), nullptr), ds::RES_OK) << n;
    ASSERT_EQ(ds::PdxDeleteRecord(h.get()), ds::RES_OK) << n;
  }
  ds::PdxCloseTable(h);
}

ds::PdxTableInfo Info(const std::string& path) {
  ds::PdxTableInfo info;
  std::unique_ptr<ds::TPdxHandle> h;
  EXPECT_EQ(ds::PdxOpenTable(path, true, false, nullptr, h), ds::RES_OK);
  if (h) {
    EXPECT_EQ(ds::PdxGetTableInfo(h.get(), info), ds::RES_OK);
  }
  ds::PdxCloseTable(h);
  return info;
}

class PxlibWriteTest : public dstest::TempDirTest,
                       public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(PxlibWriteTest, EngineTablesOpenInPxlib) {
  auto [level, block_size] = GetParam();
  const std::string path = Path("t.db");
  // The records hold Cyrillic text: the table is made in Windows-1251.
  std::vector<std::string> args = {"create",       path,
                                   "--level",      std::to_string(level),
                                   "--block-size", std::to_string(block_size),
                                   "--codepage",   "Pdox_ANSI_Cyrillic"};
  const size_t n = FieldCount(level);
  for (size_t k = 0; k < n; ++k) {
    args.push_back("--field");
    args.push_back(kCreatable[k]);
  }
  std::string out, err;
  ASSERT_EQ(Tool(args, "", &out, &err), 0) << err;

  // Twelve blocks' worth of records and a few more.
  const int per_block = (block_size - 6) / RecordSizeOf(level);
  const int first = 12 * per_block + 3;
  std::vector<std::string> model;
  int autoinc = 0;
  for (int i = 0; i < first; ++i) model.push_back(Line(i, ++autoinc));
  ASSERT_EQ(Tool({"load", path}, Join(model, n), &out, &err), 0) << err;
  ds::PdxTableInfo info = Info(path);
  EXPECT_EQ(info.NumBlocksUsed, 13);
  const uint16_t blocks_total = info.NumBlocksTotal;

  // Empty blocks 3 and 5 (records after the first 2 and 4 blocks), and take
  // single records out of two others.
  std::vector<int> doomed;
  for (int k = 0; k < per_block; ++k) doomed.push_back(4 * per_block + 1);  // block 5
  for (int k = 0; k < per_block; ++k) doomed.push_back(2 * per_block + 1);  // block 3
  doomed.push_back(per_block);  // the last record of block 1
  doomed.push_back(6 * per_block + 2);
  DeleteRecords(path, doomed);
  for (int n : doomed) model.erase(model.begin() + (n - 1));
  info = Info(path);
  EXPECT_EQ(info.NumBlocksUsed, 11);
  EXPECT_NE(info.FreeBlockFirst, 0);

  // Appends fill the last block, then take the two freed blocks before the
  // file grows.
  std::vector<std::string> more;
  for (int i = first; i < first + 2 * per_block + 5; ++i) more.push_back(Line(i, ++autoinc));
  ASSERT_EQ(Tool({"load", path}, Join(more, n), &out, &err), 0) << err;
  model.insert(model.end(), more.begin(), more.end());
  info = Info(path);
  EXPECT_EQ(info.FreeBlockFirst, 0);
  EXPECT_EQ(info.NumBlocksTotal, blocks_total + (per_block > 8 ? 0 : 1));

  ASSERT_EQ(Tool({"dump", path}, "", &out, &err), 0) << err;
  EXPECT_EQ(out, Join(model, n));
  interop::ExpectPxlibReadsAsEngine(path);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndBlockSizes, PxlibWriteTest,
                         ::testing::Combine(::testing::Values(3, 4, 5, 7),
                                            ::testing::Values(1024, 2048, 4096, 8192, 16384,
                                                              32768)),
                         [](const auto& info) {
                           return "Level" + std::to_string(std::get<0>(info.param)) + "Block" +
                                  std::to_string(std::get<1>(info.param));
                         });

class PxlibTableChangedTest : public dstest::TempDirTest {};

TEST_F(PxlibTableChangedTest, PxlibReadsOurAppendsRewritesAndDeletions) {
  const std::string path = Path("px.db");
  std::vector<pxpeer::Record> records;
  for (int i = 0; i < 200; ++i) records.push_back(interop::MakeRecord(i));
  std::string error;
  ASSERT_TRUE(pxpeer::CreateTable(path, interop::kAllTypes, records, &error)) << error;

  // The table as the engine reads it, one dump line per record.
  std::string out, err;
  ASSERT_EQ(Tool({"dump", path}, "", &out, &err), 0) << err;
  std::vector<std::string> model;
  std::istringstream lines(out);
  std::string header, line;
  std::getline(lines, header);
  while (std::getline(lines, line)) model.push_back(line);
  ASSERT_EQ(model.size(), 200u);

  // Appends through pdxtool load --renumber: the counter goes on from pxlib's.
  std::string input = header + "\n";
  std::vector<std::string> added;
  for (size_t k = 0; k < 150; ++k) {
    std::string l = model[k % 50];
    // The auto-increment column (the tenth) takes the counter's value.
    size_t at = 0;
    for (int tab = 0; tab < 9; ++tab) at = l.find('\t', at) + 1;
    size_t end = l.find('\t', at);
    input += l + "\n";
    added.push_back(l.substr(0, at) + std::to_string(201 + k) + l.substr(end));
  }
  ASSERT_EQ(Tool({"load", path, "--renumber"}, input, &out, &err), 0) << err;
  model.insert(model.end(), added.begin(), added.end());

  // Rewrites and deletions through the access functions.
  {
    std::unique_ptr<ds::TPdxHandle> h;
    ds::IOpenParams params;
    params.CodePage = ds::Pdox_ANSI_Cyrillic;
    ASSERT_EQ(ds::PdxOpenTable(path, false, true, &params, h), ds::RES_OK);
    std::vector<uint8_t> record(static_cast<size_t>(ds::PdxGetRecordSize(h.get())));
    for (int n : {5, 120, 300}) {
      ASSERT_EQ(ds::PdxSetToRecNo(h.get(), n), ds::RES_OK);
      ASSERT_EQ(ds::PdxGetRecord(h.get(), record.data(), nullptr), ds::RES_OK);
      std::string name = "Rewritten " + std::to_string(n);
      int16_t flag = 1;
      ASSERT_EQ(ds::PdxPutField(h.get(), 1, record.data(), name.c_str()), ds::RES_OK);
      ASSERT_EQ(ds::PdxPutField(h.get(), 7, record.data(), &flag), ds::RES_OK);
      ASSERT_EQ(ds::PdxModifyRecord(h.get(), record.data()), ds::RES_OK);
      std::string& m = model[static_cast<size_t>(n - 1)];
      std::vector<std::string> cols;
      std::istringstream split(m);
      for (std::string c; std::getline(split, c, '\t');) cols.push_back(c);
      cols[0] = name;
      cols[6] = "true";
      m.clear();
      for (size_t c = 0; c < cols.size(); ++c) m += (c ? "\t" : "") + cols[c];
    }
    ds::PdxCloseTable(h);
  }
  ds::PdxTableInfo info = Info(path);
  const int per_block = (info.BlockSize - 6) / info.RecordSize;
  std::vector<int> doomed;
  for (int k = 0; k < per_block; ++k) doomed.push_back(per_block + 1);  // all of block 2
  doomed.push_back(1);
  doomed.push_back(250);
  DeleteRecords(path, doomed);
  for (int n : doomed) model.erase(model.begin() + (n - 1));

  ASSERT_EQ(Tool({"dump", path}, "", &out, &err), 0) << err;
  std::string expected = header + "\n";
  for (const std::string& l : model) expected += l + "\n";
  EXPECT_EQ(out, expected);
  interop::ExpectPxlibReadsAsEngine(path);
}

}  // namespace
