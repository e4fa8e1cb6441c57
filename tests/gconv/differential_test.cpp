// glibc's iconv(3) running our converter against the host library: random
// inputs fed in random chunks with random output rooms (down to one byte)
// under every name and flag, compared call for call where both sides speak
// UCS-2LE and as whole conversions where glibc goes on to UTF-8 or UTF-16.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "generic_iconv.h"
#include "icv_host.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;

// glibc reads GCONV_PATH at its first iconv_open.
const bool kGconvPathSet = setenv("GCONV_PATH", ICV_GCONV_DIR, 1) == 0;

constexpr int kHex = HEX_ILLEGAL | HEX_NON_ID;
constexpr int kEscaped = kHex | UNHEX_ILLEGAL | UNHEX_NON_ID;
constexpr int kDiscard = DISCARD_ILLEGAL | DISCARD_NON_ID;

// utf16: UCS-2LE text that UTF-16LE reads the same way (no surrogates, no
// byte-order mark, no U+FFFF), for glibc's UTF-16 step in front of ours.
enum class Source { cp949, ucs2, utf16 };

struct Case {
    const char *glibc_from;
    const char *glibc_to;
    Source source;
    int host_flags;  // the host's policy for the same conversion
    // //IGNORE: a call that dropped something and used all its input fails
    // with EILSEQ, so its count is not seen.
    bool ignore = false;
    // Output other than UCS-2LE: the host's output taken on by glibc's own
    // converter, compared whole.
    const char *through = nullptr;
};

const Case kCases[] = {
    {.glibc_from = "MS-CP949", .glibc_to = "UCS-2LE", .source = Source::cp949, .host_flags = 0},
    {.glibc_from = "WINDOWS-949",
     .glibc_to = "UCS-2LE//IGNORE",
     .source = Source::cp949,
     .host_flags = kDiscard,
     .ignore = true},
    {.glibc_from = "MS-CP949-ESCAPED",
     .glibc_to = "UCS-2LE",
     .source = Source::cp949,
     .host_flags = kEscaped},
    {.glibc_from = "UCS-2LE",
     .glibc_to = "MS-CP949//IGNORE",
     .source = Source::ucs2,
     .host_flags = kDiscard,
     .ignore = true},
    {.glibc_from = "UCS-2LE",
     .glibc_to = "MS-CP949-ESCAPED",
     .source = Source::ucs2,
     .host_flags = kEscaped},
    // glibc passes //TRANSLIT only to the last of several steps.
    {.glibc_from = "UTF-16LE",
     .glibc_to = "MS-CP949//TRANSLIT",
     .source = Source::utf16,
     .host_flags = TRANSLIT_NON_ID},
    // Escapes are not restored into glibc's inner buffers.
    {.glibc_from = "MS-CP949",
     .glibc_to = "UTF-8",
     .source = Source::cp949,
     .host_flags = 0,
     .through = "UTF-8"},
    {.glibc_from = "MS-CP949-ESCAPED",
     .glibc_to = "UTF-16LE",
     .source = Source::cp949,
     .host_flags = kHex,
     .through = "UTF-16LE"},
    {.glibc_from = "MS-CP949-ESCAPED",
     .glibc_to = "UTF-8",
     .source = Source::cp949,
     .host_flags = kHex,
     .through = "UTF-8"},
    {.glibc_from = "MS-CP949",
     .glibc_to = "UTF-8//IGNORE",
     .source = Source::cp949,
     .host_flags = kDiscard,
     .ignore = true,
     .through = "UTF-8"},
};

// CP949 text built from pieces that matter: ASCII, Hangul, user rows,
// illegal pairs, pairs without a character, NUL, escapes whole and broken,
// and now and then a lead byte cut off at the very end.
Bytes random_cp949(std::mt19937 &rng) {
    static const char *const kPieces[] = {
        "a",        "Z ",       "\xb0\xa1", "\xc7\xd1", "\xc9\xa1", "\xfe\xfe", "\x81\x41",
        "\xb0\x20", "\x80\x41", "\xff\xff", "\x00",     "IL--B0",   "IL--4a",   "NI--41",
        "IL-",      "IL--4",    "NI--G1",   "I",        "IIL--41",  "\xa2\xe6"};
    Bytes text;
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) {
        const char *p = kPieces[rng() % std::size(kPieces)];
        text += p[0] == '\0' ? Bytes(1, '\0') : Bytes(p);
    }
    if (rng() % 5 == 0) text += '\xb0';
    return text;
}

// UCS-2LE units: ASCII, Hangul, user area, characters CP949 lacks, lone
// surrogates, byte-order marks, escape text; sometimes an odd last byte.
Bytes random_ucs2(std::mt19937 &rng, bool utf16_alike) {
    static const uint16_t kUnits[] = {0x41,   0x20,   0xAC00, 0xD7A3, 0xF700, 0xF8FF, 0x20AC,
                                      0x00E9, 0x0000, 'I',    'L',    'N',    '-',    '4',
                                      'a',    'G',    0x00C5, 0xD800, 0xDC00, 0xFEFF, 0xFFFF};
    // The last four are read differently as UTF-16.
    const size_t choices = std::size(kUnits) - (utf16_alike ? 4 : 0);
    Bytes text;
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) {
        if (rng() % 4 == 0) {
            text += icvtest::ucs2("IL--B0");
            continue;
        }
        const uint16_t u = kUnits[rng() % choices];
        text += static_cast<char>(u & 0xFF);
        text += static_cast<char>(u >> 8);
    }
    // A cut-short last unit; not before glibc's UTF-16 step, which reports
    // it before it looks at the room ours has left.
    if (rng() % 5 == 0 && !utf16_alike) text += 'x';
    return text;
}

// The same seed gives the same chunks and the same rooms, call after call.
// Chunks are whole multiples of unit bytes.
icvtest::Feed random_feed(uint32_t seed, size_t input_size, size_t unit) {
    std::mt19937 rng(seed);
    icvtest::Feed feed;
    size_t left = input_size;
    while (left > 0 && rng() % 3 != 0) {
        const size_t c = std::uniform_int_distribution<size_t>(0, left)(rng) / unit * unit;
        feed.chunks.push_back(c);
        left -= c;
    }
    // Small rooms, and now and then one that holds a whole escape group.
    const size_t max_room = rng() % 2 ? 8 : 64;
    auto shared = std::make_shared<std::mt19937>(rng());
    feed.room = [shared, max_room] {
        const uint32_t r = (*shared)();
        return r % 4 == 0 ? size_t{64} : 1 + r % max_room;
    };
    return feed;
}

icvtest::IconvFn glibc_fn(iconv_t cd, bool ignore) {
    return [cd, ignore](char **in, size_t *inleft, char **out, size_t *outleft) {
        const size_t r = iconv(cd, in, inleft, out, outleft);
        // //IGNORE's end of a call that dropped something, as the host's
        // successful call with the discard flags.
        if (ignore && r == icvtest::kFailed && errno == EILSEQ && in != nullptr && *inleft == 0) {
            errno = icvtest::kUntouchedErrno;
            return size_t{0};
        }
        return r;
    };
}

icvtest::IconvFn host_fn(icv_t cd) {
    return [cd](char **in, size_t *inleft, char **out, size_t *outleft) {
        return icv_iconv(cd, in, inleft, out, outleft);
    };
}

// glibc's own conversion of a whole UCS-2LE text (names of glibc only).
Bytes glibc_own(const char *to, const Bytes &ucs2) {
    iconv_t cd = iconv_open(to, "UCS-2LE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    Bytes out(ucs2.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(ucs2.data());
    size_t inleft = ucs2.size();
    char *o = out.data();
    size_t outleft = out.size();
    EXPECT_NE(iconv(cd, &in, &inleft, &o, &outleft), icvtest::kFailed);
    iconv_close(cd);
    out.resize(out.size() - outleft);
    return out;
}

std::string describe(const Case &c) {
    return std::string(c.glibc_from) + " -> " + c.glibc_to;
}

class Differential : public testing::TestWithParam<Case> {};

TEST_P(Differential, SameBytesStopsAndCounts) {
    ASSERT_TRUE(kGconvPathSet);
    const Case &c = GetParam();
    const bool from_cp949 = c.source == Source::cp949;
    iconv_t gcd = iconv_open(c.glibc_to, c.glibc_from);
    ASSERT_NE(gcd, reinterpret_cast<iconv_t>(-1)) << describe(c) << ": " << strerror(errno);
    icv_t hcd = icv_open_flags(from_cp949 ? "UCS-2LE" : "MS-CP949",
                               from_cp949 ? "MS-CP949" : "UCS-2LE", c.host_flags);
    ASSERT_NE(hcd, ICV_FAILED) << icv_last_error();

    std::mt19937 rng(949);
    for (int round = 0; round < 1500; ++round) {
        const Bytes input =
            from_cp949 ? random_cp949(rng) : random_ucs2(rng, c.source == Source::utf16);
        const uint32_t seed = rng();
        // glibc's UTF-16 step reports a unit cut by a chunk before it looks
        // at the room left: chunks of whole units there.
        const size_t unit = c.source == Source::utf16 ? 2 : 1;
        const icvtest::Conversion want =
            icvtest::convert(host_fn(hcd), input, random_feed(seed, input.size(), unit));
        const icvtest::Conversion got =
            icvtest::convert(glibc_fn(gcd, c.ignore), input, random_feed(seed, input.size(), unit));
        const std::string where = describe(c) + " on " + icvtest::hex(input);
        ASSERT_EQ(got.problem, "") << where;
        ASSERT_EQ(want.problem, "") << where;
        ASSERT_EQ(got.end_err, want.end_err) << where;
        ASSERT_EQ(got.consumed, want.consumed) << where;
        if (c.through != nullptr) {
            ASSERT_EQ(icvtest::hex(got.out), icvtest::hex(glibc_own(c.through, want.out))) << where;
            continue;
        }
        ASSERT_EQ(icvtest::hex(got.out), icvtest::hex(want.out)) << where;
        ASSERT_EQ(got.stops.size(), want.stops.size()) << where;
        for (size_t i = 0; i < got.stops.size(); ++i) {
            ASSERT_EQ(got.stops[i].err, want.stops[i].err) << where << " stop " << i;
            ASSERT_EQ(got.stops[i].consumed, want.stops[i].consumed) << where << " stop " << i;
            ASSERT_EQ(got.stops[i].written, want.stops[i].written) << where << " stop " << i;
        }
        // iconv(3) counts characters, the host the bytes of each in UCS-2
        // (a CP949 source has none that the target lacks).
        if (!c.ignore) {
            ASSERT_EQ(2 * got.non_id, want.non_id) << where;
        }
    }
    icv_close(hcd);
    iconv_close(gcd);
}

INSTANTIATE_TEST_SUITE_P(EveryName, Differential, testing::ValuesIn(kCases));

// Every single byte and every two-byte input, each converted alone with
// the default policy: the same result, errno, consumed bytes and output as
// the host toward UCS-2LE, and the host's output as glibc carries it on
// toward UTF-8 and UTF-16LE.
TEST(EveryInput, SingleBytesAndPairsAlone) {
    ASSERT_TRUE(kGconvPathSet);
    icv_t hcd = icv_open("UCS-2LE", "MS-CP949");
    ASSERT_NE(hcd, ICV_FAILED) << icv_last_error();
    const char *kTargets[] = {"UCS-2LE", "UTF-8", "UTF-16LE"};
    iconv_t gcd[3];
    for (int t = 0; t < 3; ++t) {
        gcd[t] = iconv_open(kTargets[t], "MS-CP949");
        ASSERT_NE(gcd[t], reinterpret_cast<iconv_t>(-1)) << kTargets[t];
    }
    size_t compared = 0;
    for (int len = 1; len <= 2; ++len) {
        for (int v = 0; v < (len == 1 ? 0x100 : 0x10000); ++v) {
            const Bytes input = len == 1 ? Bytes(1, static_cast<char>(v))
                                         : Bytes{static_cast<char>(v >> 8), static_cast<char>(v)};
            icv_iconv(hcd, nullptr, nullptr, nullptr, nullptr);
            const icvtest::Call want = icvtest::call(host_fn(hcd), input, 16);
            for (int t = 0; t < 3; ++t) {
                iconv(gcd[t], nullptr, nullptr, nullptr, nullptr);
                const icvtest::Call got = icvtest::call(glibc_fn(gcd[t], false), input, 16);
                const std::string where = std::string(kTargets[t]) + " " + icvtest::hex(input);
                ASSERT_EQ(got.problem, "") << where;
                ASSERT_EQ(got.result, want.result) << where;
                // errno after a success is the caller's under glibc.
                if (want.result == static_cast<size_t>(-1)) {
                    ASSERT_EQ(got.err, want.err) << where;
                }
                ASSERT_EQ(got.consumed, want.consumed) << where;
                const Bytes expected = t == 0 ? want.out : glibc_own(kTargets[t], want.out);
                ASSERT_EQ(icvtest::hex(got.out), icvtest::hex(expected)) << where;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 3u * (0x100 + 0x10000));
    for (iconv_t cd : gcd) iconv_close(cd);
    icv_close(hcd);
}

}  // namespace
