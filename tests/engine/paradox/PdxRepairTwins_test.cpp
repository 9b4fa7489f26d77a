// A repair keeps every record of a key that is there twice (PdxCheck.h):
// the check then names the twins as keys twice, and nothing else. When the
// twins open two blocks, the primary index the repair builds has two
// entries with the same key; the table must still check with no problem
// but the keys twice. (Found by fuzz/pdx_repair_fuzzer.)

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCheck.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace ds {
namespace {

class RepairTwinsTest : public dstest::TempDirTest {
 protected:
  // A table keyed on Code (alpha 10) with a 240-byte Pad: four records to
  // a 1 KiB block. Codes "a", "b", ... in order fill the blocks in turn.
  std::string Make(int records) {
    const std::string path = Path("twins.db");
    IOpenParams params{};
    params.CreateFile = true;
    params.TableLevel = 5;
    params.BlockSize = 1024;
    params.CodePage = ascii_ANSI;
    auto create = TPdxHandle::CreateNew(path, &params);
    create->AddField("Code", platform::ftString, 10, false);
    create->AddField("Pad", platform::ftString, 240, false);
    create->SetIdxCount(1);
    EXPECT_EQ(create->CreateTable(), RES_OK);
    create.reset();
    std::unique_ptr<TPdxHandle> h = pdxtest::OpenTable(path);
    std::string rec(static_cast<size_t>(PdxGetRecordSize(h.get())), '\0');
    for (int i = 0; i < records; ++i) {
      PdxInitRecord(h.get(), rec.data());
      const std::string code(1, static_cast<char>('a' + i));
      const std::string pad = "record " + std::to_string(i);
      PdxPutField(h.get(), 1, rec.data(), code.c_str());
      PdxPutField(h.get(), 2, rec.data(), pad.c_str());
      EXPECT_EQ(PdxAppendRecord(h.get(), rec.data()), RES_OK) << i;
    }
    PdxCloseTable(h);
    return path;
  }

  // The Code of every record of the data file's blocks made "a": the
  // whole table one key.
  static void OneKey(const std::string& path) {
    std::string bytes = dstest::ReadFileBytes(path);
    const size_t rs = pdxtest::Get16(bytes, 0), hs = pdxtest::Get16(bytes, 2), bs = 1024;
    for (size_t block = 0; hs + (block + 1) * bs <= bytes.size(); ++block) {
      const size_t at = hs + block * bs;
      const int16_t add = static_cast<int16_t>(pdxtest::Get16(bytes, at + 4));
      const int count = add < 0 ? 0 : add / static_cast<int>(rs) + 1;
      for (int r = 0; r < count; ++r) bytes[at + 6 + static_cast<size_t>(r) * rs] = 'a';
    }
    dstest::WriteFileBytes(path, bytes);
  }

  static std::string Problems(const PdxCheckReport& r, bool twins) {
    std::string text;
    for (const PdxFinding& f : r.Findings) {
      const bool twin =
          f.Kind == PdxFindingKind::KeyOrder && f.Text.find("a key twice") != std::string::npos;
      if (f.Severity == PdxSeverity::Problem && twin == twins) text += f.Text + "\n";
    }
    return text;
  }
};

TEST_F(RepairTwinsTest, TwinsThatOpenTwoBlocksCheckAsKeysTwiceOnly) {
  const std::string path = Make(8);
  OneKey(path);
  PdxCheckReport before;
  std::string error;
  ASSERT_EQ(PdxCheckTable(path, nullptr, &before, &error), RES_OK) << error;
  ASSERT_EQ(before.Blocks, 2);
  ASSERT_EQ(before.Records, 8);

  PdxRepairReport report;
  ASSERT_EQ(PdxRepairTable(path, nullptr, PdxRepairOptions{}, &report, &error), RES_OK) << error;
  EXPECT_EQ(report.RecordsAfter, 8);
  PdxCheckReport after;
  ASSERT_EQ(PdxCheckTable(path, nullptr, &after, &error), RES_OK) << error;
  // Seven records whose key is the one before theirs, and no other problem.
  EXPECT_EQ(Problems(after, false), "");
  const std::string twins = Problems(after, true);
  EXPECT_EQ(std::count(twins.begin(), twins.end(), '\n'), 7) << twins;

  // Every record is there, read both ways.
  std::unique_ptr<TPdxHandle> h;
  ASSERT_EQ(PdxOpenTable(path, true, false, nullptr, h), RES_OK);
  const std::vector<std::string> forwards = pdxtest::ReadAll(h.get());
  EXPECT_EQ(forwards.size(), 8u);
  EXPECT_EQ(pdxtest::ReadAllBackwards(h.get()), forwards);
}

}  // namespace
}  // namespace ds
