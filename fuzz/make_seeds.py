#!/usr/bin/env python3
"""Writes the committed seed corpus of the fuzz targets.

Each seed is one small case a person would test by hand: escape pieces,
every kind of illegal pair, the user-defined rows, NUL, cut-short tails,
held escape starts across calls, resets and control requests. The layouts
are the ones described at the top of each target (fuzz_*.cpp).

    python3 fuzz/make_seeds.py          # rewrites fuzz/corpus/<target>/seed-*
    python3 fuzz/make_seeds.py DIR      # writes DIR/<target>/seed-* instead

The seeds are generated: change this script, not the files.

Regression inputs (files not named seed-*) are left alone: the inputs that
once failed a target, kept once the fault was understood.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# selector bits of fuzz_stream (decode_flags)
SKIP, REPLACE, DISCARD, HEX, UNHEX_IL = 1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4
DISCARD_NI, HEX_NI, UNHEX_NI, TRANSLIT, OPEN_THEN_SET = 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 9
# bits of a SET_FLAGS value byte (flags_from_byte)
V_SKIP, V_REPLACE, V_DISCARD, V_HEX, V_UNHEX_IL, V_UNHEX_NI, V_NON_ID, V_JUNK = (1 << i for i in range(8))

ROOMS = [0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 23, 24, 25, 48, 'ample']

# every gap of the trail ranges on both sides of lead 0xC6, a NUL trail (not
# a NUL of its own), then accepted pairs that have no character
ILLEGAL_PAIRS = ["B0 20", "B0 00", "81 5B", "81 80", "81 FF", "C7 41", "C7 FF", "C9 A0", "FF 41",
                 "A2 E6", "A2 E7", "80 41", "FF A1", "C6 53", "AD A1"]
USER_ROWS = "C9 A1 C9 FE FE A1 FE FE"


def hb(text):
    return bytes.fromhex(text)


def room(r):
    return ROOMS.index(r)


def call(length, r='ample'):
    return bytes([0x80 if length >= 8 else 0, length, room(r)])


def whole(r='ample'):
    return bytes([7, 0, room(r)])


def ctl(request, value=0, null_arg=False):
    return bytes([5 | (7 << 3 if null_arg else 0), request + 1, value])


def reset(out='buffer', r='ample', inbuf_null=False, count_null=False):
    mode = (1 if inbuf_null else 0) | (2 if count_null else 0) | {'null': 0, 'nullptr': 4, 'buffer': 8}[out]
    return bytes([6, mode, room(r)])


def stream(sel, ops, text):
    assert len(ops) < 48
    return bytes([sel & 0xFF, sel >> 8, len(ops)]) + b"".join(ops) + text


def oneshot(text, room_byte=0xFF, junk=0):
    return bytes([junk, room_byte]) + text


def stream_seeds():
    s = {}
    esc = UNHEX_IL | UNHEX_NI
    s["escapes-one-call"] = stream(esc, [], b"IL--41NI--4aIIL--41IL-xIL--4GNI--41IL--B0IL--A1")
    s["escapes-byte-by-byte"] = stream(esc, [call(1, r) for r in (1, 2, 'ample', 3, 1, 'ample', 1, 2, 'ample')],
                                       b"xIL--4aNI--41")
    s["escape-split-then-rest"] = stream(UNHEX_IL, [call(5), call(4)], b"IL--41xyz")
    s["held-then-mismatch-small-room"] = stream(UNHEX_IL, [call(2), call(1, 3), call(1, 6)], b"ILx")
    s["held-then-reset"] = stream(UNHEX_IL, [call(2), reset('buffer', 3), reset('buffer', 4), reset()], b"IL")
    s["held-reset-without-buffer"] = stream(UNHEX_IL, [call(2), reset('null'), reset('nullptr', inbuf_null=True),
                                                       call(4)], b"IL--41")
    s["held-I-then-escape"] = stream(UNHEX_IL, [call(1), call(6)], b"IIL--41")
    s["held-NI-then-L"] = stream(esc, [call(2), call(5)], b"NIL--41")
    s["held-then-restoring-off"] = stream(UNHEX_IL, [call(2), ctl(4, 0), call(1), reset()], b"ILx")
    s["held-then-other-prefix"] = stream(esc, [call(4), ctl(4, V_UNHEX_NI), call(3)], b"NIL--41")
    s["escape-lower-digits"] = stream(UNHEX_IL, [call(3), call(3)], b"IL--ab")
    s["escape-cut-by-pair"] = stream(UNHEX_IL, [], b"IL-" + hb("B0 A1") + b"IL--" + hb("B0"))
    # the lead byte ends the chunk: EINVAL with "IL--" held, written once the pair is whole
    s["escape-cut-then-pair"] = stream(UNHEX_IL, [call(5), call(1), call(2)], b"IL--" + hb("B0 A1") + b"41")
    s["escape-cut-in-user-row"] = stream(esc, [call(4), call(2, 4), call(2)], b"NI-" + hb("C9 A1 FE FE"))
    s["escape-broken-by-nul"] = stream(UNHEX_IL, [call(4), call(3)], b"IL-" + hb("00") + b"IL--4" + hb("00"))
    for flag, name in ((0, "none"), (HEX, "hex"), (DISCARD, "discard"), (REPLACE, "replace"),
                       (HEX | REPLACE, "hex-replace"), (HEX | REPLACE | DISCARD, "all")):
        text = b"A" + b"".join(hb(p) + b"a" for p in ILLEGAL_PAIRS)
        s["illegal-pairs-" + name] = stream(flag, [call(3, r) for r in (2, 24, 25, 23)], text)
    s["illegal-stop-then-policy"] = stream(0, [call(4), ctl(5, 1), call(4), ctl(4, V_HEX), call(4)],
                                           hb("41 B0 20 42 81 5B 43 80 41"))
    s["hex-group-room"] = stream(HEX, [call(2, 23), call(2, 24), call(2, 'ample')], hb("B0 20 80 41"))
    s["user-rows"] = stream(0, [call(2, 1), call(2, 2), call(3)], hb(USER_ROWS) + hb("C9 A0 FE 41"))
    s["nul"] = stream(SKIP, [call(1), call(2, 2)], hb("41 00 42 00 00"))
    s["cut-short-tails"] = stream(0, [call(1), call(2), call(1), call(3)], hb("41 B0 A1 B0 A1 C9 A1 B0"))
    s["lone-lead-with-policies"] = stream(HEX | DISCARD | REPLACE, [call(2)], hb("41 C0"))
    s["controls"] = stream(OPEN_THEN_SET | TRANSLIT, [ctl(r, 0x55) for r in range(-1, 9)] +
                           [ctl(5, 7), ctl(2), ctl(5, 0), ctl(6, 1), ctl(3), ctl(1, null_arg=True),
                            ctl(4, V_JUNK | V_HEX), ctl(1), ctl(7)], hb("B0 20"))
    s["room-zero-and-one"] = stream(UNHEX_IL, [call(3, 0), call(3, 1), call(3, 0), call(8, 1)], b"aIL--41bc")
    s["resets-everywhere"] = stream(0, [reset('buffer', 0), call(1), reset('null'), call(1), reset(count_null=True),
                                        call(1)], hb("41 42 B0 A1"))
    s["mixed"] = stream(UNHEX_IL | HEX, [call(7, r) for r in (5, 13, 48, 'ample')],
                        b"IL--" + hb("B0 20") + b"IL--B0IL--20NI--41" + hb("C9 A1 00 41 B0"))
    return s


def u16(*units):
    return b"".join(bytes([w & 0xFF, w >> 8]) for w in units)


def a16(text):
    return u16(*text.encode("ascii"))


def reverse_seeds():
    """fuzz_reverse: the stream layout, UCS-2LE text."""
    s = {}
    esc = UNHEX_IL | UNHEX_NI
    lacking = u16(0x20AC, 0x00AE, 0x1100, 0x4E02, 0xFA0C, 0xF7BC, 0xF8FF, 0xFFFD)
    no_chars = u16(0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0xFEFF, 0)
    mapped = u16(0x41, 0xAC00, 0xAC02, 0xD7A3, 0xF900, 0xFFE6, 0xF700, 0xF7BB)
    s["escapes-one-call"] = stream(esc, [], a16("IL--41NI--4aIIL--41IL-xIL--4GNI--41IL--B0IL--A1"))
    s["escapes-byte-by-byte"] = stream(esc, [call(1, r) for r in (1, 2, 'ample', 3, 1, 'ample', 1, 2, 'ample')] * 2,
                                       a16("xIL--4aNI--41"))
    s["escape-cut-inside-unit"] = stream(UNHEX_IL, [call(3), call(3), call(5)], a16("IL--41b"))
    s["held-then-reset"] = stream(UNHEX_IL, [call(4), reset('buffer', 1), reset('buffer', 2), reset()], a16("IL"))
    s["held-released-small-room"] = stream(esc, [call(4), call(7, 1), call(7, 1)], a16("NIL--41"))
    s["held-reset-without-buffer"] = stream(UNHEX_IL, [call(4), reset('null'), call(8)], a16("IL--41"))
    for flag, name in ((0, "none"), (HEX_NI, "hex"), (DISCARD_NI, "discard"), (TRANSLIT, "translit"),
                       (TRANSLIT | HEX_NI, "translit-hex")):
        s["lacking-" + name] = stream(flag, [call(2, r) for r in (1, 2, 3, 12, 13)], lacking + mapped)
    for flag, name in ((0, "none"), (HEX, "hex"), (DISCARD, "discard"), (REPLACE, "replace")):
        s["no-characters-" + name] = stream(flag, [call(2, r) for r in (1, 11, 12)], no_chars + u16(0x41) + b"\x42")
    s["translit-by-request"] = stream(OPEN_THEN_SET, [call(2), ctl(6, 1), call(2), ctl(6, 0), call(2)],
                                      u16(0x20AC, 0x20AC, 0x20AC))
    s["controls"] = stream(OPEN_THEN_SET | TRANSLIT, [ctl(r, 0x55) for r in range(-1, 9)] +
                           [ctl(5, 7), ctl(2), ctl(5, 0), ctl(6, 1), ctl(3), ctl(1, null_arg=True),
                            ctl(4, V_JUNK | V_HEX), ctl(1), ctl(7)], u16(0xD800, 0x20AC))
    s["one-shot-nul"] = stream(REPLACE | SKIP, [], u16(0x41, 0, 0x42, 0x20AC) + b"\x43")
    return s


def host(how, sel, ops, text):
    """fuzz_host: a byte choosing the pair and its names, then the stream layout."""
    return bytes([how]) + stream(sel, ops, text)


FORWARD, REVERSE, BY_REQUEST, BAD_HANDLES, STRING_AMPLE = 0, 1, 2, 0x80, 0x40


def host_seeds():
    s = {}
    esc = UNHEX_IL | UNHEX_NI
    fwd_text = b"IL--41" + hb("B0 A1 B0 20 80 41 C9 A1 00") + b"NI--4a" + hb("B0")
    rev_text = a16("IL--41") + u16(0xAC00, 0x20AC, 0xD800, 0xFEFF, 0) + a16("NI--4a") + b"\x41"
    for pair, text, name in ((FORWARD, fwd_text, "forward"), (REVERSE, rev_text, "reverse")):
        s[name + "-escapes-cut-everywhere"] = host(pair | BAD_HANDLES, esc,
                                                   [call(1, r) for r in (0, 1, 2, 3, 'ample', 1, 2, 24)] * 3, text)
        s[name + "-flags-between-calls"] = host(pair | BY_REQUEST, 0,
                                                [call(3), ctl(4, V_HEX | V_UNHEX_IL), call(5), ctl(5, 1), call(4),
                                                 ctl(6, 1), call(4), ctl(4, V_NON_ID), call(4)], text)
        s[name + "-resets"] = host(pair | STRING_AMPLE, esc | HEX,
                                   [call(3), reset('null'), call(2), reset('buffer', 0), reset('buffer', 1),
                                    call(5), reset(inbuf_null=True), call(4), reset('nullptr', count_null=True)],
                                   text)
    s["aliases"] = host(REVERSE | (3 << 2) | (1 << 4), TRANSLIT, [call(4)], u16(0x20AC, 0x00AE, 0x41))
    return s


def glibc_seeds():
    """fuzz_glibc: a direction byte, then raw text (filtered to valid text)."""
    s = {}
    s["forward-regions"] = bytes([0]) + hb("41 00 7F A1 A1 A1 A4 A1 AA A2 A6 A2 E5 A3 DC B0 A1 C6 52 81 41 "
                                          "A1 41 CA A1 CB D0 FD FE")
    s["forward-with-dropped"] = bytes([0]) + hb("A2 E6 A2 E7 A2 E8 C9 A1 FE FE B0 20 41")
    s["reverse-regions"] = bytes([1]) + u16(0x41, 0, 0x3000, 0xB7, 0x2015, 0xFF5E, 0x2121, 0xFFE6, 0xAC00,
                                            0xD7A3, 0xAC02, 0xC8A5, 0x4F3D, 0xF900, 0x8A70)
    s["reverse-with-dropped"] = bytes([1]) + u16(0x20AC, 0xAE, 0xF700, 0xF7BB, 0xD800, 0xFEFF, 0x41)
    return s


def oneshot_seeds():
    s = {}
    s["plain"] = oneshot(hb("41 B0 A1"))
    s["nul-stop"] = oneshot(hb("41 00 42"))
    s["nul-room-full"] = oneshot(hb("41 00 42"), room_byte=2)
    s["cut-short"] = oneshot(hb("41 B0"))
    s["cut-short-user-row"] = oneshot(hb("41 C9"), room_byte=2)
    s["illegal"] = oneshot(hb("B0 20 41"))
    s["escape-not-restored"] = oneshot(b"IL--41", junk=0x08)  # UNHEX_ILLEGAL among the ignored bits
    s["discard-not-passed"] = oneshot(hb("B0 20"), junk=0x03)  # DISCARD_ILLEGAL, bit 31
    s["illegal-pairs"] = oneshot(b"".join(hb(p) for p in ILLEGAL_PAIRS) + hb("B0"), room_byte=9)
    s["user-rows"] = oneshot(hb(USER_ROWS))
    s["empty"] = oneshot(b"")
    s["nuls-small-room"] = oneshot(hb("00 00 41 00"), room_byte=1)
    return s


def fast_run(text, flags=0, room_byte=0, chunk=0):
    return bytes([flags, room_byte, chunk]) + text


def hangul(n):
    return b"".join(bytes([0xB0 + i % 0x19, 0xA1 + (i * 7) % 0x5E]) for i in range(n))


def fast_run_seeds():
    # flag bits of fuzz_fast_run: UNHEX_ILLEGAL, UNHEX_NON_ID, ..., bit 7 one-shot
    unhex, one_shot = 0x03, 0x80
    markup = b'<div class="nav-item" id="n98389"><p>' + hangul(3) + b" " + hangul(2) + b", "
    s = {}
    s["prose"] = fast_run((hangul(5) + b" ") * 12)
    s["markup"] = fast_run((markup + hangul(9) + b"</p></div>\n") * 4)
    s["ascii"] = fast_run(b"plain text, " * 20)
    s["uhc"] = fast_run(hb("81 41 81 49 C6 52") * 30)
    # a pair without a character late in a run of Hangul, then more Hangul
    s["missing-late"] = fast_run(hangul(20) + hb("A2 E6") + hangul(33))
    s["missing-before-ascii"] = fast_run(hangul(12) + hb("A2 E6") + b"x" * 70 + hangul(40))
    s["escapes"] = fast_run(hangul(30) + b"IL--7F" + hangul(30) + b"NI--" + hangul(40), flags=unhex)
    s["nul-one-shot"] = fast_run(hangul(40) + b"\0" + hangul(40), flags=one_shot)
    s["small-room"] = fast_run(hangul(80) + b" " * 40, room_byte=9)
    s["chunks"] = fast_run(hangul(70) + b"ab" + hangul(70), room_byte=40, chunk=9)
    s["cut-short"] = fast_run(hangul(40) + hb("B0"))
    return s


def write(root, target, seeds):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        if f.startswith("seed-"):
            os.remove(os.path.join(d, f))
    for name, data in seeds.items():
        with open(os.path.join(d, "seed-" + name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1] if len(sys.argv) == 2 else os.path.join(HERE, "corpus")
    write(root, "fuzz_stream", stream_seeds())
    write(root, "fuzz_oneshot", oneshot_seeds())
    write(root, "fuzz_reverse", reverse_seeds())
    write(root, "fuzz_host", host_seeds())
    write(root, "fuzz_glibc", glibc_seeds())
    write(root, "fuzz_fast_run", fast_run_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
