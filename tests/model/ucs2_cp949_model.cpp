#include "ucs2_cp949_model.h"

#include <vector>

#include "MS-CP949.h"  // uhang_uni_tbl, the committed mapping table
#include "escape_match.h"
#include "model_text.h"

namespace icvmodel {

namespace {

// The forward table turned round over every BMP value, built once: the
// module's own reverse table is not what it is checked against.
const std::vector<long> &code_by_value() {
    static const std::vector<long> by_value = [] {
        std::vector<long> v(0x10000, -1);
        for (const cp949_pair &p : uhang_uni_tbl) {
            if (v[p.to & 0xFFFF] != -1) model_broken("a value twice in the table");
            v[p.to & 0xFFFF] = static_cast<long>(p.from);
        }
        return v;
    }();
    return by_value;
}

void put_code(Bytes &out, long code) {
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

const unsigned char *u(const Bytes &b) {
    return reinterpret_cast<const unsigned char *>(b.data());
}

// What reading one UCS-2LE code unit at in[0..left) gives.
struct Unit {
    enum Kind { character, mark, illegal, truncated } kind;
    uint32_t value;  // character only
};

Unit read_unit(const unsigned char *in, size_t left) {
    if (left == 0) model_broken("read with no input");
    if (left < 2) return {Unit::truncated, 0};
    const uint32_t w = in[0] | static_cast<uint32_t>(in[1]) << 8;
    if (w == 0xFEFF) return {Unit::mark, 0};  // a byte-order mark yields nothing, anywhere
    if (w >= 0xFFFE || (w >= 0xD800 && w <= 0xDFFF)) return {Unit::illegal, 0};
    return {Unit::character, w};
}

// One character converted without escape restoring.
struct Step {
    size_t len = 0;
    Bytes out;
    Stop stop = Stop::none;
    uint64_t count = 0;
};

// The transliteration of value, or false when there is none to write.
bool transliterated(TranslitFn translit, uint32_t value, Bytes *out) {
    uint32_t result[GENERIC_TRANSLIT_MAX] = {};
    uint64_t result_len = 0;
    if (translit(result, &result_len, &value, sizeof value) == 0) return false;
    if (result_len > sizeof result) model_broken("transliteration longer than its area");
    Bytes codes;
    for (uint64_t i = 0; i < result_len / 4; ++i) {
        const long code = cp949_code(result[i]);
        if (code < 0) return false;  // all of it converts, or none is written
        put_code(codes, code);
    }
    *out = codes;
    return true;
}

void non_identical(Step &s, const unsigned char *in, uint32_t value, uint32_t flags,
                   TranslitFn translit) {
    s.len = 2;
    s.count = 2;  // counted in source bytes, whatever is written
    if (flags & kDiscardNonId) return;
    if (flags & kHexNonId) {
        s.out = escapes_of("NI--", in, 2);
        return;
    }
    if ((flags & kTranslitNonId) && translit && transliterated(translit, value, &s.out)) return;
    s.out = "?";
}

Step ordinary(const unsigned char *in, size_t left, uint32_t flags, bool one_shot,
              TranslitFn translit) {
    Step s;
    const Unit r = read_unit(in, left);
    size_t illegal_len = 2;
    switch (r.kind) {
        case Unit::truncated:
            if (!one_shot) {
                s.stop = Stop::einval;
                return s;
            }
            illegal_len = left;  // the cut-short unit is the rest of the input
            break;
        case Unit::illegal:
            break;
        case Unit::mark:
            s.len = 2;
            return s;
        case Unit::character:
            if (r.value == 0) {
                if (!one_shot) {
                    s.len = 2;
                    s.out = Bytes(1, '\0');
                } else if (flags & kSkipNul) {
                    s.len = 2;
                } else {
                    s.stop = Stop::nul;
                }
                return s;
            }
            if (const long code = cp949_code(r.value); code >= 0) {
                s.len = 2;
                put_code(s.out, code);
            } else {
                non_identical(s, in, r.value, flags, translit);
            }
            return s;
    }

    if (illegal_text(in, illegal_len, flags, &s.out)) {  // ASCII: one byte each
        s.len = illegal_len;
    } else {
        s.stop = r.kind == Unit::truncated ? Stop::einval : Stop::eilseq;
    }
    return s;
}

EscapeChar escape_char(const unsigned char *in, size_t left) {
    const Unit r = read_unit(in, left);
    switch (r.kind) {
        case Unit::character:
            return {EscapeChar::character, r.value, 2};
        case Unit::mark:
        case Unit::illegal:
            return {EscapeChar::other, 0, 2};
        case Unit::truncated:
            break;
    }
    return {EscapeChar::truncated, 0, 0};
}

}  // namespace

long cp949_code(uint32_t value) {
    if (value == 0 || value > 0xFFFF) return -1;
    if (value < 0x80) return static_cast<long>(value);
    // The user-defined rows, by rule; the rest of the private-use area has
    // no code.
    if (value >= 0xF700 && value <= 0xF75D) return 0xC9A1 + static_cast<long>(value - 0xF700);
    if (value >= 0xF75E && value <= 0xF7BB) return 0xFEA1 + static_cast<long>(value - 0xF75E);
    return code_by_value()[value];
}

ReverseResult ReverseStream::convert(const Bytes &in, size_t room) {
    ReverseResult res;
    if (in.empty()) return res;  // a call without bytes changes nothing

    // Held characters are matched again together with the new input, under
    // the flags in force now: the text decides, not where it was cut.
    const Bytes t = held_ + in;
    const size_t held_len = held_.size();
    held_.clear();
    const bool restoring = (flags_ & (kUnhexIllegal | kUnhexNonId)) != 0;

    size_t i = 0;
    while (i < t.size()) {
        // Nothing is begun without room, not even an escape to hold.
        if (room == 0) {
            res.stop = Stop::e2big;
            break;
        }
        if (restoring) {
            const Restored r = restore_escape(t, i, flags_, escape_char, &held_, &res);
            if (r == Restored::byte) {
                --room;
                continue;
            }
            if (r == Restored::held) break;  // the rest comes with the next call
        }
        const Step s = ordinary(u(t) + i, t.size() - i, flags_, false, translit_);
        if (s.stop != Stop::none && i < held_len) model_broken("stop inside held characters");
        if (!take(s, &room, &res)) break;
        i += s.len;
    }
    if (i < held_len) {
        // out of room among the held characters: the rest stay held
        held_ = t.substr(i, held_len - i);
        res.consumed = 0;
    } else {
        res.consumed = i - held_len;
    }
    return res;
}

bool ReverseStream::flush(size_t room, Bytes *out) {
    out->clear();
    if (held_.size() / 2 > room) return false;
    for (size_t i = 0; i < held_.size(); i += 2) *out += held_[i];  // ASCII: one byte each
    held_.clear();
    return true;
}

ReverseResult reverse_convert_all(const Bytes &in, uint32_t flags, TranslitFn translit) {
    ReverseStream s(flags, translit);
    ReverseResult r = s.convert(in);
    Bytes tail;
    s.flush(SIZE_MAX, &tail);
    r.out += tail;
    return r;
}

ReverseResult reverse_one_shot(const Bytes &in, int flags, size_t room) {
    const uint32_t f = static_cast<uint32_t>(flags) & (kSkipNul | kReplaceIllegal);
    ReverseResult res;
    size_t i = 0;
    while (i < in.size()) {
        if (room == 0) {
            res.stop = Stop::e2big;
            break;
        }
        const Step s = ordinary(u(in) + i, in.size() - i, f, true, nullptr);
        if (!take(s, &room, &res)) break;
        i += s.len;
    }
    res.consumed = i;
    return res;
}

}  // namespace icvmodel
