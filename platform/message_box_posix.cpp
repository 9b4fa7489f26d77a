#include <cstdio>

#include "platform/message_box.h"

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                    void* /*owner*/) {
  std::FILE* out = icon == MessageIcon::Error ? stderr : stdout;
  // Each further line of the text is indented, so that a reader of the
  // stream can tell where one box ends.
  std::string body;
  for (char c : text) {
    body += c;
    if (c == '\n') body += "  ";
  }
  std::fprintf(out, "%s: %s\n", caption.c_str(), body.c_str());
  std::fflush(out);
}

}  // namespace platform
