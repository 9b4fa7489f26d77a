#!/usr/bin/env python3
"""Generates the engine's code-page tables: engine/core/DsCPTables.cpp for the
conversion to and from the ANSI code page, engine/core/DsCPUnicodeTables.cpp
for the conversion to and from Unicode.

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

The engine also converts between a table's own code page and UTF-8
directly, with no ANSI code page between (pdxtool's text, and a handle or
dataset that gives its text in UTF-8): for each code page a member of CP_TYPE may hold
(the DOS pages above, the Windows pages 1250 to 1256 and the multi-byte
pages 932, 936, 949 and 950) the second file holds the Unicode character of
every byte, and of every two-byte sequence of the multi-byte pages. A byte
that the code page leaves unassigned stands for a character of its own, so
that every stored byte reads and writes back unchanged: U+0080 to U+009F for
0x80 to 0x9F (as the platform reads 0x98 of 1251), U+F7A0 to U+F7FF above.
The first file also names each member's code page (the engine's native code
page, or for the members whose native text is ANSI text the Windows or
multi-byte page their language driver is written for), which a new table's
header records; the second names the member a bare code page number (as
pdxtool's `--codepage NUMBER`) stands for.

The definitions come from Python's codecs, except Kamenický (895) and
Bulgarian MIK, which Python lacks and which are written out below. The
members come from engine/core/DsCP.cpp.

Usage:
  gen_codepages.py                   write both files
  gen_codepages.py OUTPUT            write the engine's tables to OUTPUT
  gen_codepages.py --unicode OUTPUT  write the Unicode tables to OUTPUT
  gen_codepages.py --check FILE      exit 1 unless FILE holds exactly what
                                     this script would write (the file's name
                                     says which of the two it is)
Standard library only.
"""

import argparse
import os
import re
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


def render(pages, members, member_pages):
    out = [
        "// Generated by scripts/gen_codepages.py; do not edit. Run the script to",
        "// regenerate it.",
        "//",
        "// Conversion tables between the ANSI code page (Windows-1251) and every",
        "// native code page a table may store its text in, and the code page of",
        "// every CP_TYPE member.",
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
        "// By CP_TYPE ordinal.",
        "const int kCpTypeCodePages[%d] = {" % len(members),
    ]
    for (name, _d, _s, _n), page in zip(members, member_pages):
        out.append("    %d,  // %s" % (page, name))
    out += [
        "};",
        "",
        "}  // namespace ds",
        "",
    ]
    return "\n".join(out)


# ---- code pages to Unicode ---------------------------------------------------

# The code page each member whose native text is ANSI text is written for, by
# its language driver: Windows pages and the multi-byte Far-East pages.
ANSI_MEMBER_PAGES = {
    "Access_General": 1252, "Access_Greece": 1253, "Access_Japanese": 932,
    "Access_NordDanish": 1252, "Access_SwedFinnish": 1252, "ascii_ANSI": 1252,
    "Borland_ANSI_Arabic": 1256, "Borland_DAN_Latin1": 1252, "Borland_DEU_Latin1": 1252,
    "Borland_ENG_Latin1": 1252, "Borland_ENU_Latin1": 1252, "Borland_ESP_Latin1": 1252,
    "Borland_FIN_Latin1": 1252, "Borland_FRA_Latin1": 1252, "Borland_FRC_Latin1": 1252,
    "Borland_ISL_Latin1": 1252, "Borland_ITA_Latin1": 1252, "Borland_NLD_Latin1": 1252,
    "Borland_NOR_Latin1": 1252, "Borland_PTG_Latin1": 1252, "Borland_SVE_Latin1": 1252,
    "DB2_SQL_ANSI_DEU": 1252, "dBASE_CHS_cp936": 936, "dBASE_CHT_cp950": 950,
    "dBASE_JPN_cp932": 932, "dBASE_JPN_Dic932": 932, "dBASE_KOR_cp949": 949,
    "FoxPro_Czech_1250": 1250, "FoxPro_German_1252": 1252, "FoxPro_Nordic_1252": 1252,
    "MSSQL_ANSI_Greek": 1253, "Paradox_ANSI_HEBREW": 1255, "Paradox_China_936": 936,
    "Paradox_japan": 932, "Paradox_Korea_949": 949, "Paradox_Taiwan_950": 950,
    "Pdox_ANSI_Bulgaria": 1251, "Pdox_ANSI_Cyrillic": 1251, "Pdox_ANSI_Czech": 1250,
    "Pdox_ANSI_Greek": 1253, "Pdox_ANSI_Hun_DC": 1250, "Pdox_ANSI_Intl": 1252,
    "Pdox_ANSI_Intl850": 1252, "Pdox_ANSI_Nordan4": 1252, "Pdox_ANSI_Polish": 1250,
    "Pdox_ANSI_Slovene": 1250, "Pdox_ANSI_Spanish": 1252, "Pdox_ANSI_Swedfin": 1252,
    "Pdox_ANSI_Turkish": 1254, "pdx_ANSI_Czech_CH": 1250, "pdx_ANSI_ISO_L_2_CZ": 1250,
    "Spanish_ANSI": 1252, "WEurope_ANSI": 1252,
}

# The member a bare code page number stands for: the Paradox driver of that
# page in common use (the registry's Pdox_ANSI_Cyrillic for 1251).
PREFERRED_MEMBERS = {
    437: "Paradox_ascii", 737: "Paradox_Greek_GR437", 850: "Paradox_intl_850",
    852: "Paradox_Czech_852", 857: "Paradox_turk", 860: "dBASE_PTG_cp860",
    861: "Paradox_ISL_861", 862: "Paradox_hebrew", 863: "dBASE_FRC_cp863",
    865: "Paradox_nordan", 866: "Paradox_Cyrr_866", 868: "Paradox_BUL_868",
    874: "Paradox_Thai_874", 895: "Paradox_Czech_867", 932: "Paradox_japan",
    936: "Paradox_China_936", 949: "Paradox_Korea_949", 950: "Paradox_Taiwan_950",
    1051: "SQL_Link_ROMAN8", 1250: "Pdox_ANSI_Czech", 1251: "Pdox_ANSI_Cyrillic",
    1252: "Pdox_ANSI_Intl", 1253: "Pdox_ANSI_Greek", 1254: "Pdox_ANSI_Turkish",
    1255: "Paradox_ANSI_HEBREW", 1256: "Borland_ANSI_Arabic", 28592: "pdx_ISO_L_2_Czech",
}

# Code pages of the second file beyond the DOS pages: (number, codec, name).
WINDOWS_PAGES = [
    (1250, "cp1250", "Windows Central European"),
    (1251, "cp1251", "Windows Cyrillic"),
    (1252, "cp1252", "Windows Western"),
    (1253, "cp1253", "Windows Greek"),
    (1254, "cp1254", "Windows Turkish"),
    (1255, "cp1255", "Windows Hebrew"),
    (1256, "cp1256", "Windows Arabic"),
]
MULTI_BYTE_PAGES = [
    (932, "cp932", "Japanese (Shift JIS)"),
    (936, "cp936", "Simplified Chinese (GBK)"),
    (949, "cp949", "Korean (Unified Hangul)"),
    (950, "cp950", "Traditional Chinese (Big5)"),
]

LEAD = 0xFFFF  # marks a lead byte in a multi-byte page's single-byte table


def unassigned_char(b):
    """The character an unassigned byte stands for."""
    return 0x80 + (b - 0x80) if b < 0xA0 else 0xF700 + b


def read_members(root):
    """[(name, driver, sort_order, native_code_page)] in ordinal order, from
    engine/core/DsCP.cpp."""
    path = os.path.join(root, "engine", "core", "DsCP.cpp")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    members = [(m.group(1), m.group(2), int(m.group(3), 16), int(m.group(4)))
               for m in re.finditer(r'^\s*CP\((\w+), "([^"]*)", 0x([0-9A-Fa-f]+), (\d+)\),',
                                    text, re.M)]
    require(len(members) == 118, "DsCP.cpp should list 118 members, found %d" % len(members))
    return members


def single_byte_page(source):
    """The 256 characters of a single-byte page as numbers, unassigned bytes
    standing for their own characters."""
    if len(source) == 128:
        chars = [chr(b) for b in range(128)] + list(source)
    else:
        chars = []
        for b in range(256):
            try:
                chars.append(bytes([b]).decode(source))
            except UnicodeDecodeError:
                chars.append(None)
    table = [ord(c) if c is not None else unassigned_char(b) for b, c in enumerate(chars)]
    require(len(set(table)) == 256, "%s: two bytes stand for one character" % source)
    return table


def multi_byte_page(codec):
    """(single, leads, pairs): the character of every single byte (LEAD for
    lead bytes), per lead byte its trail range and offset into pairs, and
    the characters of the two-byte sequences (0 where undefined)."""
    single = []
    lead_bytes = []
    for b in range(256):
        try:
            single.append(ord(bytes([b]).decode(codec)))
        except UnicodeDecodeError:
            single.append(None)
            lead_bytes.append(b)
    leads = {}
    pairs = []
    for lead in lead_bytes:
        trails = {}
        for t in range(256):
            try:
                s = bytes([lead, t]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(s) == 1:
                trails[t] = ord(s)
        if not trails:
            single[lead] = unassigned_char(lead)  # a lone byte, not a lead
            continue
        lo, hi = min(trails), max(trails)
        leads[lead] = (lo, hi, len(pairs))
        for t in range(lo, hi + 1):
            cp = trails.get(t, 0)
            require(cp <= 0xFFFF, "%s: %02X %02X is beyond the first plane" % (codec, lead, t))
            pairs.append(cp)
        single[lead] = LEAD
    for b in range(256):
        require(single[b] is not None, "%s: byte %02X is neither a character nor a lead" % (codec, b))
    return single, leads, pairs


def build_unicode(members):
    """The pages of the second file in order, and per member its page."""
    pages = []  # (number, name, single, leads, pairs)
    for number, source, name in CODE_PAGES + WINDOWS_PAGES:
        pages.append((number, name, single_byte_page(source), None, None))
    for number, codec, name in MULTI_BYTE_PAGES:
        single, leads, pairs = multi_byte_page(codec)
        pages.append((number, name, single, leads, pairs))
    numbers = [p[0] for p in pages]
    member_pages = []
    for name, _driver, _sort, native in members:
        if native != 0:
            require(name not in ANSI_MEMBER_PAGES, "%s has a native code page" % name)
            page = native
        else:
            require(name in ANSI_MEMBER_PAGES, "%s: no code page for its driver" % name)
            page = ANSI_MEMBER_PAGES[name]
        require(page in numbers, "%s: no tables for code page %d" % (name, page))
        member_pages.append(page)
    require(len(ANSI_MEMBER_PAGES) == 53, "53 members hold ANSI text")
    names = [m[0] for m in members]
    for page, member in PREFERRED_MEMBERS.items():
        require(member in names, "preferred member %s is not a member" % member)
        require(member_pages[names.index(member)] == page, "%s is not of code page %d" % (member, page))
    require(set(PREFERRED_MEMBERS) == set(member_pages), "every code page needs a preferred member")
    # Known characters.
    by_number = {p[0]: p for p in pages}
    require(by_number[850][2][0x82] == ord("é") and by_number[850][2][0x8E] == ord("Ä"),
            "850: 82 should be é, 8E Ä")
    require(by_number[1252][2][0x81] == 0x81 and by_number[1251][2][0x98] == 0x98,
            "unassigned bytes 0x80 to 0x9F should stand for U+0080 to U+009F")
    require(by_number[868][2][0x80] == ord("А") and by_number[895][2][0x80] == ord("Č"),
            "MIK 80 should be А, Kamenický 80 Č")
    sjis = by_number[932]
    lo, _hi, off = sjis[3][0x82]
    require(sjis[4][off + 0xA0 - lo] == ord("あ"), "932: 82 A0 should be あ")
    return pages, member_pages


def u16_rows(values, indent, per_row=16):
    rows = []
    for i in range(0, len(values), per_row):
        rows.append(indent + ",".join("0x%04X" % v for v in values[i:i + per_row]) + ",")
    return "\n".join(rows)


def render_unicode(members, pages, member_pages):
    out = [
        "// Generated by scripts/gen_codepages.py; do not edit. Run the script to",
        "// regenerate it.",
        "//",
        "// The Unicode characters of every code page a table may hold its text in,",
        "// and the member a bare code page number stands for, for the conversion",
        "// between a table's text and UTF-8.",
        "",
        '#include "engine/core/DsCPUnicode.h"',
        "",
        "namespace ds {",
        "namespace {",
        "",
    ]
    for number, name, single, leads, pairs in pages:
        out.append("// %d: %s" % (number, name))
        out.append("const uint16_t kSingle%d[256] = {" % number)
        out.append(u16_rows([LEAD if v == LEAD else v for v in single], "    "))
        out.append("};")
        if leads is not None:
            out.append("const TLeadRange kLeads%d[256] = {" % number)
            for b in range(256):
                if b in leads:
                    lo, hi, off = leads[b]
                    out.append("    {0x%02X, 0x%02X, %d},  // %02X" % (lo, hi, off, b))
                else:
                    out.append("    {0x01, 0x00, 0},")
            out.append("};")
            out.append("const uint16_t kPairs%d[%d] = {" % (number, len(pairs)))
            out.append(u16_rows(pairs, "    "))
            out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const TUnicodePage kUnicodePages[] = {")
    for number, name, single, leads, pairs in pages:
        if leads is None:
            out.append('    {%d, "%s", kSingle%d, nullptr, nullptr},' % (number, name, number))
        else:
            out.append('    {%d, "%s", kSingle%d, kLeads%d, kPairs%d},'
                       % (number, name, number, number, number))
    out.append("};")
    out.append("const int kUnicodePageCount = %d;" % len(pages))
    out.append("")
    out.append("const TPreferredMember kPreferredMembers[] = {")
    names = [m[0] for m in members]
    for page in sorted(PREFERRED_MEMBERS):
        member = PREFERRED_MEMBERS[page]
        out.append("    {%d, %d},  // %s" % (page, names.index(member), member))
    out.append("};")
    out.append("const int kPreferredMemberCount = %d;" % len(PREFERRED_MEMBERS))
    out.append("")
    out.append("}  // namespace ds")
    out.append("")
    return "\n".join(out)


def check_file(path, text, root):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            current = f.read()
    except OSError as e:
        print("cannot read %s: %s" % (path, e), file=sys.stderr)
        return 1
    if current != text:
        cur, new = current.splitlines(), text.splitlines()
        line = next((i for i, (a, b) in enumerate(zip(cur, new)) if a != b),
                    min(len(cur), len(new)))
        print("%s differs from the generated tables at line %d; rerun %s"
              % (path, line + 1, os.path.relpath(__file__, root)), file=sys.stderr)
        return 1
    return 0


def write_file(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    engine_file = os.path.join(root, "engine", "core", "DsCPTables.cpp")
    unicode_file = os.path.join(root, "engine", "core", "DsCPUnicodeTables.cpp")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare FILE with the generated text instead of writing it")
    parser.add_argument("--unicode", action="store_true",
                        help="FILE is the Unicode tables rather than the ANSI ones")
    parser.add_argument("file", nargs="?")
    args = parser.parse_args()

    def engine_text():
        pages = build()
        check_examples(pages)
        members = read_members(root)
        _, member_pages = build_unicode(members)
        return render(pages, members, member_pages)

    def unicode_text():
        members = read_members(root)
        pages, member_pages = build_unicode(members)
        return render_unicode(members, pages, member_pages)

    if args.file is None:
        if args.check:
            return check_file(engine_file, engine_text(), root) or \
                check_file(unicode_file, unicode_text(), root)
        write_file(engine_file, engine_text())
        write_file(unicode_file, unicode_text())
        return 0
    unicode = args.unicode or os.path.basename(args.file) == os.path.basename(unicode_file)
    text = unicode_text() if unicode else engine_text()
    if args.check:
        return check_file(args.file, text, root)
    write_file(args.file, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
