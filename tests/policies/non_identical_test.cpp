// Characters the target cannot represent: which policy wins, what is written,
// what a call returns, and how a full output buffer stops it. The module under
// test converts CP949 to a UCS-2LE without Hangul syllables and "~".

#include <string>
#include <vector>

#include "module_file.h"

namespace policies {
namespace {

// CP949 bytes of the characters used below.
const std::string kGa = "\xB0\xA1";     // U+AC00, transliterated "ga"
const std::string kGag = "\xB0\xA2";    // U+AC01, "gag"
const std::string kExtGa = "\x81\x41";  // U+AC02 from the extension rows; no answer
const std::string kHanja = "\xEC\xE9";  // U+4E00, which the target has
const std::string kHanjaOut("\x00\x4E", 2);

struct PolicyCase {
    const char *name;
    int flags;
    std::string input;
    std::string output;
    size_t result;
};

// The first set bit of DISCARD_NON_ID, HEX_NON_ID, TRANSLIT_NON_ID decides;
// the illegal-input and restoring bits play no part; the result counts source
// bytes of every such character, written or not.
TEST(NonIdenticalPolicy, FirstSetBitDecidesAndEveryCharacterIsCounted) {
    const std::string in = "A" + kGa + "B";
    const std::vector<PolicyCase> cases = {
        {"no bit: replacement", 0, in, ucs2("A?B"), 2},
        {"discard", DISCARD_NON_ID, in, ucs2("AB"), 2},
        {"hex", HEX_NON_ID, in, ucs2("ANI--B0NI--A1B"), 2},
        {"translit", TRANSLIT_NON_ID, in, ucs2("AgaB"), 2},
        {"discard before hex", DISCARD_NON_ID | HEX_NON_ID, in, ucs2("AB"), 2},
        {"discard before translit", DISCARD_NON_ID | TRANSLIT_NON_ID, in, ucs2("AB"), 2},
        {"discard before both", DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID, in, ucs2("AB"), 2},
        {"hex before translit", HEX_NON_ID | TRANSLIT_NON_ID, in, ucs2("ANI--B0NI--A1B"), 2},
        {"illegal-input discard is no non-identical policy", DISCARD_ILLEGAL, in, ucs2("A?B"), 2},
        {"illegal-input hex is no non-identical policy", HEX_ILLEGAL, in, ucs2("A?B"), 2},
        {"illegal-input bits beside translit",
         DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL | HEX_ILLEGAL | TRANSLIT_NON_ID, in, ucs2("AgaB"),
         2},
        {"restoring bits beside hex", UNHEX_ILLEGAL | UNHEX_NON_ID | HEX_NON_ID, in,
         ucs2("ANI--B0NI--A1B"), 2},
        {"undefined bits beside translit", static_cast<int>(0x80010000u) | TRANSLIT_NON_ID, in,
         ucs2("AgaB"), 2},
        {"single-byte character counts 1", HEX_NON_ID, "~", ucs2("NI--7E"), 1},
        {"single-byte character translit", TRANSLIT_NON_ID, "a~b", ucs2("a-b"), 1},
        {"extension-row Hangul as hex", HEX_NON_ID, kExtGa, ucs2("NI--81NI--41"), 2},
        {"several characters add up", 0, kGa + "~" + kGag + kGa, ucs2("????"), 7},
        {"dropped ones add up", DISCARD_NON_ID, kGa + kGag + "~", "", 5},
        {"characters the target has count nothing", TRANSLIT_NON_ID, "A" + kHanja,
         ucs2("A") + kHanjaOut, 0},
        {"illegal input counts nothing", HEX_ILLEGAL | TRANSLIT_NON_ID, "\xB0\x20" + kGa,
         ucs2("IL--B0IL--20ga"), 2},
        {"illegal input dropped, hangul escaped", DISCARD_ILLEGAL | HEX_NON_ID, "\xB0\x20" + kGa,
         ucs2("NI--B0NI--A1"), 2},
    };
    for (const PolicyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(translit_module(), c.flags);
        ASSERT_TRUE(h.open());
        const Call call = convert(h, c.input, 256);
        EXPECT_EQ(call.out, c.output);
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.err, 0);
        EXPECT_EQ(call.consumed, c.input.size());
    }
}

struct TranslitCase {
    const char *name;
    std::string character;  // CP949 bytes
    std::string written;    // ASCII text, between "A" and "B"
};

// What the library answers decides what is written; every answer that the
// engine cannot take whole gives the replacement instead, and nothing of it.
TEST(NonIdenticalPolicy, TransliterationAnswers) {
    const std::vector<TranslitCase> cases = {
        {"two values", kGa, "ga"},
        {"three values", kGag, "gag"},
        {"eight values fill the area exactly", "\xBB\xE7", "sasasasa"},
        {"non-zero result other than 1 accepts", "\xC0\xDA", "ja"},
        {"single-byte character", "~", "-"},
        {"refused, though the area was written", "\xB3\xAA", "?"},
        {"accepted with length 0 drops it", "\xB4\xD9", ""},
        {"second value unconvertible", "\xB6\xF3", "?"},
        {"only value unconvertible", "\xC6\x52", "?"},
        {"length above the area", "\xB8\xB6", "?"},
        {"length not whole values", "\xB9\xD9", "?"},
        {"huge length", "\xBE\xC6", "?"},
        {"character the library does not know", kExtGa, "?"},
    };
    for (const TranslitCase &c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(translit_module(), TRANSLIT_NON_ID);
        ASSERT_TRUE(h.open());
        const Call call = convert(h, "A" + c.character + "B", 256);
        EXPECT_EQ(call.out, ucs2("A" + c.written + "B"));
        EXPECT_EQ(call.result, c.character.size());
        EXPECT_EQ(call.err, 0);
        EXPECT_EQ(call.consumed, c.character.size() + 2);
    }
}

// Without a library, or with one that lacks the function, transliteration is
// simply unavailable: the replacement is written.
TEST(NonIdenticalPolicy, TranslitWithoutFunctionWritesReplacement) {
    for (const ModuleFile *m : {&nosym_module(), &missing_module()}) {
        Handle h(*m, TRANSLIT_NON_ID);
        ASSERT_TRUE(h.open());
        const Call call = convert(h, "A" + kGa + "~", 256);
        EXPECT_EQ(call.out, ucs2("A??"));
        EXPECT_EQ(call.result, 3u);
        EXPECT_EQ(call.err, 0);
    }
}

struct FullCase {
    const char *name;
    int flags = 0;
    std::string input;
    size_t room;            // output room of the first call
    std::string first_out;  // what the first call writes before it stops
    size_t first_consumed;
    uint64_t first_count;    // the record's count after the stop: what was converted
    std::string second_out;  // the rest, with ample room
    size_t second_result;
};

// A character's output codes are written all or nothing; a stopped call
// returns -1, not its count (the record keeps the count of what it
// converted, and a character that did not fit is not in it), and the next
// call counts afresh from 0.
TEST(NonIdenticalPolicy, FullOutputStopsBeforeTheCharacterAndCountRestarts) {
    const std::vector<FullCase> cases = {
        {.name = "hex group one byte short",
         .flags = HEX_NON_ID,
         .input = "A" + kGa,
         .room = 2 + 23,
         .first_out = ucs2("A"),
         .first_consumed = 1,
         .first_count = 0,
         .second_out = ucs2("NI--B0NI--A1"),
         .second_result = 2},
        {.name = "transliteration one byte short",
         .flags = TRANSLIT_NON_ID,
         .input = kGa,
         .room = 3,
         .first_out = "",
         .first_consumed = 0,
         .first_count = 0,
         .second_out = ucs2("ga"),
         .second_result = 2},
        {.name = "eight-value transliteration one byte short",
         .flags = TRANSLIT_NON_ID,
         .input = "\xBB\xE7",
         .room = 15,
         .first_out = "",
         .first_consumed = 0,
         .first_count = 0,
         .second_out = ucs2("sasasasa"),
         .second_result = 2},
        {.name = "replacement one byte short",
         .input = "A" + kGa,
         .room = 3,
         .first_out = ucs2("A"),
         .first_consumed = 1,
         .first_count = 0,
         .second_out = ucs2("?"),
         .second_result = 2},
        {.name = "counted ones before the stop are not returned",
         .input = kGa + kGa,
         .room = 2,
         .first_out = ucs2("?"),
         .first_consumed = 2,
         .first_count = 2,
         .second_out = ucs2("?"),
         .second_result = 2},
        {.name = "dropped ones before the stop are not returned",
         .flags = DISCARD_NON_ID,
         .input = kGa + kGa + "A",
         .room = 1,
         .first_out = "",
         .first_consumed = 4,
         .first_count = 4,
         .second_out = ucs2("A"),
         .second_result = 0},
        {.name = "output used up exactly with input left",
         .flags = TRANSLIT_NON_ID,
         .input = kGa + "A",
         .room = 4,
         .first_out = ucs2("ga"),
         .first_consumed = 2,
         .first_count = 2,
         .second_out = ucs2("A"),
         .second_result = 0},
    };
    for (const FullCase &c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(translit_module(), c.flags);
        ASSERT_TRUE(h.open());
        const Call first = convert(h, c.input, c.room);
        EXPECT_EQ(first.result, kFailed);
        EXPECT_EQ(first.err, E2BIG);
        EXPECT_EQ(first.out, c.first_out);
        EXPECT_EQ(first.consumed, c.first_consumed);
        EXPECT_EQ(first.out_left, c.room - c.first_out.size());
        EXPECT_EQ(h.state().non_id_count, c.first_count);

        const Call second = convert(h, c.input.substr(first.consumed), 256);
        EXPECT_EQ(second.out, c.second_out);
        EXPECT_EQ(second.result, c.second_result);
        EXPECT_EQ(second.err, 0);
        EXPECT_EQ(second.consumed, c.input.size() - first.consumed);
    }
}

TEST(NonIdenticalPolicy, OutputThatFitsExactlyIsWritten) {
    Handle h(translit_module(), HEX_NON_ID);
    ASSERT_TRUE(h.open());
    const Call call = convert(h, kGa, 24);
    EXPECT_EQ(call.out, ucs2("NI--B0NI--A1"));
    EXPECT_EQ(call.result, 2u);
    EXPECT_EQ(call.out_left, 0u);
}

// The policy is read afresh on every call, so control requests between calls
// change what the same handle writes next.
TEST(NonIdenticalPolicy, ControlRequestsBetweenCallsTakeEffect) {
    Handle h(translit_module(), 0);
    ASSERT_TRUE(h.open());
    auto set = [&](int request, int value) {
        ASSERT_EQ(h.module().iconvctl(h.cd(), request, &value), 0);
    };
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("?"));
    set(CTL_SET_TRANSLIT, 1);
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
    set(CTL_SET_DISCARD, 1);  // sets DISCARD_NON_ID too, which comes first
    EXPECT_EQ(convert(h, kGa, 16).out, "");
    set(CTL_SET_DISCARD, 0);
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
    set(CTL_SET_FLAGS, HEX_NON_ID);
    const Call last = convert(h, kGa, 32);
    EXPECT_EQ(last.out, ucs2("NI--B0NI--A1"));
    EXPECT_EQ(last.result, 2u);
    // A cleared bit stops transliteration though the library stays loaded.
    set(CTL_SET_FLAGS, TRANSLIT_NON_ID);
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
    set(CTL_SET_TRANSLIT, 0);
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("?"));
}

// A one-shot handle carries only the two string bits, so the non-identical
// bits of the caller never reach it: the replacement is written and counted.
TEST(NonIdenticalPolicy, OneShotAlwaysReplaces) {
    const Call r = icvtest::one_shot(
        icvtest::iconvstr_fn(translit_module(), DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID),
        "A" + kGa, 16);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.result, 2u);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(r.out, ucs2("A?"));
    EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
}

}  // namespace
}  // namespace policies
