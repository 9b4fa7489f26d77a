// TPdxHandle: locating records of a keyed table through its primary index.
//
// The records of a keyed table lie in key order along the chain, so the
// records whose leading key fields equal given values are neighbours: the
// index names the first block that may hold them (the last block whose
// first key is below the values, else the first block), and the search
// reads on from there until it passes them. It uses the same conditions and
// the same reader as the scan (the filter stays in force), so it finds the
// record the scan finds: the first in table order.
//
// The index is used only where equal values are equal stored bytes: key
// fields of the number types (short, long, auto-increment, number, money)
// and dates.
// Alpha fields compare by the platform's collation, which may call texts of
// different bytes equal; a locate on them scans.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/expr/DsDbParser.h"
#include "engine/paradox/PdxHandle.h"

namespace ds {

namespace {

// The value in the stored form of field f, written into Record; false when
// it has none (the scan then decides).
bool EncodeKeyValue(TPdxField* f, const platform::Variant& Value, uint8_t* Record) {
  double d = 0;
  if (!Value.ToFloat(&d) || !std::isfinite(d)) return false;
  switch (f->FldType()) {
    case platform::ftSmallint: {
      if (d != std::trunc(d) || d < std::numeric_limits<int16_t>::min() ||
          d > std::numeric_limits<int16_t>::max())
        return false;
      const auto v = static_cast<int16_t>(d);
      f->SetData(&v, Record);
      return true;
    }
    case platform::ftInteger:
    case platform::ftAutoInc: {
      // The most negative value is stored as blank.
      if (d != std::trunc(d) || d <= std::numeric_limits<int32_t>::min() ||
          d > std::numeric_limits<int32_t>::max())
        return false;
      const auto v = static_cast<int32_t>(d);
      f->SetData(&v, Record);
      return true;
    }
    case platform::ftFloat:
    case platform::ftCurrency: {
      if (d == 0) d = 0;
      f->SetData(&d, Record);
      return true;
    }
    case platform::ftDate: {
      // Stored as whole days since 1 January of the year 1, blank as 0. The
      // comparison takes the value's day, as a date-time's day; a text is
      // read as the scan reads it.
      if (Value.Type() == platform::VarType::String) return false;
      const double days = std::trunc(d) + kDateDelta;
      if (days < 1 || days > std::numeric_limits<int32_t>::max()) return false;
      const auto v = static_cast<int32_t>(days);
      f->SetData(&v, Record);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

DsResult TPdxHandle::LocateScan(TDsDbParser& Parser, const std::vector<LocateKey>& Keys,
                                platform::TLocateOptions Options, uint8_t* Scratch) {
  const int fields = static_cast<int>(Keys.size());
  if (!IsKeyed() || fields < 1 || fields > FKeyOrder.KeyFields())
    return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
  std::vector<uint8_t> target(static_cast<size_t>(RecordSize()), 0);
  for (int i = 0; i < fields; ++i) {
    TPdxField* f = PdxHeader()->PdxField(i);
    if (Keys[static_cast<size_t>(i)].Field != f || Keys[static_cast<size_t>(i)].Value == nullptr ||
        !EncodeKeyValue(f, *Keys[static_cast<size_t>(i)].Value, target.data()))
      return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
  }
  const TPdxIndex* index = PrimaryIndex();
  if (index == nullptr || index->Count() == 0)
    return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
  const size_t i = index->SearchFirst(target.data(), FKeyOrder, fields);
  if (!LoadBlock(index->Block(i))) return RES_CANNOTREADFILE;
  // Numbered as the index counts; the reader starts before its first record.
  FBufFirst = static_cast<int32_t>(index->Before(i)) + 1;
  FCurrentRec = FBufFirst - 1;
  DsResult res;
  while ((res = GetNextRecord(Scratch, nullptr)) == RES_OK) {
    if (Parser.IsTrue()) return RES_OK;
    if (FKeyOrder.ComparePrefix(Scratch, target.data(), fields) > 0) return RES_RECORDNOTFOUND;
  }
  return res == RES_EOF ? RES_RECORDNOTFOUND : res;
}

}  // namespace ds
