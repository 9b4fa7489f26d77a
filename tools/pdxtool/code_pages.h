// pdxtool's own view of a table's code page: the code page a CP_TYPE member
// really holds (the Windows or multi-byte page for the members whose native
// text the engine treats as ANSI text), conversion between the table's
// bytes and UTF-8 with nothing lost on the way, the names --codepage takes,
// and the choice of a member from what a table header records.
//
// The engine's own conversion to the program's ANSI code page (Windows-1251)
// is not used for text the tool shows or stores: it replaces every
// character 1251 lacks.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/DsCP.h"

namespace pdxtool {

struct LeadRange;

// The code page of a member: 437, 850, ..., 1250 to 1256, 932, 936, 949,
// 950, 868 (Bulgarian MIK), 895 (Kamenický), 1051 (HP Roman-8), 28592 (ISO
// 8859-2).
int MemberCodePage(ds::CP_TYPE cp);

// The member a code page number stands for (the Paradox language driver of
// that page in common use); nullopt when no member holds the page.
std::optional<ds::CP_TYPE> PreferredMember(int code_page);

// A --codepage value: a member name (exactly as spelled), a code page
// number ("850") or "cpNNNN" (any case). False for anything else.
bool ParseCodePageName(std::string_view text, ds::CP_TYPE* cp);

// Text of one code page. Every byte sequence converts to UTF-8 and back to
// the same bytes: a byte the code page leaves unassigned stands for a
// character of its own (U+0080 to U+009F, U+F7A0 to U+F7FF), and so does a
// lead byte of a multi-byte page that starts no defined pair.
class TextCodec {
 public:
  // The codec of a member's code page; lives as long as the program.
  static const TextCodec& ForMember(ds::CP_TYPE cp);
  // The codec of a code page number; null when there is none.
  static const TextCodec* ForCodePage(int code_page);

  int code_page() const { return code_page_; }
  bool multi_byte() const { return leads_ != nullptr; }

  // Appends the UTF-8 form of the table's bytes.
  void AppendUtf8(std::string_view native, std::string* out) const;
  std::string ToUtf8(std::string_view native) const {
    std::string out;
    AppendUtf8(native, &out);
    return out;
  }

  // The table's bytes for UTF-8 text. False when the text is not UTF-8 or
  // holds a character the code page lacks: *missing is then that character
  // (0xFFFD for malformed UTF-8), and *native is unspecified.
  bool FromUtf8(std::string_view utf8, std::string* native, char32_t* missing) const;

  // The UTF-8 form of one byte of the code page: len bytes (1 to 3) of
  // bytes; len is 0 for a lead byte of a multi-byte page, whose character
  // depends on the byte after it.
  struct Utf8Form {
    uint8_t len;
    char bytes[3];
  };
  const Utf8Form& Form(uint8_t b) const { return forms_[b]; }

  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

 private:
  friend struct CodecRegistry;
  explicit TextCodec(int page_index);
  char32_t PairChar(uint8_t lead, uint8_t trail) const;
  void BuildEncoder() const;

  int code_page_;
  const uint16_t* single_;
  const LeadRange* leads_;
  const uint16_t* pairs_;
  Utf8Form forms_[256];  // the form of each byte
  bool ascii_same_ = true;  // every byte below 0x80 stands for itself
};

// "U+0416 'Ж'": a character for messages.
std::string DescribeChar(char32_t c);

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
