// Every single byte and every pair with a lead byte from 0x80, through the
// module file, against an oracle of our own: the reading rules written out
// below and the code page values listed by cp949_reference.py from Python's
// codec.
#include <array>
#include <cstdio>
#include <fstream>
#include <utility>

#include "module_under_test.h"

#ifndef ICV_CP949_REFERENCE
#error "ICV_CP949_REFERENCE must name the listing made by cp949_reference.py"
#endif

namespace engine_test {
namespace {

struct TrailRange {
    unsigned lo, hi;
};

// Second bytes that reading accepts, by lead byte. Anything else after a
// lead byte makes the two bytes one illegal sequence.
struct LeadRule {
    unsigned lead_lo, lead_hi;
    std::vector<TrailRange> trails;
};
const LeadRule kAccepted[] = {
    {0x80, 0xC6, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}},
    {0xC7, 0xFF, {{0xA1, 0xFE}}},
};

bool accepted(unsigned lead, unsigned trail) {
    for (const LeadRule &r : kAccepted) {
        if (lead < r.lead_lo || lead > r.lead_hi) continue;
        for (const TrailRange &t : r.trails)
            if (trail >= t.lo && trail <= t.hi) return true;
    }
    return false;
}

constexpr int kNoValue = -1;

// code -> Unicode value, or kNoValue.
const std::array<int, 0x10000> &reference_values() {
    static const std::array<int, 0x10000> values = [] {
        std::array<int, 0x10000> v;
        v.fill(kNoValue);
        std::ifstream in(ICV_CP949_REFERENCE);
        EXPECT_TRUE(in) << "cannot read " << ICV_CP949_REFERENCE;
        unsigned code, value;
        while (in >> std::hex >> code >> value) v.at(code) = static_cast<int>(value);
        return v;
    }();
    return values;
}

Bytes pair(unsigned lead, unsigned trail) {
    return Bytes{static_cast<char>(lead), static_cast<char>(trail)};
}

Bytes unit(unsigned v) {
    return icvtest::ucs2_units({static_cast<uint16_t>(v)});
}

Bytes escape_group(unsigned lead, unsigned trail) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "IL--%02XIL--%02X", lead, trail);
    return ucs2(buf);
}

// The oracle agrees with what the code page is known to hold: 17,046 table
// codes and the 188 user-defined ones, all readable, and 762 readable pairs
// without a value.
TEST(Sweep, OracleIsConsistent) {
    const auto &ref = reference_values();
    int valued = 0, readable = 0, valued_unreadable = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const bool has_value = ref[lead << 8 | trail] != kNoValue;
            valued += has_value;
            readable += accepted(lead, trail);
            valued_unreadable += has_value && !accepted(lead, trail);
        }
    EXPECT_EQ(valued, 17046 + 188);
    EXPECT_EQ(readable - valued, 762);
    EXPECT_EQ(valued_unreadable, 0);
}

TEST(Sweep, EverySingleByte) {
    Converter c;
    for (unsigned b = 0; b <= 0xFF; ++b) {
        SCOPED_TRACE(hex(Bytes(1, static_cast<char>(b))));
        const icvtest::Call r = c.call(Bytes(1, static_cast<char>(b)), 8);
        if (b < 0x80) {
            EXPECT_EQ(r.result, 0u);
            EXPECT_EQ(hex(r.out), hex(unit(b)));
            EXPECT_EQ(r.consumed, 1u);
        } else {
            // A lead byte alone is a character cut short.
            EXPECT_EQ(r.result, kFailed);
            EXPECT_EQ(r.err, EINVAL);
            EXPECT_EQ(r.consumed, 0u);
            EXPECT_EQ(r.out, "");
        }
    }
}

// With no policy: the code unit, or EILSEQ with nothing consumed.
TEST(Sweep, EveryPairWithoutPolicy) {
    const auto &ref = reference_values();
    Converter c;
    int mismatches = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const int value = ref[lead << 8 | trail];
            const icvtest::Call r = c.call(pair(lead, trail), 8);
            const bool ok = value != kNoValue
                                ? r.result == 0 && r.consumed == 2 && r.out == unit(value)
                                : r.result == kFailed && r.err == EILSEQ && r.consumed == 0 &&
                                      r.in_left == 2 && r.out.empty();
            if (!ok && ++mismatches <= 20)
                ADD_FAILURE() << hex(pair(lead, trail)) << ": got " << hex(r.out) << " result "
                              << static_cast<long>(r.result) << " errno " << r.err << " consumed "
                              << r.consumed << "; want "
                              << (value != kNoValue ? hex(unit(value)) : "EILSEQ");
        }
    EXPECT_EQ(mismatches, 0);
}

// The policies take the two bytes of a refused or unmapped pair as one unit:
// exactly two bytes are dropped or escaped, whatever the second byte is, and
// the 'A' after them comes out on its own.
TEST(Sweep, EveryPairUnderPolicies) {
    const auto &ref = reference_values();
    for (int flags : {DISCARD_ILLEGAL, HEX_ILLEGAL}) {
        SCOPED_TRACE(flags == DISCARD_ILLEGAL ? "DISCARD_ILLEGAL" : "HEX_ILLEGAL");
        Converter c(flags);
        int mismatches = 0;
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const int value = ref[lead << 8 | trail];
                const Bytes want = (value != kNoValue      ? unit(value)
                                    : flags == HEX_ILLEGAL ? escape_group(lead, trail)
                                                           : Bytes()) +
                                   ucs2("A");
                const icvtest::Call r = c.call(pair(lead, trail) + "A", 64);
                if ((r.result != 0 || r.consumed != 3 || r.out != want) && ++mismatches <= 20)
                    ADD_FAILURE() << hex(pair(lead, trail)) << " 41: got " << hex(r.out)
                                  << " result " << static_cast<long>(r.result) << " errno " << r.err
                                  << "; want " << hex(want);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace engine_test
