// Recognising an escape ("IL--" or "NI--" and two hexadecimal digits) in a
// source text, the same way for both models: they differ only in how they
// read one character.
#ifndef ICV_ESCAPE_MATCH_H
#define ICV_ESCAPE_MATCH_H

#include <cstddef>
#include <cstdint>

#include "cp949_model.h"

namespace icvmodel {

// One source character as the matching sees it.
struct EscapeChar {
    enum Kind { character, other, truncated } kind;  // other: illegal, or no character
    uint32_t code;                                   // character only
    size_t len;                                      // bytes it occupies (not truncated)
};

enum class Match { none, partial, cut, full };

// Does an enabled escape begin at t[i]? partial: the text ends while every
// character so far fits one; cut: it ends inside the next character, which
// may still continue the escape; full: *byte is the byte it stands for.
// *matched: the bytes of the characters that fit (all of the escape when
// full). read(in, left) reads one character.
template <class ReadFn>
Match match_escape(const Bytes &t, size_t i, uint32_t flags, ReadFn read, unsigned char *byte,
                   size_t *matched) {
    const auto *text = reinterpret_cast<const unsigned char *>(t.data());
    const EscapeChar first = read(text + i, t.size() - i);
    if (first.kind != EscapeChar::character) return Match::none;
    const char *prefix = nullptr;
    if (first.code == 'N' && (flags & kUnhexNonId)) prefix = "NI--";
    if (first.code == 'I' && (flags & kUnhexIllegal)) prefix = "IL--";
    if (!prefix) return Match::none;

    int digit[2] = {0, 0};
    size_t pos = i;
    for (int k = 0; k < 6; ++k) {
        *matched = pos - i;
        if (pos == t.size()) return Match::partial;
        const EscapeChar c = read(text + pos, t.size() - pos);
        if (c.kind == EscapeChar::truncated) return Match::cut;
        if (c.kind != EscapeChar::character) return Match::none;
        if (k < 4) {
            if (c.code != static_cast<unsigned char>(prefix[k])) return Match::none;
        } else {
            digit[k - 4] = hex_digit(c.code);
            if (digit[k - 4] < 0) return Match::none;
        }
        pos += c.len;
    }
    *matched = pos - i;
    *byte = static_cast<unsigned char>(digit[0] * 16 + digit[1]);
    return Match::full;
}

enum class Restored { none, byte, held };

// Escape restoring at t[i] in a call: a whole escape writes the byte it
// stands for to res (byte); the start of one, or one cut inside a
// character, goes to *held for the next call and ends this one, a cut one
// with EINVAL (held). i moves past what was taken.
template <class ReadFn, class Result>
Restored restore_escape(const Bytes &t, size_t &i, uint32_t flags, ReadFn read, Bytes *held,
                        Result *res) {
    unsigned char byte = 0;
    size_t matched = 0;
    const Match m = match_escape(t, i, flags, read, &byte, &matched);
    if (m == Match::none) return Restored::none;
    if (m == Match::full) {
        res->out += static_cast<char>(byte);
        i += matched;
        return Restored::byte;
    }
    *held = t.substr(i, matched);
    i += matched;
    if (m == Match::cut) res->stop = Stop::einval;
    return Restored::held;
}

}  // namespace icvmodel

#endif
