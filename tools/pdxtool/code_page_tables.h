// The generated data behind pdxtool's code pages (code_page_tables.cpp,
// written by scripts/gen_codepages.py): the Unicode character of every byte
// of each code page a table may hold its text in, and of every two-byte
// sequence of the multi-byte pages; the member a bare code page number
// stands for.

#pragma once

#include <cstdint>

namespace pdxtool {

// In a single-byte table of a multi-byte page: the byte leads a two-byte
// sequence.
inline constexpr uint16_t kLeadByte = 0xFFFF;

// The trail bytes First..Last of one lead byte (none when First > Last),
// whose characters are Pairs[Offset + trail - First] (0: undefined).
struct LeadRange {
  uint8_t First;
  uint8_t Last;
  uint32_t Offset;
};

struct UnicodePage {
  int CodePage;
  const char* Name;
  // The character of each byte; kLeadByte for lead bytes. A byte the code
  // page leaves unassigned stands for a character of its own: U+0080 to
  // U+009F for 0x80 to 0x9F, U+F7A0 to U+F7FF above.
  const uint16_t* Single;
  // Multi-byte pages only (null otherwise): per lead byte, and the pairs.
  const LeadRange* Leads;
  const uint16_t* Pairs;
};

extern const UnicodePage kUnicodePages[];
extern const int kUnicodePageCount;

struct PreferredCodePageMember {
  int CodePage;
  int Member;  // ordinal
};
extern const PreferredCodePageMember kPreferredMembers[];
extern const int kPreferredMemberCount;

}  // namespace pdxtool
