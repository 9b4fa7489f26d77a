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
// The block the index names is read only after it is checked against the
// entry that names it (its record count and first key), so that a damaged
// index sends the search to the scan instead of to a wrong record; a table
// that is only read never has its index read whole (PdxIndex.h).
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
  const PdxFileHeader& h = PdxHeader()->TableHeader();
  // The level-1 entry of the first block that may hold the keys: from the
  // entries held once a write read them (exact, and ahead of the file
  // under the update lock), else from the index file along one path.
  TPdxIndexSearch::Hit hit;
  if (FIndexRead) {
    if (FIndexState != RES_OK || FIndex.Count() == 0)
      return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
    const size_t i = FIndex.SearchFirst(target.data(), FKeyOrder, fields);
    hit.Block = FIndex.Block(i);
    hit.Count = FIndex.RecCount(i);
    hit.Before = FIndex.Before(i);
    hit.Key.assign(FIndex.Key(i), FIndex.Key(i) + FKeyOrder.KeyLength());
  } else {
    const DsResult res = FIndexSearch.Find(KeyFileHandle(), FKeyOrder, target.data(), fields,
                                           /*First=*/true, h.NumRecords, &hit);
    if (res == RES_CANNOTREADFILE || res == RES_CANNOTSEEKFILE) return res;
    // No records, or an index that does not describe the table (noted).
    if (res != RES_OK) return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
  }
  // The block must be the one the entry describes: a block of the file
  // holding the entry's count of records from the entry's first key, and
  // no further than the table's count. Anything else is damage, which is
  // noted and leaves the search to the scan.
  bool described = hit.Block >= 1 && hit.Block <= h.NumBlocksTotal &&
                   hit.Before + hit.Count <= h.NumRecords;
  // The walk from here on does not start at the first block.
  if (described && !LoadBlock(hit.Block)) {
    if (!FLoadPastEnd) {
      ResetToBegin();
      return RES_CANNOTREADFILE;
    }
    described = false;
  }
  described = described && FBufCount == hit.Count &&
              std::memcmp(FBuffer.data(), hit.Key.data(), hit.Key.size()) == 0;
  if (!described) {
    FIndexSearch.SetDamaged();
    // The scan starts again from the first block, whatever is cached.
    return TDsCustomHandle::LocateScan(Parser, Keys, Options, Scratch);
  }
  // Numbered as the index counts; the reader starts before its first record.
  FBufFirst = static_cast<int32_t>(hit.Before) + 1;
  FCurrentRec = FBufFirst - 1;
  DsResult res;
  while ((res = GetNextRecord(Scratch, nullptr)) == RES_OK) {
    if (Parser.IsTrue()) return RES_OK;
    if (FKeyOrder.ComparePrefix(Scratch, target.data(), fields) > 0) return RES_RECORDNOTFOUND;
  }
  return res == RES_EOF ? RES_RECORDNOTFOUND : res;
}

}  // namespace ds
