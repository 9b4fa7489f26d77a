// pxlib, an independent reader, and the engine agree on an alpha field whose
// first byte is zero: blank (NULL), whatever bytes follow it; and on the
// text of the others, which ends at its first zero byte. The table is
// patched as other programs leave their files (stale_alpha_table.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/paradox/stale_alpha_table.h"
#include "tests/interop/interop_util.h"
#include "tests/interop/pxlib_peer.h"
#include "tests/test_util.h"

namespace {

using staletest::NameCase;
using staletest::NameCases;

class BlankAlphaPxlib : public dstest::TempDirTest {};

TEST_F(BlankAlphaPxlib, PxlibAndTheEngineReadAZeroFirstByteAsNull) {
  staletest::MakeStaleAlphaTable(Path("stale.db"));
  std::vector<pxpeer::Field> fields;
  std::vector<pxpeer::Record> px;
  std::string error;
  ASSERT_TRUE(pxpeer::ReadTable(Path("stale.db"), &fields, &px, &error)) << error;
  const auto ours = interop::ReadWithEngine(Path("stale.db"));
  ASSERT_EQ(px.size(), NameCases().size());
  ASSERT_EQ(ours.size(), NameCases().size());
  ASSERT_EQ(fields.size(), 2u);
  for (size_t i = 0; i < NameCases().size(); ++i) {
    const NameCase& c = NameCases()[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(px[i][0].lval, static_cast<long>(i + 1));
    EXPECT_EQ(px[i][1].null, c.blank);
    EXPECT_EQ(ours[i][1].blank, c.blank);
    if (!c.blank) {
      EXPECT_EQ(px[i][1].str, c.text);
      EXPECT_EQ(ours[i][1].Text(), c.text);
    }
  }
}

}  // namespace
