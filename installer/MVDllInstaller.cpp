// The installer's entry. Everything happens while the data module is
// created; the process ends with exit code 0 whatever the run showed.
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
  return 0;
}
