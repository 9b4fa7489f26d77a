#include "tools/pdxtool/code_pages.h"

#include "engine/core/DsCPUnicode.h"

namespace pdxtool {

bool ParseCodePageName(std::string_view text, ds::CP_TYPE* cp) {
  if (ds::CpTypeFromName(text, cp)) return true;
  std::string_view digits = text;
  if (digits.size() > 2 && (digits[0] == 'c' || digits[0] == 'C') &&
      (digits[1] == 'p' || digits[1] == 'P'))
    digits.remove_prefix(2);
  if (digits.empty() || digits.size() > 5) return false;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  std::optional<ds::CP_TYPE> member = ds::PreferredMember(number);
  if (!member) return false;
  *cp = *member;
  return true;
}

ds::CP_TYPE ChooseCodePage(const std::optional<ds::CP_TYPE>& named, const HeaderCodePage& header,
                           std::string* why) {
  auto say = [&](std::string text) {
    if (why != nullptr) *why = std::move(text);
  };
  if (named.has_value()) {
    say("named");
    return *named;
  }
  if (!header.driver.empty()) {
    // Exact names first, then without regard to case; among several
    // members of one name the sort-order byte decides, then the order.
    for (int pass = 0; pass < 2; ++pass) {
      int found = -1;
      for (int i = 0; i < ds::kCpTypeCount; ++i) {
        auto cp = static_cast<ds::CP_TYPE>(i);
        std::string_view name = ds::LanguageDriverName(cp);
        bool same = name.size() == header.driver.size();
        for (size_t k = 0; same && k < name.size(); ++k) {
          char a = name[k], b = header.driver[k];
          if (pass == 1) {
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
          }
          same = a == b;
        }
        if (!same) continue;
        if (found < 0 || (ds::SortOrderByte(static_cast<ds::CP_TYPE>(found)) != header.sort_order &&
                          ds::SortOrderByte(cp) == header.sort_order))
          found = i;
      }
      if (found < 0) continue;
      auto member = static_cast<ds::CP_TYPE>(found);
      // The DOS code-page word names the text's code page itself; a writer
      // that records one fixed driver whatever the text (pxlib writes
      // ANSIINTL) is caught where the two disagree, and the word decides.
      const int driver_page = ds::MemberCodePage(member);
      if (header.dos_code_page != 0 && header.dos_code_page != driver_page) {
        if (std::optional<ds::CP_TYPE> word = ds::PreferredMember(header.dos_code_page)) {
          say("DOS code page " + std::to_string(header.dos_code_page) + "; the language driver " +
              header.driver + " is for " + std::to_string(driver_page));
          return *word;
        }
      }
      say("language driver " + header.driver);
      return member;
    }
  }
  if (header.dos_code_page != 0) {
    if (std::optional<ds::CP_TYPE> member = ds::PreferredMember(header.dos_code_page)) {
      say("DOS code page " + std::to_string(header.dos_code_page));
      return *member;
    }
  }
  say("default");
  return ds::ascii_ANSI;
}

}  // namespace pdxtool
