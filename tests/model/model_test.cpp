// The reference model on the documented edge cases: if the oracle is wrong,
// every fuzz verdict built on it is worthless.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cp949_model.h"
#include "icv_test_support.h"
#include "random_text.h"

namespace {

using namespace icvmodel;

using icvtest::bytes;
using icvtest::hex;
using icvtest::ucs2;

TEST(ModelTable, ValuesOfSampleCodes) {
    struct Case {
        uint32_t code;
        long value;
    } cases[] = {
        {0x41, 0x41},
        {0x00, 0x00},
        {0x8141, 0xAC02},
        {0xC652, 0xD7A3},
        {0xA1A1, 0x3000},
        {0xA1A4, 0x00B7},
        {0xA1AA, 0x2015},
        {0xA1CB, 0xFFE0},
        {0xA2A6, 0xFF5E},
        {0xA2E5, 0x2121},
        {0xA3DC, 0xFFE6},
        {0xB0A1, 0xAC00},
        {0xCAA1, 0x4F3D},
        {0xCBD0, 0xF900},
        {0xFDFE, 0x8A70},
        {0xA141, 0xC8A5},
        {0xC9A1, 0xF700},
        {0xC9FE, 0xF75D},
        {0xFEA1, 0xF75E},
        {0xFEFE, 0xF7BB},
        // accepted by reading, but no character
        {0xA2E6, -1},
        {0xA2E7, -1},
        {0x8041, -1},
        {0xFFA1, -1},
        {0xC653, -1},
        {0xADA1, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(cp949_value(c.code), c.value) << std::hex << c.code;
}

TEST(ModelTable, ReadingRules) {
    struct Case {
        const char *in;
        Read::Kind kind;
        size_t len;
    } cases[] = {
        {"41", Read::character, 1},   {"00", Read::character, 1},   {"B0A1", Read::character, 2},
        {"A141", Read::character, 2}, {"8041", Read::character, 2}, {"FFA1", Read::character, 2},
        {"B020", Read::illegal, 2},   {"815B", Read::illegal, 2},   {"8180", Read::illegal, 2},
        {"C741", Read::illegal, 2},   {"C9A0", Read::illegal, 2},   {"FF41", Read::illegal, 2},
        {"80", Read::truncated, 0},   {"B0", Read::truncated, 0},   {"FF", Read::truncated, 0},
    };
    for (const Case &c : cases) {
        const Bytes in = bytes(c.in);
        const Read r = read_cp949(reinterpret_cast<const unsigned char *>(in.data()), in.size());
        EXPECT_EQ(r.kind, c.kind) << c.in;
        EXPECT_EQ(r.len, c.len) << c.in;
    }
}

struct StreamCase {
    uint32_t flags;
    Bytes in;
    Bytes out;
    size_t consumed;
    Stop stop;
};

TEST(ModelStream, OneCallEdgeCases) {
    const Bytes il_b0_il_20 = ucs2("IL--B0IL--20");
    const StreamCase cases[] = {
        {0, bytes("41 B0 A1"), bytes("41 00 00 AC"), 3, Stop::none},
        {0, bytes("41 B0"), bytes("41 00"), 1, Stop::einval},
        {0, bytes("00"), bytes("00 00"), 1, Stop::none},
        {kSkipNul, bytes("00"), bytes("00 00"), 1, Stop::none},
        {0, bytes("41 B0 20"), bytes("41 00"), 1, Stop::eilseq},
        {kHexIllegal, bytes("B0 20"), il_b0_il_20, 2, Stop::none},
        {kDiscardIllegal, bytes("B0 20"), "", 2, Stop::none},
        {kReplaceIllegal, bytes("B0 20"), bytes("3F 00"), 2, Stop::none},
        {kDiscardIllegal | kReplaceIllegal | kHexIllegal, bytes("B0 20"), "", 2, Stop::none},
        {kReplaceIllegal | kHexIllegal, bytes("B0 20"), bytes("3F 00"), 2, Stop::none},
        {kHexIllegal, bytes("80 41"), ucs2("IL--80IL--41"), 2, Stop::none},
        {kHexIllegal, bytes("AD A1"), ucs2("IL--ADIL--A1"), 2, Stop::none},
        {kHexIllegal, bytes("A2 E6 A2 E7"), ucs2("IL--A2IL--E6IL--A2IL--E7"), 4, Stop::none},
        {kDiscardIllegal | kReplaceIllegal | kHexIllegal, bytes("41 C0"), bytes("41 00"), 1,
         Stop::einval},
        {0, bytes("C9 A1 FE FE"), bytes("00 F7 BB F7"), 4, Stop::none},
        // no character of this pair is non-identical: those bits change nothing
        {kDiscardNonId | kHexNonId | kTranslitNonId, bytes("B0 A1"), bytes("00 AC"), 2, Stop::none},
        // restoring
        {kUnhexIllegal, Bytes("IL--41"), "A", 6, Stop::none},
        {kUnhexIllegal, Bytes("IL--4a"), "J", 6, Stop::none},
        {kUnhexIllegal, Bytes("IL-x"), ucs2("IL-x"), 4, Stop::none},
        {kUnhexIllegal, Bytes("IIL--41"), ucs2("I") + "A", 7, Stop::none},
        {kUnhexIllegal, Bytes("IL--4G"), ucs2("IL--4G"), 6, Stop::none},
        {kUnhexIllegal, Bytes("NI--41"), ucs2("NI--41"), 6, Stop::none},
        {kUnhexIllegal | kUnhexNonId, Bytes("NI--41"), "A", 6, Stop::none},
        {kUnhexNonId, Bytes("IL--41"), ucs2("IL--41"), 6, Stop::none},
        // a restored byte is one byte, so the output may be odd
        {kUnhexIllegal, Bytes("IL--00x"), Bytes(1, '\0') + ucs2("x"), 7, Stop::none},
        // an escape of a double-byte character is two escapes
        {kUnhexIllegal, Bytes("IL--B0IL--A1"), bytes("B0 A1"), 12, Stop::none},
        // a double-byte character or a cut-short one breaks the match
        {kUnhexIllegal, Bytes("IL-") + bytes("B0 A1"), ucs2("IL-") + bytes("00 AC"), 5, Stop::none},
        // a cut-short one stops the call with the matched characters held
        {kUnhexIllegal, Bytes("IL-") + bytes("B0"), "", 3, Stop::einval},
        {kUnhexIllegal, Bytes("IL-") + bytes("B0 20"), ucs2("IL-"), 3, Stop::eilseq},
        // input that ends inside an escape is held, not written by the call
        {kUnhexIllegal, Bytes("xIL--4"), ucs2("x"), 6, Stop::none},
    };
    for (const StreamCase &c : cases) {
        Stream s(c.flags);
        const Result r = s.convert(c.in);
        EXPECT_EQ(hex(r.out), hex(c.out)) << hex(c.in) << " flags " << std::hex << c.flags;
        EXPECT_EQ(r.consumed, c.consumed) << hex(c.in);
        EXPECT_EQ(r.stop, c.stop) << hex(c.in);
    }
}

TEST(ModelStream, EscapesAcrossCalls) {
    {
        Stream s(kUnhexIllegal);
        Result r = s.convert("IL--4");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.consumed, 5u);
        EXPECT_EQ(s.held(), "IL--4");
        r = s.convert("1xyz");
        EXPECT_EQ(hex(r.out), hex(bytes("41 78 00 79 00 7A 00")));
    }
    {
        Stream s(kUnhexIllegal);
        s.convert("IL");
        EXPECT_EQ(hex(s.convert("x").out), hex(ucs2("ILx")));
    }
    {
        Stream s(kUnhexIllegal);
        s.convert("IL");
        EXPECT_EQ(hex(s.flush()), hex(ucs2("IL")));
        EXPECT_EQ(s.flush(), "");
    }
    {  // a reset without an output buffer keeps them: the escape still completes
        Stream s(kUnhexIllegal);
        s.convert("IL");
        EXPECT_EQ(s.convert("--41").out, "A");
    }
    {  // held "I", then an escape that starts right at the input
        Stream s(kUnhexIllegal);
        s.convert("I");
        EXPECT_EQ(hex(s.convert("IL--41").out), hex(ucs2("I") + "A"));
    }
    {  // held "NI", then "L--41": the escape starts at the held "I"
        Stream s(kUnhexIllegal | kUnhexNonId);
        s.convert("NI");
        EXPECT_EQ(hex(s.convert("L--41").out), hex(ucs2("N") + "A"));
    }
    {  // out of room before "x": the held pair is decided by the "x" all the same
        Stream s(kUnhexIllegal);
        s.convert("IL");
        const Result r = s.convert("xy", 0);
        EXPECT_EQ(hex(r.out), hex(ucs2("IL")));
        EXPECT_EQ(r.consumed, 0u);
        EXPECT_EQ(s.held(), "");
        EXPECT_EQ(hex(s.convert("xy", 1).out), hex(ucs2("x")));
    }
    {  // a limit inside an escape: the model says where it really stopped
        Stream s(kUnhexIllegal);
        EXPECT_EQ(s.convert("IL--41x", 3).consumed, 6u);
    }
    {  // held codes keep their place when restoring is switched off
        Stream s(kUnhexIllegal);
        s.convert("IL");
        s.set_flags(0);
        EXPECT_EQ(hex(s.convert("x").out), hex(ucs2("ILx")));
    }
    {  // switched to the other prefix: what can still begin one is kept
        Stream s(kUnhexIllegal | kUnhexNonId);
        Bytes out = s.convert("NIL-").out;
        EXPECT_EQ(s.held(), "IL-");
        s.set_flags(kUnhexNonId);
        out += s.convert("-41").out;
        EXPECT_EQ(hex(out), hex(ucs2("NIL--41")));
    }
}

TEST(ModelOneShot, EdgeCases) {
    struct Case {
        int flags;
        Bytes in;
        size_t room;
        Bytes out;
        size_t consumed;
        Stop stop;
    } cases[] = {
        {0, bytes("41 B0 A1"), 8, bytes("41 00 00 AC"), 3, Stop::none},
        {0, bytes("41 00 42"), 99, bytes("41 00"), 1, Stop::nul},
        {kSkipNul, bytes("41 00 42"), 99, bytes("41 00 42 00"), 3, Stop::none},
        {0, bytes("41 00 42"), 2, bytes("41 00"), 1, Stop::e2big},
        {kSkipNul, bytes("00 00 41"), 1, "", 2, Stop::e2big},
        {0, bytes("41 B0"), 99, bytes("41 00"), 1, Stop::einval},
        {kReplaceIllegal, bytes("41 B0"), 99, bytes("41 00 3F 00"), 2, Stop::none},
        {0, bytes("B0 20 41"), 99, "", 0, Stop::eilseq},
        {kReplaceIllegal, bytes("B0 20 41"), 99, bytes("3F 00 41 00"), 3, Stop::none},
        {kReplaceIllegal, bytes("B0 20 41"), 3, bytes("3F 00"), 2, Stop::e2big},
        {kReplaceIllegal, bytes("B0 20 41"), 1, "", 0, Stop::e2big},
        {0x0102, bytes("B0 20"), 99, bytes("3F 00"), 2, Stop::none},
        {0x0200, bytes("B0 20"), 99, "", 0, Stop::eilseq},
        {0x0400, Bytes("IL--41"), 99, ucs2("IL--41"), 6, Stop::none},
        {0, "", 99, "", 0, Stop::none},
        {0, bytes("00"), 0, "", 0, Stop::e2big},
        {kSkipNul, bytes("00"), 0, "", 0, Stop::e2big},
    };
    for (const Case &c : cases) {
        const Result r = one_shot(c.in, c.flags, c.room);
        EXPECT_EQ(hex(r.out), hex(c.out))
            << hex(c.in) << " flags " << c.flags << " room " << c.room;
        EXPECT_EQ(r.consumed, c.consumed) << hex(c.in) << " room " << c.room;
        EXPECT_EQ(r.stop, c.stop) << hex(c.in) << " room " << c.room;
    }
}

// The property the fuzz targets lean on: an iconv caller feeding the model
// in random pieces (passing unconsumed bytes again after EINVAL) gets what
// one call and a flush give.
TEST(ModelStream, SplitDoesNotChangeTheText) {
    const std::vector<Bytes> pieces = {"I",
                                       "L",
                                       "-",
                                       "N",
                                       "4",
                                       "a",
                                       "G",
                                       "x",
                                       "IL--",
                                       "NI--",
                                       bytes("B0 A1"),
                                       bytes("B0 20"),
                                       bytes("80 41"),
                                       bytes("C9 A1"),
                                       bytes("B0"),
                                       bytes("00")};
    const uint32_t flag_sets[] = {0,
                                  kUnhexIllegal,
                                  kUnhexNonId,
                                  kUnhexIllegal | kUnhexNonId,
                                  kUnhexIllegal | kHexIllegal,
                                  kUnhexIllegal | kUnhexNonId | kDiscardIllegal,
                                  kUnhexNonId | kReplaceIllegal};
    std::mt19937 rng(949);
    for (int n = 0; n < 3000; ++n) {
        const Bytes text = random_text(rng, pieces);
        const uint32_t flags = flag_sets[rng() % std::size(flag_sets)];

        const Result whole = convert_all(text, flags);
        Stream s(flags);
        Bytes out;
        size_t pos = 0;
        Stop stop = Stop::none;
        while (pos < text.size()) {
            const size_t len = 1 + rng() % 4;
            const size_t end = std::min(text.size(), pos + len);
            const Result r = s.convert(text.substr(pos, end - pos));
            out += r.out;
            pos += r.consumed;
            if (r.stop == Stop::einval && end < text.size()) continue;  // pass the tail again
            if (r.stop != Stop::none) {
                stop = r.stop;
                break;
            }
        }
        out += s.flush();
        ASSERT_EQ(hex(out), hex(whole.out)) << hex(text) << " flags " << std::hex << flags;
        ASSERT_EQ(pos, whole.consumed) << hex(text);
        ASSERT_EQ(stop, whole.stop) << hex(text);
    }
}

}  // namespace
