// The application object: creating forms, the order they go in, Run and
// Terminate, and the standard exception report.

#include "platform/application.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Shared by the Form types and kept across tests, so a test that compares it has to clear it
// first.
std::vector<std::string> events;

// A form as CreateForm makes it: constructed with no owner, then finished.
template <int N>
class Form {
 public:
  // CreateForm has to pass a null owner. Construction and finishing leave separate entries, so the
  // log shows whether each form was finished before the next one was begun.
  explicit Form(void* owner) {
    EXPECT_EQ(owner, nullptr);
    events.push_back("create " + std::to_string(N));
  }
  ~Form() { events.push_back("destroy " + std::to_string(N)); }
  void AfterConstruction() { events.push_back("after " + std::to_string(N)); }
};

class FailingForm {
 public:
  // The constructor throws, so no object ever exists: neither AfterConstruction nor a destructor
  // can run for it.
  explicit FailingForm(void*) { throw std::runtime_error("cannot create"); }
  void AfterConstruction() {}
};

TEST(Application, CreatesFormsAndDestroysThemLastFirst) {
  events.clear();
  platform::TApplication app;
  Form<1>* one = nullptr;
  Form<2>* two = nullptr;
  app.CreateForm(one);
  app.CreateForm(two);
  EXPECT_NE(one, nullptr);
  EXPECT_NE(two, nullptr);
  app.Run();  // no main window: returns at once
  // Run has returned and no "destroy" entry is present: the forms stay alive until DestroyForms.
  EXPECT_EQ(events, (std::vector<std::string>{"create 1", "after 1", "create 2", "after 2"}));
  app.DestroyForms();
  EXPECT_EQ(events, (std::vector<std::string>{"create 1", "after 1", "create 2", "after 2",
                                              "destroy 2", "destroy 1"}));
  app.DestroyForms();  // nothing left
  // Two forms with three entries each make 6; destroying a form twice would add a seventh.
  EXPECT_EQ(events.size(), 6u);
}

TEST(Application, FormThatCannotBeCreatedLeavesTheReferenceAlone) {
  platform::TApplication app;
  FailingForm* form = nullptr;
  EXPECT_THROW(app.CreateForm(form), std::runtime_error);
  // The pointer may be set only once construction has succeeded, so after the throw it still holds
  // its initial null.
  EXPECT_EQ(form, nullptr);
}

TEST(Application, TerminateIsRecorded) {
  platform::TApplication app;
  app.Initialize();
  EXPECT_FALSE(app.Terminated());
  app.SetMainFormOnTaskBar(true);
  EXPECT_TRUE(app.MainFormOnTaskBar());
  app.Terminate();
  EXPECT_TRUE(app.Terminated());
  // Run after Terminate has to come back by itself, or the test would hang here. The flag stays
  // set until ResetTerminated clears it.
  app.Run();
  app.ResetTerminated();
  EXPECT_FALSE(app.Terminated());
}

TEST(Application, TitleIsTheExecutableName) {
  platform::TApplication app;
  app.Initialize();
  // The expected text is the name of the test binary, so renaming that target means changing this
  // line too.
  EXPECT_EQ(app.Title(), "platform_tests");
}

TEST(Application, ExceptionReportEndsInAFullStop) {
  // A stop is added only where the text has no closing mark: "Done." and the question stay as they
  // are, and an empty text stays empty instead of becoming a lone stop.
  EXPECT_EQ(platform::ExceptionReportText("Out of memory"), "Out of memory.");
  EXPECT_EQ(platform::ExceptionReportText("Done."), "Done.");
  EXPECT_EQ(platform::ExceptionReportText("Где файл?"), "Где файл?");
  EXPECT_EQ(platform::ExceptionReportText("Нет файла"), "Нет файла.");
  EXPECT_EQ(platform::ExceptionReportText(""), "");
}

#ifndef _WIN32
// Without a desktop the report is an error line under the title.
TEST(Application, StandardReportOfAnyException) {
  platform::TApplication app;
  app.SetTitle("Программа");
  ::testing::internal::CaptureStderr();
  try {
    throw std::runtime_error("Сбой");
  } catch (...) {
    // HandleException takes no argument and has to find the current exception itself, so it is
    // called inside the catch block.
    app.HandleException();
  }
  try {
    // An int carries no message, so the report falls back to a fixed sentence.
    throw 42;
  } catch (...) {
    app.HandleException();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Программа: Сбой.\nПрограмма: Exception of unknown class.\n");
}
#endif

}  // namespace
