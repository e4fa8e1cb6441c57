// Every stop leaves the handle usable: the caller fixes the cause (more
// input, a policy, skipping the bad bytes) and goes on, and the whole output
// is what one sufficient call gives. More room after E2BIG is shown by
// ConversionLoop.EveryOutputRoom.
#include <iterator>
#include <memory>

#include "module_under_test.h"

namespace engine_test {
namespace {

constexpr int kBoth = UNHEX_ILLEGAL | UNHEX_NON_ID;

// Small output rooms in a fixed cycle, 1 included, so that E2BIG stops fall
// everywhere too.
std::function<size_t()> small_rooms() {
    static const size_t cycle[] = {1, 2, 3, 5, 7, 24, 1, 4};
    auto i = std::make_shared<size_t>(0);
    return [i] { return cycle[(*i)++ % std::size(cycle)]; };
}

icvtest::Conversion one_call(int flags, const Bytes &input) {
    Converter c(flags);
    icvtest::Conversion r = icvtest::convert(c.fn(), input);
    EXPECT_EQ(r.problem, "");
    return r;
}

// EINVAL: the input cut at every byte, the unconsumed bytes passed again
// with the rest.
TEST(Recovery, MoreInputAfterEinvalAtEveryCut) {
    const Bytes text = "A" + bytes("B0A1") + "IL--41" + bytes("8141") + "NI-" + bytes("C9A1") +
                       "x" + bytes("FDFE") + bytes("B020") + "NI--4f";
    for (int flags : {0, kBoth | HEX_ILLEGAL, UNHEX_ILLEGAL | STR_REPLACE_ILLEGAL}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const icvtest::Conversion whole = one_call(flags, text);
        int resent = 0;
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Converter c(flags);
            icvtest::Feed feed;
            feed.chunks = {cut};
            const icvtest::Conversion r = icvtest::convert(c.fn(), text, feed);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(hex(r.out), hex(whole.out));
            EXPECT_EQ(r.end_err, whole.end_err);
            EXPECT_EQ(r.consumed, whole.consumed);
            for (const icvtest::Stop &s : r.stops) resent += s.err == EINVAL;
        }
        EXPECT_GT(resent, 0) << "no cut fell inside a character";
    }
}

// EILSEQ: a control request changes the policy and the same input is passed
// again from the illegal sequence on.
struct PolicyFix {
    const char *what;
    int flags;  // at open
    Bytes input;
    int request;
    int value;
};

const PolicyFix kPolicyFixes[] = {
    {"discard bits set by request 5", 0, "A" + bytes("B020") + "B" + bytes("8041") + "C",
     CTL_SET_DISCARD, 1},
    {"? replacement set by request 4", 0, "A" + bytes("B020") + "B" + bytes("8041") + "C",
     CTL_SET_FLAGS, STR_REPLACE_ILLEGAL},
    {"escapes set by request 4", 0, "A" + bytes("B020") + "B" + bytes("8041") + "C", CTL_SET_FLAGS,
     HEX_ILLEGAL},
    {"restoring kept, discard added", UNHEX_ILLEGAL, "IL" + bytes("B020") + "IL--41",
     CTL_SET_DISCARD, 1},
    {"restoring kept, escapes added", UNHEX_ILLEGAL, "IL--4" + bytes("C741") + "xIL--42",
     CTL_SET_FLAGS, UNHEX_ILLEGAL | HEX_ILLEGAL},
};

TEST(Recovery, ChangedPolicyAfterEilseq) {
    for (const PolicyFix &k : kPolicyFixes) {
        SCOPED_TRACE(k.what);
        Converter c(k.flags);
        icvtest::Feed first;
        first.room = small_rooms();
        first.final_reset = false;
        const icvtest::Conversion before = icvtest::convert(c.fn(), k.input, first);
        EXPECT_EQ(before.problem, "");
        ASSERT_EQ(before.end_err, EILSEQ);

        int value = k.value;
        ASSERT_EQ(icv_ctl(c.cd(), k.request, &value), 0);
        icvtest::Feed rest;
        rest.room = small_rooms();
        const icvtest::Conversion after =
            icvtest::convert(c.fn(), k.input.substr(before.consumed), rest);
        EXPECT_EQ(after.problem, "");
        EXPECT_EQ(after.end_err, 0);

        const icvtest::Conversion whole = one_call(c.flags(), k.input);
        EXPECT_EQ(hex(before.out + after.out), hex(whole.out));
    }
}

// EILSEQ: the caller steps over the two bytes itself, as iconv callers do.
TEST(Recovery, CallerSkipsTheIllegalPair) {
    const Bytes input = "A" + bytes("B020") + bytes("B0A1") + bytes("C781") + "A" + bytes("80 41") +
                        "IL" + bytes("FF41") + "--41";
    for (int flags : {0, +UNHEX_ILLEGAL}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        Converter c(flags);
        Bytes out;
        size_t at = 0;
        int skipped = 0;
        for (;;) {
            icvtest::Feed feed;
            feed.room = small_rooms();
            const icvtest::Conversion r = icvtest::convert(c.fn(), input.substr(at), feed);
            EXPECT_EQ(r.problem, "");
            out += r.out;
            if (r.end_err != EILSEQ) break;
            at += r.consumed + 2;
            ++skipped;
        }
        EXPECT_EQ(skipped, 4);
        EXPECT_EQ(hex(out), hex(one_call(flags | DISCARD_ILLEGAL, input).out));
    }
}

}  // namespace
}  // namespace engine_test
