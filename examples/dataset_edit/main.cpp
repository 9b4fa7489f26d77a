// The dataset layer at work: creates a stock table in a folder, appends a
// few records, filters them, marks each filtered record for reordering and
// posts, then reads the table again without the filter. Writes only the
// table it creates.
//
//   dataset_edit FOLDER

#include <cstdio>
#include <memory>
#include <string>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dataset_edit FOLDER\n");
    return 2;
  }
  try {
    // A component owns the connection and the table, as a data module does.
    platform::TComponent owner(nullptr);
    auto* db = new ds::TDsDatabase(&owner);
    db->SetDatabaseName(argv[1]);
    auto* table = new ds::TDsPdxTable(&owner);
    table->SetDatabase(db);
    table->SetTableName("stock");
    table->SetTableLevel(7);
    table->SetCodePage(ds::Pdox_ANSI_Cyrillic);

    table->FieldDefs().Add("Item", platform::ftString, 30);
    table->FieldDefs().Add("Qty", platform::ftInteger);
    table->FieldDefs().Add("Reorder", platform::ftBoolean);
    table->CreateTable();

    table->Open();
    const char* items[] = {"bolt", "nut", "washer", "screw", "hinge"};
    int qty = 4;
    for (const char* item : items) {
      table->AppendRecord({item, qty, false});
      qty += 3;
    }

    // What runs low is reordered: the filter shows the records with Qty
    // under 10, and each is edited and posted. (A record whose edit takes
    // it out of the filter is left at Post: the next one becomes current.)
    table->SetFilter("Qty < 10");
    table->SetFiltered(true);
    for (table->First(); !table->Eof(); table->Next()) {
      table->Edit();
      table->FieldByName("Reorder")->SetAsBoolean(true);
      table->Post();
    }
    table->SetFiltered(false);

    for (table->First(); !table->Eof(); table->Next())
      std::printf("%-8s %3d%s\n", table->FieldByName("Item")->AsString().c_str(),
                  table->FieldByName("Qty")->AsInteger(),
                  table->FieldByName("Reorder")->AsBoolean() ? "  reorder" : "");
    std::printf("%d records\n", table->RecordCount());
    table->Close();
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "dataset_edit: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
