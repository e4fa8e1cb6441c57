#include "step_conversion.h"

#include <errno.h>
#include <string.h>

#include "engine_calls.h"
#include "engine_internal.h"
#include "module_support.h"
#include "unicode_outputs.h"

namespace {

int pass(call_state *cs, const step_config &c, const unsigned char **in, const unsigned char *inend,
         unsigned char **out, unsigned char *outend, size_t *count) {
    if (c.kind == step_kind::cp949_to_internal)
        return widened_pass(cs, in, inend, out, outend, count);
    if (c.kind == step_kind::cp949_to_utf8) return utf8_pass(cs, in, inend, out, outend, count);
    return engine_pass(cs, in, inend, out, outend, count);
}

void forget_owed(call_state *cs) {
    cs->delivered = 0;
    cs->owed_length = 0;
}

/* Finishes the character whose output glibc's next step took in part when
 * it stopped: converts it again and writes only what was not yet taken.
 * A caller that goes on with the same text passes that character again; one
 * that goes on with other text (a field cut at E2BIG, then the next) has
 * dropped it, and its first character is written whole. */
int finish_delivered_character(call_state *cs, const step_config &c, const unsigned char **in,
                               const unsigned char *inend, unsigned char **out,
                               unsigned char *outend, size_t *count) {
    // Still owed while the input holds none of the character, or only a cut
    // part of it: the whole of it comes with a later input.
    if (*in == inend) return 0;
    const size_t n = sequence_length(*cs, *in, inend);
    if (n == 0) return 0;
    if (n != cs->owed_length || memcmp(*in, cs->owed, n) != 0) {
        forget_owed(cs);
        return 0;
    }
    call_state trial = *cs;
    if (c.from->init_udata != nullptr) trial.st.from_enc_udata = &trial.ucs2_word;
    if (c.to->init_udata != nullptr) trial.st.to_enc_udata = &trial.ucs2_word;
    unsigned char buf[kMaxCharOutput];
    unsigned char *p = buf;
    const unsigned char *ip = *in;
    size_t trial_count = 0;
    const int err = pass(&trial, c, &ip, *in + n, &p, buf + sizeof(buf), &trial_count);
    const size_t produced = static_cast<size_t>(p - buf);
    if (err != 0 || produced < cs->delivered) {
        forget_owed(cs);
        return 0;
    }
    const size_t rest = produced - cs->delivered;
    if (rest > static_cast<size_t>(outend - *out)) return E2BIG;
    memcpy(*out, buf + cs->delivered, rest);
    *out += rest;
    *in = ip;
    *count += trial_count;
    cs->ucs2_word = trial.ucs2_word;
    cs->st.pending_count = trial.st.pending_count;
    memcpy(cs->st.pending, trial.st.pending, sizeof(cs->st.pending));
    forget_owed(cs);
    return 0;
}

/* convert_step, with the count in the engine's unit: a character the target
 * lacks counts its source bytes. */
step_outcome convert_counting_bytes(call_state *cs, const step_config &c, bool ignore,
                                    const unsigned char **in, const unsigned char *inend,
                                    unsigned char **out, unsigned char *outend) {
    step_outcome r{0, 0, false};
    if (cs->delivered != 0) {
        r.err = finish_delivered_character(cs, c, in, inend, out, outend, &r.irreversible);
        if (r.err != 0) return r;
    }
    for (;;) {
        size_t count = 0;
        r.err = pass(cs, c, in, inend, out, outend, &count);
        r.irreversible += count;
        // A character dropped by DISCARD_NON_ID still counts; one that is
        // transliterated or escaped is converted.
        if (ignore && count != 0 && (cs->st.flags & DISCARD_NON_ID) != 0) r.skipped = true;
        if (r.err != EILSEQ || !ignore) return r;
        const size_t n = sequence_length(*cs, *in, inend);
        *in += n > 0 ? n : 1;
        r.skipped = true;
    }
}

}  // namespace

step_outcome convert_step(call_state *cs, const step_config &c, bool ignore,
                          const unsigned char **in, const unsigned char *inend, unsigned char **out,
                          unsigned char *outend) {
    step_outcome r = convert_counting_bytes(cs, c, ignore, in, inend, out, outend);
    // iconv(3) counts characters. Only the sources toward MS-CP949 have any
    // that the target lacks, and their characters are all of one size.
    r.irreversible /= static_cast<size_t>(c.min_from);
    return r;
}

void clear_step(call_state *cs) {
    reset_step(cs, nullptr, nullptr);
    cs->st.pending_count = 0;
}

void owe_character(call_state *cs, size_t taken, const unsigned char *in,
                   const unsigned char *inend) {
    if (taken == 0) return;
    const size_t n = sequence_length(*cs, in, inend);
    ICV_ASSERT(n == 1 || n == 2);  // the sources of a step that feeds another
    cs->delivered += static_cast<uint32_t>(taken);
    cs->owed_length = static_cast<uint32_t>(n);
    memcpy(cs->owed, in, n);
}

int reset_step(call_state *cs, unsigned char **out, unsigned char *outend) {
    forget_owed(cs);
    char *op = reinterpret_cast<char *>(out != nullptr ? *out : nullptr);
    size_t outleft = out != nullptr ? static_cast<size_t>(outend - *out) : 0;
    const size_t r = generic_iconv_with(&cs->st, nullptr, nullptr, out != nullptr ? &op : nullptr,
                                        out != nullptr ? &outleft : nullptr, nullptr);
    if (r == static_cast<size_t>(-1)) return E2BIG;
    if (out != nullptr) *out = reinterpret_cast<unsigned char *>(op);
    return 0;
}
