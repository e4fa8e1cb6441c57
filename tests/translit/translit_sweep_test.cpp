// Every code unit of the Basic Multilingual Plane through the reverse
// module: whatever the library offers converts to MS-CP949 in full, and it
// offers nothing where the code page already has the character or where
// the character is Hangul or Hanja; nor anything above that plane.
#include <gtest/gtest.h>

#include <cstdio>

#include "translit_library.h"

namespace translit_test {
namespace {

struct Offer {
    bool offered = false;
    uint32_t values[GENERIC_TRANSLIT_MAX] = {};
    size_t count = 0;
};

Offer offer_for(uint32_t u) {
    Offer o;
    uint64_t len = 0;
    o.offered = library_function()(o.values, &len, &u, sizeof u) != 0;
    if (o.offered) o.count = len / sizeof(uint32_t);
    EXPECT_TRUE(!o.offered || (len % sizeof(uint32_t) == 0 && o.count <= GENERIC_TRANSLIT_MAX))
        << "U+" << std::hex << u << ": result length " << std::dec << len;
    return o;
}

// Units the UCS-2LE reader never turns into a character for the target:
// NUL goes straight through, a byte-order mark is consumed, surrogates and
// U+FFFE/U+FFFF are illegal input.
bool reaches_the_target(uint32_t u) {
    return u != 0 && u != 0xFEFF && !(u >= 0xD800 && u <= 0xDFFF) && u < 0xFFFE;
}

bool hangul_or_hanja(uint32_t u) {
    const struct {
        uint32_t first, last;
    } blocks[] = {
        {0x1100, 0x11FF}, {0x3130, 0x318F}, {0x3200, 0x321F}, {0x3260, 0x327F}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF}, {0xFFA0, 0xFFDF},
    };
    for (const auto &b : blocks)
        if (u >= b.first && u <= b.last) return true;
    return false;
}

std::string unit(uint32_t u) {
    return icvtest::ucs2_units({static_cast<uint16_t>(u)});
}

TEST(TranslitSweep, EveryOfferConvertsInFullAndNothingElseIsOffered) {
    const icvtest::Handle plain(reverse_module(), 0);
    const icvtest::Handle translit(reverse_module(), TRANSLIT_NON_ID);
    ASSERT_TRUE(plain.open());
    ASSERT_TRUE(translit.open());
    size_t offers = 0;
    size_t refused = 0;
    int failures = 0;
    for (uint32_t u = 0; u <= 0xFFFF && failures < 20; ++u) {
        if (!reaches_the_target(u)) continue;
        const icvtest::Call as_is = convert(plain, unit(u));
        const icvtest::Call written = convert(translit, unit(u));
        const Offer o = offer_for(u);
        const bool in_code_page = as_is.result == 0;
        std::string expected;
        std::string why;
        if (in_code_page) {
            expected = as_is.out;
            if (o.offered) why = "offered for a character MS-CP949 has";
        } else if (o.offered) {
            if (hangul_or_hanja(u)) why = "offered for Hangul or Hanja";
            for (size_t i = 0; i < o.count && why.empty(); ++i) {
                const icvtest::Call v = convert(plain, unit(o.values[i]));
                if (o.values[i] == 0 || o.values[i] > 0xFFFF || v.result != 0)
                    why = "offered value " + std::to_string(i) + " has no MS-CP949 code";
                expected += v.out;
            }
            ++offers;
        } else {
            expected = "?";
            ++refused;
        }
        if (why.empty() && (!written.problem.empty() || written.out != expected))
            why = "writes " + icvtest::hex(written.out) + ", expected " + icvtest::hex(expected) +
                  " " + written.problem;
        if (!why.empty()) {
            ADD_FAILURE() << "U+" << std::hex << u << ": " << why;
            ++failures;
        }
    }
    std::printf("%zu characters transliterated, %zu without an offer\n", offers, refused);
    EXPECT_GT(offers, 0u);
}

// The table holds characters of the Basic Multilingual Plane only, and none
// beyond it may be taken for one there (through glibc's iconv they arrive
// as UCS-4).
TEST(TranslitSweep, NothingIsOfferedAboveTheBasicPlane) {
    for (uint32_t u = 0x10000; u <= 0x10FFFF; ++u)
        if (offer_for(u).offered) {
            ADD_FAILURE() << "U+" << std::hex << u << " is offered";
            break;
        }
}

}  // namespace
}  // namespace translit_test
