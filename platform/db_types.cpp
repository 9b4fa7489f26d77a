/*
 * Turns field type codes into their printable names through a table lookup.
 */
#include "platform/db_types.h"

namespace platform {

const char* FieldTypeName(TFieldType type) {
  // Indexed by enum value, so the order must match TFieldType.
  static const char* const kNames[] = {
      "ftUnknown",  "ftString", "ftSmallint", "ftInteger", "ftWord",     "ftBoolean",
      "ftFloat",    "ftCurrency", "ftBCD",    "ftDate",    "ftTime",     "ftDateTime",
      "ftBytes",    "ftVarBytes", "ftAutoInc", "ftBlob",   "ftMemo",     "ftGraphic",
      "ftFmtMemo",  "ftParadoxOle", "ftWideString",
  };
  // Values past the table, from 21 up, fall back to "ftUnknown".
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "ftUnknown";
}

}  // namespace platform
