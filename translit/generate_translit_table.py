#!/usr/bin/env python3
"""Builds translit_table.inc, the data of the transliteration library: for
characters of the Basic Multilingual Plane that MS-CP949 lacks, an
approximation made only of characters it has.

Where the approximations come from, in order (the first that applies wins):
  1. nothing for Hangul and Hanja (and for any character whose approximation
     would contain them): Korean text is never rewritten;
  2. the short hand-written table HAND below, for common symbols that
     decompositions do not reach (currency signs, registered sign, dashes,
     quotes, a few spaces);
  3. a combining diacritical mark on its own is dropped (an empty result), so
     that decomposed text such as "e" + U+0301 loses only its accent; an
     overlay mark (the slash that negates "=") is not, since dropping it
     would reverse the meaning;
  4. a character canonically equivalent to one MS-CP949 has (the same
     canonical decomposition) becomes that one: U+00C5 the ANGSTROM SIGN;
  5. the compatibility decomposition (NFKD) of Python's unicodedata, which
     includes the canonical one: recomposed where the target then has the
     result (a squared katakana word keeps its voiced kana), else with the
     combining marks dropped: "e" for "e with acute", "fi" for the
     ligature, a space for the no-break space; never by dropping an overlay
     mark (U+226E NOT LESS-THAN gets nothing rather than "<"). A value of
     the result that MS-CP949 lacks is replaced by its HAND entry; if it has
     none, the character gets nothing. A result that is empty or only
     spaces is kept only for a space character (the spacing accent U+00AF
     MACRON would otherwise become a blank), and a vulgar fraction gets a
     space in front, so that "2" + U+2155 reads "2 1/5".
A result longer than the eight values the engine takes gets nothing.

"MS-CP949 has" means what the reverse module can write: the pairs of
encodings/cp949_reverse_pairs.inc (so 0xA2E6 and 0xA2E7 do not count),
ASCII U+0001..U+007F and the user-defined rows U+F700..U+F7BB. Every result
is checked against that set before anything is written.

Usage: generate_translit_table.py [OUTPUT_DIR]   (default: the folder of
this script). The output depends only on the CP949 pairs and the Unicode
data; another Unicode version is refused with exit status 3, since it would
change the table.
"""

import os
import re
import sys
import unicodedata

UNICODE_VERSION = "14.0.0"
WRONG_UNICODE = 3  # exit status where this Python's Unicode data is another version
MAX_VALUES = 8  # the engine's result area
ASCII = range(0x01, 0x80)
USER_DEFINED = range(0xF700, 0xF7BC)
SURROGATES = range(0xD800, 0xE000)

# Blocks of combining diacritical marks, the marks that accents are made of.
DIACRITIC_BLOCKS = [
    range(0x0300, 0x0370),  # Combining Diacritical Marks
    range(0x1AB0, 0x1B00),  # Combining Diacritical Marks Extended
    range(0x1DC0, 0x1E00),  # Combining Diacritical Marks Supplement
    range(0x20D0, 0x2100),  # Combining Diacritical Marks for Symbols
    range(0xFE20, 0xFE30),  # Combining Half Marks
]

# Hand-written approximations: character -> text, for symbols the
# decompositions leave alone. Each must be absent from MS-CP949 and its
# text made of characters MS-CP949 has.
HAND = {
    0x20AC: "EUR",  # EURO SIGN: MS-CP949 drops 0xA2E6, so the currency code
    0x00A2: "\uFFE0",  # CENT SIGN: the code page's full-width cent sign
    0x00A3: "\uFFE1",  # POUND SIGN: the code page's full-width pound sign
    0x00A5: "\uFFE5",  # YEN SIGN: the code page's full-width yen sign
    0x20A9: "\uFFE6",  # WON SIGN: the code page's full-width won sign
    0x00AC: "\uFFE2",  # NOT SIGN: the code page's full-width not sign
    0x00AE: "(R)",  # REGISTERED SIGN: MS-CP949 drops 0xA2E7
    0x00A9: "(C)",  # COPYRIGHT SIGN
    0x2117: "(P)",  # SOUND RECORDING COPYRIGHT
    0x2010: "-",  # HYPHEN (and through its decomposition NON-BREAKING HYPHEN)
    0x2012: "-",  # FIGURE DASH
    0x2013: "-",  # EN DASH
    0x2014: "\u2015",  # EM DASH: HORIZONTAL BAR, the code page's dash (0xA1AA)
    0x2043: "-",  # HYPHEN BULLET
    0x2212: "-",  # MINUS SIGN
    0x201A: ",",  # SINGLE LOW-9 QUOTATION MARK
    0x201B: "'",  # SINGLE HIGH-REVERSED-9 QUOTATION MARK
    0x201E: ",,",  # DOUBLE LOW-9 QUOTATION MARK
    0x201F: '"',  # DOUBLE HIGH-REVERSED-9 QUOTATION MARK
    0x2039: "<",  # SINGLE LEFT-POINTING ANGLE QUOTATION MARK
    0x203A: ">",  # SINGLE RIGHT-POINTING ANGLE QUOTATION MARK
    0x00AB: "<<",  # LEFT-POINTING DOUBLE ANGLE QUOTATION MARK
    0x00BB: ">>",  # RIGHT-POINTING DOUBLE ANGLE QUOTATION MARK
    0x2022: "\u00B7",  # BULLET: MIDDLE DOT
    0x2044: "/",  # FRACTION SLASH (and through decompositions the fractions)
    0x2215: "/",  # DIVISION SLASH
    0x02DC: "~",  # SMALL TILDE
    0x200B: "",  # ZERO WIDTH SPACE: nothing to show
}


class CheckFailed(Exception):
    pass


def check(cond, message):
    if not cond:
        raise CheckFailed(message)


def cp949_repertoire(encodings_dir):
    """The characters the reverse module writes: its table, ASCII and the
    user-defined rows."""
    with open(os.path.join(encodings_dir, "cp949_reverse_pairs.inc"), encoding="ascii") as f:
        pairs = re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", f.read())
    check(len(pairs) == 17046, f"cp949_reverse_pairs.inc holds {len(pairs)} pairs, expected 17046")
    return {int(u, 16) for u, _ in pairs} | set(ASCII) | set(USER_DEFINED)


def name(c):
    return unicodedata.name(chr(c), f"U+{c:04X}")


def is_korean(c):
    """Hangul (syllables, jamo and their variants) and Hanja."""
    n = unicodedata.name(chr(c), "")
    return ("HANGUL" in n or "KOREAN" in n or n.startswith("CJK UNIFIED IDEOGRAPH")
            or n.startswith("CJK COMPATIBILITY IDEOGRAPH"))


def is_mark(c):
    return unicodedata.category(chr(c)).startswith("M")


def is_overlay(c):
    """A mark drawn through its base, such as the slash of U+2260 NOT EQUAL
    TO: dropping it would turn "not less than" into "less than"."""
    return unicodedata.combining(chr(c)) == 1


def replaced(text, target):
    """The values of text, each one the target lacks replaced by its HAND
    entry; None when one has no replacement."""
    values = []
    for ch in text:
        v = ord(ch)
        if v in target:
            values.append(v)
        elif v in HAND:
            values += [ord(x) for x in HAND[v]]
        else:
            return None
    return values


def decomposition_values(c, target):
    """The compatibility decomposition recomposed (so that a kana with its
    voicing mark stays one character the target has), else decomposed with
    its marks dropped; None when neither fits the target."""
    nfkd = unicodedata.normalize("NFKD", chr(c))
    values = replaced(unicodedata.normalize("NFC", nfkd), target)
    if values is None and not any(is_overlay(ord(ch)) for ch in nfkd):
        values = replaced([ch for ch in nfkd if not is_mark(ord(ch))], target)
    if values is None:
        return None
    if not any(v != 0x20 for v in values) and unicodedata.category(chr(c)) != "Zs":
        return None
    if unicodedata.decomposition(chr(c)).startswith("<fraction>"):
        values = [0x20] + values
    return values


def approximation(c, target, equivalents):
    """The values offered for c, or None for no offer."""
    if is_korean(c):
        return None
    if c in HAND:
        return [ord(x) for x in HAND[c]]
    # Only a mark: the blocks' unassigned code points are no accent.
    if is_mark(c) and any(c in block for block in DIACRITIC_BLOCKS):
        return None if is_overlay(c) else []
    if unicodedata.normalize("NFD", chr(c)) in equivalents:
        return [equivalents[unicodedata.normalize("NFD", chr(c))]]
    if unicodedata.normalize("NFKD", chr(c)) == chr(c):
        return None
    return decomposition_values(c, target)


def build(target):
    for c, text in HAND.items():
        check(c not in target, f"hand entry {name(c)} is a character MS-CP949 has")
        check(all(ord(x) in target for x in text), f"hand entry {name(c)} leaves MS-CP949")
    # The lowest when several share one decomposition.
    equivalents = {}
    for v in sorted(target, reverse=True):
        equivalents[unicodedata.normalize("NFD", chr(v))] = v
    entries = []
    for c in range(0x80, 0x10000):
        if c in target or c in SURROGATES:
            continue
        values = approximation(c, target, equivalents)
        if values is None or len(values) > MAX_VALUES:
            continue
        if any(is_korean(v) for v in values):
            continue
        check(all(v in target for v in values), f"{name(c)} would leave MS-CP949")
        entries.append((c, values))
    return entries


def render(entries):
    out = [
        "// Generated by translit/generate_translit_table.py, do not edit.",
        "//",
        f"// From the Unicode {UNICODE_VERSION} decompositions of Python's unicodedata, the",
        "// generator's hand-written entries and the characters of",
        "// encodings/cp949_reverse_pairs.inc; every value is one MS-CP949 has.",
        "// {code point, number of values, {values}}, ascending by code point.",
        f"// {len(entries)} characters.",
        "",
    ]
    for c, values in entries:
        listed = ", ".join(f"0x{v:04X}" for v in values)
        out.append(f"{{0x{c:04X}, {len(values)}, {{{listed}}}}},  // {name(c)}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) > 2:
        print(f"usage: {argv[0]} [OUTPUT_DIR]", file=sys.stderr)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = argv[1] if len(argv) == 2 else here
    if unicodedata.unidata_version != UNICODE_VERSION:
        print(f"{argv[0]}: this Python has Unicode {unicodedata.unidata_version} data, the table "
              f"is made from {UNICODE_VERSION}", file=sys.stderr)
        return WRONG_UNICODE
    try:
        entries = build(cp949_repertoire(os.path.join(here, "..", "encodings")))
    except CheckFailed as failure:
        print(f"{argv[0]}: {failure}", file=sys.stderr)
        return 1
    # Written aside and renamed, so a failed run never leaves half a table.
    path = os.path.join(outdir, "translit_table.inc")
    with open(path + ".partial", "w", encoding="ascii", newline="\n") as f:
        f.write(render(entries))
    os.replace(path + ".partial", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
