// The built-in functions of the expression language.

#pragma once

namespace ds {

class TDsDbParser;

// Registers, in this order: TRUNC, ROUND, FRAC, STRTOINT, STRTOFLOAT,
// INTTOSTR, FLOATTOSTR, UPPER, LOWER, FIELD (one argument each), POS,
// POSSTR, POSTEXT (two), COPY (three), TRIM (one).
//
// Each checks the kinds of its arguments first; any other kind (NULL and the
// invalid result included) gives the invalid result, no argument is
// converted to fit.
//   TRUNC(n), ROUND(n), FRAC(n)   integer or float -> float; ROUND halves go
//                                 to the even neighbour; TRUNC and ROUND of a
//                                 value beyond 64-bit integers are invalid.
//   STRTOINT(s)                   decimal, "$" or "0x" hexadecimal -> integer
//   STRTOFLOAT(s)                 with the locale's decimal separator -> float
//   INTTOSTR(i), FLOATTOSTR(f)    -> text (FLOATTOSTR: 15 significant digits,
//                                 the locale's decimal separator)
//   UPPER(s), LOWER(s)            the locale's case mapping
//   FIELD(s)                      the named field of the owner's current
//                                 record (looked up on every call, no empty
//                                 test)
//   POS(what, where), POSSTR      1-based position of what in where; 0 when
//                                 absent or what is empty
//   POSTEXT(what, where)          as POS on the upper-cased texts
//   COPY(s, start, count)         up to count characters from start (from 1;
//                                 below 1 counts as 1)
//   TRIM(s)                       without leading and trailing characters of
//                                 code 32 or less
void RegisterBuiltinFunctions(TDsDbParser* Parser);

}  // namespace ds
