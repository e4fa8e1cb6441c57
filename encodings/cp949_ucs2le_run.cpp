/* The fast run from MS-CP949 to UCS-2LE. Input is taken in windows of 64
 * bytes: plain ASCII is widened in whole blocks; elsewhere the character
 * starts of the whole window are found at once from its high-bit mask, and
 * each character's unit comes from the direct grid independently of the
 * others (with AVX-512, a window of Korean text widens the first bytes of
 * its characters and looks up its leads alone; without it, a step tests
 * its units for a missing one after it has stored them, with AVX2 once the
 * next window is converted). Each step that knows where it ends scans the
 * next window before it converts. The last few bytes go through the same
 * window code on a padded copy; where AVX-512 is at hand, a whole input of
 * up to 32 bytes goes through registers alone, and without it a one-shot
 * input that short goes through the padded copy without the engine around
 * it. Where a run's output outgrows the caches, long ASCII is widened with
 * stores that pass them by (with AVX-512 1.25x to 1.5x on the benchmark's
 * ASCII). Anything out of the ordinary ends the run before it, for the
 * engine's per-character step. Variants for the vector extensions of the
 * machine (and, with AVX2, for whether its pdep is fast) are chosen when
 * the module is loaded. */
#include "cp949_ucs2le_run.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "UCS-2.h"
#include "cp949_grid.h"

namespace {

/* ASCII bytes that must go the careful way: escape openers while restoring,
 * NUL in a one-shot conversion. 0x80 stands for "none": it is no ASCII. */
struct careful_ascii {
    unsigned char a, b, c;
    static constexpr unsigned char kNone = 0x80;
};

/* CP949's internal code of an ASCII byte is the byte itself. */
unsigned char ascii_or_none(uint32_t code) {
    return code < 0x80 ? static_cast<unsigned char>(code) : careful_ascii::kNone;
}

careful_ascii careful_ascii_of(const generic_iconv_state *st) {
    const careful_codes c = careful_codes_of(st);
    return {ascii_or_none(c.code[0]), ascii_or_none(c.code[1]), ascii_or_none(c.code[2])};
}

constexpr size_t kWindow = 64;    // bytes, one bit each in a mask
constexpr size_t kBlock = 16;     // bytes widened at once
constexpr size_t kAsciiRun = 4;   // ASCII at a window's start worth widening
constexpr size_t kLongAscii = 8;  // ASCII inside a window worth a window of its own

using mask = uint64_t;

/* Characters converted by one step of a full window: a window of 64 bytes
 * always holds 32 character starts, so this many need no loop exit that
 * waits on the text. */
constexpr size_t kStepChars = kWindow / 2;

/* Leads converted by a lead step: nearly every window of Korean prose holds
 * as many (99.6% of the benchmark's, 100% of its UHC text; with 26, 93% of
 * the prose). Its characters take at most kWindow - kStepLeads + 1 units. */
constexpr size_t kStepLeads = 24;

/* Bits 0 to n - 1 (n at most 64). */
constexpr mask low_bits(size_t n) {
    return n >= kWindow ? ~mask{0} : (mask{1} << n) - 1;
}

/* What one window step did: bytes consumed, units written, and whether the
 * run is over (the next character needs the careful way, or the room or the
 * input is used up); untested: its units were stored without a test for a
 * missing one, which the window loop makes later (V::kTestsLater). */
struct step {
    size_t consumed;
    size_t written;
    bool run_over;
    bool untested = false;
};

/* Bit i set: byte i of the window has its high bit set, or is careful ASCII. */
struct window_bits {
    mask high;
    mask careful;
};

/* The lead bytes of a window that begins at a character start. A run of
 * high bytes begins with a lead, and leads stand at even offsets from the
 * run's start (a trail byte below 0x80 ends a run and always follows a
 * lead). Adding a run's lowest bit to the mask carries through the whole
 * run and clears it, which picks out the runs that begin at even positions
 * without visiting one byte after another. */
constexpr mask lead_bytes(mask high) {
    constexpr mask kEven = 0x5555555555555555;
    const mask run_starts = high & ~(high << 1);
    const mask even_runs = high & ~(high + (run_starts & kEven));
    return (even_runs & kEven) | (high & ~even_runs & ~kEven);
}

inline void store_unit(unsigned char *out, unsigned u) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint16_t unit = static_cast<uint16_t>(u);
    memcpy(out, &unit, sizeof(unit));
#else
    out[0] = static_cast<unsigned char>(u);
    out[1] = static_cast<unsigned char>(u >> 8);
#endif
}

/* The code unit of the character at in[0] (in[1] readable), or 0. */
inline unsigned unit_at(const unsigned char *in) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t index;
    memcpy(&index, in, sizeof(index));
    return cp949_unit_grid.unit[index];
#else
    return cp949_unit_grid.unit[cp949_grid_index(in[0], in[1])];
#endif
}

/* Stores the units of the first kStepChars characters starting at the set
 * bits of starts, each looked up on its own (a unit 0 is stored too), and
 * gives where the last one starts in *last. The unroll is kept short: fully
 * unrolled, the step ran at half the speed. */
inline void convert_step_units(const unsigned char *in, mask starts, unsigned char *out,
                               size_t *last) {
    size_t at = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < kStepChars; ++k) {
        at = static_cast<unsigned>(__builtin_ctzll(starts));
        starts &= starts - 1;
        store_unit(out + 2 * k, unit_at(in + at));
    }
    *last = at;
}

/* The 8 bytes at in as a word whose low byte is in[0]. */
inline uint64_t word_at(const unsigned char *in) {
    uint64_t w;
    memcpy(&w, in, sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

/* Stores w at out, its low byte at out[0]. */
inline void store_word(unsigned char *out, uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    memcpy(out, &w, sizeof(w));
}

constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7F;

/* Bit i set: byte i of w has its high bit set. The multiplication moves
 * the high bit of byte i to bit 56 + i; no two meet. */
constexpr mask byte_high_bits(uint64_t w) {
    return ((w & ~kLowSeven) * 0x0002040810204081) >> 56;
}
static_assert(byte_high_bits(0x8000800000000080) == 0xA1 && byte_high_bits(~uint64_t{0}) == 0xFF,
              "one bit per byte, in order");

/* The high bit of each byte of w that is 0, and no other bit. */
constexpr uint64_t zero_bytes(uint64_t w) {
    return ~(((w & kLowSeven) + kLowSeven) | w | kLowSeven);
}

/* The steps without vector instructions, eight bytes to a word: the run on
 * machines without x86's vector extensions. */
struct portable_steps {
    static mask high_bits(const unsigned char *in) {
        mask m = 0;
#pragma GCC unroll 8
        for (size_t i = 0; i < kWindow; i += sizeof(uint64_t))
            m |= byte_high_bits(word_at(in + i)) << i;
        return m;
    }
    static mask careful_bits(const unsigned char *in, careful_ascii k) {
        constexpr uint64_t kEach = 0x0101010101010101;
        mask m = 0;
#pragma GCC unroll 8
        for (size_t i = 0; i < kWindow; i += sizeof(uint64_t)) {
            const uint64_t w = word_at(in + i);
            m |= byte_high_bits(zero_bytes(w ^ (k.a * kEach)) | zero_bytes(w ^ (k.b * kEach)) |
                                zero_bytes(w ^ (k.c * kEach)))
                 << i;
        }
        return m;
    }
    /* Widens the n blocks of ASCII at in, four bytes to a word of units. */
    static void widen_blocks(const unsigned char *in, size_t n, unsigned char *out) {
#pragma GCC unroll 8
        for (size_t i = 0; i < n * kBlock; i += sizeof(uint64_t)) {
            const uint64_t w = word_at(in + i);
            store_word(out + 2 * i, widened(w & 0xFFFFFFFF));
            store_word(out + 2 * i + sizeof(uint64_t), widened(w >> 32));
        }
    }
    /* The four low bytes of w, each in the low byte of a 16-bit lane. */
    static constexpr uint64_t widened(uint64_t w) {
        w = (w | w << 16) & 0x0000FFFF0000FFFF;
        return (w | w << 8) & 0x00FF00FF00FF00FF;
    }
    /* Fills the kWindow + kBlock bytes of copy with the len bytes at in (at
     * most kWindow), the byte after them when more, and zeros. */
    static void fill_padded(unsigned char *copy, const unsigned char *in, size_t len, bool more) {
        memset(copy, 0, kWindow + kBlock);
        memcpy(copy, in, len + more);
    }
    /* Converts the first kStepChars characters starting at the set bits of
     * starts (there are that many) and gives where the last one starts in
     * *last. A character without a unit (0) shows only in the result: false,
     * and the caller converts the window again with a test per character.
     * The units stored stay within the room.
     *
     * kTestsLater: the units are stored without a test (the result is
     * true), and the window loop tests the units that the step reported,
     * units_missing(out, n), once it has converted the next window. */
    static constexpr bool kTestsLater = false;
    static bool convert_step_chars(const unsigned char *in, mask starts, unsigned char *out,
                                   size_t *last) {
        convert_step_units(in, starts, out, last);
        // The units are tested once they are stored, four to a word, rather
        // than one by one as they are looked up (SSE2: prose 1.04x to 1.22x,
        // markup and UHC 1.07x to 1.17x). Nothing but the result waits for
        // these loads. (Tested one window later instead, as with AVX2, SSE2
        // ran Korean text at 0.99x to 1.03x and ASCII at 0.87x to 0.95x.)
        uint64_t zero_lanes = 0;
        for (size_t i = 0; i < 2 * kStepChars; i += sizeof(uint64_t)) {
            uint64_t w;
            memcpy(&w, out + i, sizeof(w));
            zero_lanes |= (w - 0x0001000100010001) & ~w & 0x8000800080008000;
        }
        return zero_lanes == 0;
    }
    /* Converts the n characters (fewer than a step's) of a full window that
     * stand before a run of ASCII, if it can do so cheaper than a whole step
     * of lookups; nothing is stored unless all of them have a unit. false:
     * they are left to a step. */
    static bool convert_few(const unsigned char *in, mask starts, size_t n, unsigned char *out) {
        (void)in;
        (void)starts;
        (void)n;
        (void)out;
        return false;
    }
    /* Where a lead step of a full window (no careful character in it)
     * would end: after its kStepLeads-th lead. 0 when the window has fewer,
     * or the variant has no way cheaper than a step of kStepChars. */
    static size_t lead_step_end(mask starts, mask high) {
        (void)starts;
        (void)high;
        return 0;
    }
    /* Converts the characters before end, which lead_step_end gave, if all
     * of them have a unit (the room takes kWindow units); false: nothing is
     * stored. The step then wrote end - kStepLeads units. */
    static bool convert_lead_step(const unsigned char *in, mask starts, mask high, size_t end,
                                  unsigned char *out) {
        (void)in;
        (void)starts;
        (void)high;
        (void)end;
        (void)out;
        return false;
    }
    /* Converts the characters of a padded copy starting at the set bits of
     * starts, however many there are (room for all), and tells whether all
     * of them had a unit. */
    static bool convert_all_planned(const unsigned char *in, mask starts, unsigned char *out) {
        unsigned missing = 0;  // above 0xFFFF once a unit was 0
        for (; starts != 0; starts &= starts - 1) {
            const unsigned u = unit_at(in + static_cast<unsigned>(__builtin_ctzll(starts)));
            missing |= u - 1;
            store_unit(out, u);
            out += 2;
        }
        return (missing >> 16) == 0;
    }

    /* Whether the variant has stores that pass the caches by: then
     * stream_window widens a window of ASCII into the two lines at out (at
     * a line boundary) with them, and end_streams orders them before any
     * store that follows. */
    static constexpr bool kStreams = false;

    /* Whether step_end needs no last, so it is known before the step. */
    static constexpr bool kEndBeforeStep = false;
    /* Where the next window starts once the first kStepChars characters of
     * starts are converted: after the last of them, which starts at last (a
     * lead if its bit in high is set). The window's end (end) serves when
     * there is no character after them. */
    static size_t step_end(mask starts, size_t end, size_t last, mask high) {
        (void)starts;
        (void)end;
        return last + 1 + ((high >> last) & 1);
    }
};

#if defined(__SSE2__)
struct sse2_steps : portable_steps {
    static mask block_bits(__m128i v) {
        return static_cast<mask>(static_cast<unsigned>(_mm_movemask_epi8(v)));
    }
    static __m128i block_at(const unsigned char *in) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    }
    static mask high_bits(const unsigned char *in) {
        mask m = 0;
        for (size_t i = 0; i < kWindow; i += kBlock) m |= block_bits(block_at(in + i)) << i;
        return m;
    }
    static mask careful_bits(const unsigned char *in, careful_ascii k) {
        const __m128i ka = _mm_set1_epi8(static_cast<char>(k.a));
        const __m128i kb = _mm_set1_epi8(static_cast<char>(k.b));
        const __m128i kc = _mm_set1_epi8(static_cast<char>(k.c));
        mask m = 0;
        for (size_t i = 0; i < kWindow; i += kBlock) {
            const __m128i v = block_at(in + i);
            m |=
                block_bits(_mm_or_si128(_mm_cmpeq_epi8(v, ka),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, kb), _mm_cmpeq_epi8(v, kc))))
                << i;
        }
        return m;
    }
    static void widen_blocks(const unsigned char *in, size_t n, unsigned char *out) {
        const __m128i zero = _mm_setzero_si128();
        for (size_t i = 0; i < n * kBlock; i += kBlock) {
            const __m128i v = block_at(in + i);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + kBlock),
                             _mm_unpackhi_epi8(v, zero));
        }
    }
};
using native_steps = sse2_steps;
#else
using native_steps = portable_steps;
#endif

/* Code the loader's resolver runs: before a sanitizer's runtime is up, and
 * before thread-local storage is, which coverage instrumentation writes. */
#if defined(__clang__)
#define ICV_NOT_INSTRUMENTED \
    __attribute__((no_sanitize("address", "thread", "undefined", "coverage")))
#else
#define ICV_NOT_INSTRUMENTED \
    __attribute__((no_sanitize("address", "thread", "undefined"), no_sanitize_coverage))
#endif

#if defined(__x86_64__) && defined(__SSE2__)
/* With AVX2's encodings and BMI2: the next window's start is found from the
 * mask at once (the character after the first kStepChars), so it need not
 * wait for the conversion of this one, and the bit steps take one
 * instruction each. */
struct avx2_steps : sse2_steps {
    /* The padded copy in whole 16-byte stores, each block built in a
     * register from loads within the input, so the window's loads of the
     * copy take their bytes straight from the stores. */
    __attribute__((target("avx2,bmi,bmi2"))) static void fill_padded(unsigned char *copy,
                                                                     const unsigned char *in,
                                                                     size_t len, bool more) {
        // Zeros first, in fixed stores (a loop of them becomes a slow string store).
        const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 5
        for (size_t b = 0; b < kWindow + kBlock; b += kBlock) store_block(copy + b, zero);
        size_t i = 0;
        for (; i + kBlock <= len; i += kBlock) store_block(copy + i, block_at(in + i));
        store_block(copy + i, len >= kBlock ? ending_block(in + len - kBlock, len - i)
                                            : short_block(in, len));
        if (more) copy[len] = in[len];
    }
    static void store_block(unsigned char *at, __m128i v) {
        _mm_store_si128(reinterpret_cast<__m128i *>(at), v);
    }
    /* The last r bytes (0 to 15) of the 16 at in, moved to the block's start. */
    __attribute__((target("avx2,bmi,bmi2"))) static __m128i ending_block(const unsigned char *in,
                                                                         size_t r) {
        alignas(kBlock) static constexpr unsigned char kTake[2 * kBlock] = {
            0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
            11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        const __m128i take = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTake + kBlock - r));
        return _mm_shuffle_epi8(block_at(in), take);
    }
    /* The n bytes at in (fewer than 16) and zeros, from loads that
     * overlap rather than pass the end. */
    static __m128i short_block(const unsigned char *in, size_t n) {
        uint64_t lo = 0, hi = 0;
        if (n >= 8) {
            lo = load_word<uint64_t>(in);
            if (n > 8) hi = load_word<uint64_t>(in + n - 8) >> (8 * (16 - n));
        } else if (n >= 4) {
            lo = load_word<uint32_t>(in) | uint64_t{load_word<uint32_t>(in + n - 4)}
                                               << (8 * (n - 4));
        } else if (n != 0) {
            lo =
                in[0] | uint64_t{in[n / 2]} << (8 * (n / 2)) | uint64_t{in[n - 1]} << (8 * (n - 1));
        }
        return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    }
    template <class W>
    static W load_word(const unsigned char *in) {
        W w;
        memcpy(&w, in, sizeof(w));
        return w;
    }
    /* A load right behind a step's stores waits until they reach the
     * cache: a third of the run's samples fell on that wait. One window
     * later they are there: prose 1.22x to 1.23x, UHC 1.17x to 1.23x,
     * markup 1.04x to 1.05x, ASCII 0.95x to 0.99x. */
    static constexpr bool kTestsLater = true;
    __attribute__((target("avx2,bmi,bmi2"))) static bool convert_step_chars(const unsigned char *in,
                                                                            mask starts,
                                                                            unsigned char *out,
                                                                            size_t *last) {
        convert_step_units(in, starts, out, last);
        return true;
    }
    /* In two vector loads, a byte of the mask each; they stay within the
     * room that the step had. */
    __attribute__((target("avx2,bmi,bmi2"))) static bool units_missing(const unsigned char *out,
                                                                       size_t n) {
        static_assert(2 * kStepChars == 2 * sizeof(__m256i), "two loads hold a step's units");
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out + 32));
        const mask zero_bytes =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(low, zero))) |
            mask{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(high, zero)))} << 32;
        return (zero_bytes & low_bits(2 * n)) != 0;
    }
    static constexpr bool kEndBeforeStep = true;
    __attribute__((target("bmi,bmi2"))) static size_t step_end(mask starts, size_t end, size_t last,
                                                               mask high) {
        (void)last;
        (void)high;
        const mask after = _pdep_u64(mask{1} << kStepChars, starts);
        return after != 0 ? static_cast<size_t>(_tzcnt_u64(after)) : end;
    }
};

/* AVX2 where BMI2's pdep is microcoded (AMD before Zen 3, where published
 * instruction tables give it tens to hundreds of cycles, against 3
 * elsewhere): the next window's start comes from the step's last
 * character, as in the baseline step, so the next window waits for that.
 * On a machine whose pdep is fast (an AMD EPYC of family 0x1A), these
 * steps ran Korean text at 0.82x of the AVX2 steps and 1.3x to 1.5x of the
 * baseline ones, ASCII as both. */
struct avx2_steps_without_pdep : avx2_steps {
    static constexpr bool kEndBeforeStep = false;
    static size_t step_end(mask starts, size_t end, size_t last, mask high) {
        return portable_steps::step_end(starts, end, last, high);
    }
};

#define ICV_AVX512 target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")

/* Byte selectors: byte i + 1 of a window (the last from the block after). */
struct next_byte_selectors {
    alignas(kWindow) unsigned char byte[kWindow];
};
constexpr next_byte_selectors make_next_byte_selectors() {
    next_byte_selectors s{};
    for (size_t i = 0; i < kWindow; ++i) s.byte[i] = static_cast<unsigned char>(i + 1);
    return s;
}
constexpr next_byte_selectors kNextBytes = make_next_byte_selectors();

/* Byte selectors that put packed byte 16 * half + i of a register of first
 * bytes and of one of following bytes (64 on) into the low two bytes of
 * 32-bit lane i: a grid index; kIndexBytes clears the high two. */
struct index_selectors {
    alignas(kWindow) unsigned char half[2][kWindow];
};
constexpr index_selectors make_index_selectors() {
    index_selectors s{};
    for (size_t h = 0; h < 2; ++h)
        for (size_t i = 0; i < 16; ++i) {
            s.half[h][4 * i] = static_cast<unsigned char>(16 * h + i);
            s.half[h][4 * i + 1] = static_cast<unsigned char>(kWindow + 16 * h + i);
        }
    return s;
}
constexpr index_selectors kIndexes = make_index_selectors();
constexpr mask kIndexBytes = 0x3333333333333333;

/* Word selectors: the low halves of the 32-bit lanes of two registers. */
struct low_half_selectors {
    alignas(kWindow) uint16_t word[32];
};
constexpr low_half_selectors make_low_half_selectors() {
    low_half_selectors h{};
    for (size_t i = 0; i < 32; ++i) h.word[i] = static_cast<uint16_t>(2 * i);
    return h;
}
constexpr low_half_selectors kLowHalves = make_low_half_selectors();

/* With AVX-512's byte lookups in 128-byte tables: a window shows at once
 * whether each of its characters has a unit, so a step looks them up
 * without a test each; windows are scanned and copied in one register,
 * ASCII is widened 32 bytes at a time, and the last few characters come
 * from gathers. */
struct avx512_steps : avx2_steps {
    /* Its steps test before they store, from the window's bytes alone
     * (tested one window later instead, prose and UHC ran at 0.82x). */
    static constexpr bool kTestsLater = false;
    /* The 64 bytes at in (a window, or a table), as a register. */
    __attribute__((ICV_AVX512)) static __m512i bytes_at(const unsigned char *in) {
        return _mm512_loadu_si512(in);
    }
    /* The padded copy in one store of a whole window, from a load that
     * leaves out the bytes past the input (they are not read), so the
     * window's loads of the copy take their bytes straight from the store. */
    __attribute__((ICV_AVX512)) static void fill_padded(unsigned char *copy,
                                                        const unsigned char *in, size_t len,
                                                        bool more) {
        _mm512_store_si512(copy, _mm512_maskz_loadu_epi8(low_bits(len + more), in));
        const int after = more && len == kWindow ? in[kWindow] : 0;
        store_block(copy + kWindow, _mm_cvtsi32_si128(after));
    }
    /* Two blocks to a store where it can. */
    __attribute__((ICV_AVX512)) static void widen_blocks(const unsigned char *in, size_t n,
                                                         unsigned char *out) {
        size_t i = 0;
        for (; i + 2 * kBlock <= n * kBlock; i += 2 * kBlock)
            _mm512_storeu_si512(out + 2 * i, _mm512_cvtepu8_epi16(_mm256_loadu_si256(
                                                 reinterpret_cast<const __m256i *>(in + i))));
        if (i != n * kBlock) sse2_steps::widen_blocks(in + i, 1, out + 2 * i);
    }
    /* A whole line to a store. Stores of 32 bytes (AVX2) ran ASCII past
     * the caches at 0.76x to 1.13x from one run to the next, and of 16
     * bytes (SSE2) at 0.94x, so those variants have none. */
    static constexpr bool kStreams = true;
    static void end_streams() { _mm_sfence(); }
    __attribute__((ICV_AVX512)) static void stream_window(const unsigned char *in,
                                                          unsigned char *out) {
        for (size_t i = 0; i < kWindow; i += 2 * kBlock)
            _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 2 * i),
                                _mm512_cvtepu8_epi16(
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i))));
    }
    __attribute__((ICV_AVX512)) static mask high_bits(const unsigned char *in) {
        return _mm512_movepi8_mask(bytes_at(in));
    }
    __attribute__((ICV_AVX512)) static mask careful_bits(const unsigned char *in, careful_ascii k) {
        return careful_bits_of(bytes_at(in), k);
    }
    __attribute__((ICV_AVX512)) static mask careful_bits_of(__m512i v, careful_ascii k) {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(k.a))) |
               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(k.b))) |
               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(k.c)));
    }

    /* Bit i set: the character starting at byte i (a bit of starts) has a
     * unit in the grid for sure: an ASCII byte other than NUL, or a lead
     * and a trail from a range that the lead maps in full. */
    __attribute__((ICV_AVX512)) static mask sure_units(const unsigned char *in, mask starts) {
        const cp949_trail_ranges &r = cp949_full_trail_ranges;
        const __m512i first = bytes_at(in), next = bytes_at(in + 1);
        // Lookups in 128-byte tables take the index's low seven bits.
        const __m512i full =
            _mm512_permutex2var_epi8(bytes_at(r.full_ranges), first, bytes_at(r.full_ranges + 64));
        const __m512i range = _mm512_mask_blend_epi8(
            _mm512_movepi8_mask(next),
            _mm512_permutex2var_epi8(bytes_at(r.trail_range), next, bytes_at(r.trail_range + 64)),
            _mm512_permutex2var_epi8(bytes_at(r.trail_range + 128), next,
                                     bytes_at(r.trail_range + 192)));
        const mask leads = starts & _mm512_movepi8_mask(first);
        const mask ascii = starts & ~leads;
        return (leads & _mm512_test_epi8_mask(full, range)) |
               (ascii & _mm512_test_epi8_mask(first, first));
    }
    /* The step's characters are looked up without a test each when the
     * window shows they all have a unit. */
    __attribute__((ICV_AVX512)) static bool convert_step_chars(const unsigned char *in, mask starts,
                                                               unsigned char *out, size_t *last) {
        const mask after = _pdep_u64(mask{1} << kStepChars, starts);
        const mask step = starts & (after - 1);  // all of starts when after is 0
        if ((step & ~sure_units(in, starts)) != 0) return false;
        convert_step_units(in, starts, out, last);
        return true;
    }
    /* The units of 16 characters, 16 * half on, of the packed first bytes
     * lo and following bytes hi: one gather from the grid, each unit in the
     * low half of a 32-bit lane (the 4-byte load takes the next one too). */
    __attribute__((ICV_AVX512)) static __m512i gather_units(__m512i lo, __m512i hi, size_t half) {
        const __m512i index = _mm512_maskz_permutex2var_epi8(
            kIndexBytes, lo, _mm512_load_si512(kIndexes.half[half]), hi);
        // The masked form: the plain one starts from an undefined register.
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index,
                                           cp949_unit_grid.unit, sizeof(uint16_t));
    }
    /* The units of the n characters (at most kStepChars) starting at the
     * set bits of starts, in order, from their first bytes (in first) and
     * the bytes after them (in next); 0 for a character without one. */
    __attribute__((ICV_AVX512)) static __m512i units_of_starts(__m512i first, __m512i next,
                                                               mask starts, size_t n) {
        const __m512i lo = _mm512_maskz_compress_epi8(starts, first);
        const __m512i hi = _mm512_maskz_compress_epi8(starts, next);
        const __m512i second_half = n > 16 ? gather_units(lo, hi, 1) : _mm512_setzero_si512();
        return _mm512_permutex2var_epi16(gather_units(lo, hi, 0),
                                         _mm512_load_si512(kLowHalves.word), second_half);
    }
    /* Stores the first n units unless one of them is 0. */
    __attribute__((ICV_AVX512)) static bool store_all_units(__m512i units, size_t n,
                                                            unsigned char *out) {
        const __mmask32 take = static_cast<__mmask32>(low_bits(n));
        if (_mm512_mask_testn_epi16_mask(take, units, units) != 0) return false;
        _mm512_mask_storeu_epi16(out, take, units);
        return true;
    }
    /* Up to a step's characters of the copy by gathers, with no loop that
     * waits on the text; nothing is stored unless all of them have a unit. */
    __attribute__((ICV_AVX512)) static bool convert_all_planned(const unsigned char *in,
                                                                mask starts, unsigned char *out) {
        const size_t n = static_cast<size_t>(_mm_popcnt_u64(starts));
        if (n > kStepChars) return portable_steps::convert_all_planned(in, starts, out);
        // The bytes after the first ones moved down in a register, not
        // loaded across the copy's two stores.
        const __m512i first = bytes_at(in);
        const __m512i next = _mm512_permutex2var_epi8(
            first, _mm512_load_si512(kNextBytes.byte),
            _mm512_castsi128_si512(
                _mm_load_si128(reinterpret_cast<const __m128i *>(in + kWindow))));
        return store_all_units(units_of_starts(first, next, starts, n), n, out);
    }
    /* Up to 16 characters take one gather, cheaper than a step's 32
     * lookups (markup, whose tags cut the text into short pieces). */
    __attribute__((ICV_AVX512)) static bool convert_few(const unsigned char *in, mask starts,
                                                        size_t n, unsigned char *out) {
        if (n > kStepChars / 2) return false;
        return store_all_units(units_of_starts(bytes_at(in), bytes_at(in + 1), starts, n), n, out);
    }
    /* The low (0) or high (1) 32 bytes of v. The zeroing form, because GCC
     * 12 warns of the undefined start of the others (and of the cast). */
    template <int kHalf>
    __attribute__((ICV_AVX512)) static __m256i half_of(__m512i v) {
        return _mm512_maskz_extracti64x4_epi64(0xF, v, kHalf);
    }
    /* The characters up to the kStepLeads-th lead: their first bytes
     * widened in a register, which is right for ASCII, then each lead looked
     * up on its own and stored over its place. The k-th lead, at byte at, is
     * character at - k (each lead before it took a byte more), so the store
     * needs no count of the characters before it, and ASCII needs no lookup:
     * in Korean prose a quarter of the characters are spaces and
     * punctuation. */
    __attribute__((ICV_AVX512)) static size_t lead_step_end(mask starts, mask high) {
        const mask last = _pdep_u64(mask{1} << (kStepLeads - 1), starts & high);
        return last != 0 ? static_cast<size_t>(_tzcnt_u64(last)) + 2 : 0;
    }
    __attribute__((ICV_AVX512)) static bool convert_lead_step(const unsigned char *in, mask starts,
                                                              mask high, size_t end,
                                                              unsigned char *out) {
        const mask leads = starts & high;
        const mask chars = starts & low_bits(end - 1);
        if ((chars & ~sure_units(in, starts)) != 0) return false;
        const __m512i firsts = _mm512_maskz_compress_epi8(chars, bytes_at(in));
        _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(half_of<0>(firsts)));
        _mm512_storeu_si512(out + 2 * kStepChars, _mm512_cvtepu8_epi16(half_of<1>(firsts)));
        // Unrolled in full, so that k is a constant in the store's address.
        mask l = leads;
#pragma GCC unroll 24
        for (size_t k = 0; k < kStepLeads; ++k) {
            const size_t at = static_cast<size_t>(_tzcnt_u64(l));
            store_unit(out + 2 * (at - k), unit_at(in + at));
            l &= l - 1;
        }
        return true;
    }
    /* A whole input of 1 to kStepChars bytes, with room for all of it,
     * converted in registers, without the padded copy and the loops of the
     * window code; gives the units written. 0, with nothing stored, unless
     * every character has its unit and none is careful or cut short. Short
     * strings are common, and for them that code costs more than the
     * conversion. */
    __attribute__((ICV_AVX512)) static size_t convert_short(const unsigned char *in, size_t len,
                                                            unsigned char *out, careful_ascii k) {
        const mask valid = low_bits(len);
        const __m512i first = _mm512_maskz_loadu_epi8(valid, in);
        const mask leads = lead_bytes(_mm512_movepi8_mask(first));
        const mask starts = valid & ~(leads << 1);
        if ((careful_bits_of(first, k) & starts) != 0) return 0;
        // Past the input the register holds zeros. No lead pairs with 0, so
        // a lead cut short shows as a unit 0 too.
        const __m512i next =
            _mm512_maskz_permutexvar_epi8(~mask{0}, _mm512_load_si512(kNextBytes.byte), first);
        const size_t n = static_cast<size_t>(_mm_popcnt_u64(starts));
        return store_all_units(units_of_starts(first, next, starts, n), n, out) ? n : 0;
    }
};

/* The vector extensions present and enabled by the system. Called by the
 * loader's resolver too: no instrumentation, so the cpuid macros rather
 * than the header's helper functions, which a sanitizer build instruments. */
struct cpu_vectors {
    bool avx2_bmi2;
    bool avx512_vbmi2;  // with AVX2 and BMI2
    bool fast_pdep;     // BMI2's pdep takes a few cycles, whatever its mask
};

/* The family in cpuid leaf 1's eax: the extended family adds to the base
 * one only where that is 0xF. */
constexpr unsigned cpu_family(unsigned eax) {
    const unsigned base = (eax >> 8) & 0xF;
    return base == 0xF ? base + ((eax >> 20) & 0xFF) : base;
}
static_assert(cpu_family(0x00870F10) == 0x17 && cpu_family(0x00A20F10) == 0x19 &&
                  cpu_family(0x000906EA) == 6,
              "Zen 2, Zen 3, a Core of Intel's");

/* AMD's processors before Zen 3 (family 0x19), and Hygon's, which are Zen
 * 1, run pdep in microcode. */
constexpr unsigned kHygonEbx = 0x6f677948, kHygonEcx = 0x656e6975;  // "HygonGenuine"
constexpr bool pdep_is_fast(unsigned vendor_ebx, unsigned vendor_ecx, unsigned eax) {
    const bool amd = vendor_ebx == signature_AMD_ebx && vendor_ecx == signature_AMD_ecx;
    const bool hygon = vendor_ebx == kHygonEbx && vendor_ecx == kHygonEcx;
    return !((amd || hygon) && cpu_family(eax) < 0x19);
}
static_assert(!pdep_is_fast(signature_AMD_ebx, signature_AMD_ecx, 0x00870F10) &&
                  pdep_is_fast(signature_AMD_ebx, signature_AMD_ecx, 0x00A20F10) &&
                  !pdep_is_fast(kHygonEbx, kHygonEcx, 0x00900F01) &&
                  pdep_is_fast(signature_INTEL_ebx, signature_INTEL_ecx, 0x000906EA),
              "slow on Zen 2 and Hygon's Zen 1, fast on Zen 3 and Intel's");

ICV_NOT_INSTRUMENTED cpu_vectors vectors_of_this_cpu() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    const unsigned max_leaf = a, vendor_ebx = b, vendor_ecx = c;
    if (max_leaf < 7) return {false, false, false};
    __cpuid(1, a, b, c, d);
    const bool fast_pdep = pdep_is_fast(vendor_ebx, vendor_ecx, a);
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return {false, false, fast_pdep};
    // AVX2 code compiled by GCC may use what AVX implies there: SSE4.1 and
    // 4.2 and POPCNT, which a virtual machine can leave out.
    const bool sse4_popcnt = (c & bit_SSE4_1) && (c & bit_SSE4_2) && (c & bit_POPCNT);
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Which register states the system saves: SSE and AVX; the mask
    // registers and all of the 512-bit ones.
    const bool ymm_saved = (lo & 0x6) == 0x6;
    const bool zmm_saved = (lo & 0xE6) == 0xE6;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = ymm_saved && sse4_popcnt && (b & bit_AVX2) && (b & bit_BMI) && (b & bit_BMI2);
    const bool avx512 = zmm_saved && (b & bit_AVX512F) && (b & bit_AVX512BW) &&
                        (c & bit_AVX512VBMI) && (c & bit_AVX512VBMI2);
    return {avx2, avx2 && avx512, fast_pdep};
}
#endif

/* The bits of a window; kCareful false: the handle has no careful ASCII. */
template <class V, bool kCareful>
window_bits scan_window(const unsigned char *in, careful_ascii k) {
    return {V::high_bits(in), kCareful ? V::careful_bits(in, k) : 0};
}

/* The bits of the next window, found by each step of a full window that
 * knows where it ends before it converts: in the order of the code they
 * then come before the step's stores, and the processor need not reach the
 * end of the step to begin the next window (the window's start is the one
 * thing that each window waits for from the one before). With AVX-512,
 * prose and UHC 1.24x and markup 1.14x; with AVX2, prose and UHC 1.17x and
 * markup 1.12x. */
struct next_window {
    const unsigned char *at;  // null: not found
    window_bits bits;
};

/* Scans the window at in into *next when a whole one is there (the input
 * ends at limit). */
template <class V, bool kCareful>
void scan_next(const unsigned char *in, const unsigned char *limit, careful_ascii k,
               next_window *next) {
    if (static_cast<size_t>(limit - in) > kWindow) *next = {in, scan_window<V, kCareful>(in, k)};
}

/* The characters of a window to convert: where they start, and where the
 * window's conversion ends if all of them are. */
struct window_plan {
    mask starts;
    size_t end;
    bool run_over;  // something the careful way must see stands at end
};

/* Character starts of the first len bytes of a window; more says whether
 * the byte after them can be read (and belongs to the input). A lead whose
 * trail is not there and the first careful ASCII character end the plan. */
window_plan plan_window(window_bits bits, size_t len, bool more) {
    const mask valid = low_bits(len);
    const mask leads = lead_bytes(bits.high & valid);
    window_plan p{valid & ~(leads << 1), len + ((leads >> (len - 1)) & 1), false};
    if (!more && ((leads >> (len - 1)) & 1)) {
        p.starts &= ~(mask{1} << (len - 1));
        p.end = len - 1;
        p.run_over = true;
    }
    const mask careful_starts = bits.careful & p.starts;
    if (careful_starts != 0) {
        const size_t first = static_cast<size_t>(__builtin_ctzll(careful_starts));
        p.starts &= low_bits(first);
        p.end = first;
        p.run_over = true;
    }
    return p;
}

/* The number of set bits. */
constexpr size_t units_of(mask m) {
    m = m - ((m >> 1) & 0x5555555555555555);
    m = (m & 0x3333333333333333) + ((m >> 2) & 0x3333333333333333);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<size_t>((m * 0x0101010101010101) >> 56);
}

/* Converts the planned characters, at most max of them, with a test per
 * character. A character without a unit ends the run before it; max
 * reached does not, for a window (the caller's room tells it for a tail). */
step convert_planned_checked(const unsigned char *in, window_plan p, unsigned char *out,
                             size_t max) {
    size_t k = 0;
    for (mask s = p.starts; s != 0; s &= s - 1) {
        const size_t at = static_cast<unsigned>(__builtin_ctzll(s));
        const unsigned u = unit_at(in + at);
        if (k == max) return {at, k, false};
        if (u == 0) return {at, k, true};
        store_unit(out + 2 * k, u);
        ++k;
    }
    return {p.end, k, p.run_over};
}

/* Bit i set: bytes i to i + kLongAscii - 1 are all plain (set in plain) and
 * in the window. */
constexpr mask ascii_run_starts(mask plain) {
    for (size_t width = 1; width < kLongAscii; width *= 2) plain &= plain >> width;
    return plain;
}

/* The mixed text of a full window: a lead step, which widens runs of ASCII
 * among its characters as it goes; or the characters before a long run of
 * ASCII, the next window starting at the run; or kStepChars characters,
 * the next window starting after them. */
template <class V, bool kCareful>
step convert_mixed(const unsigned char *in, window_bits bits, unsigned char *out, size_t room,
                   careful_ascii careful, const unsigned char *limit, next_window *next) {
    window_plan p = plan_window(bits, kWindow, true);
    const size_t end = !p.run_over && room >= kWindow ? V::lead_step_end(p.starts, bits.high) : 0;
    if (end != 0) {
        scan_next<V, kCareful>(in + end, limit, careful, next);
        if (V::convert_lead_step(in, p.starts, bits.high, end, out))
            return {end, end - kStepLeads, false};
    }
    const mask ascii_runs = ascii_run_starts(~(bits.high | bits.careful)) & p.starts;
    size_t last = 0;
    if (ascii_runs != 0) {
        // Convert up to the run, which the next window widens: when fewer
        // than a step's characters stand before it, by the variant's way
        // for a few or through a whole step, whose units past the run are
        // left unreported.
        const size_t run = static_cast<size_t>(__builtin_ctzll(ascii_runs));
        scan_next<V, kCareful>(in + run, limit, careful, next);
        const window_plan before{p.starts & low_bits(run), run, false};
        const size_t n = units_of(before.starts);
        if (V::convert_few(in, before.starts, n, out)) return {run, n, false};
        if (n < kStepChars && !p.run_over && V::convert_step_chars(in, p.starts, out, &last))
            return {run, n, false, V::kTestsLater};
        return convert_planned_checked(in, before, out, kStepChars);
    }
    if (p.run_over) return convert_planned_checked(in, p, out, kStepChars);
    if constexpr (V::kEndBeforeStep)
        scan_next<V, kCareful>(in + V::step_end(p.starts, p.end, 0, bits.high), limit, careful,
                               next);
    if (!V::convert_step_chars(in, p.starts, out, &last))
        return convert_planned_checked(in, p, out, kStepChars);
    return {V::step_end(p.starts, p.end, last, bits.high), kStepChars, false, V::kTestsLater};
}

/* One full window (kWindow + 1 bytes readable, room for at least
 * kStepChars units); its bits are in *next when a step before found them. */
template <class V, bool kCareful>
step convert_window(const unsigned char *in, unsigned char *out, size_t room, careful_ascii careful,
                    const unsigned char *limit, next_window *next) {
    const window_bits bits = next->at == in ? next->bits : scan_window<V, kCareful>(in, careful);
    const mask stops = bits.high | bits.careful;
    const size_t ascii = stops != 0 ? static_cast<size_t>(__builtin_ctzll(stops)) : kWindow;
    if (ascii >= kAsciiRun) {
        // A run of ASCII (markup, Latin words): widen it, keep what belongs
        // to the run, and start the next window after it. With room for the
        // whole window, all of its blocks: a count that does not depend on
        // the run's length leaves no branch to mispredict, which on long
        // markup (tags of every length) costs more than the blocks past the
        // run, whose units are left unreported. Otherwise the blocks the run
        // covers that the room takes whole.
        if (room >= kWindow) {
            // Not after a whole window of ASCII, whose next start is known
            // at once: carrying the bits cost 5% to 10% on ASCII that the
            // caches hold.
            if (ascii < kWindow) scan_next<V, kCareful>(in + ascii, limit, careful, next);
            V::widen_blocks(in, kWindow / kBlock, out);
            return {ascii, ascii, false};
        }
        const size_t room_blocks = room / kBlock * kBlock;
        const size_t n = ascii < room_blocks ? ascii : room_blocks;
        V::widen_blocks(in, (n + kBlock - 1) / kBlock, out);
        return {n, n, false};
    }
    return convert_mixed<V, kCareful>(in, bits, out, room, careful, limit, next);
}

/* The last bytes, fewer than a window's worth or with less room: a padded
 * copy goes through the window code, so no step checks bounds. Blocks of
 * ASCII at its start that fit whole into the room are widened at once
 * (the end of every small output buffer comes here). */
template <class V, bool kCareful>
step convert_tail(const unsigned char *in, size_t left, unsigned char *out, size_t room,
                  careful_ascii careful) {
    alignas(kWindow) unsigned char copy[kWindow + kBlock];
    const size_t len = left < kWindow ? left : kWindow;
    const bool more = left > len;
    V::fill_padded(copy, in, len, more);
    const window_bits bits = scan_window<V, kCareful>(copy, careful);
    const mask stops = bits.high | bits.careful;
    const size_t ascii = stops != 0 ? static_cast<size_t>(__builtin_ctzll(stops)) : kWindow;
    const size_t fit = room < len ? room : len;
    const size_t blocks = (ascii < fit ? ascii : fit) / kBlock;
    if (blocks != 0) {
        V::widen_blocks(copy, blocks, out);
        return {blocks * kBlock, blocks * kBlock, false};
    }
    const window_plan p = plan_window(bits, len, more);
    if (room >= len && V::convert_all_planned(copy, p.starts, out))
        return {p.end, units_of(p.starts), p.run_over};
    return convert_planned_checked(copy, p, out, room < kWindow ? room : kWindow);
}

struct cursor {
    const unsigned char *in;
    const unsigned char *end;
    unsigned char *out;
    size_t room;  // units that fit
    void advance(step s) {
        in += s.consumed;
        out += 2 * s.written;
        room -= s.written;
    }
    void back(step s) {
        in -= s.consumed;
        out -= 2 * s.written;
        room += s.written;
    }
};

constexpr size_t kInputAhead = 2048;            // bytes
constexpr size_t kOutputAhead = 4096;           // bytes
constexpr size_t kLongInput = size_t{1} << 20;  // bytes, more than a core's own caches hold
constexpr size_t kLine = 64;                    // bytes of a cache line
/* Output that a run's ASCII widens past the caches: more than a core's
 * share of the last level holds, so that each line the stores write would
 * first be read in from memory, and would be gone from the caches again
 * before the caller reads it. */
constexpr size_t kStreamOutput = size_t{8} << 20;  // bytes

/* Whole windows of plain ASCII from the output's next line boundary on,
 * widened with stores that pass the caches by (the units before the
 * boundary one by one); called after a window of plain ASCII in a run whose
 * output outgrows the caches. It stops at the first window that is not
 * plain ASCII or not whole, where the window loop goes on. An output at an
 * odd address has no unit at a line boundary and keeps the usual stores. */
template <class V, bool kCareful>
void stream_ascii(cursor *c, careful_ascii careful) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(c->out);
    if ((at & 1) != 0) return;
    const size_t head = (kLine - at % kLine) % kLine / 2;  // units
    if (c->room < head + kWindow || static_cast<size_t>(c->end - c->in) <= head + kWindow) return;
    const window_bits first = scan_window<V, kCareful>(c->in, careful);
    window_bits bits = scan_window<V, kCareful>(c->in + head, careful);
    if (((first.high | first.careful) & low_bits(head)) != 0 || (bits.high | bits.careful) != 0)
        return;
    for (size_t i = 0; i < head; ++i) {
        c->out[2 * i] = c->in[i];
        c->out[2 * i + 1] = 0;
    }
    c->advance({head, head, false});
    do {
        if (static_cast<size_t>(c->end - c->in) > kInputAhead)
            __builtin_prefetch(c->in + kInputAhead);
        V::stream_window(c->in, c->out);
        c->advance({kWindow, kWindow, false});
        if (c->room < kWindow || static_cast<size_t>(c->end - c->in) <= kWindow) break;
        bits = scan_window<V, kCareful>(c->in, careful);
    } while ((bits.high | bits.careful) == 0);
    V::end_streams();
}

/* Whether the step just before *c stored a 0 among the units it reported,
 * untested; if so, takes *c back to it and converts its characters again
 * with a test each, into *s: the run ends before the one without a unit.
 * (The step took its window's plan, which no careful character cut
 * short.) The windows after it left its units alone. */
template <class V, bool kCareful>
bool retested(step before, cursor *c, careful_ascii careful, step *s) {
    if (!before.untested || !V::units_missing(c->out - 2 * before.written, before.written))
        return false;
    c->back(before);
    const window_plan p = plan_window(scan_window<V, kCareful>(c->in, careful), kWindow, true);
    *s = convert_planned_checked(c->in, p, c->out, before.written);
    return true;
}

/* Whole windows while a window and one byte of input and room for a step
 * are left; false when the run ended on the way. On a long input each
 * window asks for the input and the output some way ahead, within the
 * caller's buffers: there the hardware's own prefetch falls behind a
 * window's loads and stores, while on text that the caches hold the
 * requests cost more than they save. Nothing is asked for once per run:
 * text with many careful characters enters the run again after each. (Not
 * in a function of its own: GCC takes one that only prefetches for one
 * without effect, and drops the call.)
 *
 * A step's untested units are tested after the next window, or when no
 * whole window is left. */
template <class V, bool kCareful>
bool convert_windows(cursor *c, careful_ascii careful) {
    const size_t input = static_cast<size_t>(c->end - c->in);
    const bool long_input = input > kLongInput;
    const bool stream = V::kStreams && 2 * (input < c->room ? input : c->room) > kStreamOutput;
    next_window next{nullptr, {0, 0}};
    step before{0, 0, false};
    while (c->room >= kStepChars && static_cast<size_t>(c->end - c->in) > kWindow) {
        if (long_input) {
            if (static_cast<size_t>(c->end - c->in) > kInputAhead)
                __builtin_prefetch(c->in + kInputAhead);
            if (2 * c->room > kOutputAhead + 2 * kWindow) {
                // A window of ASCII writes two lines.
                __builtin_prefetch(c->out + kOutputAhead, 1);
                __builtin_prefetch(c->out + kOutputAhead + kWindow, 1);
            }
        }
        step s = convert_window<V, kCareful>(c->in, c->out, c->room, careful, c->end, &next);
        if constexpr (V::kTestsLater) {
            if (retested<V, kCareful>(before, c, careful, &s)) next.at = nullptr;
            before = s;
        }
        c->advance(s);
        if (s.run_over) return false;
        // Only a window of plain ASCII writes a unit for each byte.
        if constexpr (V::kStreams)
            if (stream && s.written == kWindow) stream_ascii<V, kCareful>(c, careful);
    }
    if constexpr (V::kTestsLater) {
        step s;
        if (retested<V, kCareful>(before, c, careful, &s)) {
            c->advance(s);
            return !s.run_over;
        }
    }
    return true;
}

template <class V, bool kCareful>
void convert_tails(cursor *c, careful_ascii careful) {
    while (c->room != 0 && c->in != c->end) {
        const step s = convert_tail<V, kCareful>(c->in, static_cast<size_t>(c->end - c->in), c->out,
                                                 c->room, careful);
        c->advance(s);
        if (s.run_over) return;
    }
}

/* Whole windows, then the tail, unless the run ended before it. */
template <class V, bool kCareful>
void convert(cursor *c, careful_ascii careful) {
    if (convert_windows<V, kCareful>(c, careful)) convert_tails<V, kCareful>(c, careful);
}

template <class V>
void run(generic_iconv_state *st, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
    const careful_ascii careful = careful_ascii_of(st);
    const unsigned char *const in_start = reinterpret_cast<const unsigned char *>(*inbuf);
    unsigned char *const out_start = reinterpret_cast<unsigned char *>(*outbuf);
    cursor c{in_start, in_start + *inleft, out_start, *outleft / 2};
    if (careful.a == careful_ascii::kNone && careful.b == careful_ascii::kNone &&
        careful.c == careful_ascii::kNone)
        convert<V, false>(&c, careful);
    else
        convert<V, true>(&c, careful);
    if (c.out != out_start) ucs2_units_written(st);
    *inleft -= static_cast<size_t>(c.in - in_start);
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(c.in));
    *outleft -= static_cast<size_t>(c.out - out_start);
    *outbuf = reinterpret_cast<char *>(c.out);
}

/* Whether V::convert_short can take a whole input of len bytes into room
 * bytes. */
constexpr bool short_enough(size_t len, size_t room) {
    return len <= kStepChars && room / 2 >= len;
}

/* A whole short input on a handle through registers alone
 * (V::convert_short), with room for all of it; gives the bytes written, 0
 * when it must take the window code. */
template <class V>
size_t convert_whole_short(generic_iconv_state *st, const char *in, size_t len, char *out,
                           size_t room) {
    if (!short_enough(len, room)) return 0;
    const size_t units =
        V::convert_short(reinterpret_cast<const unsigned char *>(in), len,
                         reinterpret_cast<unsigned char *>(out), careful_ascii_of(st));
    if (units != 0) ucs2_units_written(st);
    return 2 * units;
}

/* convert_whole_short as a fast run does it; false when it declined. */
template <class V>
bool run_short(generic_iconv_state *st, char **inbuf, size_t *inleft, char **outbuf,
               size_t *outleft) {
    const size_t written = convert_whole_short<V>(st, *inbuf, *inleft, *outbuf, *outleft);
    if (written == 0) return false;
    *inbuf += *inleft;
    *inleft = 0;
    *outbuf += written;
    *outleft -= written;
    return true;
}

#if defined(__x86_64__) && defined(__SSE2__)
__attribute__((target("avx2,bmi,bmi2"), flatten)) void run_avx2(generic_iconv_state *st, char **in,
                                                                size_t *inleft, char **out,
                                                                size_t *outleft) {
    run<avx2_steps>(st, in, inleft, out, outleft);
}

__attribute__((target("avx2,bmi,bmi2"), flatten)) void run_avx2_without_pdep(
    generic_iconv_state *st, char **in, size_t *inleft, char **out, size_t *outleft) {
    run<avx2_steps_without_pdep>(st, in, inleft, out, outleft);
}

/* Kept out of line: a short input then does without the saving and the
 * setting up that the window code needs. */
__attribute__((ICV_AVX512, flatten, noinline)) void run_windows_avx512(generic_iconv_state *st,
                                                                       char **in, size_t *inleft,
                                                                       char **out,
                                                                       size_t *outleft) {
    run<avx512_steps>(st, in, inleft, out, outleft);
}

__attribute__((ICV_AVX512, flatten)) void run_avx512(generic_iconv_state *st, char **in,
                                                     size_t *inleft, char **out, size_t *outleft) {
    if (!run_short<avx512_steps>(st, in, inleft, out, outleft))
        run_windows_avx512(st, in, inleft, out, outleft);
}
#endif

/* In a one-shot conversion NUL is the careful byte. */
constexpr careful_ascii kOneShotCareful{0, careful_ascii::kNone, careful_ascii::kNone};

#if defined(__x86_64__) && defined(__SSE2__)
__attribute__((ICV_AVX512, flatten)) size_t one_shot_avx512(const char *in, size_t inleft,
                                                            char *out, size_t outleft) {
    if (!short_enough(inleft, outleft)) return 0;
    return 2 * avx512_steps::convert_short(reinterpret_cast<const unsigned char *>(in), inleft,
                                           reinterpret_cast<unsigned char *>(out), kOneShotCareful);
}
#endif

/* A whole short input of a one-shot conversion, without AVX-512's
 * registers: through a padded copy and one lookup per character, as the
 * window code's tail does, but without the record and the engine's loop
 * around it. The units go to the stack first, so nothing is stored unless
 * every character converts. (On a handle this ran no faster than the
 * window code, so a call there goes without it.) */
template <class V>
size_t one_shot_by_copy(const char *in, size_t inleft, char *out, size_t outleft) {
    if (inleft == 0 || !short_enough(inleft, outleft)) return 0;
    alignas(kWindow) unsigned char copy[kWindow + kBlock];
    V::fill_padded(copy, reinterpret_cast<const unsigned char *>(in), inleft, false);
    const window_plan p = plan_window(scan_window<V, true>(copy, kOneShotCareful), inleft, false);
    if (p.run_over) return 0;  // a careful character, or a lead cut short
    unsigned char units[2 * kStepChars];
    if (!V::convert_all_planned(copy, p.starts, units)) return 0;
    const size_t written = 2 * units_of(p.starts);
    memcpy(out, units, written);
    return written;
}

#if defined(__x86_64__) && defined(__SSE2__)
__attribute__((target("avx2,bmi,bmi2"), flatten)) size_t one_shot_avx2(const char *in,
                                                                       size_t inleft, char *out,
                                                                       size_t outleft) {
    return one_shot_by_copy<avx2_steps>(in, inleft, out, outleft);
}
#endif

size_t one_shot_native(const char *in, size_t inleft, char *out, size_t outleft) {
    return one_shot_by_copy<native_steps>(in, inleft, out, outleft);
}

size_t one_shot_portable(const char *in, size_t inleft, char *out, size_t outleft) {
    return one_shot_by_copy<portable_steps>(in, inleft, out, outleft);
}

#if defined(__x86_64__) && defined(__SSE2__)
__attribute__((ICV_AVX512, flatten)) size_t short_avx512(generic_iconv_state *st, const char *in,
                                                         size_t inleft, char *out, size_t outleft) {
    return convert_whole_short<avx512_steps>(st, in, inleft, out, outleft);
}
#endif

size_t short_declined(generic_iconv_state *, const char *, size_t, char *, size_t) {
    return 0;
}

void run_native(generic_iconv_state *st, char **in, size_t *inleft, char **out, size_t *outleft) {
    run<native_steps>(st, in, inleft, out, outleft);
}

void run_portable(generic_iconv_state *st, char **in, size_t *inleft, char **out, size_t *outleft) {
    run<portable_steps>(st, in, inleft, out, outleft);
}

/* The variants of a fast run (run_...) or of a one-shot shortcut
 * (one_shot_...) that this machine can run, the fastest first where pdep
 * is fast: up to cap of them into out; gives how many there are. A null
 * variant is left out. */
template <class Fn>
size_t variants(Fn avx512, Fn avx2, Fn avx2_without_pdep, Fn native, Fn portable, Fn *out,
                size_t cap) {
    Fn all[5];
    size_t n = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    const cpu_vectors cpu = vectors_of_this_cpu();
    if (cpu.avx512_vbmi2) all[n++] = avx512;
    if (cpu.avx2_bmi2) all[n++] = avx2;
    if (cpu.avx2_bmi2 && avx2_without_pdep != nullptr) all[n++] = avx2_without_pdep;
#else
    (void)avx512;
    (void)avx2;
    (void)avx2_without_pdep;
#endif
    all[n++] = native;
    all[n++] = portable;
    for (size_t i = 0; i < n && i < cap; ++i) out[i] = all[i];
    return n;
}

/* Runs while the module is loaded (see vectors_of_this_cpu). */
extern "C" ICV_NOT_INSTRUMENTED fast_run_fn cp949_to_ucs2le_run_resolver() {
#if defined(__x86_64__) && defined(__SSE2__)
    const cpu_vectors cpu = vectors_of_this_cpu();
    if (cpu.avx512_vbmi2) return run_avx512;
    if (cpu.avx2_bmi2) return cpu.fast_pdep ? run_avx2 : run_avx2_without_pdep;
#endif
    return run_native;
}

extern "C" ICV_NOT_INSTRUMENTED fast_one_shot_fn cp949_to_ucs2le_one_shot_resolver() {
#if defined(__x86_64__) && defined(__SSE2__)
    const cpu_vectors cpu = vectors_of_this_cpu();
    if (cpu.avx512_vbmi2) return one_shot_avx512;
    if (cpu.avx2_bmi2) return one_shot_avx2;
#endif
    return one_shot_native;
}

extern "C" ICV_NOT_INSTRUMENTED fast_short_fn cp949_to_ucs2le_short_resolver() {
#if defined(__x86_64__) && defined(__SSE2__)
    if (vectors_of_this_cpu().avx512_vbmi2) return short_avx512;
#endif
    return short_declined;
}

}  // namespace

size_t cp949_to_ucs2le_short(generic_iconv_state *st, const char *in, size_t inleft, char *out,
                             size_t outleft)
    __attribute__((ifunc("cp949_to_ucs2le_short_resolver")));

size_t cp949_to_ucs2le_one_shot(const char *in, size_t inleft, char *out, size_t outleft)
    __attribute__((ifunc("cp949_to_ucs2le_one_shot_resolver")));

/* Chosen once, when the module is loaded. */
void cp949_to_ucs2le_run(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                         size_t *outleft) __attribute__((ifunc("cp949_to_ucs2le_run_resolver")));

const size_t cp949_to_ucs2le_stream_output = kStreamOutput;

size_t cp949_to_ucs2le_run_variants(fast_run_fn *out, size_t cap) {
#if defined(__x86_64__) && defined(__SSE2__)
    return variants<fast_run_fn>(run_avx512, run_avx2, run_avx2_without_pdep, run_native,
                                 run_portable, out, cap);
#else
    return variants<fast_run_fn>(nullptr, nullptr, nullptr, run_native, run_portable, out, cap);
#endif
}

size_t cp949_to_ucs2le_one_shot_variants(fast_one_shot_fn *out, size_t cap) {
#if defined(__x86_64__) && defined(__SSE2__)
    // The one-shot way takes no pdep.
    return variants<fast_one_shot_fn>(one_shot_avx512, one_shot_avx2, nullptr, one_shot_native,
                                      one_shot_portable, out, cap);
#else
    return variants<fast_one_shot_fn>(nullptr, nullptr, nullptr, one_shot_native, one_shot_portable,
                                      out, cap);
#endif
}
