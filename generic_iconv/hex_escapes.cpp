/*
 * Hexadecimal escapes: writing "IL--XX" / "NI--XX" groups, and turning such
 * escapes found in the input back into the byte they stand for.
 *
 * Restoring treats the codes held from earlier calls and the new input as one
 * stream, so the output does not depend on where the caller cut its input:
 * at each position an escape is tried; a complete one becomes its byte, a
 * mismatch turns the first character into ordinary text and matching resumes
 * at the next one, and input that runs out inside a possible escape is held.
 */
#include <errno.h>

#include "engine_internal.h"
#include "module_support.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kPrefixLen = 4;

uint32_t one_code(const encoding_desc *to, uint32_t ucs4) {
    uint32_t code = 0;
    const int len = to->ucs4_to_inc(&code, &ucs4, sizeof(ucs4));
    ICV_ASSERT(len == sizeof(unsigned));
    return code;
}

int toDecml(const encoding_desc *from, uint32_t d0, uint32_t d1) {
    const int i0 = from->hex_to_int(d0);
    const int i1 = from->hex_to_int(d1);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return i0 * 16 + i1;
}

/* The escape prefix a first character opens under the current flags. */
const uint32_t *prefix_opened_by(const generic_iconv_state *st, uint32_t code) {
    const uint32_t *prefix = NULL;
    const uint32_t *non_id = restored_non_id_prefix(st);
    const uint32_t *illegal = restored_illegal_prefix(st);
    if (non_id != NULL && code == non_id[0]) prefix = non_id;
    if (illegal != NULL && code == illegal[0]) prefix = illegal;
    return prefix;
}

/* PROBE_CUT_SHORT: the input ends inside a character that may continue the
 * escape; a stream caller passes those bytes again with its next chunk. */
enum probe_kind { PROBE_COMPLETE, PROBE_RAN_OUT, PROBE_CUT_SHORT, PROBE_MISMATCH };

struct probe {
    probe_kind kind;
    uint32_t codes[GENERIC_ESCAPE_LEN];
    size_t matched;
    const char *cursor; /* input after the matched characters */
    size_t left;
};

/* Matches held[0..held_count) followed by the input against an escape. */
probe match_escape(generic_iconv_state *st, const uint32_t *held, size_t held_count, const char *in,
                   size_t inleft) {
    probe p{PROBE_MISMATCH, {}, 0, in, inleft};
    const uint32_t *prefix = NULL;
    while (p.matched < GENERIC_ESCAPE_LEN) {
        uint32_t code;
        if (p.matched < held_count) {
            code = held[p.matched];
        } else {
            if (p.left == 0) {
                p.kind = PROBE_RAN_OUT;
                return p;
            }
            code = GENERIC_NO_CHARACTER;
            const int n = st->from_enc->read_char(
                st, reinterpret_cast<const unsigned char *>(p.cursor), p.left, &code);
            if (st->err != 0 || n <= 0) {
                if (st->err == EINVAL && !st->via_iconvstr) p.kind = PROBE_CUT_SHORT;
                st->err = 0;  // the ordinary step reads these bytes again and reports them
                return p;
            }
            p.cursor += n;
            p.left -= static_cast<size_t>(n);
        }
        if (p.matched == 0) prefix = prefix_opened_by(st, code);
        if (prefix == NULL) return p;
        const bool ok = p.matched < kPrefixLen ? code == prefix[p.matched]
                                               : st->from_enc->hex_to_int(code) != -1;
        if (!ok) return p;
        p.codes[p.matched++] = code;
    }
    p.kind = PROBE_COMPLETE;
    return p;
}

/* Writes the first n held codes as ordinary text, all or nothing, and keeps
 * the rest held. */
restore_result release_held(generic_iconv_state *st, size_t n, char **out, size_t *outleft) {
    uint32_t codes[kMaxOutputCodes];
    const size_t count = incs_to_incs(st, st->pending, n, codes);
    if (!write_codes(st, codes, count, out, outleft)) return RESTORE_STOP;
    for (size_t i = n; i < st->pending_count; ++i) st->pending[i - n] = st->pending[i];
    st->pending_count -= n;
    return RESTORE_PROGRESS;
}

}  // namespace

size_t replace_with_hex_string(const uint32_t *prefix, const unsigned char *bytes, size_t n,
                               const encoding_desc *to, uint32_t *codes) {
    ICV_ASSERT(n * GENERIC_ESCAPE_LEN <= kMaxOutputCodes);
    uint32_t prefix_codes[kPrefixLen];
    for (int i = 0; i < kPrefixLen; ++i) prefix_codes[i] = one_code(to, prefix[i]);
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < kPrefixLen; ++k) codes[count++] = prefix_codes[k];
        codes[count++] = one_code(to, static_cast<unsigned char>(kHexDigits[bytes[i] >> 4]));
        codes[count++] = one_code(to, static_cast<unsigned char>(kHexDigits[bytes[i] & 0xF]));
    }
    return count;
}

size_t incs_to_incs(const generic_iconv_state *st, const uint32_t *incs, size_t n,
                    uint32_t *codes) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t ucs4[kMaxUcs4Values];
        uint64_t ucs4_len = 0;
        int ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, incs[i]);
        ICV_ASSERT(ret_len > 0);
        ret_len = st->to_enc->ucs4_to_inc(codes + count, ucs4, ucs4_len);
        ICV_ASSERT(ret_len > 0);
        count += static_cast<size_t>(ret_len) / sizeof(uint32_t);
    }
    return count;
}

restore_result restore_escape(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                              size_t *outleft) {
    const size_t held = st->pending_count;
    // Held codes stay in their place in the text even when restoring was
    // switched off after they were held.
    if ((st->flags & kUnhexFlags) == 0) return release_held(st, held, out, outleft);

    probe p = match_escape(st, st->pending, held, *in, *inleft);
    if (p.kind == PROBE_MISMATCH) {
        if (held == 0) return RESTORE_NONE;
        // Release the held codes that can no longer begin an escape, together.
        size_t dead = 1;
        while (dead < held &&
               match_escape(st, st->pending + dead, held - dead, *in, *inleft).kind ==
                   PROBE_MISMATCH)
            ++dead;
        return release_held(st, dead, out, outleft);
    }
    if (p.kind == PROBE_RAN_OUT || p.kind == PROBE_CUT_SHORT) {
        for (size_t i = held; i < p.matched; ++i) st->pending[i] = p.codes[i];
        st->pending_count = p.matched;
        *in = const_cast<char *>(p.cursor);
        *inleft = p.left;
        if (p.kind == PROBE_CUT_SHORT) {
            st->err = EINVAL;  // held, not written: the next chunk may complete the escape
            return RESTORE_STOP;
        }
        const size_t src_len = p.left;
        ICV_ASSERT(src_len == 0);
        return RESTORE_HELD;
    }
    // The loop begins a character only while output room is left.
    **out = static_cast<char>(toDecml(st->from_enc, p.codes[4], p.codes[5]));
    *out += 1;
    *outleft -= 1;
    *in = const_cast<char *>(p.cursor);
    *inleft = p.left;
    st->pending_count = 0;
    return RESTORE_PROGRESS;
}
