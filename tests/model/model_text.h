// What both models write for input they do not convert as it is, as ASCII
// text that each then puts in its target encoding, and how a step's output
// is added to a call's result within its room.
#ifndef ICV_MODEL_TEXT_H
#define ICV_MODEL_TEXT_H

#include <cstddef>
#include <cstdint>

#include "cp949_model.h"

namespace icvmodel {

// prefix and two upper-case hexadecimal digits for each of in[0..n).
inline Bytes escapes_of(const char *prefix, const unsigned char *in, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    Bytes text;
    for (size_t i = 0; i < n; ++i) {
        text += prefix;
        text += digits[in[i] >> 4];
        text += digits[in[i] & 15];
    }
    return text;
}

// Illegal input in[0..len): the first policy bit set decides. The text it
// becomes (empty when discarded), or false when no policy takes it.
inline bool illegal_text(const unsigned char *in, size_t len, uint32_t flags, Bytes *text) {
    if (flags & kDiscardIllegal) {
        text->clear();
    } else if (flags & kReplaceIllegal) {
        *text = "?";
    } else if (flags & kHexIllegal) {
        *text = escapes_of("IL--", in, len);
    } else {
        return false;
    }
    return true;
}

// Adds a step's output (and its count, where results have one) to res when
// it fits the room; false, with the stop in res, when it does not.
template <class Step, class Result>
bool take(const Step &s, size_t *room, Result *res) {
    if (s.stop != Stop::none) {
        res->stop = s.stop;
        return false;
    }
    if (s.out.size() > *room) {
        res->stop = Stop::e2big;
        return false;
    }
    res->out += s.out;
    *room -= s.out.size();
    if constexpr (requires { res->count += s.count; }) res->count += s.count;
    return true;
}

}  // namespace icvmodel

#endif
