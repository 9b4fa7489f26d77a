// The text of the table access functions in UTF-8, for a handle whose
// UnicodeText is on: alpha values and memo text converted between the
// bytes the handle holds (as stored, in the table's code page) and UTF-8
// with the handle's codec (DsCPUnicode.h), losslessly both ways.
//
// Value forms in UTF-8:
//   alpha     zero-terminated UTF-8, at most TTextCodec::kUtf8PerByte *
//             FldSize + 1 bytes (PdxTextValueSize). Written, it becomes
//             at most FldSize bytes of the table's code page: a longer text
//             is cut there, between two characters, as a longer ANSI text
//             is cut at FldSize bytes.
//   memo text the UTF-8 form of the whole value; sizes and offsets count
//             its bytes. A write replaces the bytes from the offset on
//             and must leave whole UTF-8 text.
// A text holding a character the code page lacks, or bytes that are not
// UTF-8, is RES_CHARNOTINCODEPAGE and changes nothing.
//
// DsPdxApi.cpp calls these for a handle in UTF-8 and for fields of those
// types; each answers as its access function does.

#pragma once

#include <cstdint>
#include <string>

#include "engine/paradox/PdxHandle.h"

namespace ds {

class TPdxField;

// Whether the field's value forms are converted: alpha, memo, formatted
// memo.
bool PdxIsUnicodeField(const TPdxField* Field);
// The bytes the UTF-8 value form of a field of the handle may take.
int32_t PdxTextValueSize(const TPdxField* Field);

DsResult PdxGetTextUtf8(TPdxHandle* h, TPdxField* Field, const void* pRecBuf, void* pDest,
                        bool& IsBlank);
DsResult PdxPutTextUtf8(TPdxHandle* h, TPdxField* Field, void* pRecBuf, const void* pSrc);

// The memo value in UTF-8 whole, read from the value held for the buffer or
// the stored one.
DsResult PdxGetMemoUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, std::string& Utf8);
DsResult PdxGetMemoSizeUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, int32_t& Size);
DsResult PdxGetMemoPartUtf8(TPdxHandle* h, const void* pRecBuf, TPdxField* Field, int32_t Offset,
                            int32_t Length, void* pDest, int32_t& Read);
DsResult PdxPutMemoUtf8(TPdxHandle* h, void* pRecBuf, TPdxField* Field, int32_t Offset,
                        int32_t Length, const void* pSrc);
DsResult PdxTruncateMemoUtf8(TPdxHandle* h, void* pRecBuf, TPdxField* Field, int32_t Length);

}  // namespace ds
