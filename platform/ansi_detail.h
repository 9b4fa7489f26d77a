// The ANSI to UTF-8 converters behind ConvertAnsiToUtf8, apart so that the
// tests run each of them on any machine.

#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DS_ANSI_SSSE3 1
#else
#define DS_ANSI_SSSE3 0
#endif

namespace platform::ansi_detail {

// Word at a time through a table; any processor. Room as ConvertAnsiToUtf8.
char* ConvertPortable(char* d, const uint8_t* s, size_t n);

#if DS_ANSI_SSSE3
// Whether this processor has SSSE3; ConvertAnsiToUtf8 then uses the
// sixteen-byte converter unless it has the wide one below.
bool HaveSsse3();
// Sixteen bytes at a time; only where HaveSsse3(). ConvertZSsse3 stops at
// the first zero byte.
char* ConvertSsse3(char* d, const uint8_t* s, size_t n);
char* ConvertZSsse3(char* d, const uint8_t* s, size_t n);
// Whether this processor has the AVX-512 byte permutes and compress
// (VBMI, VBMI2); ConvertAnsiToUtf8 then uses the sixty-four-byte
// converter, only where HaveWide().
bool HaveWide();
char* ConvertWide(char* d, const uint8_t* s, size_t n);
char* ConvertZWide(char* d, const uint8_t* s, size_t n);
#endif

}  // namespace platform::ansi_detail
