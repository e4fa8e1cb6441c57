#!/usr/bin/env python3
"""Writes the Unicode value of every two-byte CP949 code that has one, as
lines "CODE UNICODE" in hex, for the byte sweep to compare against.

The values come from Python's cp949 codec, apart from what the module does
differently on purpose: 0xA2E6 and 0xA2E7 (added to the code page after
KS X 1001) have no value, and the user-defined rows 0xC9 and 0xFE map by
rule onto U+F700.. and U+F75E.. in code order.

Usage: cp949_reference.py OUTPUT
"""

import sys

LEFT_OUT = (0xA2E6, 0xA2E7)
USER_ROWS = {0xC9: 0xF700, 0xFE: 0xF75E}


def values():
    for lead in range(0x80, 0x100):
        for trail in range(0x100):
            code = lead << 8 | trail
            if lead in USER_ROWS:
                if 0xA1 <= trail <= 0xFE:
                    yield code, USER_ROWS[lead] + trail - 0xA1
                continue
            if code in LEFT_OUT:
                continue
            try:
                text = bytes((lead, trail)).decode("cp949")
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                yield code, ord(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "w", encoding="ascii") as out:
        for code, value in values():
            out.write(f"{code:04X} {value:04X}\n")


if __name__ == "__main__":
    main()
