// The parts of the application object common to every operating system.

#include "platform/application.h"

#include "platform/env.h"
#include "platform/exceptions.h"

namespace platform {

namespace {
TApplication the_application;
}  // namespace

// The address is a constant, so this pointer is set before any dynamic initialisation runs, even
// though the object's own constructor may run later.
TApplication* const Application = &the_application;

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // Forms go before the window, so Handle() is still valid while their destructors run.
  DestroyForms();
  DestroyHandle();
}

// Pops from the back because vector::clear promises no order of destruction.
void TApplication::DestroyForms() {
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
  if (title_.empty()) {
    std::string path = Env::Default()->ExecutablePath();
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes: "/opt/tool.v2.exe" gives "tool.v2", while ".tool" (dot at 0)
    // stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    title_ = name;
  }
  // Comes after the title, which the Windows window takes as its caption.
  if (handle_ == nullptr) CreateHandle();
}

void TApplication::Run() {}

void TApplication::MessageBox(const std::string& text, const std::string& caption,
                              MessageIcon icon) {
  ShowMessageBox(caption, text, icon, handle_);
}

std::string ExceptionReportText(const std::string& message) {
  std::string text = message;
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

void TApplication::ShowException(const std::exception& e) {
  MessageBox(ExceptionReportText(e.what()), title_, MessageIcon::Error);
}

void TApplication::HandleException() {
  exit_code_ = 1;
  try {
    // Rethrows the current exception to sort it by type; with none active this calls
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageBox(ExceptionReportText("Exception of unknown class"), title_, MessageIcon::Error);
  }
}

}  // namespace platform
