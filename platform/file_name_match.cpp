/*
 * Matches a whole file name against a pattern with "*" and "?" wildcards, ignoring case for ASCII
 * letters only.
 */
#include "platform/env.h"

namespace platform {
namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool MatchFileName(const std::string& name, const std::string& pattern) {
  // This also accepts names without a dot, such as "README", which the loop would reject.
  if (pattern == "*.*") return true;
  // Greedy matching with one backtrack point: the last "*" seen.
  size_t n = 0, p = 0;
  size_t star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string::npos) {
      // Let the last star swallow one more character and retry: "*b" matches "abb" on the second
      // "b".
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
