#include "engine/core/DsCPUnicode.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ansi.h"

namespace ds {

// The codecs, one per page, made when first asked for; and each page's
// encoder, built when first used.
struct TCodecRegistry {
  std::array<std::unique_ptr<TTextCodec>, 64> codecs;
  std::array<std::once_flag, 64> made;
  std::array<std::vector<uint16_t>, 64> encoders;
  std::array<std::once_flag, 64> encoder_made;

  static TCodecRegistry& Get() {
    static TCodecRegistry registry;
    return registry;
  }

  const TTextCodec& Codec(int index) {
    std::call_once(made[static_cast<size_t>(index)],
                   [&] { codecs[static_cast<size_t>(index)].reset(new TTextCodec(index)); });
    return *codecs[static_cast<size_t>(index)];
  }
};

namespace {

int PageIndex(int code_page) {
  for (int i = 0; i < kUnicodePageCount; ++i)
    if (kUnicodePages[i].CodePage == code_page) return i;
  return -1;
}

}  // namespace

int MemberCodePage(CP_TYPE cp) {
  const int page = TableCodePage(cp);
  return page != 0 ? page : 1252;
}

std::optional<CP_TYPE> PreferredMember(int code_page) {
  for (int i = 0; i < kPreferredMemberCount; ++i)
    if (kPreferredMembers[i].CodePage == code_page)
      return static_cast<CP_TYPE>(kPreferredMembers[i].Member);
  return std::nullopt;
}

TTextCodec::TTextCodec(int page_index)
    : FPageIndex(page_index),
      FCodePage(kUnicodePages[page_index].CodePage),
      FSingle(kUnicodePages[page_index].Single),
      FLeads(kUnicodePages[page_index].Leads),
      FPairs(kUnicodePages[page_index].Pairs) {
  for (int b = 0; b < 256; ++b) {
    Utf8Form& f = FForms[b];
    f = Utf8Form{0, {0, 0, 0}};
    if (FSingle[b] == kLeadByte) continue;
    std::string s;
    platform::AppendUtf8(&s, FSingle[b]);
    f.len = static_cast<uint8_t>(s.size());
    for (size_t k = 0; k < s.size(); ++k) f.bytes[k] = s[k];
  }
  for (int b = 0; b < 0x80; ++b)
    if (FForms[b].len != 1 || FForms[b].bytes[0] != static_cast<char>(b)) FAsciiSame = false;
}

const TTextCodec& TTextCodec::ForMember(CP_TYPE cp) {
  // Every member's page has tables (the generator makes sure of it).
  int index = PageIndex(MemberCodePage(cp));
  return TCodecRegistry::Get().Codec(index < 0 ? PageIndex(1252) : index);
}

const TTextCodec* TTextCodec::ForCodePage(int code_page) {
  int index = PageIndex(code_page);
  return index < 0 ? nullptr : &TCodecRegistry::Get().Codec(index);
}

char32_t TTextCodec::PairChar(uint8_t lead, uint8_t trail) const {
  const TLeadRange& r = FLeads[lead];
  if (trail < r.First || trail > r.Last) return 0;
  return FPairs[r.Offset + trail - r.First];
}

void TTextCodec::AppendUtf8(std::string_view native, std::string* out) const {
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
    if (FAsciiSame && n - i >= 8 && std::endian::native == std::endian::little) {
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
      const Utf8Form& f = FForms[b];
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

void TTextCodec::BuildEncoder() const {
  TCodecRegistry& reg = TCodecRegistry::Get();
  const auto index = static_cast<size_t>(FPageIndex);
  std::call_once(reg.encoder_made[index], [&] {
    // Entry c: 0 when the page lacks character c, else 1 + the single byte
    // or 1 + (lead << 8 | trail); the first byte sequence of a character in
    // byte order wins.
    std::vector<uint16_t>& enc = reg.encoders[index];
    enc.assign(0x10000, 0);
    for (int b = 0; b < 256; ++b) {
      if (FSingle[b] == kLeadByte) {
        const auto self = static_cast<char32_t>(b < 0xA0 ? b : 0xF700 + b);
        if (enc[self] == 0) enc[self] = static_cast<uint16_t>(b + 1);
        continue;
      }
      if (enc[FSingle[b]] == 0) enc[FSingle[b]] = static_cast<uint16_t>(b + 1);
    }
    if (FLeads == nullptr) return;
    for (int lead = 0; lead < 256; ++lead) {
      const TLeadRange& r = FLeads[lead];
      for (int t = r.First; t <= r.Last; ++t) {
        const uint16_t c = FPairs[r.Offset + static_cast<uint32_t>(t - r.First)];
        if (c != 0 && enc[c] == 0) enc[c] = static_cast<uint16_t>((lead << 8 | t) + 1);
      }
    }
  });
}

bool TTextCodec::FromUtf8(std::string_view utf8, std::string* native, char32_t* missing) const {
  native->clear();
  const std::vector<uint16_t>* enc = nullptr;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80 && FSingle[b] == b) {
      native->push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = platform::NextCodePoint(utf8, &i);
    if (enc == nullptr) {
      BuildEncoder();
      enc = &TCodecRegistry::Get().encoders[static_cast<size_t>(FPageIndex)];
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

size_t TTextCodec::CharBoundary(std::string_view native, size_t max_len) const {
  if (native.size() <= max_len) return native.size();
  if (FLeads == nullptr) return max_len;
  // Walks the characters from the start: a lead byte with its trail byte
  // is one character (as AppendUtf8 reads them), any other byte alone.
  const auto* p = reinterpret_cast<const uint8_t*>(native.data());
  size_t i = 0;
  while (i < max_len) {
    const size_t len = FSingle[p[i]] == kLeadByte && i + 1 < native.size() &&
                               PairChar(p[i], p[i + 1]) != 0
                           ? 2
                           : 1;
    if (i + len > max_len) break;
    i += len;
  }
  return i;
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

}  // namespace ds
