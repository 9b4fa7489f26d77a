// The application object: what a program without windows of its own needs
// from the desktop. It is initialised, creates the program's data modules,
// runs and is asked to terminate; it owns the window that owns the program's
// message boxes, and it gives the standard report of an exception that
// nothing else handled.
//
// There is one, `Application`, alive for the whole program. The forms it
// creates are destroyed when the program ends (DestroyForms), last created
// first.
//
// No program here has a main window, so there is no message loop: Run
// returns at once. Terminate only records the request.

#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_box.h"

namespace platform {

class TApplication {
 public:
  TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // Makes the application window and takes the title from the executable's
  // name. Safe to call again.
  void Initialize();

  // Whether a main form would show its own taskbar button (kept for the
  // program's entry to set; nothing else depends on it without a main form).
  bool MainFormOnTaskBar() const { return main_form_on_taskbar_; }
  void SetMainFormOnTaskBar(bool value) { main_form_on_taskbar_ = value; }

  // The executable's file name without folder and extension; the caption of
  // the standard exception report.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Creates a form or data module of class T (constructed with no owner),
  // stores it in `reference` before its creation handler runs, takes
  // ownership, and lets it finish its creation (T::AfterConstruction, where
  // a data module runs its creation handler). An exception out of T's
  // constructor leaves `reference` as it was and reaches the caller.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>(nullptr);
    T* raw = form.get();
    forms_.emplace_back(form.release(), [](void* p) { delete static_cast<T*>(p); });
    reference = raw;
    raw->AfterConstruction();
  }

  // Returns at once: there is no main window to wait for.
  void Run();

  // Destroys the forms created so far, last created first. The program's
  // entry calls it when the run has returned, while everything the forms
  // still use on their way out (files, the environment) is alive; the
  // destructor calls it again for forms left over.
  void DestroyForms();

  // What the program's entry returns to the system: 0 unless something set
  // another code. The standard exception report (HandleException) sets 1.
  int ExitCode() const { return exit_code_; }
  void SetExitCode(int code) { exit_code_ = code; }

  // Asks the application to end; Run will not wait for anything.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Forgets an earlier Terminate (for tests that run a handler twice).
  void ResetTerminated() { terminated_ = false; }

  // The application window: the owner of every message box the program
  // shows (a hidden window on Windows; null where there are no windows).
  void* Handle() const { return handle_; }

  // Shows a message box owned by the application window.
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

  // The standard exception report: an error box with the exception's text
  // (a full stop added unless it ends in '.', '!' or '?') under the
  // application's title.
  void ShowException(const std::exception& e);
  // The same for the exception being handled (call inside a catch block);
  // an object of a class outside std::exception is reported as such. The
  // exit code becomes 1.
  void HandleException();

 private:
  void CreateHandle();   // per operating system
  void DestroyHandle();  // per operating system

  using FormPtr = std::unique_ptr<void, void (*)(void*)>;
  std::vector<FormPtr> forms_;
  std::string title_;
  void* handle_ = nullptr;
  bool main_form_on_taskbar_ = false;
  bool terminated_ = false;
  int exit_code_ = 0;
};

// The program's application object.
extern TApplication* const Application;

// The text of the standard exception report for a message.
std::string ExceptionReportText(const std::string& message);

}  // namespace platform
