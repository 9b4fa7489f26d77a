// Without a desktop there is no application window: message boxes are lines
// of text (see message_box.h).

#include "platform/application.h"

namespace platform {

void TApplication::CreateHandle() {}
void TApplication::DestroyHandle() {}

}  // namespace platform
