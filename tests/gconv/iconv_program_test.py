#!/usr/bin/env python3
"""glibc's iconv(1) running our converter through GCONV_PATH, checked against
what our host library gives (icvconv) for the same input and policy, and its
exit status against glibc's own CP949 for the same kind of input.

usage: iconv_program_test.py CHECK --gconv-dir DIR --icvconv BIN --source-dir DIR
CHECK: corpora | policies | round-trips | exit-status | opt-in-names
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

ICONV = "/usr/bin/iconv"

# A name of ours with its glibc suffix or iconv option, and the icvconv
# options of the same policy. Toward UCS-2LE and through INTERNAL to UTF-8
# and UTF-16LE.
READ_POLICIES = [
    ("MS-CP949", [], []),
    ("WINDOWS-949", [], []),
    ("MS-CP949", ["-c"], ["--illegal=discard"]),
    ("MS-CP949-ESCAPED", [], ["--illegal=hex", "--non-identical=hex",
                              "--restore=illegal,non-identical"]),
    # -c drops only what would stop the conversion: nothing, where all is escaped.
    ("MS-CP949-ESCAPED", ["-c"], ["--illegal=hex", "--non-identical=hex",
                                  "--restore=illegal,non-identical"]),
]
READ_TARGETS = ["UCS-2LE", "UTF-8", "UTF-16LE"]

# Toward MS-CP949 from UCS-2LE (the direct line) and UTF-8 (through INTERNAL).
WRITE_POLICIES = [
    ("MS-CP949//TRANSLIT", [], ["--non-identical=translit"]),
    ("MS-CP949//IGNORE", [], ["--illegal=discard", "--non-identical=discard"]),
    ("MS-CP949", ["-c"], ["--illegal=discard", "--non-identical=discard"]),
    ("MS-CP949-ESCAPED", [], ["--illegal=hex", "--non-identical=hex",
                              "--restore=illegal,non-identical"]),
    # -c drops only what would stop the conversion: what is transliterated
    # or escaped stays.
    ("MS-CP949//TRANSLIT", ["-c"], ["--illegal=discard", "--non-identical=translit"]),
    ("MS-CP949-ESCAPED", ["-c"], ["--illegal=hex", "--non-identical=hex",
                                  "--restore=illegal,non-identical"]),
]


class Env:
    def __init__(self, args):
        self.gconv_dir = args.gconv_dir
        self.icvconv = args.icvconv
        self.source_dir = args.source_dir
        self.failures = 0

    def ours(self, from_code, to_code, options, data, gconv_path=None):
        env = dict(os.environ, GCONV_PATH=gconv_path or self.gconv_dir)
        p = subprocess.run([ICONV] + options + ["-f", from_code, "-t", to_code], input=data,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        return p.returncode, p.stdout

    def glibc(self, from_code, to_code, options, data):
        env = {k: v for k, v in os.environ.items() if k != "GCONV_PATH"}
        p = subprocess.run([ICONV] + options + ["-f", from_code, "-t", to_code], input=data,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        return p.returncode, p.stdout

    def host(self, from_code, to_code, options, data):
        p = subprocess.run([self.icvconv, "--force", "-f", from_code, "-t", to_code] + options,
                           input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.returncode, p.stdout

    def expect(self, what, got, want):
        if got != want:
            self.failures += 1
            print(f"FAIL {what}: got {describe(got)}, want {describe(want)}")


def describe(v):
    if isinstance(v, bytes):
        return f"{len(v)} bytes {v[:24].hex(' ')}{' ...' if len(v) > 24 else ''}"
    return repr(v)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def host_to(env, target, options, data):
    """The host's UCS-2LE output, then glibc's own conversion of it."""
    rc, ucs2 = env.host("MS-CP949", "UCS-2LE", options, data)
    if target == "UCS-2LE" or rc != 0:
        return rc, ucs2
    _, out = env.glibc("UCS-2LE", target, [], ucs2)
    return rc, out


def host_from(env, source, options, data):
    _, ucs2 = env.glibc(source, "UCS-2LE", [], data) if source != "UCS-2LE" else (0, data)
    return env.host("UCS-2LE", "MS-CP949", options, ucs2)


def check_read(env, label, data, policies=READ_POLICIES):
    for name, iconv_opts, host_opts in policies:
        for target in READ_TARGETS:
            rc, got = env.ours(name, target, iconv_opts, data)
            hrc, want = host_to(env, target, host_opts, data)
            what = f"{label}: {' '.join(iconv_opts)} {name} -> {target}"
            if hrc == 0:
                env.expect(what + " exit", rc, 0)
                if got != want:
                    print(f"  first difference at output byte {first_difference(got, want)}")
                env.expect(what, got, want)
            else:
                # Stopped: what came before the stop must match.
                env.expect(what + " exit", rc, 1)
                env.expect(what + " output before the stop", got, want[:len(got)])


def host_transliterates(env):
    """Whether the host's module finds the transliteration library."""
    _, out = env.host("UCS-2LE", "MS-CP949", ["--non-identical=translit"], b"\xac\x20")
    return out != b"?"


def check_write(env, label, text_utf8):
    translit = host_transliterates(env)
    if not translit:
        print("note: the host's module finds no transliteration library; //TRANSLIT not compared")
    for name, iconv_opts, host_opts in WRITE_POLICIES:
        if "TRANSLIT" in name and not translit:
            continue
        for source in ["UCS-2LE", "UTF-8"]:
            _, data = env.glibc("UTF-8", source, [], text_utf8) if source != "UTF-8" else (0, text_utf8)
            rc, got = env.ours(source, name, iconv_opts, data)
            _, want = host_from(env, source, host_opts, data)
            what = f"{label}: {' '.join(iconv_opts)} {source} -> {name}"
            if source == "UTF-8" and "ESCAPED" in name:
                continue  # from INTERNAL an escape stands for a byte of a UCS-4 value
            if source == "UCS-2LE" and "TRANSLIT" in name and iconv_opts:
                continue  # no //TRANSLIT arrives (below), and -c drops instead
            if source == "UCS-2LE" and "TRANSLIT" in name:
                # glibc passes no //TRANSLIT to a conversion of one step:
                # it stops at the first character CP949 lacks.
                env.expect(what + " exit", rc, 1)
                want = want[:len(got)]
            env.expect(what, got, want)


def corpora(env):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([sys.executable, os.path.join(env.source_dir, "bench", "generate_corpora.py"),
                        d, "--size", str(1 << 20)], check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(d) if n.endswith(".cp949"))
        sample = os.path.join(env.source_dir, "samples", "sample.cp949.txt")
        for path in [sample] + [os.path.join(d, n) for n in names]:
            with open(path, "rb") as f:
                data = f.read()
            check_read(env, os.path.basename(path), data, READ_POLICIES[:1])


def policies(env):
    # Every single byte and every two-byte input, each followed by a line
    # feed, in one stream: the lossless and the dropping policies convert it
    # whole.
    stream = bytearray()
    for lead in range(256):
        stream += bytes([lead]) + b"\n"
        for trail in range(256):
            stream += bytes([lead, trail]) + b"\n"
    check_read(env, "every byte and pair", bytes(stream), READ_POLICIES[2:])
    # What glibc's //IGNORE gives is -c's output with exit status 1.
    rc, got = env.ours("MS-CP949", "UTF-8//IGNORE", [], bytes(stream))
    env.expect("every byte and pair //IGNORE exit", rc, 1)
    env.expect("every byte and pair //IGNORE", got, env.ours("MS-CP949", "UTF-8", ["-c"], bytes(stream))[1])
    # Toward MS-CP949: Hangul, user rows, characters CP949 lacks (BMP and
    # beyond), and escapes that come back as bytes.
    text = "한글 \uf700\uf7bb A€é\u00a0\u0628 IL--B0IL--20 NI--41 il--4a\n".encode()
    check_write(env, "mixed text", text)
    # Beyond U+FFFF (no UCS-2 reference): a character CP949 lacks.
    beyond = "a\U0001f600b".encode()
    for suffix, opts, want_rc, want in [("", [], 1, b"a"), ("//TRANSLIT", [], 0, None),
                                        ("//IGNORE", [], 1, b"ab"), ("", ["-c"], 0, b"ab"),
                                        ("-ESCAPED", [], 0, b"aNI--00NI--F6NI--01NI--00b")]:
        rc, got = env.ours("UTF-8", "MS-CP949" + suffix, opts, beyond)
        env.expect(f"U+1F600 to MS-CP949{suffix} {opts} exit", rc, want_rc)
        if want is not None:  # a transliteration or "?"
            env.expect(f"U+1F600 to MS-CP949{suffix} {opts}", got, want)


def round_trips(env):
    with tempfile.TemporaryDirectory() as d:
        cases = [
            ("bad CP949 via UTF-8", "MS-CP949-ESCAPED", "UTF-8",
             b"\xc7\xd1\xb1\xdb \xb0\x20 \x80\x41 \xc9\xa1 ok\n" + bytes(range(0x80, 0x100))),
            ("bad CP949 via UCS-2LE", "WINDOWS-949-ESCAPED", "UCS-2LE",
             b"\xc7\xd1\xb1\xdb \xb0\x20 \x80\x41 ok\xff\x41"),
        ]
        # Random bytes, mostly not CP949, through glibc's UTF-16 module (an
        # inner step of ours feeding a loaded next step, stopped by iconv(1)'s
        # buffers inside escape groups) and back.
        rnd = random.Random(949).randbytes(300000)
        assert b"IL--" not in rnd and b"NI--" not in rnd
        cases.append(("random bytes via UTF-16", "MS-CP949-ESCAPED", "UTF-16", rnd))
        for label, name, middle, data in cases:
            _, mid = env.ours(name, middle, [], data)
            rc, back = env.ours(middle, name, [], mid)
            env.expect(f"round trip {label} exit", rc, 0)
            env.expect(f"round trip {label}", back, data)
        # UCS-2LE with a euro sign and a lone surrogate to CP949 and back.
        odd = b"A\x00\xac\x20\x00\xd8B\x00"
        _, mid = env.ours("UCS-2LE", "MS-CP949-ESCAPED", [], odd)
        env.expect("escapes of a euro sign and a lone surrogate", mid, b"ANI--ACNI--20IL--00IL--D8B")
        env.expect("round trip UCS-2LE via CP949", env.ours("MS-CP949-ESCAPED", "UCS-2LE", [], mid)[1], odd)


def exit_status(env):
    # Each input with the same meaning for glibc's CP949 and for ours.
    cases = [
        ("valid text", [], "UTF-8", "한글 text\n".encode("cp949")),
        ("illegal pair", [], "UTF-8", b"a\xb0\x20b"),
        ("cut short at the end", [], "UTF-8", b"a\xb0"),
        ("-c over an illegal pair", ["-c"], "UTF-8", b"a\xb0\x20b"),
        ("//IGNORE over an illegal pair", [], "UTF-8//IGNORE", b"a\xb0\x20b"),
        ("-c, cut short at the end", ["-c"], "UTF-8", b"a\xb0"),
        ("a target that lacks Hangul", [], "ISO-8859-1", "a한".encode("cp949")),
        ("//TRANSLIT to a target that lacks Hangul", [], "ISO-8859-1//TRANSLIT", "a한".encode("cp949")),
        ("//IGNORE to a target that lacks Hangul", [], "ISO-8859-1//IGNORE", "a한".encode("cp949")),
    ]
    for label, opts, target, data in cases:
        rc, _ = env.ours("MS-CP949", target, opts, data)
        want, _ = env.glibc("CP949", target, opts, data)
        env.expect(f"exit status, {label}", rc, want)
    writes = [
        ("a character CP949 lacks", [], "", "a\u0628b"),
        ("//TRANSLIT over it", [], "//TRANSLIT", "a\u0628b"),
        ("//IGNORE over it", [], "//IGNORE", "a\u0628b"),
        ("-c over it", ["-c"], "", "a\u0628b"),
    ]
    for label, opts, suffix, text in writes:
        rc, _ = env.ours("UTF-8", "MS-CP949" + suffix, opts, text.encode())
        want, _ = env.glibc("UTF-8", "CP949" + suffix, opts, text.encode())
        env.expect(f"exit status toward MS-CP949, {label}", rc, want)
    rc, _ = env.ours("MS-CP949", "NO-SUCH-CHARSET", [], b"a")
    env.expect("exit status, unknown target", rc, 1)


def opt_in_names(env):
    # With the names directory first, each of glibc's own names for the code
    # page leads to ours: the user-defined C9A1 (U+F700), which glibc's own
    # module rejects, is read.
    gconv_path = f"{env.gconv_dir}/cp949-names:{env.gconv_dir}"
    for name in ["CP949", "UHC", "MSCP949", "uhc"]:
        rc, got = env.ours(name, "UTF-16LE", [], b"a\xc9\xa1", gconv_path)
        env.expect(f"{name} through the opt-in names exit", rc, 0)
        env.expect(f"{name} through the opt-in names", got, b"a\x00\x00\xf7")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check",
                    choices=["corpora", "policies", "round-trips", "exit-status", "opt-in-names"])
    ap.add_argument("--gconv-dir", required=True)
    ap.add_argument("--icvconv", required=True)
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    env = Env(args)
    {"corpora": corpora, "policies": policies, "round-trips": round_trips,
     "exit-status": exit_status, "opt-in-names": opt_in_names}[args.check](env)
    if env.failures:
        print(f"{env.failures} failure(s)")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
