#!/usr/bin/env python3
"""Writes the benchmark corpora: CP949 text made with Python's cp949 codec.

    generate_corpora.py OUTDIR [--size BYTES] [--seed N]

Files written into OUTDIR (each exactly --size bytes, default 16 MiB, cut
only at character boundaries):
  prose.cp949   Korean prose: KS X 1001 Hangul words, spaces, punctuation
                and a few KS X 1001 symbols (about 16% ASCII bytes)
  markup.cp949  HTML-like pages around the same prose (about 58% ASCII bytes)
  ascii.cp949   English-like ASCII text
  uhc.cp949     Hangul words mostly made of the UHC extension syllables
                (those outside KS X 1001), with spaces
  short.cp949   4096 strings of exactly 24 bytes each, back to back

The output depends only on the seed and the size: the generator draws from
its own seeded generator through random() alone, whose sequence Python keeps
stable across versions. No input has NUL, a user-defined row or a code whose
mapping differs between the usual tables (0xA2E6, 0xA2E7).
"""
import argparse
import bisect
import os
import random
import sys

SHORT_LEN = 24
SHORT_COUNT = 4096


class Draw:
    """Seeded choices made with random() alone."""

    def __init__(self, seed):
        self._rng = random.Random(seed)

    def below(self, n):
        return min(int(self._rng.random() * n), n - 1)

    def chance(self, p):
        return self._rng.random() < p

    def between(self, lo, hi):
        return lo + self.below(hi - lo + 1)

    def pick(self, items):
        return items[self.below(len(items))]

    def shuffled(self, items):
        items = list(items)
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]
        return items


class Zipf:
    """Items drawn with weight 1/rank^s: a few very common, a long tail, as
    in real text."""

    def __init__(self, items, s=1.0):
        self.items = list(items)
        self.cum = []
        total = 0.0
        for rank in range(1, len(self.items) + 1):
            total += 1.0 / rank ** s
            self.cum.append(total)

    def draw(self, d):
        x = d._rng.random() * self.cum[-1]
        return self.items[min(bisect.bisect_left(self.cum, x), len(self.items) - 1)]


def hangul_sets():
    """The 11,172 modern syllables split by where CP949 puts them."""
    ks, ext = [], []
    for cp in range(0xAC00, 0xD7A4):
        b = chr(cp).encode("cp949")
        (ks if b[0] >= 0xB0 and b[1] >= 0xA1 else ext).append(chr(cp))
    assert len(ks) == 2350 and len(ext) == 8822
    return ks, ext


PARTICLES = ["은", "는", "이", "가", "을", "를", "의", "에", "에서", "로", "으로", "와", "과",
             "도", "만", "까지", "부터", "하고", "다", "고", "며", "지만", "는데", "습니다"]
SYMBOL_PAIRS = [("“", "”"), ("‘", "’"), ("「", "」"), ("『", "』"), ("《", "》"), ("(", ")")]


class Korean:
    """Words and sentences from a Zipf-weighted vocabulary of syllable stems."""

    def __init__(self, d, syllables, words=20000):
        self.d = d
        syl = Zipf(d.shuffled(syllables), s=0.9)
        vocab = set()
        while len(vocab) < words:
            n = 1 + d.below(3) if d.chance(0.9) else 4
            vocab.add("".join(syl.draw(d) for _ in range(n)))
        self.words = Zipf(d.shuffled(sorted(vocab)), s=1.0)
        self.particles = Zipf(PARTICLES, s=1.1)

    def word(self):
        d = self.d
        w = self.words.draw(d)
        if d.chance(0.45):
            w += self.particles.draw(d)
        if d.chance(0.015):
            w = str(d.between(1, 2024)) + ("년" if d.chance(0.5) else "개")
        if d.chance(0.01):
            left, right = d.pick(SYMBOL_PAIRS)
            w = left + w + right
        return w

    def sentence(self):
        d = self.d
        parts = []
        for i in range(d.between(4, 12)):
            parts.append(self.word())
            if i > 0 and d.chance(0.06):
                parts[-1] += "," if d.chance(0.8) else "·"
        end = "." if d.chance(0.85) else d.pick(["?", "!", "…"])
        return " ".join(parts) + end

    def paragraph(self):
        return " ".join(self.sentence() for _ in range(self.d.between(3, 7))) + "\n"


class Fill:
    """Collects encoded pieces up to an exact size."""

    def __init__(self, size):
        self.size = size
        self.parts = []
        self.length = 0

    def add(self, text):
        """Adds whole characters of text while they fit; False once full
        (when text had to be cut: the rest is padded, since a two-byte
        character may not fit the last byte)."""
        b = text.encode("cp949")
        room = self.size - self.length
        cut_short = len(b) > room
        if cut_short:
            cut = room
            while cut > 0 and not fits_whole(b, cut):
                cut -= 1
            b = b[:cut]
        self.parts.append(b)
        self.length += len(b)
        return not cut_short and self.length < self.size

    def pad_and_join(self, pad=b" "):
        data = b"".join(self.parts) + pad * (self.size - self.length)
        assert len(data) == self.size
        return data


def fits_whole(b, cut):
    """True when b[:cut] ends at a character boundary."""
    i = 0
    while i < cut:
        i += 2 if b[i] >= 0x80 else 1
    return i == cut


def prose(d, size, ks):
    k = Korean(d, ks)
    f = Fill(size)
    while f.add(k.paragraph()):
        pass
    return f.pad_and_join(b"\n")


TAGS = ["p", "li", "td", "span", "h3", "blockquote", "dd"]
CLASSES = ["article-body", "nav-item", "content", "summary", "footnote", "meta", "caption"]


def markup(d, size, ks):
    k = Korean(d, ks)
    f = Fill(size)
    page = 0
    while True:
        page += 1
        head = ('<!DOCTYPE html>\n<html lang="ko">\n<head>\n<meta charset="euc-kr">\n'
                f'<title>{k.word()} {k.word()}</title>\n'
                f'<link rel="stylesheet" href="/static/css/site.css?v={page}">\n'
                '</head>\n<body>\n')
        if not f.add(head):
            break
        for _ in range(d.between(20, 60)):
            tag = d.pick(TAGS)
            cls = d.pick(CLASSES)
            words = [k.word() for _ in range(d.between(4, 18))]
            if d.chance(0.5):
                words.insert(d.below(len(words) + 1),
                             f'<a href="/wiki/item/{d.between(1, 99999)}?ref=list&amp;page='
                             f'{d.between(1, 40)}" title="{k.word()}">{k.word()}</a>')
            if d.chance(0.2):
                words.append(f'<img src="/img/{d.between(1, 9999)}.png" alt="{k.word()}">')
            line = f'<div class="{cls}" id="n{d.between(1, 99999)}">' \
                   f'<{tag}>{" ".join(words)}</{tag}></div>\n'
            if not f.add(line):
                break
        else:
            if f.add("</body>\n</html>\n"):
                continue
        break
    return f.pad_and_join(b"\n")


def ascii_text(d, size):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    letter = Zipf(letters, s=0.7)
    vocab = set()
    while len(vocab) < 20000:
        vocab.add("".join(letter.draw(d) for _ in range(d.between(1, 10))))
    words = Zipf(d.shuffled(sorted(vocab)), s=1.0)
    f = Fill(size)
    while True:
        sentences = []
        for _ in range(d.between(3, 7)):
            ws = [words.draw(d) for _ in range(d.between(4, 14))]
            ws[0] = ws[0].capitalize()
            if d.chance(0.1):
                ws.insert(d.below(len(ws)), str(d.between(0, 99999)))
            sentences.append(" ".join(ws) + d.pick(".....?!;:"))
        if not f.add(" ".join(sentences) + "\n"):
            break
    return f.pad_and_join(b"\n")


def uhc_heavy(d, size, ks, ext):
    ext_z = Zipf(d.shuffled(ext), s=0.8)
    ks_z = Zipf(d.shuffled(ks), s=0.8)
    vocab = set()
    while len(vocab) < 30000:
        vocab.add("".join(ext_z.draw(d) if d.chance(0.85) else ks_z.draw(d)
                          for _ in range(d.between(1, 4))))
    words = Zipf(d.shuffled(sorted(vocab)), s=1.0)
    f = Fill(size)
    while f.add(" ".join(words.draw(d) for _ in range(d.between(8, 20))) + "\n"):
        pass
    return f.pad_and_join(b"\n")


def short_strings(d, ks):
    """Strings like labels, names and addresses: words and digits cut to 24
    bytes at a character boundary, padded with spaces."""
    k = Korean(d, ks, words=5000)
    out = []
    for _ in range(SHORT_COUNT):
        f = Fill(SHORT_LEN)
        while True:
            w = k.word() if d.chance(0.95) else f"{d.between(1, 999)}-{d.between(1, 99)}"
            if not f.add(w + " "):
                break
        out.append(f.pad_and_join(b" "))
    return b"".join(out)


def check(name, data):
    """Every corpus must decode cleanly and avoid what the usual tables map
    differently: NUL, the user-defined rows (Python's codec refuses them) and
    0xA2E6/0xA2E7 (the euro and registered signs)."""
    text = data.decode("cp949")
    assert "\0" not in text and "\u20ac" not in text and "\u00ae" not in text, name


def describe(name, data):
    text = data.decode("cp949")
    ascii_bytes = len(text.encode("ascii", "ignore"))
    hangul = [c for c in text if "\uac00" <= c <= "\ud7a3"]
    ext = sum(1 for c in hangul if c.encode("cp949")[1] < 0xA1 or c.encode("cp949")[0] < 0xB0)
    line = f"{name}: {len(data)} bytes, {100.0 * ascii_bytes / len(data):.1f}% ASCII bytes"
    if hangul:
        line += f", {100.0 * ext / len(hangul):.1f}% of Hangul syllables outside KS X 1001"
    return line


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--size", type=int, default=16 << 20, help="bytes per corpus")
    ap.add_argument("--seed", type=int, default=949)
    args = ap.parse_args()
    if args.size < 1024:
        sys.exit("--size must be at least 1024")
    os.makedirs(args.outdir, exist_ok=True)
    ks, ext = hangul_sets()
    # One generator per corpus, so that each file depends only on its own kind.
    makers = {
        "prose": lambda d: prose(d, args.size, ks),
        "markup": lambda d: markup(d, args.size, ks),
        "ascii": lambda d: ascii_text(d, args.size),
        "uhc": lambda d: uhc_heavy(d, args.size, ks, ext),
        "short": lambda d: short_strings(d, ks),
    }
    for index, (name, make) in enumerate(makers.items()):
        data = make(Draw(args.seed * 100 + index))
        check(name, data)
        path = os.path.join(args.outdir, name + ".cp949")
        tmp = path + ".tmp"
        with open(tmp, "wb") as fh:
            fh.write(data)
        os.replace(tmp, path)
        print(describe(name, data))


if __name__ == "__main__":
    main()
