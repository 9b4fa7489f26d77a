// The framework's states, editing and events on the in-memory dataset:
// events in their order, the error events' fail / abort / retry, Insert
// and Append at both ends, required and read-only fields.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/db/mem_dataset.h"

namespace {

using namespace platform;
using memds::TMemDataSet;

using Log = std::vector<std::string>;

// Returns a closed dataset, so a test can still change it before Open. Row i holds Id i, Name "p"
// plus i, and Active "1"; n of 0 gives an empty table. The component name supplies the "People: "
// prefix of the error messages.
std::unique_ptr<TMemDataSet> People(int n, int buffers = 1) {
  auto ds = std::make_unique<TMemDataSet>(nullptr, memds::PeopleSpecs());
  ds->SetName("People");
  for (int i = 1; i <= n; ++i) ds->AddRow({std::to_string(i), std::string("p").append(std::to_string(i)), "1"});
  ds->SetBufferCount(buffers);
  return ds;
}

// Reads column 1 from storage, not through the fields, so an edit that has not been posted does
// not show up here.
std::vector<std::string> Names(TMemDataSet& ds) {
  std::vector<std::string> v;
  for (size_t i = 0; i < ds.rows.size(); ++i) v.push_back(ds.Stored(i, 1));
  return v;
}

TEST(Events, InTheirOrder) {
  auto ds = People(3);
  Log log;
  ds->LogEvents(&log);
  ds->Open();
  EXPECT_EQ(log, (Log{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  log.clear();
  ds->Next();
  EXPECT_EQ(log, (Log{"BeforeScroll", "AfterScroll"}));
  log.clear();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("x");
  ds->Post();
  // Editing and posting stay on the same record, so no scroll events appear.
  EXPECT_EQ(log, (Log{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  log.clear();
  ds->Append();
  ds->Cancel();
  // Two scroll pairs: one for moving to the new blank record, one for going back to the former
  // record when it is cancelled. OnNewRecord runs before AfterInsert, so defaults set there are in
  // place by then.
  EXPECT_EQ(log, (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                      "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  log.clear();
  ds->Insert();
  ds->FieldByName("Name")->SetAsString("new");
  ds->Post();
  // Unlike Cancel, Post stays on the inserted record and brings no second scroll pair.
  EXPECT_EQ(log, (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                      "BeforePost", "AfterPost"}));
  log.clear();
  ds->Delete();
  // The scroll events fall inside the delete pair, because the cursor has to move to another
  // record.
  EXPECT_EQ(log, (Log{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  log.clear();
  // A move while editing posts the modified record first.
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("y");
  ds->First();
  EXPECT_EQ(log, (Log{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll",
                      "AfterScroll"}));
  log.clear();
  ds->Close();
  EXPECT_EQ(log, (Log{"BeforeClose", "AfterClose"}));
}

TEST(Editing, EditPostRewritesCancelWritesNothing) {
  auto ds = People(3);
  ds->Open();
  ds->Next();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("Name")->SetAsString("changed");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "changed", "p3"}));
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "changed");
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("dropped");
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "dropped");
  ds->Cancel();
  // Cancel goes back to the last posted value, "changed", not to the original "p2".
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "changed");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "changed", "p3"}));
  // Post and Cancel in browse do nothing; an unmodified edit is cancelled
  // by a move.
  ds->Post();
  ds->Cancel();
  ds->Edit();
  ds->Next();
  // The three edits are the posted one, the cancelled one and the one Next abandoned. Only the
  // first reached storage, so post_calls is 1.
  EXPECT_EQ(ds->edit_calls, 3);
  EXPECT_EQ(ds->post_calls, 1);
}

TEST(Editing, InsertAndAppendAtBothEndsOfTheWindow) {
  auto ds = People(5, 3);
  ds->Open();
  ds->MoveBy(2);  // record 3, last of the window 1..3
  // Insert puts the new record before the current one, so "before3" ends up between p2 and p3.
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->RecNo(), -1);  // not a record of the table yet
  EXPECT_TRUE(ds->FieldByName("Name")->IsNull());
  ds->FieldByName("Name")->SetAsString("before3");
  ds->Post();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "p2", "before3", "p3", "p4", "p5"}));
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "before3");
  ds->First();
  ds->Insert();  // before the first record
  ds->FieldByName("Name")->SetAsString("first");
  ds->Post();
  EXPECT_EQ(Names(*ds).front(), "first");
  ds->Append();
  // Eof already holds while the appended record is still unposted.
  EXPECT_TRUE(ds->Eof());
  ds->FieldByName("Name")->SetAsString("last");
  ds->Post();
  EXPECT_EQ(Names(*ds).back(), "last");
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "last");
  // Five original rows and three added ones make 8, and the cursor stays on the one just appended.
  EXPECT_EQ(ds->RecNo(), 8);
  // The window after the append: the new record and those before it.
  EXPECT_EQ(ds->Window(), (std::vector<int>{6, 7, 8}));
  std::vector<std::string> walked;
  // Walking the table pulls every record through the three-record window again, so a buffer left
  // out of step by the inserts would show up as a difference from storage.
  for (ds->First(); !ds->Eof(); ds->Next()) walked.push_back(ds->FieldByName("Name")->AsString());
  EXPECT_EQ(walked, Names(*ds));
}

TEST(Editing, EmptyDataset) {
  auto ds = People(0);
  ds->Open();
  try {
    ds->Delete();
    // FAIL returns from the test at once, so a Delete that raises no error cannot slip through.
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Cannot perform this operation on an empty dataset");
  }
  ds->Edit();  // acts as Insert
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("Name")->SetAsString("only");
  ds->Post();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"only"}));
  EXPECT_FALSE(ds->IsEmpty());
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  // With its only record deleted, the dataset stands at both ends at once.
  EXPECT_TRUE(ds->Bof() && ds->Eof());
}

TEST(Editing, DeleteInInsertCancels) {
  auto ds = People(2);
  ds->Open();
  ds->Append();
  // The pending record was never stored, so Delete only drops it: storage keeps its 2 rows and the
  // delete hook is not called.
  ds->Delete();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->rows.size(), 2u);
  EXPECT_EQ(ds->delete_calls, 0);
}

TEST(Editing, ReadOnlyDatasetAndFields) {
  auto ds = People(2);
  ds->read_only = true;
  ds->Open();
  // The four operations run in turn on one dataset, so the state has to be back at browse after
  // each. ADD_FAILURE, unlike FAIL, lets the remaining ones run after a failure.
  for (auto op : std::vector<std::function<void()>>{[&] { ds->Edit(); }, [&] { ds->Insert(); },
                                                    [&] { ds->Append(); }, [&] { ds->Delete(); }}) {
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "People: Cannot modify a read-only dataset");
    }
    EXPECT_EQ(ds->State(), dsBrowse);
  }
  // Lifted so that the next two refusals come from the state and from the field, not from the
  // dataset as a whole.
  ds->read_only = false;
  try {
    ds->FieldByName("Name")->SetAsString("x");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Dataset not in edit or insert mode");
  }
  // A read-only field does not stop Edit itself; only writing to that field is refused, and it
  // keeps its value 1.
  ds->FieldByName("Id")->SetReadOnly(true);
  ds->Edit();
  try {
    ds->FieldByName("Id")->SetAsInteger(9);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Field 'Id' cannot be modified");
  }
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 1);
}

TEST(Editing, RequiredFieldMustHaveAValue) {
  auto ds = People(1);
  ds->Open();
  ds->FieldByName("Name")->SetRequired(true);
  ds->Append();
  try {
    ds->Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // This message names only the field and has no "People: " prefix, unlike the other errors
    // here.
    EXPECT_STREQ(e.what(), "Field 'Name' must have a value");
  }
  EXPECT_EQ(ds->State(), dsInsert);
  // The check comes before the storage hook, and the dataset stays in insert, so filling in the
  // value and posting again succeeds.
  EXPECT_EQ(ds->post_calls, 0);
  ds->FieldByName("Name")->SetAsString("n");
  ds->Post();
  EXPECT_EQ(ds->rows.size(), 2u);
}

// The error events, for each of the three hooks.
struct ErrorCase {
  // Becomes the last part of the test name, where GoogleTest allows only letters, digits and
  // underscores.
  const char* name;
  // The answer the error handler gives in this run.
  TDataAction action;
};

// Both TEST_P bodies below run once for each action, which makes six tests.
class ErrorEvents : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorEvents, PostError) {
  const TDataAction action = GetParam().action;
  auto ds = People(2);
  ds->Open();
  int calls = 0;
  // The handler gets the original error and answers through the reference a, which decides how
  // Post goes on.
  ds->SetOnPostError([&](TDataSet* d, EDatabaseError& e, TDataAction& a) {
    EXPECT_EQ(d, ds.get());
    EXPECT_STREQ(e.what(), "Cannot write file");
    ++calls;
    a = action;
  });
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("new");
  // Arms a single failure: the first attempt to store fails and a second one succeeds. daRetry
  // therefore ends with post_calls at 2 but only one handler call.
  ds->fail_post = 1;
  switch (action) {
    // daFail lets the database error through, daAbort turns it into EAbort, and daRetry lets Post
    // return normally.
    case daFail:
      EXPECT_THROW(ds->Post(), EDatabaseError);
      break;
    case daAbort:
      EXPECT_THROW(ds->Post(), EAbort);
      break;
    case daRetry:
      ds->Post();
      break;
  }
  EXPECT_EQ(calls, 1);
  if (action == daRetry) {
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->post_calls, 2);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"new", "p2"}));
    return;
  }
  // The state is unchanged, the edit still in the buffer, nothing stored.
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "new");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "p2"}));
  ds->Cancel();
  // The failed Post did not touch the stored row, so Cancel can bring back "p1".
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "p1");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "p2"}));
}

TEST_P(ErrorEvents, EditAndDeleteErrors) {
  const TDataAction action = GetParam().action;
  auto ds = People(2);
  ds->Open();
  int calls = 0;
  // One handler serves both events, so the final count of 2 means one call for Edit and one for
  // Delete.
  auto handler = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    ++calls;
    a = action;
  };
  ds->SetOnEditError(handler);
  ds->SetOnDeleteError(handler);
  ds->fail_edit = 1;
  ds->fail_delete = 1;
  if (action == daRetry) {
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    // Back to browse first, so that the Delete below starts from an unedited record.
    ds->Cancel();
    ds->Delete();
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p2"}));
  } else {
    // The exception type depends on the action, so any exception is accepted here; PostError
    // checks the exact types.
    EXPECT_ANY_THROW(ds->Edit());
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_ANY_THROW(ds->Delete());
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "p1");
  }
  EXPECT_EQ(calls, 2);
}

INSTANTIATE_TEST_SUITE_P(Actions, ErrorEvents,
                         ::testing::Values(ErrorCase{"fail", daFail}, ErrorCase{"abort", daAbort},
                                           ErrorCase{"retry", daRetry}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Editing, AppendRecordAndInsertRecord) {
  auto ds = People(2);
  ds->Open();
  // Values go to the fields in order: Id, Name, Active. The call also posts, which is why the
  // state is browse afterwards.
  ds->AppendRecord({Variant(10), Variant("ten"), Variant(true)});
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "ten");
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->First();
  // Inserted before the first record, so it becomes stored row 0, and its null Name reads back
  // there as "<null>".
  ds->InsertRecord({Variant(0), Variant::Null(), Variant()});
  EXPECT_EQ(ds->rows.size(), 4u);
  EXPECT_EQ(ds->Stored(0, 1), "<null>");
  EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), 0);
  // A value that does not fit leaves nothing behind.
  EXPECT_THROW(ds->AppendRecord({Variant("not a number")}), Exception);
  // Still 2 + 1 + 1 rows: the record begun for the refused value was cancelled, not left pending
  // in insert state.
  EXPECT_EQ(ds->rows.size(), 4u);
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(Editing, ClearFieldsBlanksTheRecord) {
  auto ds = People(1);
  ds->Open();
  ds->Edit();
  ds->ClearFields();
  EXPECT_TRUE(ds->FieldByName("Name")->IsNull());
  ds->Post();
  EXPECT_EQ(ds->Stored(0, 1), "<null>");
  // Post has ended the edit, and in browse there is no record open for changes, so clearing is
  // refused.
  EXPECT_THROW(ds->ClearFields(), EDatabaseError);
}

}  // namespace
