// The scrambling of encrypted Paradox tables.
//
// An encrypted table keeps its header in the clear and scrambles the rest:
// every data block of the .db (its 6-byte block header included) and the
// whole memo file. The key is the 32-bit value the header stores (PdxCryptKey);
// no password is needed to unscramble. Only the key's low 16 bits matter.
//
// A block is scrambled in pieces of 256 bytes, each a permutation of its
// bytes combined with three fixed tables; a piece's permutation depends on
// the block's number and the piece's place in the block (data file), or on
// the key alone (memo file, pieces counted from the start of the file).

#pragma once

#include <cstdint>

#include "engine/paradox/PdxFormat.h"

namespace ds {

inline constexpr int kPdxCryptPiece = 256;

// The key of a table: the fixed header's encryption word, or, when that
// holds the marker 0xFF00FF00 and the version has a sub-header (classes 3
// to 5), the sub-header's. 0 means the table is not encrypted.
uint32_t PdxCryptKey(const PdxFileHeader& Header, const PdxFileSubHeader& Sub, int VersionClass);

// Unscrambles (Decrypt) or scrambles (Encrypt) block BlockNo (from 1) of a
// data file in place; Size is the block size, a multiple of 256 (a shorter
// tail is left as it is).
void PdxDecryptBlock(uint32_t Key, int32_t BlockNo, uint8_t* Block, int32_t Size);
void PdxEncryptBlock(uint32_t Key, int32_t BlockNo, uint8_t* Block, int32_t Size);

// The same for a stretch of the memo file that starts at a multiple of 256.
void PdxDecryptMemo(uint32_t Key, uint8_t* Data, int32_t Size);
void PdxEncryptMemo(uint32_t Key, uint8_t* Data, int32_t Size);

}  // namespace ds
