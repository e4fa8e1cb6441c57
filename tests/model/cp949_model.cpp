/*
 * Converts CP949 bytes to UCS-2 units, low byte first, as a reference model that aborts when its
 * own assumptions break. The streaming path and the one-shot path both take input a character at a
 * time through ordinary(), which splits off the bytes, looks up the value and settles what an
 * illegal or cut-short character becomes. Only the stream restores escapes, and it carries held
 * characters from one call to the next, so flush() must follow the last convert() or they are
 * lost.
 */
#include "cp949_model.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "MS-CP949.h"  // uhang_uni_tbl, the committed mapping table
#include "escape_match.h"
#include "model_text.h"

namespace icvmodel {

namespace {

// The table spread over every possible double-byte code, built once.
const std::vector<long> &table_by_code() {
    // -1 marks a code without a mapping. The mask keeps the index inside the 0x10000 entries, and
    // of two pairs with the same low 16 bits the later one wins.
    static const std::vector<long> by_code = [] {
        std::vector<long> v(0x10000, -1);
        for (const cp949_pair &p : uhang_uni_tbl) v[p.from & 0xFFFF] = static_cast<long>(p.to);
        return v;
    }();
    return by_code;
}

// Low byte first: 0xAC00 is written as 00 AC.
void put_unit(Bytes &out, uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

void put_ascii(Bytes &out, const Bytes &text) {
    for (char c : text) put_unit(out, static_cast<unsigned char>(c));
}

const unsigned char *u(const Bytes &b) {
    return reinterpret_cast<const unsigned char *>(b.data());
}

// One character converted without escape restoring: what it writes and how
// many bytes it takes, or the stop it causes (then it takes nothing).
struct Step {
    size_t len = 0;
    Bytes out;
    Stop stop = Stop::none;
};

// On a stop len stays 0, so the caller's position remains at the offending character. one_shot
// changes two cases: a cut-short character may be replaced instead of always stopping, and NUL is
// skipped or stops instead of being converted.
Step ordinary(const unsigned char *in, size_t left, uint32_t flags, bool one_shot) {
    Step s;
    const Read r = read_cp949(in, left);
    size_t illegal_len = 0;
    if (r.kind == Read::truncated) {
        if (!one_shot) {
            s.stop = Stop::einval;
            return s;
        }
        illegal_len = left;  // the cut-short character is the rest of the input
    } else if (r.kind == Read::illegal) {
        illegal_len = r.len;
    } else if (r.code == 0) {
        if (!one_shot) {
            s.len = 1;
            put_unit(s.out, 0);
        } else if (flags & kSkipNul) {
            s.len = 1;
        } else {
            s.stop = Stop::nul;
        }
        return s;
    } else {
        const long v = cp949_value(r.code);
        if (v >= 0) {
            // Nothing CP949 yields is beyond what UCS-2 holds; if it were,
            // this pair would have non-identical characters to model.
            if (v >= 0xFFFE || (v >= 0xD800 && v <= 0xDFFF)) model_broken("value outside UCS-2");
            s.len = r.len;
            put_unit(s.out, static_cast<uint32_t>(v));
            return s;
        }
        // Well-formed bytes without a mapping are treated like malformed ones, over the
        // character's full length.
        illegal_len = r.len;
    }

    Bytes text;
    if (illegal_text(in, illegal_len, flags, &text)) {
        s.len = illegal_len;
        put_ascii(s.out, text);
    } else {
        s.stop = r.kind == Read::truncated ? Stop::einval : Stop::eilseq;
    }
    return s;
}

// Asks only whether the bytes form a character; a double-byte code without a mapping still counts
// as one here.
EscapeChar escape_char(const unsigned char *in, size_t left) {
    const Read r = read_cp949(in, left);
    switch (r.kind) {
        case Read::character:
            return {EscapeChar::character, r.code, r.len};
        case Read::illegal:
            return {EscapeChar::other, 0, r.len};
        case Read::truncated:
            break;
    }
    return {EscapeChar::truncated, 0, 0};
}

}  // namespace

// Never returns, and callers rely on that: read_cp949 would otherwise go on to read in[0] of an
// empty input.
void model_broken(const char *what) {
    std::fprintf(stderr, "reference model: %s\n", what);
    std::abort();
}

// Takes a whole character code, so a double-byte code gives -1. For 'C' it is 0x43 - 0x41 + 10 =
// 12.
int hex_digit(uint32_t code) {
    if (code >= '0' && code <= '9') return static_cast<int>(code - '0');
    if (code >= 'A' && code <= 'F') return static_cast<int>(code - 'A' + 10);
    if (code >= 'a' && code <= 'f') return static_cast<int>(code - 'a' + 10);
    return -1;
}

const char *stop_name(Stop s) {
    switch (s) {
        case Stop::none:
            return "none";
        case Stop::nul:
            return "nul";
        case Stop::eilseq:
            return "EILSEQ";
        case Stop::einval:
            return "EINVAL";
        case Stop::e2big:
            return "E2BIG";
    }
    return "?";
}

long cp949_value(uint32_t code) {
    if (code < 0x80) return static_cast<long>(code);
    if (code > 0xFFFF) return -1;
    const uint32_t lead = code >> 8, trail = code & 0xFF;
    // These two rows are computed and never reach the table. Each has 94 codes and they join up:
    // C9A1 to C9FE give F700 to F75D, FEA1 to FEFE give F75E to F7BB.
    if (lead == 0xC9 && trail >= 0xA1 && trail <= 0xFE)
        return 0xF700 + static_cast<long>(trail - 0xA1);
    if (lead == 0xFE && trail >= 0xA1 && trail <= 0xFE)
        return 0xF75E + static_cast<long>(trail - 0xA1);
    return table_by_code()[code];
}

Read read_cp949(const unsigned char *in, size_t left) {
    if (left == 0) model_broken("read with no input");
    const unsigned b0 = in[0];
    if (b0 < 0x80) return {Read::character, 1, b0};
    if (left < 2) return {Read::truncated, 0, 0};
    const unsigned b1 = in[1];
    bool ok;
    // Leads up to C6 also accept letters as trail bytes, higher ones only A1 to FE: B0 41 is a
    // character, C8 41 is illegal. An illegal pair takes both bytes, even when the second is
    // ASCII.
    if (b0 <= 0xC6)
        ok = (b1 >= 0x41 && b1 <= 0x5A) || (b1 >= 0x61 && b1 <= 0x7A) || (b1 >= 0x81 && b1 <= 0xFE);
    else
        ok = b1 >= 0xA1 && b1 <= 0xFE;
    if (!ok) return {Read::illegal, 2, 0};
    return {Read::character, 2, b0 << 8 | b1};
}

Result Stream::convert(const Bytes &in, size_t limit) {
    Result res;
    if (in.empty()) return res;  // a call without bytes changes nothing

    // Held characters are matched again together with the new input, under
    // the flags in force now: the text decides, not where it was cut.
    const Bytes t = held_ + in;
    // t already has its own copy of the held characters, so held_ can be emptied for the matcher
    // to fill again.
    const size_t held_len = held_.size();
    held_.clear();
    const bool restoring = (flags_ & (kUnhexIllegal | kUnhexNonId)) != 0;

    // The limit counts new input only and decides where a character may begin, not where it ends:
    // with nothing held, limit 1 on B0 A1 still consumes 2.
    const size_t end = limit >= in.size() ? t.size() : held_len + limit;
    size_t i = 0;
    while (i < t.size() && i < end) {
        if (restoring) {
            const Restored r = restore_escape(t, i, flags_, escape_char, &held_, &res);
            if (r == Restored::byte) continue;
            if (r == Restored::held) break;  // the rest comes with the next call
        }
        const Step s = ordinary(u(t) + i, t.size() - i, flags_, false);
        if (s.stop != Stop::none) {
            // Past this check i is at least held_len; a stop any earlier would make the unsigned
            // subtraction for consumed wrap around.
            if (i < held_len) model_broken("stop inside held characters");
            res.stop = s.stop;
            break;
        }
        res.out += s.out;
        i += s.len;
    }
    res.consumed = i - held_len;
    return res;
}

Bytes Stream::flush() {
    Bytes out;
    // One unit per byte, which is right only while the held characters are ASCII. Emptying held_
    // makes a second flush return nothing.
    for (char c : held_) put_unit(out, static_cast<unsigned char>(c));
    held_.clear();
    return out;
}

Result convert_all(const Bytes &in, uint32_t flags) {
    Stream s(flags);
    Result r = s.convert(in);
    r.out += s.flush();
    return r;
}

Result one_shot(const Bytes &in, int flags, size_t room) {
    // Other flags, the escape-restoring ones included, have no effect here.
    const uint32_t f = static_cast<uint32_t>(flags) & (kSkipNul | kReplaceIllegal);
    Result res;
    size_t i = 0;
    while (i < in.size()) {
        // A character is begun only while some room is left.
        if (room == 0) {
            // Checked before the character is read, so even a NUL that would be skipped needs room
            // left. Empty input never gets here and succeeds with no room at all.
            res.stop = Stop::e2big;
            break;
        }
        const Step s = ordinary(u(in) + i, in.size() - i, f, true);
        // When take() refuses, i has not moved, so consumed leaves this character out.
        if (!take(s, &room, &res)) break;
        i += s.len;
    }
    res.consumed = i;
    return res;
}

}  // namespace icvmodel
