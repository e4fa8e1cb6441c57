#include "step_conversion.h"

#include <errno.h>
#include <string.h>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "cp949_ucs2le_run.h"
#include "engine_internal.h"
#include "module_support.h"

namespace {

/* UCS-2 units converted at a time on the way to INTERNAL: small enough for
 * the stack, large enough that the widening costs little per call. */
constexpr size_t kChunkUnits = 2048;

/* Output of one source character, the longest an escape group or a release
 * of held characters can be. */
constexpr size_t kMaxCharOutput = 4 * 128;

/* One engine call; returns 0 or the errno of its stop. */
int engine_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                unsigned char **out, unsigned char *outend, size_t *count) {
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(*in));
    size_t inleft = static_cast<size_t>(inend - *in);
    char *op = reinterpret_cast<char *>(*out);
    size_t outleft = static_cast<size_t>(outend - *out);
    // The module's fast run serves exactly its own pair.
    const fast_run_fn run = cs->st.from_enc == &cp949_desc && cs->st.to_enc == &ucs2le_desc
                                ? cp949_to_ucs2le_run
                                : nullptr;
    const size_t r = generic_iconv_with(&cs->st, &ip, &inleft, &op, &outleft, run);
    *in = reinterpret_cast<const unsigned char *>(ip);
    *out = reinterpret_cast<unsigned char *>(op);
    // The count stands in the record whether or not the call stopped.
    *count += cs->st.non_id_count;
    if (r == static_cast<size_t>(-1)) return cs->st.err != 0 ? cs->st.err : E2BIG;
    return 0;
}

/* UCS-2 units to INTERNAL values. */
void widen(const unsigned char *units, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(units[2 * i] | units[2 * i + 1] << 8);
        memcpy(out + 4 * i, &v, sizeof(v));
    }
}

/* MS-CP949 to INTERNAL: the module's own pair into a stack buffer, then
 * widened. The UCS-2 room given to the engine is exactly what the output
 * can hold once widened, so stops fall where a direct conversion's would. */
int widened_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                 unsigned char **out, unsigned char *outend, size_t *count) {
    for (;;) {
        if (*in == inend) return 0;
        const size_t units = static_cast<size_t>(outend - *out) / sizeof(uint32_t);
        if (units == 0) return E2BIG;
        const size_t chunk = units < kChunkUnits ? units : kChunkUnits;
        unsigned char buf[2 * kChunkUnits];
        unsigned char *p = buf;
        const int err = engine_pass(cs, in, inend, &p, buf + 2 * chunk, count);
        const size_t produced = static_cast<size_t>(p - buf);
        ICV_ASSERT(produced % 2 == 0);  // no escape is restored into this output
        widen(buf, produced / 2, *out);
        *out += 2 * produced;
        if (err == E2BIG && chunk < units) continue;  // only the stack buffer was full
        return err;
    }
}

/* UCS-2 units (never surrogates here) as UTF-8; returns the bytes. */
size_t encode_utf8(const unsigned char *units, size_t n, unsigned char *out) {
    unsigned char *p = out;
    for (size_t i = 0; i < n; ++i) {
        const unsigned u = units[2 * i] | units[2 * i + 1] << 8;
        if (u < 0x80) {
            *p++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | u >> 6);
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xE0 | u >> 12);
            *p++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    return static_cast<size_t>(p - out);
}

size_t sequence_length(const call_state &cs, const unsigned char *in, const unsigned char *inend);

/* The last few bytes of room, where a character may or may not fit: one
 * character (or illegal sequence) converted aside and written only whole. */
int utf8_one_character(call_state *cs, const unsigned char **in, const unsigned char *inend,
                       unsigned char **out, unsigned char *outend, size_t *count) {
    const size_t n = sequence_length(*cs, *in, inend);
    call_state trial = *cs;
    trial.st.to_enc_udata = &trial.ucs2_word;
    unsigned char units[kMaxCharOutput];
    unsigned char *p = units;
    const unsigned char *ip = *in;
    size_t trial_count = 0;
    const int err =
        engine_pass(&trial, &ip, n != 0 ? *in + n : inend, &p, units + sizeof(units), &trial_count);
    unsigned char bytes[3 * kMaxCharOutput / 2];
    const size_t len = encode_utf8(units, static_cast<size_t>(p - units) / 2, bytes);
    if (len > static_cast<size_t>(outend - *out)) return E2BIG;
    memcpy(*out, bytes, len);
    *out += len;
    *in = ip;
    *count += trial_count;
    cs->ucs2_word = trial.ucs2_word;
    cs->st.err = trial.st.err;
    return err;
}

/* MS-CP949 to UTF-8: the module's own pair into a stack buffer, then
 * encoded. The engine gets no more UCS-2 room than the output holds at three
 * bytes a unit; the last bytes of room are filled a character at a time. */
int utf8_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
              unsigned char **out, unsigned char *outend, size_t *count) {
    for (;;) {
        if (*in == inend) return 0;
        const size_t room = static_cast<size_t>(outend - *out);
        if (room == 0) return E2BIG;
        const size_t units = room / 3;
        if (units == 0) {
            const int err = utf8_one_character(cs, in, inend, out, outend, count);
            if (err != 0) return err;
            continue;
        }
        const size_t chunk = units < kChunkUnits ? units : kChunkUnits;
        unsigned char buf[2 * kChunkUnits];
        unsigned char *p = buf;
        const int err = engine_pass(cs, in, inend, &p, buf + 2 * chunk, count);
        const size_t produced = static_cast<size_t>(p - buf);
        ICV_ASSERT(produced % 2 == 0);  // no escape is restored into this output
        *out += encode_utf8(buf, produced / 2, *out);
        if (err != E2BIG) return err;
        if (produced == 0) {
            // A character longer than the conservative room: try it alone.
            const int one = utf8_one_character(cs, in, inend, out, outend, count);
            if (one != 0) return one;
        }
    }
}

int pass(call_state *cs, const step_config &c, const unsigned char **in, const unsigned char *inend,
         unsigned char **out, unsigned char *outend, size_t *count) {
    if (c.kind == step_kind::cp949_to_internal)
        return widened_pass(cs, in, inend, out, outend, count);
    if (c.kind == step_kind::cp949_to_utf8) return utf8_pass(cs, in, inend, out, outend, count);
    return engine_pass(cs, in, inend, out, outend, count);
}

/* Bytes of the character or illegal sequence at in, as the engine reads it. */
size_t sequence_length(const call_state &cs, const unsigned char *in, const unsigned char *inend) {
    generic_iconv_state scratch = cs.st;
    scratch.err = 0;
    uint32_t inc = GENERIC_NO_CHARACTER;
    const int n =
        scratch.from_enc->read_char(&scratch, in, static_cast<uint64_t>(inend - in), &inc);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

/* Finishes the character whose output glibc's next step took in part when
 * it stopped: converts it again and writes only what was not yet taken. */
int finish_delivered_character(call_state *cs, const step_config &c, const unsigned char **in,
                               const unsigned char *inend, unsigned char **out,
                               unsigned char *outend, size_t *count) {
    const size_t n = sequence_length(*cs, *in, inend);
    if (n == 0) {
        cs->delivered = 0;  // not the character it was: nothing to finish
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
        cs->delivered = 0;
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
    cs->delivered = 0;
    return 0;
}

}  // namespace

step_outcome convert_step(call_state *cs, const step_config &c, bool ignore,
                          const unsigned char **in, const unsigned char *inend, unsigned char **out,
                          unsigned char *outend) {
    step_outcome r{0, 0, false};
    if (cs->delivered != 0) {
        r.err = finish_delivered_character(cs, c, in, inend, out, outend, &r.irreversible);
        if (r.err != 0) return r;
    }
    for (;;) {
        size_t count = 0;
        r.err = pass(cs, c, in, inend, out, outend, &count);
        r.irreversible += count;
        if (ignore && count != 0) r.skipped = true;  // DISCARD_NON_ID still counts
        if (r.err != EILSEQ || !ignore) return r;
        const size_t n = sequence_length(*cs, *in, inend);
        *in += n > 0 ? n : 1;
        r.skipped = true;
    }
}

int reset_step(call_state *cs, unsigned char **out, unsigned char *outend) {
    cs->delivered = 0;
    char *op = reinterpret_cast<char *>(out != nullptr ? *out : nullptr);
    size_t outleft = out != nullptr ? static_cast<size_t>(outend - *out) : 0;
    const size_t r = generic_iconv_with(&cs->st, nullptr, nullptr, out != nullptr ? &op : nullptr,
                                        out != nullptr ? &outleft : nullptr, nullptr);
    if (r == static_cast<size_t>(-1)) return E2BIG;
    if (out != nullptr) *out = reinterpret_cast<unsigned char *>(op);
    return 0;
}
