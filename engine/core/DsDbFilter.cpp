// Filtering and locating records of a table handle.
//
// PROVISIONAL: this first version only lets the record readers run without a
// filter. The expression language replaces it: SetFilter, DeleteFilter and
// LocateRecord below are placeholders to be replaced by the real ones.

#include "engine/core/DsDbApi.h"

namespace ds {

bool TDsCustomHandle::FilterAccepts() {
  // No parser or no expression: every record passes.
  return true;
}

DsResult TDsCustomHandle::SetFilter(const std::string&, platform::TFilterOptions) {
  return RES_OK;  // placeholder, to be replaced
}

DsResult TDsCustomHandle::DeleteFilter() {
  return RES_OK;  // placeholder, to be replaced
}

DsResult TDsCustomHandle::LocateRecord(const std::string&, const platform::Variant&,
                                       platform::TLocateOptions) {
  return RES_RECORDNOTFOUND;  // placeholder, to be replaced
}

}  // namespace ds
