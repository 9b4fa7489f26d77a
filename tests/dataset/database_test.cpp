// The connection: connecting and disconnecting, its handle, the folder
// name, Exclusive / ReadOnly closing its tables, destruction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/dataset_test_util.h"

namespace {

using namespace platform;
using ds::TDsDatabase;
using ds::TDsPdxTable;

// Follows a connection and its attached tables while either side is changed, closed or destroyed.
// Each test starts with two new registry tables, a.db holding p1 to p3 and b.db holding p1 and p2.
// The tests then watch what the two sides share: the handle, the count of attached datasets, the
// Exclusive and ReadOnly settings and the open state.
class Database : public dstest::TempDirTest {
 protected:
  // A failed ASSERT inside MakeRegistry returns only from that helper, but googletest then skips
  // the test body, so no test runs on a half-made table.
  void SetUp() override {
    TempDirTest::SetUp();
    dstest::MakeRegistry(Path("a.db"), 3);
    dstest::MakeRegistry(Path("b.db"), 2);
  }
};

// Connecting while connected must do nothing: each event is logged once and the handle pointer
// stays the same.
TEST_F(Database, ConnectTwiceMakesOneHandle) {
  TDsDatabase db(nullptr);
  std::vector<std::string> log;
  db.SetBeforeConnect([&](TCustomConnection*) { log.push_back("before"); });
  db.SetAfterConnect([&](TCustomConnection*) { log.push_back("after"); });
  db.SetDatabaseName(Dir());
  db.SetConnected(true);
  ds::TDsDbHandle* h = db.Handle();
  ASSERT_NE(h, nullptr);
  db.SetConnected(true);
  EXPECT_EQ(db.Handle(), h);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(h->DatabaseName(), Dir() + dstest::Delimiter());
  db.Close();
  EXPECT_EQ(db.Handle(), nullptr);
  EXPECT_FALSE(db.Connected());
}

TEST_F(Database, EmptyNameIsRefusedNamingTheConnection) {
  TDsDatabase db(nullptr);
  for (const char* name : {"", "dbMV"}) {
    db.SetName(name);
    try {
      db.SetConnected(true);
      ADD_FAILURE() << "connected";
    } catch (const EDatabaseError& e) {
      // The component name and a colon lead the message only when the name is not empty, as for
      // dbMV.
      EXPECT_EQ(std::string(e.what()),
                std::string(name).empty() ? "Database name missing" : "dbMV: Database name missing");
    }
    EXPECT_FALSE(db.Connected());
  }
}

// The existing handle is updated in place: its pointer stays the same while its folder changes.
TEST_F(Database, NameChangedWhileConnectedFollowsAtOnce) {
  dstest::Module m(Dir(), "a.db");
  m.table->Open();
  ds::TDsDbHandle* h = m.db->Handle();
  m.db->SetDatabaseName(Dir() + "/other");
  EXPECT_EQ(m.db->Handle(), h);
  EXPECT_EQ(h->DatabaseName(), Dir() + "/other" + dstest::Delimiter());
  // The open table keeps its file.
  m.table->Last();
  EXPECT_EQ(m.table->FieldByName("Path")->AsString(), "p3");
  // The next open uses the new folder.
  m.table->Close();
  // SetUp made a.db only in Dir(), so opening it from the other folder must fail and leave the
  // table inactive.
  EXPECT_THROW(m.table->Open(), EDatabaseError);
  EXPECT_FALSE(m.table->Active());
}

TEST_F(Database, ExclusiveOrReadOnlyChangedClosesEverything) {
  for (bool exclusive : {true, false}) {
    dstest::Module m(Dir(), "a.db");
    auto* second = new TDsPdxTable(m.owner.get());
    second->SetDatabase(m.db);
    second->SetTableName("b.db");
    m.table->Open();
    second->Open();
    EXPECT_EQ(m.db->DataSetCount(), 2);
    if (exclusive) {
      m.db->SetExclusive(false);  // the same value: nothing closes
      EXPECT_TRUE(m.table->Active() && second->Active());
      m.db->SetExclusive(true);
      EXPECT_TRUE(m.db->Exclusive());
    } else {
      m.db->SetReadOnly(true);
      EXPECT_TRUE(m.db->ReadOnly());
    }
    EXPECT_FALSE(m.table->Active());
    EXPECT_FALSE(second->Active());
    EXPECT_FALSE(m.db->Connected());
    // The table's own setting follows the connection's.
    if (exclusive) {
      // The connection is still exclusive, so asking the table for false must not take effect.
      m.table->SetExclusive(false);
      EXPECT_TRUE(m.table->Exclusive());
    } else {
      m.table->SetReadOnly(false);
      EXPECT_TRUE(m.table->ReadOnly());
      m.table->Open();  // opening connects again
      EXPECT_TRUE(m.db->Connected());
      // Reopening does not lift the connection's ReadOnly, so editing is still refused.
      EXPECT_THROW(m.table->Edit(), EDatabaseError);
    }
  }
}

// The table outlives its connection here. Both belong to the owner, so deleting the connection
// must also take it off the owner's list, or it would be deleted again at the end of the scope.
TEST_F(Database, DestroyingTheConnectionClosesItsTables) {
  TComponent owner(nullptr);
  auto* db = new TDsDatabase(&owner);
  db->SetDatabaseName(Dir());
  auto* table = new TDsPdxTable(&owner);
  table->SetDatabase(db);
  table->SetTableName("a.db");
  table->Open();
  delete db;
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);  // forgotten on removal
}

TEST_F(Database, OwnerDestroysTablesAndConnectionsWithOpenTables) {
  // As the data module goes at program end: persistent fields, an open
  // table, a connected connection.
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* db = new TDsDatabase(owner.get());
  db->SetDatabaseName(Dir());
  auto* table = new TDsPdxTable(owner.get());
  table->SetDatabase(db);
  table->SetTableName("a.db");
  auto* path = new TStringField(owner.get());
  path->SetFieldName("Path");
  path->SetSize(127);
  path->SetDataSet(table);
  table->Open();
  table->Edit();
  path->SetAsString("unposted");
  owner.reset();  // no crash, no leak (checked under the sanitizers)
  // The edit was never posted, so the file must still read p1 to p3.
  EXPECT_EQ(dstest::PathsOnDisk(Path("a.db")), dstest::PathRange(1, 3));
}

TEST_F(Database, DatabaseSetRegistersAndCapturesTheHandle) {
  TDsDatabase db1(nullptr), db2(nullptr);
  db1.SetDatabaseName(Dir());
  db2.SetDatabaseName(Dir());
  db2.Open();
  TDsPdxTable t(nullptr);
  t.SetDatabase(&db1);
  EXPECT_EQ(t.DbHandle(), nullptr);  // not connected when assigned
  EXPECT_EQ(db1.DataSetCount(), 1);
  t.SetDatabase(&db2);
  EXPECT_EQ(db1.DataSetCount(), 0);
  EXPECT_EQ(db2.DataSetCount(), 1);
  // Taken over at assignment, since db2 was already open.
  EXPECT_EQ(t.DbHandle(), db2.Handle());
  t.SetTableName("a.db");
  t.Open();
  // An open table refuses a new connection or table name; after Close() the connection can be
  // detached.
  EXPECT_THROW(t.SetDatabase(&db1), EDatabaseError);
  EXPECT_THROW(t.SetTableName("b.db"), EDatabaseError);
  t.Close();
  t.SetDatabase(nullptr);
  EXPECT_EQ(t.DbHandle(), nullptr);
  EXPECT_EQ(db2.DataSetCount(), 0);
}

}  // namespace
