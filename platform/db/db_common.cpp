/*
 * Words and throws the framework's database errors, each formatted message passing through the
 * component-name prefix before the throw, and compares names without regard to case.
 */
#include "platform/db/db_common.h"

#include <cctype>

#include "platform/db/component.h"

namespace platform {

std::string FormatMessage(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // No escape exists for a percent sign: "%%s" with the argument "x" gives "%x".
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
        next < args.size()) {
      // Inserted text is not scanned again, so an argument that itself contains "%s" cannot use up
      // a later one.
      out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string ComponentMessage(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) return component->Name() + ": " + message;
  return message;
}

void DatabaseError(const std::string& message, const TComponent* component) {
  throw EDatabaseError(ComponentMessage(message, component));
}

void DatabaseErrorFmt(const std::string& format, const std::vector<std::string>& args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(format, args), component);
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter where char is signed: std::tolower is undefined for negative values other
  // than EOF, which bytes above 127 would become.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace platform
