// The reverse model on the behaviours its fuzz target leans on: if the
// oracle is wrong, every verdict built on it is worthless.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "icv_test_support.h"
#include "random_text.h"
#include "ucs2_cp949_model.h"

namespace {

using namespace icvmodel;

using icvtest::hex;
using icvtest::ucs2;
using icvtest::ucs2_units;

// Pairs of neighbouring values pin the edges of the mapped ranges. Row 0xC9 holds 94 codes, so
// U+F700 + 93 = U+F75D ends it at 0xC9FE and U+F75E starts row 0xFE. U+F7BC is the first value
// past both rows and has no code.
TEST(ReverseModelTable, CodesOfSampleValues) {
    const struct {
        uint32_t value;
        long code;
    } cases[] = {
        {0x41, 0x41},
        {0x7F, 0x7F},
        {0xAC00, 0xB0A1},
        {0xAC02, 0x8141},
        {0xD7A3, 0xC652},
        {0x3000, 0xA1A1},
        {0xF900, 0xCBD0},
        {0xFFE6, 0xA3DC},
        {0x8A70, 0xFDFE},
        {0xF700, 0xC9A1},
        {0xF75D, 0xC9FE},
        {0xF75E, 0xFEA1},
        {0xF7BB, 0xFEFE},
        // no code: NUL goes round the mapping, the rest CP949 lacks
        {0x0000, -1},
        {0x0080, -1},
        {0x20AC, -1},
        {0x00AE, -1},
        {0x1100, -1},
        {0xF7BC, -1},
        {0xF8FF, -1},
        {0xFFFD, -1},
        {0x10000, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(cp949_code(c.value), c.code) << std::hex << c.value;
}

// Every table entry comes back to its code, so the reverse mapping is the
// forward one turned round.
TEST(ReverseModelTable, InvertsTheForwardMapping) {
    int checked = 0;
    // The range also takes in lead and trail bytes that form no character; cp949_value answers -1
    // for those and they are skipped. Single-byte codes lie below it and are left to the samples
    // above. Two codes sharing one value would fail here too, since the value can come back to one
    // of them only.
    for (uint32_t code = 0x8100; code <= 0xFEFF; ++code) {
        const long v = cp949_value(code);
        if (v < 0) continue;
        ASSERT_EQ(cp949_code(static_cast<uint32_t>(v)), static_cast<long>(code))
            << std::hex << code;
        ++checked;
    }
    // Without this count the test would pass if cp949_value answered -1 throughout, because the
    // loop would then compare nothing. The 188 are the two rows 0xC9 and 0xFE, 94 codes each.
    EXPECT_EQ(checked, 17046 + 188);
}

// Stands in for a transliteration library. It returns 1 when it accepts the value and 0 when it
// refuses. *len is set in bytes, not values, so three results of four bytes give 12. It writes up
// to three values without reading the incoming *len, so result must have space for them.
int test_translit(uint32_t *result, uint64_t *len, const uint32_t *ucs4, uint64_t) {
    switch (ucs4[0]) {
        case 0x20AC:  // several values
            result[0] = 'E', result[1] = 'U', result[2] = 'R', *len = 12;
            return 1;
        case 0x1100:  // to a CP949 pair
            result[0] = 0x3131, *len = 4;
            return 1;
        case 0xFA0C:  // accepted with nothing
            *len = 0;
            return 1;
        // Being accepted is not enough: U+20AC has no CP949 code, so the whole result is unusable
        // and the table below expects "?" rather than an "x" with something after it.
        case 0xF7BC:  // its second value CP949 lacks too
            result[0] = 'x', result[1] = 0x20AC, *len = 8;
            return 1;
    }
    return 0;
}

// One row for the three tables below. in holds UCS-2LE bytes and out CP949 bytes, so consumed
// grows by two for each whole unit while room is spent one or two bytes per mapped character.
struct Case {
    const char *name;
    uint32_t flags;
    Bytes in;
    size_t room;
    Bytes out;
    size_t consumed;
    Stop stop;
    // Grows by 2 for each non-identical character, whether it is replaced, dropped or escaped:
    // U+20AC and U+00AE in one text give 4. Illegal input and restored escapes leave it at 0.
    uint64_t count;
};

TEST(ReverseModelStream, OneCall) {
    const size_t ample = SIZE_MAX;
    // Escapes spell a unit's bytes in input order, low byte first, so U+DBFF gives IL--FFIL--DB.
    // One escaped unit takes 12 output bytes; after an "a" that makes 13, which is why room 12
    // ends with e2big and only the "a" consumed. Room is also judged before a lone last byte: with
    // none left the stop is e2big, not einval.
    const Case cases[] = {
        {"mapped", 0, ucs2_units({'A', 0xAC00, 0xF7BB}), ample, "A\xB0\xA1\xFE\xFE", 6, Stop::none,
         0},
        {"NUL", 0, ucs2_units({0}), ample, Bytes(1, '\0'), 2, Stop::none, 0},
        {"mark dropped anywhere", kHexIllegal | kHexNonId, ucs2_units({0xFEFF, 'a', 0xFEFF}), ample,
         "a", 6, Stop::none, 0},
        {"big-endian mark", 0, ucs2_units({0xFFFE}), ample, "", 0, Stop::eilseq, 0},
        {"surrogate stops", 0, ucs2_units({'a', 0xD800}), ample, "a", 2, Stop::eilseq, 0},
        {"surrogate escaped", kHexIllegal, ucs2_units({0xDBFF}), ample, "IL--FFIL--DB", 2,
         Stop::none, 0},
        {"illegal: discard first", kDiscardIllegal | kReplaceIllegal | kHexIllegal,
         ucs2_units({0xFFFF}), ample, "", 2, Stop::none, 0},
        {"illegal: replace before hex", kReplaceIllegal | kHexIllegal, ucs2_units({0xFFFF}), ample,
         "?", 2, Stop::none, 0},
        {"lone last byte", kDiscardIllegal | kReplaceIllegal | kHexIllegal,
         ucs2_units({'a'}) + Bytes(1, 'b'), ample, "a", 2, Stop::einval, 0},
        {"non-identical replaced", 0, ucs2_units({'a', 0x20AC, 0x00AE}), ample, "a??", 6,
         Stop::none, 4},
        {"non-identical dropped", kDiscardNonId | kHexNonId, ucs2_units({0x20AC}), ample, "", 2,
         Stop::none, 2},
        {"non-identical escaped", kHexNonId, ucs2_units({0x20AC}), ample, "NI--ACNI--20", 2,
         Stop::none, 2},
        {"translit without library", kTranslitNonId, ucs2_units({0x20AC}), ample, "?", 2,
         Stop::none, 2},
        {"restored", kUnhexIllegal, ucs2("IL--B0IL--20"), ample, "\xB0\x20", 24, Stop::none, 0},
        {"restored lower case", kUnhexNonId, ucs2("NI--a2"), ample, "\xA2", 12, Stop::none, 0},
        {"other kind is text", kUnhexIllegal, ucs2("NI--41"), ample, "NI--41", 12, Stop::none, 0},
        {"IIL--41", kUnhexIllegal, ucs2("IIL--41"), ample, "IA", 14, Stop::none, 0},
        {"escape broken by a mark", kUnhexIllegal, ucs2("IL") + ucs2_units({0xFEFF}), ample, "IL",
         6, Stop::none, 0},
        {"end inside an escape: held", kUnhexIllegal, ucs2("xIL--4"), ample, "x", 12, Stop::none,
         0},
        {"end inside a unit of an escape", kUnhexIllegal, ucs2("IL-") + Bytes(1, '-'), ample, "", 6,
         Stop::einval, 0},
        // room: each character all or nothing, nothing begun without room
        {"pair does not fit", 0, ucs2_units({'a', 0xAC00}), 2, "a", 2, Stop::e2big, 0},
        {"room 0", 0, ucs2_units({'a'}), 0, "", 0, Stop::e2big, 0},
        {"room used up exactly", 0, ucs2_units({'a', 'b'}), 2, "ab", 4, Stop::none, 0},
        {"escape one byte short", kHexNonId, ucs2_units({'a', 0x20AC}), 12, "a", 2, Stop::e2big, 0},
        {"restored byte takes one", kUnhexIllegal, ucs2("IL--41b"), 1, "A", 12, Stop::e2big, 0},
        {"no room for the lone byte", 0, ucs2_units({'a'}) + Bytes(1, 'b'), 1, "a", 2, Stop::e2big,
         0},
    };
    for (const Case &c : cases) {
        // A new stream per case, so characters held at the end of one cannot leak into the next.
        // No transliteration function is passed, which is why kTranslitNonId falls back to "?" in
        // this table.
        ReverseStream s(c.flags);
        const ReverseResult r = s.convert(c.in, c.room);
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_EQ(r.stop, c.stop) << c.name;
        EXPECT_EQ(r.count, c.count) << c.name;
    }
}

TEST(ReverseModelStream, Transliteration) {
    // The hex policy wins over transliteration when both bits are set. In the last case "a" leaves
    // 2 of 3 bytes and EUR needs 3, so nothing of it is written and its unit stays unconsumed.
    const Case cases[] = {
        {"several values", kTranslitNonId, ucs2_units({0x20AC}), SIZE_MAX, "EUR", 2, Stop::none, 2},
        {"to a pair", kTranslitNonId, ucs2_units({0x1100}), SIZE_MAX, "\xA4\xA1", 2, Stop::none, 2},
        {"refused", kTranslitNonId, ucs2_units({0x4E02}), SIZE_MAX, "?", 2, Stop::none, 2},
        {"accepted with nothing", kTranslitNonId, ucs2_units({0xFA0C}), SIZE_MAX, "", 2, Stop::none,
         2},
        {"part CP949 lacks", kTranslitNonId, ucs2_units({0xF7BC}), SIZE_MAX, "?", 2, Stop::none, 2},
        {"hex first", kTranslitNonId | kHexNonId, ucs2_units({0x20AC}), SIZE_MAX, "NI--ACNI--20", 2,
         Stop::none, 2},
        {"all or nothing", kTranslitNonId, ucs2_units({'a', 0x20AC}), 3, "a", 2, Stop::e2big, 0},
    };
    for (const Case &c : cases) {
        ReverseStream s(c.flags, test_translit);
        const ReverseResult r = s.convert(c.in, c.room);
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_EQ(r.stop, c.stop) << c.name;
    }
}

TEST(ReverseModelStream, HeldAcrossCallsAndResets) {
    {  // split escape, then the rest
        ReverseStream s(kUnhexIllegal);
        // Held characters count as consumed: five units of two bytes make 10. The caller must not
        // pass them again.
        EXPECT_EQ(s.convert(ucs2("IL--4")).consumed, 10u);
        // The held text is kept in UCS-2LE as it was read, not as ASCII.
        EXPECT_EQ(s.held(), ucs2("IL--4"));
        EXPECT_EQ(s.convert(ucs2("1x")).out, "Ax");
    }
    {  // a reset needs room for all held characters, or writes nothing
        ReverseStream s(kUnhexIllegal);
        s.convert(ucs2("IL"));
        Bytes out;
        // Two held characters need two output bytes, so room 1 fails and both stay held for
        // another try.
        EXPECT_FALSE(s.flush(1, &out));
        EXPECT_EQ(s.held(), ucs2("IL"));
        EXPECT_TRUE(s.flush(2, &out));
        EXPECT_EQ(out, "IL");
        // With nothing held, a reset succeeds even without room, and it replaces what out
        // contained instead of adding to it.
        EXPECT_TRUE(s.flush(0, &out));
        EXPECT_EQ(out, "");
    }
    {  // out of room among held characters: the first goes out, the rest wait
        ReverseStream s(kUnhexIllegal | kUnhexNonId);
        s.convert(ucs2("NI"));
        // The "L" shows that the held "N" starts no escape, so "N" is written and uses the only
        // byte of room. The held "I" does start IL--41, but its restored byte no longer fits.
        // Nothing of the new input is consumed, so the same text has to be passed again.
        const ReverseResult r = s.convert(ucs2("L--41"), 1);
        EXPECT_EQ(r.out, "N");
        EXPECT_EQ(r.consumed, 0u);
        EXPECT_EQ(r.stop, Stop::e2big);
        EXPECT_EQ(s.held(), ucs2("I"));
        EXPECT_EQ(s.convert(ucs2("L--41")).out, "A");
    }
    {  // a unit cut inside an escape is passed again and completes it
        ReverseStream s(kUnhexIllegal);
        const Bytes text = ucs2("IL--41");
        // Nine bytes are four whole units and half of the "4". The four units are held and counted
        // as 8 consumed; the odd byte is left to the caller, who passes it again from offset 8.
        const ReverseResult r = s.convert(text.substr(0, 9));
        EXPECT_EQ(r.stop, Stop::einval);
        EXPECT_EQ(r.consumed, 8u);
        EXPECT_EQ(s.convert(text.substr(8)).out, "A");
    }
}

TEST(ReverseModelOneShot, EdgeCases) {
    // Unlike a stream, the one-shot form ends before a NUL, or drops it under kSkipNul, and lets
    // kReplaceIllegal turn a lone last byte into "?". With no later call to complete that byte, it
    // can be settled at once, hence 3 consumed.
    const Case cases[] = {
        {"plain", 0, ucs2_units({'a', 0xAC00}), SIZE_MAX, "a\xB0\xA1", 4, Stop::none, 0},
        {"stops before NUL", 0, ucs2_units({'a', 0, 'b'}), SIZE_MAX, "a", 2, Stop::nul, 0},
        {"skips NUL", kSkipNul, ucs2_units({'a', 0, 'b'}), SIZE_MAX, "ab", 6, Stop::none, 0},
        {"lone last byte", 0, ucs2_units({'a'}) + Bytes(1, 'b'), SIZE_MAX, "a", 2, Stop::einval, 0},
        {"lone last byte replaced", kReplaceIllegal, ucs2_units({'a'}) + Bytes(1, 'b'), SIZE_MAX,
         "a?", 3, Stop::none, 0},
        {"only the two low bits", kHexIllegal | kDiscardNonId, ucs2_units({0xD800, 0x20AC}),
         SIZE_MAX, "", 0, Stop::eilseq, 0},
        {"counted", 0, ucs2_units({0x20AC}), SIZE_MAX, "?", 2, Stop::none, 2},
        {"no escapes restored", kUnhexIllegal, ucs2("IL--41"), SIZE_MAX, "IL--41", 12, Stop::none,
         0},
        {"room", 0, ucs2_units({'a', 0xAC00}), 2, "a", 2, Stop::e2big, 0},
    };
    for (const Case &c : cases) {
        const ReverseResult r = reverse_one_shot(c.in, static_cast<int>(c.flags), c.room);
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_EQ(r.stop, c.stop) << c.name;
        EXPECT_EQ(r.count, c.count) << c.name;
    }
}

// The property the fuzz target leans on: a caller feeding the model in
// random pieces with random rooms, passing what was not consumed again, gets
// what one call and a reset give.
TEST(ReverseModelStream, CutsAndRoomsDoNotChangeTheText) {
    // The single byte 'I' shifts whatever follows by one, so later units are read across the
    // borders of the pieces and a text can end in half a unit.
    const std::vector<Bytes> pieces = {
        ucs2("I"),
        ucs2("L"),
        ucs2("-"),
        ucs2("N"),
        ucs2("4"),
        ucs2("a"),
        ucs2("IL--"),
        ucs2("NI--"),
        ucs2_units({0xAC00}),
        ucs2_units({0x20AC}),
        ucs2_units({0xD800}),
        ucs2_units({0xFEFF}),
        ucs2_units({0}),
        ucs2_units({0xF7BB}),
        Bytes(1, 'I'),
        ucs2("G"),
    };
    const uint32_t flag_sets[] = {0,
                                  kUnhexIllegal,
                                  kUnhexIllegal | kUnhexNonId,
                                  kUnhexIllegal | kHexIllegal | kHexNonId,
                                  kUnhexNonId | kReplaceIllegal | kDiscardNonId,
                                  kHexIllegal | kTranslitNonId};
    // The fixed seed makes every run use the same texts, flags and cuts, so a failure can be
    // repeated.
    std::mt19937 rng(949);
    for (int n = 0; n < 3000; ++n) {
        const Bytes text = random_text(rng, pieces);
        const uint32_t flags = flag_sets[rng() % std::size(flag_sets)];

        const ReverseResult whole = reverse_convert_all(text, flags, test_translit);
        ReverseStream s(flags, test_translit);
        Bytes out;
        size_t pos = 0;
        Stop stop = Stop::none;
        // A call may consume nothing, for instance with room 0, so the number of calls is capped
        // to keep a model that makes no progress from looping forever. Reaching the cap leaves pos
        // short and fails the comparison below.
        for (int calls = 0; pos < text.size() && calls < 1000; ++calls) {
            const size_t end = std::min(text.size(), pos + 1 + rng() % 5);
            // Pieces of one to five bytes cut inside units as well as inside escapes. Rooms run
            // from 0 to 13, and the top must stay at 12 or more: an escaped unit needs 12 bytes at
            // once and would otherwise be retried without end.
            const ReverseResult r = s.convert(text.substr(pos, end - pos), rng() % 14);
            out += r.out;
            pos += r.consumed;
            // Lack of room is retried with a newly drawn room. An einval is retried only if the
            // cut caused it; when the piece reached the end of the text, the input really ends
            // inside a unit and the stop is final.
            if (r.stop == Stop::e2big || (r.stop == Stop::einval && end < text.size())) continue;
            if (r.stop != Stop::none) {
                stop = r.stop;
                break;
            }
        }
        Bytes tail;
        // Runs after an early stop too, since characters held at that point belong to the text. A
        // separate buffer is needed because flush overwrites its output.
        ASSERT_TRUE(s.flush(SIZE_MAX, &tail));
        out += tail;
        ASSERT_EQ(hex(out), hex(whole.out)) << hex(text) << " flags " << std::hex << flags;
        ASSERT_EQ(pos, whole.consumed) << hex(text);
        ASSERT_EQ(stop, whole.stop) << hex(text);
    }
}

}  // namespace
