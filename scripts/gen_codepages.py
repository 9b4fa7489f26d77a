#!/usr/bin/env python3
"""Generates engine/core/DsCPTables.cpp, the code-page conversion tables.

Every table stores its text in a native 8-bit code page; the engine's callers
hold text in the ANSI code page, Windows-1251. For each native code page this
script builds two 256-byte tables, ANSI to native and native to ANSI:

  * bytes 0x00 to 0x7F map to themselves;
  * a byte from 0x80 up maps to the byte of the same character on the other
    side when the other side has it;
  * else to a best-fit substitute: a letter that decomposes (NFD) into a base
    letter the other side has, or ASCII, becomes that base letter (Ѓ to Г,
    Ў to У, é to e, Å to A); a few Latin letters without a decomposition have
    a fixed substitute (æ to a, Ø to O, ƒ to f, ł to l, ı to i, Đ to D);
  * else to "#";
  * in 852, 857, 860, 861, 863 and ISO 8859-2, byte 0x7F maps to "#" both
    ways.

A character present on both sides therefore comes back unchanged from a
conversion to native text and back; the script checks that, and a handful of
known conversions, before it writes anything.

The definitions come from Python's codecs, except Kamenický (895) and
Bulgarian MIK, which Python lacks and which are written out below.

Usage:
  gen_codepages.py [OUTPUT]          write the tables (default: the engine's file)
  gen_codepages.py --check [FILE]    exit 1 unless FILE holds exactly what
                                     this script would write
Standard library only.
"""

import argparse
import os
import sys
import unicodedata

ANSI_CODEC = "cp1251"
HASH = 0x23

# Kamenický (895): Czech and Slovak letters in 0x80 to 0xAF, the rest as 437.
KAMENICKY_HIGH = (
    "ČüéďäĎŤčěĚĹÍľĺÄÁ"
    "ÉžŽôöÓůÚýÖÜŠĽÝŘť"
    "áíóúňŇŮÔšřŕŔ¼§«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)

# Bulgarian MIK: А to я in 0x80 to 0xBF, then box drawing, № and §, and the
# Greek and mathematical signs of 437.
MIK_HIGH = (
    "АБВГДЕЖЗИЙКЛМНОП"
    "РСТУФХЦЧШЩЪЫЬЭЮЯ"
    "абвгдежзийклмноп"
    "рстуфхцчшщъыьэюя"
    "└┴┬├─┼╣║╚╔╩╦╠═╬┐"
    "░▒▓│┤№§╗╝┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)

# Native code pages in table order: (number, codec or high-half data, name).
# Entry 0, the ANSI code page itself, gets identity tables.
CODE_PAGES = [
    (437, "cp437", "DOS Latin US"),
    (737, "cp737", "DOS Greek"),
    (850, "cp850", "DOS Latin 1"),
    (852, "cp852", "DOS Latin 2"),
    (857, "cp857", "DOS Turkish"),
    (860, "cp860", "DOS Portuguese"),
    (861, "cp861", "DOS Icelandic"),
    (862, "cp862", "DOS Hebrew"),
    (863, "cp863", "DOS Canadian French"),
    (865, "cp865", "DOS Nordic"),
    (866, "cp866", "DOS Cyrillic"),
    (868, MIK_HIGH, "Bulgarian MIK"),
    (874, "cp874", "Thai"),
    (895, KAMENICKY_HIGH, "Kamenický"),
    (1051, "hp_roman8", "HP Roman-8"),
    (28592, "iso8859_2", "ISO 8859-2"),
]

# Code pages whose byte 0x7F converts to "#" in both directions.
HASH_7F = {852, 857, 860, 861, 863, 28592}

# Latin letters without a canonical decomposition and their bare ASCII letter.
LATIN_SUBSTITUTES = {
    "æ": "a", "Æ": "A", "ø": "o", "Ø": "O", "ƒ": "f", "ł": "l", "Ł": "L",
    "ı": "i", "Đ": "D", "đ": "d", "Ð": "D", "ð": "d",
}


def require(condition, message):
    """Stops the script with `message` unless `condition` holds (unlike
    assert, also under python -O)."""
    if not condition:
        sys.exit("gen_codepages.py: " + message)


def decode_page(source):
    """Returns the 256 characters of a code page; None marks an unassigned byte."""
    if len(source) == 128:  # high-half data written out above
        require(len(set(source)) == 128, "duplicate character in code page data")
        return [chr(b) for b in range(128)] + list(source)
    chars = []
    for b in range(256):
        try:
            chars.append(bytes([b]).decode(source))
        except UnicodeDecodeError:
            # Windows-1251 leaves 0x98 unassigned; the platform reads it as U+0098.
            chars.append("\u0098" if source == ANSI_CODEC and b == 0x98 else None)
    return chars


def best_fit(ch, target):
    """The character that stands in for ch on a side whose characters are
    `target`, or None."""
    if not unicodedata.category(ch).startswith("L"):
        return None
    base = unicodedata.normalize("NFD", ch)[0]
    if base != ch and (base < "\x80" or base in target):
        return base
    sub = LATIN_SUBSTITUTES.get(ch)
    if sub is not None:
        return sub
    return None


def one_way(src_chars, dst_chars, page):
    """The 256-byte table from the side `src_chars` to the side `dst_chars`."""
    dst_index = {}
    for b, ch in enumerate(dst_chars):
        if ch is not None:
            require(ch not in dst_index, "character %r twice in %s" % (ch, page))
            dst_index[ch] = b
    table = list(range(128))
    for b in range(128, 256):
        ch = src_chars[b]
        out = HASH
        if ch is not None:
            if ch in dst_index:
                out = dst_index[ch]
            else:
                sub = best_fit(ch, dst_index)
                if sub is not None:
                    out = dst_index[sub]
        table.append(out)
    if page in HASH_7F:
        table[0x7F] = HASH
    return table


def build():
    """Returns [(number, name, ansi_to_native, native_to_ansi)], identity first."""
    ansi = decode_page(ANSI_CODEC)
    identity = list(range(256))
    result = [(0, "ANSI (Windows-1251) itself", identity, identity)]
    for number, source, name in CODE_PAGES:
        native = decode_page(source)
        a2n = one_way(ansi, native, number)
        n2a = one_way(native, ansi, number)
        check_round_trip(number, ansi, native, a2n, n2a)
        result.append((number, name, a2n, n2a))
    return result


def check_round_trip(number, ansi, native, a2n, n2a):
    """Every character on both sides converts to its own byte and back."""
    ansi_set = set(c for c in ansi if c is not None)
    for n, ch in enumerate(native):
        if ch is None or ch not in ansi_set:
            continue
        a = ansi.index(ch)
        if number in HASH_7F and n == 0x7F:
            require(a2n[a] == HASH and n2a[n] == HASH, "%d: 0x7F should become #" % number)
            continue
        require(n2a[n] == a, "%d: native %02X should give ANSI %02X" % (number, n, a))
        require(a2n[a] == n, "%d: ANSI %02X should give native %02X" % (number, a, n))


def check_examples(pages):
    """Known conversions that the tables must reproduce."""
    by_number = {p[0]: p for p in pages}

    def a2n(page, data):
        return bytes(by_number[page][2][b] for b in data)

    def n2a(page, data):
        return bytes(by_number[page][3][b] for b in data)

    privet = bytes.fromhex("CFF0E8E2E5F2")
    require(privet.decode(ANSI_CODEC) == "Привет", "CF F0 E8 E2 E5 F2 is not Привет in ANSI")
    require(a2n(866, privet) == bytes.fromhex("8FE0A8A2A5E2"), "866: Привет converts wrongly")
    require(n2a(866, a2n(866, privet)) == privet, "866: Привет does not come back")
    require(a2n(866, b"\x81") == b"\x83", "866: Ѓ should become Г")
    require(n2a(866, b"\x83") == b"\xC3", "866: Г should come back as Г")
    require(a2n(437, b"\xC4") == b"#", "437: Д should become #")
    require(n2a(437, b"\x82") == b"e", "437: é should become e")
    require(a2n(852, b"\x7F") == b"#" and n2a(852, b"\x7F") == b"#", "852: 0x7F should become #")
    require(a2n(437, b"\x7F") == b"\x7F" and n2a(437, b"\x7F") == b"\x7F", "437: 0x7F should stay")
    ansi = decode_page(ANSI_CODEC)
    native_mik = decode_page(MIK_HIGH)
    for page, src, dst in ((866, "Ѓ", "Г"), (866, "ѓ", "г"), (866, "Ќ", "К"), (866, "ќ", "к"),
                           (868, "Ў", "У"), (868, "ў", "у"), (868, "Ё", "Е"), (868, "ё", "е")):
        native = native_mik if page == 868 else decode_page("cp%d" % page)
        got = by_number[page][2][ansi.index(src)]
        require(native[got] == dst, "%d: %s should become %s" % (page, src, dst))
    for page, src, dst in ((850, "é", "e"), (850, "Å", "A"), (850, "æ", "a"), (850, "Ø", "O"),
                           (850, "ƒ", "f"), (852, "ł", "l"), (857, "ı", "i"), (852, "Đ", "D")):
        native = decode_page("cp%d" % page)
        got = by_number[page][3][native.index(src)]
        require(chr(got) == dst, "%d: %s should become %s" % (page, src, dst))
    require(KAMENICKY_HIGH.startswith("ČüéďäĎŤč"), "Kamenický data should start Č ü é ď ä Ď Ť č")
    require(MIK_HIGH[:64] == "".join(chr(c) for c in range(0x410, 0x450)),
            "MIK data should hold А to я in 0x80 to 0xBF")


def hex_rows(table, indent):
    rows = []
    for i in range(0, 256, 16):
        rows.append(indent + ", ".join("0x%02X" % b for b in table[i:i + 16]) + ",")
    return "\n".join(rows)


def render(pages):
    out = [
        "// Generated by scripts/gen_codepages.py; do not edit. Run the script to",
        "// regenerate it.",
        "//",
        "// Conversion tables between the ANSI code page (Windows-1251) and every",
        "// native code page a table may store its text in.",
        "",
        '#include "engine/core/DsCP.h"',
        "",
        "namespace ds {",
        "",
        "const TCodePageTables kCodePageTables[] = {",
    ]
    for number, name, a2n, n2a in pages:
        out.append("    // %s" % name)
        out.append("    {%d," % number)
        out.append("     {")
        out.append(hex_rows(a2n, "         "))
        out.append("     },")
        out.append("     {")
        out.append(hex_rows(n2a, "         "))
        out.append("     }},")
    out += [
        "};",
        "",
        "const int kCodePageTableCount = %d;" % len(pages),
        "",
        "}  // namespace ds",
        "",
    ]
    return "\n".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare FILE with the generated text instead of writing it")
    parser.add_argument("file", nargs="?",
                        default=os.path.join(root, "engine", "core", "DsCPTables.cpp"))
    args = parser.parse_args()

    pages = build()
    check_examples(pages)
    text = render(pages)
    if args.check:
        try:
            with open(args.file, encoding="utf-8", newline="") as f:
                current = f.read()
        except OSError as e:
            print("cannot read %s: %s" % (args.file, e), file=sys.stderr)
            return 1
        if current != text:
            cur, new = current.splitlines(), text.splitlines()
            line = next((i for i, (a, b) in enumerate(zip(cur, new)) if a != b),
                        min(len(cur), len(new)))
            print("%s differs from the generated tables at line %d; rerun %s"
                  % (args.file, line + 1, os.path.relpath(__file__, root)), file=sys.stderr)
            return 1
        return 0
    with open(args.file, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
