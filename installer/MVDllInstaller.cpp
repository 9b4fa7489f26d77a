// The installer's entry. Everything happens while the data module is
// created. The exit code tells a deployment script the outcome: 0 when every
// record was merged and every module copied, 1 when the box reported a
// failure or an error.
//
// On Windows this is a GUI-subsystem program (no console window): its only
// output is the message box.

#include "installer/dm_Main.h"
#include "platform/application.h"

int main() {
  using platform::Application;
  try {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(installer::dmMain);
    Application->Run();
  } catch (...) {
    Application->HandleException();
  }
  Application->DestroyForms();
  return Application->ExitCode();
}
