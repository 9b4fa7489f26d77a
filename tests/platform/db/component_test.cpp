// Components, connections and streams of the dataset framework.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/db/mem_dataset.h"

namespace {

using namespace platform;

// Null except while a test is collecting names, so probes of other tests are destroyed without
// recording anything.
std::vector<std::string>* g_destroyed = nullptr;

class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::string name) : TComponent(owner) { SetName(std::move(name)); }
  ~TProbe() override {
    // The name is read here, while the TComponent part that holds it is still alive.
    if (g_destroyed) g_destroyed->push_back(Name());
  }
  std::vector<std::string> removed;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    // The name is copied at once, because the component being removed will soon be gone.
    // Operations other than opRemove are ignored.
    if (op == opRemove) removed.push_back(c->Name());
  }
};

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
  std::vector<std::string> destroyed;
  g_destroyed = &destroyed;
  {
    TComponent owner(nullptr);
    new TProbe(&owner, "a");
    auto* b = new TProbe(&owner, "b");
    new TProbe(&owner, "c");
    EXPECT_EQ(owner.ComponentCount(), 3);
    // The component is named "b" and is found as "B": the search ignores case.
    EXPECT_EQ(owner.FindComponent("B"), b);
    delete b;  // leaves its owner
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  // The vector is local to this test. The pointer is reset before it goes, or a probe destroyed in
  // a later test would write through a dangling pointer.
  g_destroyed = nullptr;
  // "b" comes first because of the explicit delete. The owner then frees the remaining two
  // backwards, "c" before "a", and does not touch "b" again.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Component, FreeNotificationTellsAndForgets) {
  // Declared outside the inner blocks so that it outlives the components it watches.
  TProbe watcher(nullptr, "watcher");
  {
    TProbe watched(nullptr, "watched");
    watched.FreeNotification(&watcher);
  }
  EXPECT_EQ(watcher.removed, (std::vector<std::string>{"watched"}));
  // Withdrawn requests are not answered.
  {
    TProbe other(nullptr, "other");
    other.FreeNotification(&watcher);
    other.RemoveFreeNotification(&watcher);
  }
  EXPECT_EQ(watcher.removed.size(), 1u);
}

TEST(DatabaseError, NamesItsComponentWhenNamed) {
  TComponent c(nullptr);
  try {
    DatabaseError("Database name missing", &c);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Database name missing");
  }
  // The same call now gives its message the prefix "dbMV: "; without a name the text stood alone.
  c.SetName("dbMV");
  try {
    DatabaseError("Database name missing", &c);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "dbMV: Database name missing");
  }
  // The arguments are all strings, even for %d, and fill the placeholders from left to right.
  EXPECT_EQ(FormatMessage("Size mismatch for field '%s', expecting: %d actual: %d", {"N", "4", "5"}),
            "Size mismatch for field 'N', expecting: 4 actual: 5");
}

class TTestConnection : public TCustomConnection {
 public:
  explicit TTestConnection(std::vector<std::string>* log) : TCustomConnection(nullptr), log_(log) {}
  // Called in this destructor while the overrides below still belong to the object; once the base
  // destructor runs, virtual calls no longer reach them.
  ~TTestConnection() override { MarkDestroying(); }
  bool fail = false;

 protected:
  void DoConnect() override {
    log_->push_back("DoConnect");
    // Thrown before connected_ is set, so a failed attempt leaves the connection reporting false.
    if (fail) throw EDatabaseError("no");
    connected_ = true;
  }
  void DoDisconnect() override {
    log_->push_back("DoDisconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  // Not owned: the log has to outlive the connection, which is why the tests declare it first.
  std::vector<std::string>* log_;
  bool connected_ = false;
};

TEST(Connection, CallingOrderAndClients) {
  std::vector<std::string> log;
  TTestConnection c(&log);
  // n is captured by value because the parameter is gone once add returns; log is captured by
  // reference so that all handlers write to the same list.
  auto add = [&](const char* n) { return [&log, n](TCustomConnection*) { log.push_back(n); }; };
  c.SetBeforeConnect(add("BeforeConnect"));
  c.SetAfterConnect(add("AfterConnect"));
  c.SetBeforeDisconnect(add("BeforeDisconnect"));
  c.SetAfterDisconnect(add("AfterDisconnect"));
  memds::TMemDataSet ds(nullptr, memds::PeopleSpecs());
  c.RegisterClient(&ds, [&](bool on) { log.push_back(on ? "client:on" : "client:off"); });
  // The second registration neither adds an entry nor replaces the callback given above:
  // "client:on" still appears, and just once.
  c.RegisterClient(&ds);  // once only
  EXPECT_EQ(c.DataSetCount(), 1);
  EXPECT_EQ(c.DataSets(0), &ds);
  c.SetConnected(true);
  c.SetConnected(true);  // nothing
  c.Close();
  c.Close();
  // Clients hear of the connection after it is up and before it is taken down, so they can use it
  // in both calls. The repeated SetConnected and Close leave no entries.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client:on", "AfterConnect",
                                           "BeforeDisconnect", "client:off", "DoDisconnect",
                                           "AfterDisconnect"}));
  c.UnRegisterClient(&ds);
  EXPECT_EQ(c.DataSetCount(), 0);
  log.clear();
  c.fail = true;
  EXPECT_THROW(c.Open(), EDatabaseError);
  EXPECT_FALSE(c.Connected());
  // DoConnect threw, so the sequence stops there and AfterConnect is not called.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect"}));
}

TEST(Connection, ConnectWhileLoadingWaitsForTheEnd) {
  std::vector<std::string> log;
  TTestConnection c(&log);
  c.BeginLoad();
  // The request is remembered, not refused: EndLoad carries it out.
  c.SetConnected(true);
  EXPECT_FALSE(c.Connected());
  c.EndLoad();
  EXPECT_TRUE(c.Connected());
}

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("hello world", 11), 11);
  EXPECT_EQ(s.Size(), 11);
  // Five back from the end of 11 bytes is position 6, the "w". The read then asks for 16 and gets
  // the 5 that remain; buf was zeroed, so it still ends as a C string.
  EXPECT_EQ(s.Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.SetPosition(0);
  TMemoryStream copy;
  // A count of 0 means the whole source stream, here 11 bytes, not an empty copy.
  EXPECT_EQ(copy.CopyFrom(s, 0), 11);
  EXPECT_EQ(std::string(copy.Data().begin(), copy.Data().end()), "hello world");
  s.SetPosition(8);
  // From position 8 only 3 of the 5 bytes are there. Read would return a short count; ReadBuffer
  // treats it as an error.
  EXPECT_THROW(s.ReadBuffer(buf, 5), Exception);
}

}  // namespace

namespace {

TEST(Loading, DatasetOpenedWhileLoadingOpensAtTheEnd) {
  memds::TMemDataSet ds(nullptr, memds::PeopleSpecs());
  ds.AddRow({"1", "a", "1"});
  ds.BeginLoad();
  // As with a connection, activation during loading is held back until EndLoad.
  ds.SetActive(true);
  EXPECT_FALSE(ds.Active());
  ds.EndLoad();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "a");
}

}  // namespace
