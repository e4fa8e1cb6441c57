#!/usr/bin/env python3
"""The generator's checks refuse codec data that differs from the code
page's layout: each alteration below of this Python's cp949 data must be
rejected. Usage: generator_refuses_test.py ENCODINGS_DIR"""

import sys

sys.dont_write_bytecode = True  # the source tree stays as it is
sys.path.insert(0, sys.argv[1])
import generate_cp949_tables as gen  # noqa: E402

BASE = dict(gen.drop_unmapped(gen.decode_pairs()))


def swapped(a, b):
    t = dict(BASE)
    t[a], t[b] = t[b], t[a]
    return t


def changed(code, uni):
    t = dict(BASE)
    t[code] = uni
    return t


def without(code):
    t = dict(BASE)
    del t[code]
    return t


CASES = [
    ("two extension syllables out of order", swapped(0x8141, 0x8142)),
    ("an empty symbol cell filled", changed(0xA2E8, 0x2603)),
    ("a symbol cell emptied", without(0xA1A1)),
    ("a user-defined row entry", changed(0xC9A1, 0x4E00)),
    ("a private-use value", changed(0xCAA3, 0xE000)),
    ("a value twice", changed(0xCAA3, BASE[0xCAA4])),
]

failures = 0
gen.verify(sorted(BASE.items()))  # the data as it is passes
for name, table in CASES:
    try:
        gen.verify(sorted(table.items()))
        print(f"accepted: {name}")
        failures += 1
    except gen.CheckFailed:
        pass
sys.exit(1 if failures else 0)
