// pdxtool's choice of a table's code page: the names --codepage takes, and
// the choice of a member from what a table header records. The conversion
// between a member's text and UTF-8 is the engine's (DsCPUnicode.h); the
// engine's own conversion to the program's ANSI code page (Windows-1251) is
// not used for text the tool shows or stores: it replaces every character
// 1251 lacks.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/DsCP.h"

namespace pdxtool {

// A --codepage value: a member name (exactly as spelled), a code page
// number ("850") or "cpNNNN" (any case). False for anything else.
bool ParseCodePageName(std::string_view text, ds::CP_TYPE* cp);

// What a table header records about its code page.
struct HeaderCodePage {
  std::string driver;        // the language-driver name; empty when the header has none
  uint8_t sort_order = 0;    // the sort-order byte
  uint16_t dos_code_page = 0;  // the DOS code-page word; 0 without one
};

// The member a table's text is read in: the one named, else the member
// whose language-driver name (and, among several, sort-order byte) the
// header records, else the preferred member of the header's DOS code page,
// else ascii_ANSI. Where the driver's code page and a DOS code-page word
// disagree, the word decides (pxlib records the driver ANSIINTL whatever
// its text is). *why says which it was ("named", "language driver
// intl850", "DOS code page 850", "DOS code page 850; the language driver
// ascii is for 437", "default").
ds::CP_TYPE ChooseCodePage(const std::optional<ds::CP_TYPE>& named, const HeaderCodePage& header,
                           std::string* why = nullptr);

}  // namespace pdxtool
