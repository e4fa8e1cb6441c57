// The real pair MS-CP949 to UCS-2LE: UCS-2LE has a code for every character
// that CP949 reads, so no call ever meets a non-identical character and every
// successful call returns 0, whatever the flags.

#include <algorithm>
#include <string>
#include <vector>

#include "module_file.h"

namespace policies {
namespace {

// Every single byte, then every lead byte with every trail byte: characters,
// pairs without a Unicode value and rejected pairs alike.
std::string whole_grid() {
    std::string s;
    for (int b = 0x00; b <= 0x7F; ++b) s += static_cast<char>(b);
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            s += static_cast<char>(lead);
            s += static_cast<char>(trail);
        }
    }
    return s;
}

constexpr int kNonIdBits[] = {DISCARD_NON_ID, HEX_NON_ID, TRANSLIT_NON_ID, UNHEX_NON_ID};
constexpr int kIllegalPolicies[] = {DISCARD_ILLEGAL, STR_REPLACE_ILLEGAL, HEX_ILLEGAL};

TEST(RealPair, EverySuccessfulCallReturnsZeroWhateverTheFlags) {
    const ModuleFile &m = real_module();
    const std::string grid = whole_grid();
    for (int illegal : kIllegalPolicies) {
        Handle plain(m, illegal);
        ASSERT_TRUE(plain.open());
        const Call base = convert(plain, grid, grid.size() * 12);
        ASSERT_EQ(base.result, 0u);
        ASSERT_EQ(base.consumed, grid.size());
        for (int mask = 1; mask < 16; ++mask) {
            int flags = illegal;
            for (int i = 0; i < 4; ++i)
                if (mask & (1 << i)) flags |= kNonIdBits[i];
            SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
            Handle h(m, flags);
            ASSERT_TRUE(h.open());
            const Call call = convert(h, grid, grid.size() * 12);
            EXPECT_EQ(call.result, 0u);
            EXPECT_EQ(call.err, 0);
            EXPECT_EQ(call.consumed, grid.size());
            EXPECT_TRUE(call.out == base.out) << "non-identical bits changed the output";
        }
    }
}

// Many calls with little room: each one either fails with E2BIG or returns
// 0, and together they write what one call does.
TEST(RealPair, ZeroOnEveryCallOfAChunkedConversion) {
    const ModuleFile &m = real_module();
    const std::string grid = whole_grid();
    Handle h(m, HEX_ILLEGAL | DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID);
    ASSERT_TRUE(h.open());
    Handle one(m, HEX_ILLEGAL);
    ASSERT_TRUE(one.open());
    const std::string expected = convert(one, grid, grid.size() * 12).out;

    std::string total;
    size_t pos = 0;
    size_t calls = 0;
    while (pos < grid.size()) {
        const size_t chunk = std::min<size_t>(grid.size() - pos, 1 + calls % 5);
        const Call call = convert(h, grid.substr(pos, chunk), 1 + calls % 29);
        ++calls;
        total += call.out;
        pos += call.consumed;
        if (call.result == kFailed) {
            ASSERT_TRUE(call.err == E2BIG || call.err == EINVAL) << call.err;
        } else {
            ASSERT_EQ(call.result, 0u);
        }
    }
    EXPECT_TRUE(total == expected);
}

TEST(RealPair, OneShotReturnsZero) {
    const Call r =
        icvtest::one_shot(icvtest::iconvstr_fn(real_module(), -1), "A\xB0\xA1\xEC\xE9~", 32);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(r.out, Bytes("A\0\0\xAC\0\x4E~\0", 8));
}

}  // namespace
}  // namespace policies
