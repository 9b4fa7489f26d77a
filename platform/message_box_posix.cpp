#include <cstdio>

#include "platform/message_box.h"

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                    void* /*owner*/) {
  std::FILE* out = icon == MessageIcon::Error ? stderr : stdout;
  std::fprintf(out, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(out);
}

}  // namespace platform
