#include "unicode_outputs.h"

#include <errno.h>
#include <string.h>

#include "engine_calls.h"
#include "module_support.h"

namespace {

/* UCS-2 units converted at a time on the way to INTERNAL: small enough for
 * the stack, large enough that the widening costs little per call. */
constexpr size_t kChunkUnits = 2048;

/* UCS-2 units to INTERNAL values. */
void widen(const unsigned char *units, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(units[2 * i] | units[2 * i + 1] << 8);
        memcpy(out + 4 * i, &v, sizeof(v));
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

/* The module's own pair into buf, for at most units UCS-2 units and no
 * more than buf holds (kChunkUnits); *produced: the units written. */
int ucs2_chunk(call_state *cs, const unsigned char **in, const unsigned char *inend, size_t units,
               unsigned char *buf, size_t *produced, size_t *count) {
    const size_t chunk = units < kChunkUnits ? units : kChunkUnits;
    unsigned char *p = buf;
    const int err = engine_pass(cs, in, inend, &p, buf + 2 * chunk, count);
    const size_t bytes = static_cast<size_t>(p - buf);
    ICV_ASSERT(bytes % 2 == 0);  // no escape is restored into this output
    *produced = bytes / 2;
    return err;
}

}  // namespace

/* MS-CP949 to INTERNAL: the module's own pair into a stack buffer, then
 * widened. The UCS-2 room given to the engine is exactly what the output
 * can hold once widened, so stops fall where a direct conversion's would. */
int widened_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                 unsigned char **out, unsigned char *outend, size_t *count) {
    for (;;) {
        if (*in == inend) return 0;
        const size_t units = static_cast<size_t>(outend - *out) / sizeof(uint32_t);
        if (units == 0) return E2BIG;
        unsigned char buf[2 * kChunkUnits];
        size_t produced;
        const int err = ucs2_chunk(cs, in, inend, units, buf, &produced, count);
        widen(buf, produced, *out);
        *out += 4 * produced;
        if (err == E2BIG && units > kChunkUnits) continue;  // only the stack buffer was full
        return err;
    }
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
        unsigned char buf[2 * kChunkUnits];
        size_t produced;
        const int err = ucs2_chunk(cs, in, inend, units, buf, &produced, count);
        *out += encode_utf8(buf, produced, *out);
        if (err != E2BIG) return err;
        if (produced == 0) {
            // A character longer than the conservative room: try it alone.
            const int one = utf8_one_character(cs, in, inend, out, outend, count);
            if (one != 0) return one;
        }
    }
}
