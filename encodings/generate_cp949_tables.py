#!/usr/bin/env python3
"""Builds the CP949 <-> Unicode mapping pairs that encodings/cp949_tables.cpp
and the direct lookup grid are compiled from.

The pairs come from Python's own cp949 codec: every two-byte sequence with a
lead of 0x81..0xFE and a trail of 0x41..0xFE that decodes to one character,
less 0xA2E6 (EURO SIGN) and 0xA2E7 (REGISTERED SIGN), which Microsoft added
after KS X 1001 and which the module leaves unmapped. The codec data is
checked region by region against the known layout of the code page before
anything is written, so a different Python that ships a different table
fails loudly instead of changing the module quietly.

Usage: generate_cp949_tables.py [OUTPUT_DIR]   (default: the folder of this
script). Writes cp949_forward_pairs.inc ({code, unicode} by code) and
cp949_reverse_pairs.inc ({unicode, code} by Unicode value). The output
depends only on the codec data.
"""

import os
import sys

TABLE_SIZE = 17046
DROPPED = {0xA2E6: 0x20AC, 0xA2E7: 0x00AE}
USER_DEFINED_ROWS = (0xC9, 0xFE)
PAIRS_PER_LINE = 5

# Trail bytes of the Unified Hangul Code extension cells, by lead range.
EXT_TRAILS_LOW = [*range(0x41, 0x5B), *range(0x61, 0x7B), *range(0x81, 0xFF)]  # leads 0x81..0xA0
EXT_TRAILS_MID = [*range(0x41, 0x5B), *range(0x61, 0x7B), *range(0x81, 0xA1)]  # leads 0xA1..0xC5
EXT_TRAILS_C6 = list(range(0x41, 0x53))                                        # lead 0xC6
KS_TRAILS = list(range(0xA1, 0xFF))

# Filled cells of the KS X 1001 symbol rows, as inclusive trail ranges.
SYMBOL_CELLS = {
    0xA1: [(0xA1, 0xFE)],
    0xA2: [(0xA1, 0xE5)],
    0xA3: [(0xA1, 0xFE)],
    0xA4: [(0xA1, 0xFE)],
    0xA5: [(0xA1, 0xAA), (0xB0, 0xB9), (0xC1, 0xD8), (0xE1, 0xF8)],
    0xA6: [(0xA1, 0xE4)],
    0xA7: [(0xA1, 0xEF)],
    0xA8: [(0xA1, 0xA4), (0xA6, 0xA6), (0xA8, 0xAF), (0xB1, 0xFE)],
    0xA9: [(0xA1, 0xFE)],
    0xAA: [(0xA1, 0xF3)],
    0xAB: [(0xA1, 0xF6)],
    0xAC: [(0xA1, 0xC1), (0xD1, 0xF1)],
}
SYMBOL_ROW_COUNTS = {0xA1: 94, 0xA2: 69, 0xA3: 94, 0xA4: 94, 0xA5: 68, 0xA6: 68,
                     0xA7: 79, 0xA8: 91, 0xA9: 94, 0xAA: 83, 0xAB: 86, 0xAC: 66}


class CheckFailed(Exception):
    pass


def check(cond, message):
    if not cond:
        raise CheckFailed(message)


def codes(leads, trails):
    return [lead * 256 + trail for lead in leads for trail in trails]


def decode_pairs():
    """Every (code, unicode) pair the codec decodes to exactly one character."""
    pairs = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x41, 0xFF):
            try:
                text = bytes((lead, trail)).decode("cp949")
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                pairs.append((lead * 256 + trail, ord(text)))
    return pairs


def drop_unmapped(pairs):
    table = dict(pairs)
    for code, uni in sorted(DROPPED.items()):
        check(table.get(code) == uni,
              f"codec maps 0x{code:04X} to {fmt_uni(table.get(code))}, expected U+{uni:04X}")
        del table[code]
    return sorted(table.items())


def first(code_list):
    return f"0x{code_list[0]:04X}" if code_list else "none"


def fmt_uni(uni):
    return "nothing" if uni is None else f"U+{uni:04X}"


def verify(pairs):
    """Raises CheckFailed unless the pairs fill the code page's layout."""
    table = dict(pairs)

    for row in USER_DEFINED_ROWS:
        found = [c for c in table if c >> 8 == row]
        check(not found, f"user-defined row 0x{row:02X} has {len(found)} entries")

    # Each region is a set of cells that must all be filled; together they
    # must account for every entry.
    symbol_cells = []
    for row, ranges in SYMBOL_CELLS.items():
        cells = [row * 256 + t for lo, hi in ranges for t in range(lo, hi + 1)]
        check(len(cells) == SYMBOL_ROW_COUNTS[row],
              f"symbol row 0x{row:02X}: cell list has {len(cells)} cells")
        present = sorted(c for c in table if c >> 8 == row and (c & 0xFF) >= 0xA1)
        check(present == cells,
              f"symbol row 0x{row:02X}: {len(present)} filled cells, expected "
              f"{SYMBOL_ROW_COUNTS[row]} in {fmt_ranges(ranges)}")
        symbol_cells += cells
    hangul_cells = codes(range(0xB0, 0xC9), KS_TRAILS)
    hanja_cells = codes(range(0xCA, 0xFE), KS_TRAILS)
    ext_low = codes(range(0x81, 0xA1), EXT_TRAILS_LOW)
    ext_mid = codes(range(0xA1, 0xC6), EXT_TRAILS_MID)
    ext_c6 = codes([0xC6], EXT_TRAILS_C6)
    ext_cells = ext_low + ext_mid + ext_c6
    regions = [
        ("KS X 1001 symbols", symbol_cells, 986),
        ("KS X 1001 Hangul", hangul_cells, 2350),
        ("KS X 1001 Hanja", hanja_cells, 4888),
        ("extension, leads 0x81..0xA0", ext_low, 5696),
        ("extension, leads 0xA1..0xC5", ext_mid, 3108),
        ("extension, lead 0xC6", ext_c6, 18),
    ]
    for name, cells, expected in regions:
        check(len(cells) == expected, f"{name}: layout has {len(cells)} cells, expected {expected}")
        missing = [c for c in cells if c not in table]
        check(not missing, f"{name}: {len(missing)} cells unmapped, first {first(missing)}")
    covered = set(symbol_cells) | set(hangul_cells) | set(hanja_cells) | set(ext_cells)
    stray = sorted(set(table) - covered)
    check(not stray, f"{len(stray)} entries outside every region, first {first(stray)}")
    check(len(pairs) == TABLE_SIZE, f"{len(pairs)} pairs, expected {TABLE_SIZE}")

    compat = [table[c] for c in hanja_cells if 0xF900 <= table[c] <= 0xFA0B]
    check(len(compat) == 268, f"{len(compat)} Hanja in U+F900..U+FA0B, expected 268")

    unis = [u for _, u in pairs]
    check(len(set(unis)) == len(unis), "a Unicode value occurs more than once")
    for code, uni in pairs:
        check(0xA1 <= uni <= 0xFFE6, f"0x{code:04X} -> U+{uni:04X} outside U+00A1..U+FFE6")
        check(not 0xD800 <= uni <= 0xDFFF, f"0x{code:04X} -> U+{uni:04X} is a surrogate")
        check(not 0xE000 <= uni <= 0xF8FF, f"0x{code:04X} -> U+{uni:04X} is private use")

    # The extension holds the syllables KS X 1001 lacks, in order.
    ks_syllables = {table[c] for c in hangul_cells}
    check(all(0xAC00 <= u <= 0xD7A3 for u in ks_syllables),
          "a KS X 1001 Hangul cell is not a precomposed syllable")
    missing_syllables = [u for u in range(0xAC00, 0xD7A4) if u not in ks_syllables]
    ext_codes = sorted(ext_cells)
    ext_unis = [table[c] for c in ext_codes]
    check(len(missing_syllables) == 8822,
          f"{len(missing_syllables)} syllables absent from KS X 1001, expected 8822")
    check(ext_unis == missing_syllables,
          "extension entries are not the syllables absent from KS X 1001 in ascending order")


def fmt_ranges(ranges):
    return ", ".join(f"0x{lo:02X}..0x{hi:02X}" for lo, hi in ranges)


HEADER = [
    "// Generated by encodings/generate_cp949_tables.py, do not edit.",
    "//",
    "// The pairs come from Python's cp949 codec, checked against the layout of",
    "// the code page by the generator. 0xA2E6 and 0xA2E7 are left out on purpose,",
    "// and the user-defined rows 0xC9 and 0xFE are mapped by rule, not by table.",
]


def render_pairs(pairs, what, comment_key, comment_text):
    out = HEADER + [f"// {what}", ""]
    line = []
    key = None
    for a, b in pairs:
        k = comment_key(a)
        if k != key or len(line) == PAIRS_PER_LINE:
            if line:
                out.append(" ".join(line))
                line = []
            if k != key:
                out.append(f"/* {comment_text(k)} */")
                key = k
        line.append(f"{{0x{a:04X}, 0x{b:04X}}},")
    if line:
        out.append(" ".join(line))
    return "\n".join(out) + "\n"


def render(pairs):
    reverse = sorted((u, c) for c, u in pairs)
    return {
        "cp949_forward_pairs.inc": render_pairs(
            pairs, "{CP949 code (lead * 256 + trail), Unicode value}, ascending by code.",
            lambda code: code >> 8, lambda lead: f"lead 0x{lead:02X}"),
        "cp949_reverse_pairs.inc": render_pairs(
            reverse, "{Unicode value, CP949 code}, ascending by Unicode value.",
            lambda uni: uni >> 8, lambda hi: f"U+{hi:02X}00..U+{hi:02X}FF"),
    }


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(f"usage: {argv[0]} [OUTPUT_DIR]", file=sys.stderr)
        return 2
    outdir = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    try:
        pairs = drop_unmapped(decode_pairs())
        verify(pairs)
    except CheckFailed as failure:
        print(f"{argv[0]}: cp949 codec data rejected: {failure}", file=sys.stderr)
        return 1
    # Written aside and renamed, so a failed run never leaves half a table.
    for name, text in render(pairs).items():
        path = os.path.join(outdir, name)
        partial = path + ".partial"
        with open(partial, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(partial, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
