// TDsPdxTable: filtering and searching. The dataset evaluates nothing
// itself: the filter lives in the handle, which skips the records its
// expression rejects in every read (forwards, backwards, by number), and
// Locate is the handle's locate, a scan from the first record.

#include <string>
#include <vector>

#include "dataset/DsPdxTable.h"

namespace ds {

using namespace platform;

// ---------------------------------------------------------------------------
// Filter settings

void TDsPdxTable::ApplyFilter(const std::string& Text, TFilterOptions Options, bool IsFiltered) {
  if (!Text.empty() && IsFiltered)
    DsCheck(PdxSetFilter(FHandle.get(), Text, Options));
  else
    DsCheck(PdxDropFilter(FHandle.get()));
}

void TDsPdxTable::ChangeFilter(const std::string& Text, TFilterOptions Options, bool IsFiltered) {
  try {
    ApplyFilter(Text, Options, IsFiltered);
  } catch (...) {
    // The handle keeps a rejected expression installed (it would let no
    // record through); the settings that stay in force go back to it. They
    // were accepted before; should they fail now, no filter is better than
    // one that hides every record.
    try {
      ApplyFilter(Filter(), FilterOptions(), Filtered());
    } catch (...) {
      PdxDropFilter(FHandle.get());
    }
    throw;
  }
  First();
}

void TDsPdxTable::SetFilter(const std::string& Value) {
  if (Active()) {
    CheckBrowseMode();
    if (Value == Filter()) return;
    ChangeFilter(Value, FilterOptions(), Filtered());
  }
  TDataSet::SetFilter(Value);
}

void TDsPdxTable::SetFiltered(bool Value) {
  if (Active()) {
    CheckBrowseMode();
    if (Value == Filtered()) return;
    ChangeFilter(Filter(), FilterOptions(), Value);
  }
  TDataSet::SetFiltered(Value);
}

void TDsPdxTable::SetFilterOptions(TFilterOptions Value) {
  if (Active()) {
    CheckBrowseMode();
    if (Value == FilterOptions()) return;
    ChangeFilter(Filter(), Value, Filtered());
  }
  TDataSet::SetFilterOptions(Value);
}

// ---------------------------------------------------------------------------
// Searching

bool TDsPdxTable::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  DsResult res;
  if (GoForward) {
    if (Restart) DsCheck(PdxSetToBegin(FHandle.get()));
    res = PdxGetNextRecord(FHandle.get(), nullptr, nullptr);
  } else {
    if (Restart) DsCheck(PdxSetToEnd(FHandle.get()));
    res = PdxGetPriorRecord(FHandle.get(), nullptr, nullptr);
  }
  if (res == RES_EOF || res == RES_BOF) return false;
  DsCheck(res);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

bool TDsPdxTable::Locate(const std::string& KeyFields, const Variant& KeyValues,
                         TLocateOptions Options) {
  // A pending edit is settled first, as by every other move: the window is
  // rebuilt around the found record, and an edit left pending would lose
  // its changes there.
  CheckBrowseMode();
  DoBeforeScroll();
  const DsResult res = PdxLocate(FHandle.get(), KeyFields, KeyValues, Options);
  if (res != RES_OK) {
    // The handle is back on the record it stood on; should it not be, the
    // next move puts it back on the active record by its bookmark.
    CursorPosChanged();
    // Not found is an answer; a block that could not be read is not.
    if (res == RES_CANNOTREADFILE || res == RES_CANNOTSEEKFILE || res == RES_INVALIDBLOCK)
      DsCheck(res);
    return false;
  }
  CursorPosChanged();
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TDsPdxTable::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
  if (!Locate(KeyFields, KeyValues, TLocateOptions())) return Variant::Null();
  // The found record is the active one: its calculated fields are computed
  // afresh before the values are read.
  GetCalcFields(ActiveBuffer());
  std::vector<TField*> fields;
  size_t start = 0;
  while (start <= ResultFields.size()) {
    size_t end = ResultFields.find(';', start);
    if (end == std::string::npos) end = ResultFields.size();
    std::string name = ResultFields.substr(start, end - start);
    size_t b = name.find_first_not_of(" \t");
    size_t e = name.find_last_not_of(" \t");
    if (b != std::string::npos) fields.push_back(FieldByName(name.substr(b, e - b + 1)));
    start = end + 1;
  }
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<Variant> values;
  values.reserve(fields.size());
  for (TField* f : fields) values.push_back(f->AsVariant());
  return Variant(std::move(values));
}

}  // namespace ds
