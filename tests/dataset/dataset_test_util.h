// Helpers of the dataset layer's tests: a connection and a table on a
// folder, registry tables made by the engine, and the records of a table
// read back through the access functions.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/DsDatabase.h"
#include "dataset/DsPdxTable.h"
#include "tests/engine/paradox/pdx_test_util.h"
#include "tests/test_util.h"

namespace dstest {

// A connection and a table dataset owned by one component, as a data module
// holds them.
struct Module {
  std::unique_ptr<platform::TComponent> owner = std::make_unique<platform::TComponent>(nullptr);
  ds::TDsDatabase* db = new ds::TDsDatabase(owner.get());
  ds::TDsPdxTable* table = new ds::TDsPdxTable(owner.get());

  Module(const std::string& folder, const std::string& table_name,
         ds::CP_TYPE cp = ds::Pdox_ANSI_Cyrillic) {
    db->SetName("db");
    table->SetName("tbl");
    db->SetDatabaseName(folder);
    table->SetDatabase(db);
    table->SetTableName(table_name);
    table->SetCodePage(cp);
  }
};

// Creates a registry table (Name A40, Path A127, Type A1, Active L,
// Description A255) with records "module <i>" / "p<i>" for i = 1..n.
inline void MakeRegistry(const std::string& path, int n, uint16_t block_size = 2048) {
  ASSERT_EQ(pdxtest::CreateRegistryTable(path, 7, block_size), ds::RES_OK);
  auto h = pdxtest::OpenTable(path);
  ASSERT_NE(h, nullptr);
  for (int i = 1; i <= n; ++i) {
    std::string rec = pdxtest::RegistryRecord(h.get(), i);
    ASSERT_EQ(ds::PdxAppendRecord(h.get(), rec.data()), ds::RES_OK);
  }
}

// The Path values of the table's records, read by the access functions.
inline std::vector<std::string> PathsOnDisk(const std::string& path) {
  auto h = pdxtest::OpenTable(path);
  std::vector<std::string> paths;
  if (h == nullptr) return paths;
  for (const std::string& rec : pdxtest::ReadAll(h.get())) paths.push_back(pdxtest::PathOf(h.get(), rec));
  return paths;
}

// The path delimiter as text.
inline std::string Delimiter() {
  std::string s;
  s.push_back(platform::kPathDelimiter);
  return s;
}

inline std::vector<std::string> PathRange(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(std::string("p").append(std::to_string(i)));
  return v;
}

// Expects the message of a database error raised by `what`.
template <typename F>
void ExpectDbError(F what, const std::string& message) {
  try {
    what();
    ADD_FAILURE() << "no error; expected \"" << message << "\"";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace dstest
