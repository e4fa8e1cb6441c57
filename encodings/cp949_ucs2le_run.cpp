/* The fast run from MS-CP949 to UCS-2LE: ASCII is widened sixteen bytes at a
 * time, double-byte characters come from the direct grid, and the caller's
 * pointers move once at the end. Anything out of the ordinary ends the run
 * before it, for the engine's per-character step. */
#include "cp949_ucs2le_run.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "UCS-2.h"
#include "cp949_grid.h"

namespace {

/* ASCII bytes that must go the careful way: escape openers while restoring,
 * NUL in a one-shot conversion. 0x80 stands for "none": it is no ASCII. */
struct careful_ascii {
    unsigned char a, b, c;
    /* 1 if v is one of them, else 0, computed without branches. */
    unsigned has_bit(unsigned v) const { return (v == a) | (v == b) | (v == c); }
};

constexpr unsigned char kNone = 0x80;

/* CP949's internal code of an ASCII byte is the byte itself. */
unsigned char ascii_or_none(uint32_t code) {
    return code < 0x80 ? static_cast<unsigned char>(code) : kNone;
}

careful_ascii careful_ascii_of(const generic_iconv_state *st) {
    const careful_codes c = careful_codes_of(st);
    return {ascii_or_none(c.code[0]), ascii_or_none(c.code[1]), ascii_or_none(c.code[2])};
}

constexpr size_t kWindow = 16;

inline void store_unit(unsigned char *out, unsigned u) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint16_t unit = static_cast<uint16_t>(u);
    memcpy(out, &unit, sizeof(unit));
#else
    out[0] = static_cast<unsigned char>(u);
    out[1] = static_cast<unsigned char>(u >> 8);
#endif
}

/* Bit i set: in[i] has its high bit set (a lead byte where a character
 * starts), or is careful ASCII. */
struct window_bits {
    unsigned high;
    unsigned careful;
};

window_bits scan_window(const unsigned char *in, careful_ascii k) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i careful =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(k.a))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(k.b))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(k.c)))));
    return {static_cast<unsigned>(_mm_movemask_epi8(v)),
            static_cast<unsigned>(_mm_movemask_epi8(careful))};
#else
    window_bits bits{0, 0};
    for (size_t i = 0; i < kWindow; ++i) {
        bits.high |= static_cast<unsigned>(in[i] >> 7) << i;
        bits.careful |= k.has_bit(in[i]) << i;
    }
    return bits;
#endif
}

/* Widens a window of plain ASCII. */
void widen_window(const unsigned char *in, unsigned char *out) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi8(v, zero));
#else
    for (size_t i = 0; i < kWindow; ++i) store_unit(out + 2 * i, in[i]);
#endif
}

/* The code unit of the character at in[0] (in[1] readable), or 0. */
inline unsigned unit_at(const unsigned char *in) {
    return cp949_unit_grid.unit[cp949_grid_index(in[0], in[1])];
}

template <bool kCarefulAscii>
void run(generic_iconv_state *st, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft,
         careful_ascii careful) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(*inbuf);
    const unsigned char *const end = in + *inleft;
    unsigned char *const out_start = reinterpret_cast<unsigned char *>(*outbuf);
    unsigned char *out = out_start;
    size_t room = *outleft / 2;  // characters that fit

    // Windows of sixteen bytes, scanned at once for high bits and careful
    // bytes; the characters converted from a window read at most one byte
    // past it.
    while (room >= kWindow && static_cast<size_t>(end - in) > kWindow) {
        const window_bits bits = scan_window(in, careful);
        if ((bits.high | bits.careful) == 0) {
            widen_window(in, out);
            in += kWindow;
            out += 2 * kWindow;
            room -= kWindow;
            continue;
        }
        const unsigned stops = bits.high | bits.careful;
        if ((stops & 0xF) == 0) {
            // A run of four or more plain ASCII bytes (markup, Latin words):
            // widen the whole window, keep what belongs to the run.
            const unsigned n = static_cast<unsigned>(__builtin_ctz(stops));
            widen_window(in, out);
            in += n;
            out += 2 * n;
            room -= n;
            continue;
        }
        unsigned char *o = out;
        // Mixed text: eight characters, one after the other, each one's
        // length taken from the window's high bits, which shift along with
        // it. Sixteen bytes always hold eight characters, so the count is
        // fixed and no loop exit waits on the text.
        const unsigned char *p = in;
        unsigned high = bits.high;
        unsigned careful_bits = bits.careful;
        bool stopped = false;
#pragma GCC unroll 8
        for (unsigned k = 0; k < kWindow / 2; ++k) {
            const unsigned u = unit_at(p);
            if (u == 0 || (kCarefulAscii && (careful_bits & ~high & 1))) {
                stopped = true;
                break;
            }
            store_unit(o, u);
            o += 2;
            const unsigned step = 1 + (high & 1);
            p += step;
            high >>= step;
            if (kCarefulAscii) careful_bits >>= step;
        }
        in = p;
        room -= static_cast<size_t>(o - out) / 2;
        out = o;
        if (stopped) goto done;
    }
    // The tail, with a bounds check per character. An ASCII byte's unit is
    // the same whatever byte follows it, so no branch asks which kind of
    // character comes.
    while (room != 0 && in != end) {
        const size_t left = static_cast<size_t>(end - in);
        const unsigned lead = *in >> 7;
        if (left < 1 + lead) break;
        if (kCarefulAscii && (~lead & careful.has_bit(*in))) break;
        const unsigned u = cp949_unit_grid.unit[cp949_grid_index(in[0], left > 1 ? in[1] : 0)];
        if (u == 0) break;
        store_unit(out, u);
        in += 1 + lead;
        out += 2;
        --room;
    }
done:
    if (out != out_start) ucs2_units_written(st);
    *inleft -= static_cast<size_t>(in - reinterpret_cast<const unsigned char *>(*inbuf));
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    *outleft -= static_cast<size_t>(out - out_start);
    *outbuf = reinterpret_cast<char *>(out);
}

}  // namespace

void cp949_to_ucs2le_run(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                         size_t *outleft) {
    const careful_ascii careful = careful_ascii_of(st);
    if (careful.a == kNone && careful.b == kNone && careful.c == kNone)
        run<false>(st, in, inleft, out, outleft, careful);
    else
        run<true>(st, in, inleft, out, outleft, careful);
}
