// A user's program: opens a table of a folder read-only through the dataset
// layer, prints its field names and its first records, tab-separated, then
// counts the records by walking them and compares the count with the one
// the table access functions give. Exits 1 on any error.
//
//   dsparadox_consumer FOLDER TABLE [RECORDS]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "engine/core/DsConsts.h"
#include "engine/paradox/DsPdxApi.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: dsparadox_consumer FOLDER TABLE [RECORDS]\n");
    return 2;
  }
  const int shown = argc == 4 ? std::atoi(argv[3]) : 3;
  try {
    platform::TComponent owner(nullptr);
    auto* db = new ds::TDsDatabase(&owner);
    db->SetDatabaseName(argv[1]);
    db->SetReadOnly(true);
    auto* table = new ds::TDsPdxTable(&owner);
    table->SetDatabase(db);
    table->SetTableName(argv[2]);
    table->SetReadOnly(true);
    table->Open();

    const int fields = table->Fields().Count();
    for (int i = 0; i < fields; ++i)
      std::printf("%s%s", i > 0 ? "\t" : "", table->Fields()[i]->FieldName().c_str());
    std::printf("\n");
    int walked = 0;
    for (table->First(); !table->Eof(); table->Next()) {
      if (walked < shown) {
        for (int i = 0; i < fields; ++i)
          std::printf("%s%s", i > 0 ? "\t" : "", table->Fields()[i]->AsString().c_str());
        std::printf("\n");
      }
      ++walked;
    }

    int32_t count = -1;
    ds::DsResult res = ds::PdxGetRecordCount(table->Handle(), count);
    if (res != ds::RES_OK) {
      std::fprintf(stderr, "dsparadox_consumer: %s\n", ds::DsResultMessage(res).c_str());
      return 1;
    }
    std::printf("records: %d\n", walked);
    if (count != walked) {
      std::fprintf(stderr, "dsparadox_consumer: walked %d records, the table holds %d\n", walked, count);
      return 1;
    }
    table->Close();
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "dsparadox_consumer: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
