#include "tools/pdxtool/code_pages.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ansi.h"
#include "tools/pdxtool/code_page_tables.h"

namespace pdxtool {

// The codecs, one per page, made when first asked for; and each page's
// encoder, built when first used.
struct CodecRegistry {
  std::array<std::unique_ptr<TextCodec>, 64> codecs;
  std::array<std::once_flag, 64> made;
  std::array<std::vector<uint16_t>, 64> encoders;
  std::array<std::once_flag, 64> encoder_made;

  static CodecRegistry& Get() {
    static CodecRegistry registry;
    return registry;
  }

  const TextCodec& Codec(int index) {
    std::call_once(made[static_cast<size_t>(index)],
                   [&] { codecs[static_cast<size_t>(index)].reset(new TextCodec(index)); });
    return *codecs[static_cast<size_t>(index)];
  }
};

namespace {

int PageIndex(int code_page) {
  for (int i = 0; i < kUnicodePageCount; ++i)
    if (kUnicodePages[i].CodePage == code_page) return i;
  return -1;
}

// The next code point of UTF-8 text at *i; 0xFFFD for a malformed sequence
// (one byte consumed).
char32_t NextChar(std::string_view s, size_t* i) {
  const auto b = static_cast<uint8_t>(s[*i]);
  if (b < 0x80) {
    ++*i;
    return b;
  }
  int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || *i + static_cast<size_t>(len) > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto t = static_cast<uint8_t>(s[*i + static_cast<size_t>(k)]);
    if ((t & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    c = c << 6 | (t & 0x3F);
  }
  // Overlong forms and surrogates are malformed.
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    ++*i;
    return 0xFFFD;
  }
  *i += static_cast<size_t>(len);
  return c;
}

}  // namespace

int MemberCodePage(ds::CP_TYPE cp) {
  const int page = ds::TableCodePage(cp);
  return page != 0 ? page : 1252;
}

std::optional<ds::CP_TYPE> PreferredMember(int code_page) {
  for (int i = 0; i < kPreferredMemberCount; ++i)
    if (kPreferredMembers[i].CodePage == code_page)
      return static_cast<ds::CP_TYPE>(kPreferredMembers[i].Member);
  return std::nullopt;
}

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
  std::optional<ds::CP_TYPE> member = PreferredMember(number);
  if (!member) return false;
  *cp = *member;
  return true;
}

TextCodec::TextCodec(int page_index)
    : code_page_(kUnicodePages[page_index].CodePage),
      single_(kUnicodePages[page_index].Single),
      leads_(kUnicodePages[page_index].Leads),
      pairs_(kUnicodePages[page_index].Pairs) {
  for (int b = 0; b < 256; ++b) {
    Utf8Form& f = forms_[b];
    f = Utf8Form{0, {0, 0, 0}};
    if (single_[b] == kLeadByte) continue;
    std::string s;
    platform::AppendUtf8(&s, single_[b]);
    f.len = static_cast<uint8_t>(s.size());
    for (size_t k = 0; k < s.size(); ++k) f.bytes[k] = s[k];
  }
  for (int b = 0; b < 0x80; ++b)
    if (forms_[b].len != 1 || forms_[b].bytes[0] != static_cast<char>(b)) ascii_same_ = false;
}

const TextCodec& TextCodec::ForMember(ds::CP_TYPE cp) {
  // Every member's page has tables (the generator makes sure of it).
  int index = PageIndex(MemberCodePage(cp));
  return CodecRegistry::Get().Codec(index < 0 ? PageIndex(1252) : index);
}

const TextCodec* TextCodec::ForCodePage(int code_page) {
  int index = PageIndex(code_page);
  return index < 0 ? nullptr : &CodecRegistry::Get().Codec(index);
}

char32_t TextCodec::PairChar(uint8_t lead, uint8_t trail) const {
  const LeadRange& r = leads_[lead];
  if (trail < r.First || trail > r.Last) return 0;
  return pairs_[r.Offset + trail - r.First];
}

void TextCodec::AppendUtf8(std::string_view native, std::string* out) const {
  const auto* p = reinterpret_cast<const uint8_t*>(native.data());
  const size_t n = native.size();
  // Written in place: no character takes more than 4 bytes for each byte
  // it comes from; 3 more let every form be stored as 3 bytes at once.
  const size_t start = out->size();
  out->resize(start + 4 * n + 3);
  char* w = out->data() + start;
  auto put = [&w](char32_t c) {
    std::string form;
    platform::AppendUtf8(&form, c);
    std::memcpy(w, form.data(), form.size());
    w += form.size();
  };
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  while (i < n) {
    // ASCII, where the code page keeps it, eight bytes at a time as far as
    // they go (the copy reads them in memory order).
    if (ascii_same_ && n - i >= 8 && std::endian::native == std::endian::little) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      std::memcpy(w, p + i, 8);
      const uint64_t high = x & kHigh;
      if (high == 0) {
        w += 8;
        i += 8;
        continue;
      }
      const int ascii = std::countr_zero(high) / 8;
      w += ascii;
      i += static_cast<size_t>(ascii);
    }
    // One character, then any run of bytes above ASCII.
    do {
      const uint8_t b = p[i];
      const Utf8Form& f = forms_[b];
      if (f.len != 0) {
        std::memcpy(w, f.bytes, sizeof f.bytes);
        w += f.len;
        ++i;
        continue;
      }
      // A lead byte: its pair, or the byte alone when the pair is undefined.
      const char32_t c = i + 1 < n ? PairChar(b, p[i + 1]) : 0;
      if (c != 0) {
        put(c);
        i += 2;
      } else {
        put(b < 0xA0 ? char32_t{b} : char32_t{0xF700u + b});
        ++i;
      }
    } while (i < n && p[i] >= 0x80);
  }
  out->resize(static_cast<size_t>(w - out->data()));
}

void TextCodec::BuildEncoder() const {
  CodecRegistry& reg = CodecRegistry::Get();
  const auto index = static_cast<size_t>(PageIndex(code_page_));
  std::call_once(reg.encoder_made[index], [&] {
    // Entry c: 0 when the page lacks character c, else 1 + the single byte
    // or 1 + (lead << 8 | trail); the first byte sequence of a character in
    // byte order wins.
    std::vector<uint16_t>& enc = reg.encoders[index];
    enc.assign(0x10000, 0);
    for (int b = 0; b < 256; ++b) {
      if (single_[b] == kLeadByte) {
        const auto self = static_cast<char32_t>(b < 0xA0 ? b : 0xF700 + b);
        if (enc[self] == 0) enc[self] = static_cast<uint16_t>(b + 1);
        continue;
      }
      if (enc[single_[b]] == 0) enc[single_[b]] = static_cast<uint16_t>(b + 1);
    }
    if (leads_ == nullptr) return;
    for (int lead = 0; lead < 256; ++lead) {
      const LeadRange& r = leads_[lead];
      for (int t = r.First; t <= r.Last; ++t) {
        const uint16_t c = pairs_[r.Offset + static_cast<uint32_t>(t - r.First)];
        if (c != 0 && enc[c] == 0) enc[c] = static_cast<uint16_t>((lead << 8 | t) + 1);
      }
    }
  });
}

bool TextCodec::FromUtf8(std::string_view utf8, std::string* native, char32_t* missing) const {
  native->clear();
  const std::vector<uint16_t>* enc = nullptr;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80 && single_[b] == b) {
      native->push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = NextChar(utf8, &i);
    if (enc == nullptr) {
      BuildEncoder();
      enc = &CodecRegistry::Get().encoders[static_cast<size_t>(PageIndex(code_page_))];
    }
    const uint16_t e = c < 0x10000 && c != 0xFFFD ? (*enc)[c] : 0;
    if (e == 0) {
      *missing = c;
      return false;
    }
    const int v = e - 1;
    if (v > 0xFF) native->push_back(static_cast<char>(v >> 8));
    native->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

std::string DescribeChar(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "U+";
  int digits = c > 0xFFFF ? 6 : 4;
  for (int k = digits - 1; k >= 0; --k) out.push_back(kHex[(c >> (4 * k)) & 0xF]);
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0xFFFD) {
    out += " '";
    platform::AppendUtf8(&out, c);
    out += "'";
  }
  return out;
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
      const int driver_page = MemberCodePage(member);
      if (header.dos_code_page != 0 && header.dos_code_page != driver_page) {
        if (std::optional<ds::CP_TYPE> word = PreferredMember(header.dos_code_page)) {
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
    if (std::optional<ds::CP_TYPE> member = PreferredMember(header.dos_code_page)) {
      say("DOS code page " + std::to_string(header.dos_code_page));
      return *member;
    }
  }
  say("default");
  return ds::ascii_ANSI;
}

}  // namespace pdxtool
