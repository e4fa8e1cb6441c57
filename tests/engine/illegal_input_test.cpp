// Illegal input: the three policies, their order, the escape format, and
// the all-or-nothing write of what they produce.
#include "module_under_test.h"

namespace engine_test {
namespace {

constexpr int kAllThree = DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL | HEX_ILLEGAL;

struct IllegalCase {
    const char *what;
    int flags;
    Bytes in;
    size_t room;
    int want_err;  // 0: result 0; else -1 with this errno
    size_t want_consumed;
    Bytes want_out;
};

const IllegalCase kIllegalCases[] = {
    // One policy at a time, on a refused pair whose second byte would be a
    // character of its own: the space belongs to the pair.
    {"HEX_ILLEGAL escapes both bytes", HEX_ILLEGAL, bytes("B0 20"), 64, 0, 2, ucs2("IL--B0IL--20")},
    {"DISCARD_ILLEGAL drops both bytes", DISCARD_ILLEGAL, bytes("B0 20"), 64, 0, 2, ""},
    {"STR_REPLACE_ILLEGAL writes one ?", STR_REPLACE_ILLEGAL, bytes("B0 20"), 64, 0, 2, ucs2("?")},
    {"no policy: EILSEQ at the pair", 0, bytes("B0 20"), 64, EILSEQ, 0, ""},
    {"no policy: earlier output stays", 0, bytes("41 B0 20 42"), 64, EILSEQ, 1, ucs2("A")},

    // Order: discard, then replace, then escape; the first set bit decides.
    {"all three: dropped", kAllThree, bytes("B0 20"), 64, 0, 2, ""},
    {"discard and escape: dropped", DISCARD_ILLEGAL | HEX_ILLEGAL, bytes("B0 20"), 64, 0, 2, ""},
    {"discard and replace: dropped", DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL, bytes("B0 20"), 64, 0,
     2, ""},
    {"replace and escape: ?", STR_REPLACE_ILLEGAL | HEX_ILLEGAL, bytes("B0 20"), 64, 0, 2,
     ucs2("?")},
    {"non-identical bits are no illegal-input policy",
     DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID, bytes("B0 20"), 64, EILSEQ, 0, ""},

    // Pairs that read well but have no Unicode value take the same road.
    {"unmapped 80 41 escaped", HEX_ILLEGAL, bytes("80 41"), 64, 0, 2, ucs2("IL--80IL--41")},
    {"unmapped A2 E6 (no euro sign here) replaced", STR_REPLACE_ILLEGAL, bytes("A2 E6"), 64, 0, 2,
     ucs2("?")},
    {"unmapped C6 53 dropped", DISCARD_ILLEGAL, bytes("C6 53 41"), 64, 0, 3, ucs2("A")},
    {"unmapped row AD stops without policy", 0, bytes("AD A1"), 64, EILSEQ, 0, ""},

    // Escape digits: two, upper case, high nibble first.
    {"digits are upper case", HEX_ILLEGAL, bytes("AB 20"), 64, 0, 2, ucs2("IL--ABIL--20")},
    {"a low byte keeps its leading zero", HEX_ILLEGAL, bytes("FE 0A"), 64, 0, 2,
     ucs2("IL--FEIL--0A")},

    // The second byte goes with the pair even when it is a lead byte itself.
    {"refused C7 81 then A", DISCARD_ILLEGAL, bytes("C7 81 41"), 64, 0, 3, ucs2("A")},
    {"one replacement per illegal sequence", STR_REPLACE_ILLEGAL, bytes("B0 20 FF 41 42"), 64, 0, 5,
     ucs2("??B")},
    {"escapes between characters", HEX_ILLEGAL, bytes("41 B0 20 42"), 64, 0, 4,
     ucs2("AIL--B0IL--20B")},
    {"the policy does not grow the call's count", kAllThree, bytes("B0 20 80 41"), 64, 0, 4, ""},

    // What a policy produces is written all or nothing.
    {"escape group with 23 bytes of room", HEX_ILLEGAL, bytes("B0 20"), 23, E2BIG, 0, ""},
    {"escape group with exactly 24 bytes", HEX_ILLEGAL, bytes("B0 20"), 24, 0, 2,
     ucs2("IL--B0IL--20")},
    {"escape group after A with 25 bytes", HEX_ILLEGAL, bytes("41 B0 20"), 25, E2BIG, 1, ucs2("A")},
    {"? with 1 byte of room", STR_REPLACE_ILLEGAL, bytes("B0 20"), 1, E2BIG, 0, ""},
    {"full output stops even before a pair that would be dropped", DISCARD_ILLEGAL,
     bytes("41 B0 20"), 2, E2BIG, 1, ucs2("A")},

    // A lead byte at the end is no illegal input in an ordinary call.
    {"lone lead with DISCARD_ILLEGAL", DISCARD_ILLEGAL, bytes("41 C0"), 64, EINVAL, 1, ucs2("A")},
    {"lone lead with STR_REPLACE_ILLEGAL", STR_REPLACE_ILLEGAL, bytes("41 C0"), 64, EINVAL, 1,
     ucs2("A")},
    {"lone lead with HEX_ILLEGAL", HEX_ILLEGAL, bytes("41 C0"), 64, EINVAL, 1, ucs2("A")},
};

TEST(IllegalInput, Cases) {
    for (const IllegalCase &k : kIllegalCases) {
        SCOPED_TRACE(k.what);
        Converter c(k.flags);
        const icvtest::Call r = c.call(k.in, k.room);
        EXPECT_EQ(hex(r.out), hex(k.want_out));
        EXPECT_EQ(r.consumed, k.want_consumed);
        expect_outcome(r.result, r.err, k.want_err);
    }
}

}  // namespace
}  // namespace engine_test
