// Small stateless helpers shared by the engine: the wildcard matchers behind
// text equality in filter expressions, the order-preserving big-endian number
// encodings of the record format, and a few file, path and text functions.

#pragma once

#include <cstdint>
#include <string>

#include "platform/ansi.h"
#include "platform/env.h"

namespace ds {

// ---------------------------------------------------------------------------
// Wildcard matching

// Matches the whole Text against the whole Pattern, where AnyChar in the
// pattern stands for exactly one byte and AnyRun for any run of bytes (none
// included). Bytes of Text are never wildcards. Rules:
//  - without AnyRun, Text and Pattern must be non-empty and of one length
//    (two empty strings do not match);
//  - with AnyRun, the part before the first run must match the start of Text,
//    each segment between runs is taken at its leftmost fit after what was
//    consumed before (no backtracking), and the tail after the last run is
//    compared with the end of Text, right-aligned, without reusing bytes a
//    segment consumed.
// MatchWildcard compares bytes exactly.
bool MatchWildcard(platform::AnsiStringView Text, platform::AnsiStringView Pattern, char AnyChar,
                   char AnyRun);
// As MatchWildcard, but a byte also matches another whose upper-case form is
// the same (WildcardFold).
bool MatchWildcardText(platform::AnsiStringView Text, platform::AnsiStringView Pattern,
                       char AnyChar, char AnyRun);

// The fold table of MatchWildcardText: the Unicode code point of the
// upper-case form of the character a Windows-1251 byte denotes. A character
// whose upper case the code page lacks (µ) gives its own code point; so does
// the unassigned byte 0x98. The table does not depend on a table's code page.
uint16_t WildcardFold(uint8_t byte);

// ---------------------------------------------------------------------------
// Order-preserving encodings. The stored form sorts, as unsigned bytes from
// first to last, in the order of the numbers. Each converts in place.

// Swaps byte i with byte N-1-i for every i below N/2; N of 0 or 1 (or less)
// changes nothing.
void ReverseBytes(void* p, int N);

// Signed 16 bits: sign bit flipped, stored big-endian. Stored 80 00 is 0,
// 00 00 is -32768.
void EncodeInt16(void* p);
void DecodeInt16(void* p);
// Signed 32 bits, likewise. Stored 80 00 00 00 is 0.
void EncodeInt32(void* p);
void DecodeInt32(void* p);
// IEEE 754 double: a value not below zero gets its sign bit set, a negative
// value has all 64 bits inverted; stored big-endian. Stored 80 00 ... 00 is
// zero (negative zero is stored the same way, so that no value is ever
// stored as eight zero bytes, the blank field). 1.0 is BF F0 00 ... 00,
// -1.0 is 40 0F FF ... FF.
void EncodeDouble(void* p);
void DecodeDouble(void* p);

// The number of the first N bytes at p equal to value; 0 when N <= 0.
int CountByte(uint8_t value, const void* p, int N);

// ---------------------------------------------------------------------------
// Files, paths and text

// Deletes the files that match Mask, a folder part followed by a file
// pattern ("*" any run, "?" any one character). The mask is made absolute
// for the listing; each file is deleted through the folder part as passed.
// Entries whose names begin with "." and folders are skipped. False when no
// entry matches or a deletion fails (deletion stops there); true otherwise,
// also when only folders matched.
bool DeleteFilesByMask(const std::string& Mask, platform::Env* env = platform::Env::Default());

// The folder text ending in the platform's path delimiter: an empty text and
// a text already ending in the delimiter are returned unchanged; otherwise
// the delimiter is appended. On Windows a single letter is a drive and gets
// ":\".
std::string CompleteFolderPath(const std::string& Folder);

// "True" or "False".
std::string BoolToText(bool Value);

}  // namespace ds
