#include "platform/ansi.h"
#include "platform/ansi_detail.h"

#include <array>
#include <bit>
#include <cstring>

#if DS_ANSI_SSSE3
#include <immintrin.h>
#endif

namespace platform {
namespace {

// Windows-1251, bytes 0x80 to 0xFF.
constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411,
    0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432,
    0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448,
    0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The UTF-8 form of every ANSI byte (at most three bytes in Windows-1251):
// the bytes in the low three bytes of the word, their count in the top one.
constexpr std::array<uint32_t, 256> kUtf8Of = [] {
  std::array<uint32_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned cp = b < 0x80 ? b : kHighHalf[b - 0x80];
    if (cp < 0x80)
      t[b] = cp | 1u << 24;
    else if (cp < 0x800)
      t[b] = (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
    else
      t[b] = (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 |
             3u << 24;
  }
  return t;
}();

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Writes the UTF-8 form whose table word is e: four bytes stored, the
// pointer moved past the ones that belong to it.
inline char* PutUtf8(char* d, uint32_t e) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(d, &e, 4);
  } else {
    d[0] = static_cast<char>(e);
    d[1] = static_cast<char>(e >> 8);
    d[2] = static_cast<char>(e >> 16);
  }
  return d + (e >> 24);
}

}  // namespace

char32_t NextCodePoint(std::string_view s, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(*i);
  if (b0 < 0x80) {
    ++*i;
    return b0;
  }
  int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || *i + len > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  char32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    uint8_t b = byte(*i + k);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*i;
    return 0xFFFD;
  }
  *i += len;
  return cp;
}

char32_t AnsiToCodePoint(uint8_t byte) { return byte < 0x80 ? byte : kHighHalf[byte - 0x80]; }

int CodePointToAnsi(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  // Every high-half character lies below U+2200; one table of that range
  // answers in one step.
  static const auto reverse = [] {
    std::array<uint8_t, 0x2200> r{};
    for (int i = 0; i < 128; ++i) r[kHighHalf[i]] = static_cast<uint8_t>(0x80 + i);
    return r;
  }();
  if (code_point >= reverse.size() || reverse[code_point] == 0) return -1;
  return reverse[code_point];
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
  AnsiString out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    int b = CodePointToAnsi(NextCodePoint(utf8, &i));
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace ansi_detail {

char* ConvertPortable(char* d, const uint8_t* s, size_t n) {
  size_t i = 0;
  // Eight bytes at a time: copied as they are when all are ASCII, else each
  // through the table, without a branch. The bytes come out of the loaded
  // word, so the stores cannot make the compiler read them again.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if ((w & kHighBits) == 0) {
      std::memcpy(d, &w, 8);
      d += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      for (int k = 0; k < 8; ++k) d = PutUtf8(d, kUtf8Of[(w >> (8 * k)) & 0xFF]);
    } else {
      for (int k = 0; k < 8; ++k) d = PutUtf8(d, kUtf8Of[s[i + static_cast<size_t>(k)]]);
    }
  }
  for (; i < n; ++i) d = PutUtf8(d, kUtf8Of[s[i]]);
  return d;
}

// The text through the table, to its first zero byte when kStopAtZero: a
// whole text on processors without the block converters, else the rest of
// one that they hand over.
template <bool kStopAtZero>
char* ConvertPortableTo(char* d, const uint8_t* s, size_t n) {
  if constexpr (kStopAtZero) n = strnlen(reinterpret_cast<const char*>(s), n);
  return ConvertPortable(d, s, n);
}

#if DS_ANSI_SSSE3

namespace {

// Sixteen bytes at a time. A block of ASCII is stored as it is. Every other
// block whose bytes all have two-byte UTF-8 forms (ASCII, 0xA0 to 0xFF but
// 0xB9: the letters, Ё, ё, the quotes and signs) is converted in registers:
// each byte's lead and trail byte are worked out side by side, interleaved
// into pairs, and a shuffle drops the trail of every ASCII byte. The few
// blocks with a three-byte character or a byte of 0x80 to 0x9F go through
// the table.

// The shuffle that keeps byte 2k of eight lead/trail pairs always and byte
// 2k+1 when bit k of the mask is set (the byte is not ASCII), and the
// number of bits set.
struct PairShuffles {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t extra[256];
};
constexpr PairShuffles kPairShuffles = [] {
  PairShuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned j = 0;
    for (unsigned k = 0; k < 8; ++k) {
      t.shuffle[m][j++] = static_cast<uint8_t>(2 * k);
      if ((m >> k & 1) != 0) t.shuffle[m][j++] = static_cast<uint8_t>(2 * k + 1);
    }
    t.extra[m] = static_cast<uint8_t>(j - 8);
    while (j < 16) t.shuffle[m][j++] = 0x80;  // a zero byte
  }
  return t;
}();

// Lead and trail bytes of 0xA0 to 0xAF and of 0xB0 to 0xBF, by low nibble.
struct NibbleTables {
  alignas(16) uint8_t leadA[16];
  alignas(16) uint8_t leadB[16];
  alignas(16) uint8_t trailA[16];
  alignas(16) uint8_t trailB[16];
};
constexpr NibbleTables kNibbleTables = [] {
  NibbleTables t{};
  for (unsigned k = 0; k < 16; ++k) {
    const uint32_t a = kUtf8Of[0xA0 + k], b = kUtf8Of[0xB0 + k];
    t.leadA[k] = static_cast<uint8_t>(a);
    t.trailA[k] = static_cast<uint8_t>(a >> 8);
    t.leadB[k] = static_cast<uint8_t>(b);
    t.trailB[k] = static_cast<uint8_t>(b >> 8);
  }
  return t;
}();

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The last r (1 to 15) bytes of a text in a register, zeros after them,
// read without touching a byte past the text and without a round trip
// through memory (x86 is little-endian).
__attribute__((target("ssse3"))) inline __m128i LoadShort(const uint8_t* p, size_t r) {
  uint64_t lo, hi = 0;
  if (r >= 8) {
    lo = Load64(p);
    if (r > 8) hi = Load64(p + r - 8) >> (8 * (16 - r));
  } else if (r >= 4) {
    lo = Load32(p) | (Load32(p + r - 4) >> (8 * (8 - r))) << 32;
  } else {
    lo = uint64_t{p[0]} | uint64_t{p[r / 2]} << (8 * (r / 2)) | uint64_t{p[r - 1]} << (8 * (r - 1));
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

template <bool kStopAtZero>
__attribute__((target("ssse3"))) char* ConvertBlocks(char* d, const uint8_t* s, size_t n) {
  const __m128i leadA = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.leadA));
  const __m128i leadB = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.leadB));
  const __m128i trailA = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.trailA));
  const __m128i trailB = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.trailB));
  for (size_t i = 0; i < n;) {
    const size_t r = n - i < 16 ? n - i : 16;
    const __m128i x = r == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))
                              : LoadShort(s + i, r);
    size_t count = r;  // the bytes of this block that belong to the text
    if constexpr (kStopAtZero) {
      const unsigned zero =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())));
      if (zero != 0 && static_cast<size_t>(std::countr_zero(zero)) < count)
        count = static_cast<size_t>(std::countr_zero(zero));
    }
    // The caller's room is three bytes a byte and one more; a short last
    // block may need more than that for the whole-register stores, and
    // goes byte by byte.
    if (3 * (n - i) + 1 < 32) return ConvertPortable(d, s + i, count);
    const unsigned keep = (1u << count) - 1;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x)) & keep;
    size_t len;
    if (high == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      len = count;
    } else {
      // 0x80 to 0x9F (signed, below -96) and 0xB9 have other forms.
      const __m128i other = _mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8(-96), x),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xB9))));
      if ((static_cast<unsigned>(_mm_movemask_epi8(other)) & keep) != 0) {
        d = ConvertPortable(d, s + i, count);
        if (count < 16) break;
        i += 16;
        continue;
      }
      // Letters 0xC0 to 0xFF are U+0410 + (byte - 0xC0): D0, byte - 0x30
      // below 0xF0 and D1, byte - 0x70 from there. The signed compares hold
      // for ASCII as well, which the last blend sets apart.
      const __m128i letter = _mm_cmpgt_epi8(x, _mm_set1_epi8(-65));
      const __m128i upper = _mm_cmpgt_epi8(x, _mm_set1_epi8(-17));
      const __m128i ascii = _mm_cmpgt_epi8(x, _mm_set1_epi8(-1));
      const __m128i nibble = _mm_and_si128(x, _mm_set1_epi8(0x0F));
      const __m128i isB = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xF0))),
                                         _mm_set1_epi8(static_cast<char>(0xB0)));
      const __m128i leadAB = _mm_or_si128(_mm_and_si128(isB, _mm_shuffle_epi8(leadB, nibble)),
                                          _mm_andnot_si128(isB, _mm_shuffle_epi8(leadA, nibble)));
      const __m128i trailAB = _mm_or_si128(_mm_and_si128(isB, _mm_shuffle_epi8(trailB, nibble)),
                                           _mm_andnot_si128(isB, _mm_shuffle_epi8(trailA, nibble)));
      const __m128i leadLetter = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0xD0)), upper);
      const __m128i trailLetter =
          _mm_sub_epi8(_mm_sub_epi8(x, _mm_set1_epi8(0x30)), _mm_and_si128(upper, _mm_set1_epi8(0x40)));
      __m128i lead = _mm_or_si128(_mm_and_si128(letter, leadLetter), _mm_andnot_si128(letter, leadAB));
      const __m128i trail =
          _mm_or_si128(_mm_and_si128(letter, trailLetter), _mm_andnot_si128(letter, trailAB));
      lead = _mm_or_si128(_mm_and_si128(ascii, x), _mm_andnot_si128(ascii, lead));
      const unsigned low8 = high & 0xFF, high8 = high >> 8;
      const __m128i first = _mm_shuffle_epi8(
          _mm_unpacklo_epi8(lead, trail),
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPairShuffles.shuffle[low8])));
      const __m128i second = _mm_shuffle_epi8(
          _mm_unpackhi_epi8(lead, trail),
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPairShuffles.shuffle[high8])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 + kPairShuffles.extra[low8]), second);
      len = count + kPairShuffles.extra[low8] + kPairShuffles.extra[high8];
    }
    d += len;
    if (count < 16) break;
    i += 16;
  }
  return d;
}

// Sixty-four bytes at a time, on processors with the AVX-512 byte
// permutes and compress (VBMI, VBMI2). Every high byte's lead and trail
// byte come out of a 128-entry table in one permute each; the pairs are
// interleaved in text order and compressed, dropping the trail of every
// ASCII byte. Masked loads read exactly the text, so a short block needs no
// care; stores are whole registers where the room holds them and masked to
// the bytes written where it does not. A text goes on through the table
// from its first block with a three-byte character.
struct WideTables {
  alignas(64) uint8_t lead[128];
  alignas(64) uint8_t trail[128];
  alignas(64) uint8_t pairs[2][64];  // lead k, trail k for k of each half
};
constexpr WideTables kWideTables = [] {
  WideTables t{};
  for (unsigned k = 0; k < 128; ++k) {
    t.lead[k] = static_cast<uint8_t>(kUtf8Of[0x80 + k]);
    t.trail[k] = static_cast<uint8_t>(kUtf8Of[0x80 + k] >> 8);
  }
  for (unsigned half = 0; half < 2; ++half)
    for (unsigned j = 0; j < 64; ++j)
      t.pairs[half][j] = static_cast<uint8_t>(32 * half + j / 2 + (j % 2 == 0 ? 0 : 64));
  return t;
}();

#define DS_ANSI_WIDE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// The first len bytes of v at d: the whole register where the room, which
// ends at roomEnd, holds it, so that a read of the text right after (a
// copy) takes the bytes from the store.
DS_ANSI_WIDE_TARGET inline void StoreWide(char* d, const char* roomEnd, __m512i v, unsigned len) {
  if (roomEnd - d >= 64)
    _mm512_storeu_si512(d, v);
  else
    _mm512_mask_storeu_epi8(d, _bzhi_u64(~uint64_t{0}, len), v);
}

template <bool kStopAtZero>
DS_ANSI_WIDE_TARGET char* ConvertWideBlocks(char* d, const uint8_t* s, size_t n) {
  const __m512i leadLo = _mm512_load_si512(kWideTables.lead);
  const __m512i leadHi = _mm512_load_si512(kWideTables.lead + 64);
  const __m512i trailLo = _mm512_load_si512(kWideTables.trail);
  const __m512i trailHi = _mm512_load_si512(kWideTables.trail + 64);
  const __m512i pairs0 = _mm512_load_si512(kWideTables.pairs[0]);
  const __m512i pairs1 = _mm512_load_si512(kWideTables.pairs[1]);
  const char* const roomEnd = d + kUtf8Room * n + 1;
  for (size_t i = 0; i < n;) {
    const size_t r = n - i < 64 ? n - i : 64;
    __mmask64 text = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(r));
    const __m512i x = _mm512_maskz_loadu_epi8(text, s + i);
    size_t count = r;  // the bytes of this block that belong to the text
    if constexpr (kStopAtZero) {
      // The bytes below the first zero, without a branch.
      const uint64_t zero = _mm512_mask_cmpeq_epi8_mask(text, x, _mm512_setzero_si512());
      text &= ~zero & (zero - 1);
      count = static_cast<size_t>(_tzcnt_u64(~text));
    }
    const __mmask64 high = _mm512_movepi8_mask(x) & text;
    if (high == 0) {
      StoreWide(d, roomEnd, x, static_cast<unsigned>(count));
      d += count;
    } else {
      __m512i lead = _mm512_permutex2var_epi8(leadLo, x, leadHi);
      // Three-byte forms lead with E2; such a text goes on through the
      // table (a tail call: nothing held in registers across a call).
      if (_mm512_mask_cmpge_epu8_mask(high, lead, _mm512_set1_epi8(static_cast<char>(0xE0))) != 0)
        return ConvertPortableTo<kStopAtZero>(d, s + i, n - i);
      const __m512i trail = _mm512_permutex2var_epi8(trailLo, x, trailHi);
      lead = _mm512_mask_blend_epi8(high, x, lead);
      // A byte of the text keeps its lead; its trail where it is high.
      constexpr uint64_t kLeads = 0x5555555555555555, kTrails = ~kLeads;
      const uint64_t keep0 = _pdep_u64(text, kLeads) | _pdep_u64(high, kTrails);
      const auto len0 = static_cast<unsigned>(_mm_popcnt_u64(keep0));
      StoreWide(d, roomEnd,
                _mm512_maskz_compress_epi8(keep0, _mm512_permutex2var_epi8(lead, pairs0, trail)), len0);
      d += len0;
      if (count > 32) {
        const uint64_t keep1 = _pdep_u64(text >> 32, kLeads) | _pdep_u64(high >> 32, kTrails);
        const auto len1 = static_cast<unsigned>(_mm_popcnt_u64(keep1));
        StoreWide(d, roomEnd,
                  _mm512_maskz_compress_epi8(keep1, _mm512_permutex2var_epi8(lead, pairs1, trail)),
                  len1);
        d += len1;
      }
    }
    if (count < 64) break;
    i += 64;
  }
  return d;
}

#undef DS_ANSI_WIDE_TARGET

// Read once at start-up; a conversion made before that (from another
// file's static initialisation) takes the portable path.
const bool kHaveSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHaveWide = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}();

}  // namespace

bool HaveSsse3() { return kHaveSsse3; }
char* ConvertSsse3(char* d, const uint8_t* s, size_t n) { return ConvertBlocks<false>(d, s, n); }
char* ConvertZSsse3(char* d, const uint8_t* s, size_t n) { return ConvertBlocks<true>(d, s, n); }
bool HaveWide() { return kHaveWide; }
char* ConvertWide(char* d, const uint8_t* s, size_t n) { return ConvertWideBlocks<false>(d, s, n); }
char* ConvertZWide(char* d, const uint8_t* s, size_t n) { return ConvertWideBlocks<true>(d, s, n); }

#endif  // DS_ANSI_SSSE3

}  // namespace ansi_detail

namespace {

// The fastest converter this processor runs; kStopAtZero ends the text at
// its first zero byte.
template <bool kStopAtZero>
char* Convert(char* d, AnsiStringView ansi) {
  const auto* s = reinterpret_cast<const uint8_t*>(ansi.data());
  const size_t n = ansi.size();
  // A short text (a code, a flag) byte by byte: no block set-up, and plain
  // stores, which a read of the text right after takes from the store.
  if (n < 8) {
    for (size_t i = 0; i < n && (!kStopAtZero || s[i] != 0); ++i) d = PutUtf8(d, kUtf8Of[s[i]]);
    return d;
  }
#if DS_ANSI_SSSE3
  if (ansi_detail::kHaveWide) return ansi_detail::ConvertWideBlocks<kStopAtZero>(d, s, n);
  if (ansi_detail::kHaveSsse3) return ansi_detail::ConvertBlocks<kStopAtZero>(d, s, n);
#endif
  return ansi_detail::ConvertPortableTo<kStopAtZero>(d, s, n);
}

}  // namespace

char* ConvertAnsiToUtf8(char* d, AnsiStringView ansi) { return Convert<false>(d, ansi); }
char* ConvertAnsiZToUtf8(char* d, AnsiStringView ansi) { return Convert<true>(d, ansi); }

void AppendAnsiAsUtf8(std::string& out, AnsiStringView ansi) {
  const size_t old = out.size();
  out.resize(old + kUtf8Room * ansi.size() + 1);  // within the capacity kept from earlier texts
  char* end = ConvertAnsiToUtf8(out.data() + old, ansi);
  out.resize(static_cast<size_t>(end - out.data()));
}

std::string AnsiToUtf8(AnsiStringView ansi) {
  std::string out;
  AppendAnsiAsUtf8(out, ansi);
  return out;
}

}  // namespace platform
