/* UCS-2LE%MS-CP949 through its module file: what the UCS-2LE reader and the
 * CP949 writer do at their edges, under every policy that reaches them. */
#include <gtest/gtest.h>

#include "module_file.h"

namespace {

// Output room for calls that are not meant to run out. It has to stay larger than the longest
// output the tables expect through it, which is 24 bytes for the escaped surrogate pair; a smaller
// value would turn plain conversion cases into E2BIG stops. OutputFull passes its own smaller room
// for the first call and uses this one to finish the text.
constexpr size_t kRoom = 256;

// One call and everything it must report. The cases use designated initializers, which have to
// follow the declaration order, so moving a member here breaks the tables below. A member a case
// leaves out takes its default, or zero where none is given. An expected output that contains a
// NUL has to be built with an explicit length, as Bytes(1, '\0'), because a plain literal would
// end at the NUL.
struct reverse_case {
    std::string name;
    // Policy bits the handle is opened with. With none set, a character that has no code becomes
    // "?" and is counted, while an illegal unit stops the call with EILSEQ.
    int flags = 0;
    Bytes in;
    Bytes out;
    // The number of source bytes that belonged to non-identical characters, not the number of
    // characters or of bytes written. Two such characters give 4, and illegal units that a policy
    // lets through add nothing.
    size_t ret; /* kFailed for -1 */
    // Zero when the call is to succeed. The cases that stop expect EILSEQ for a unit that is no
    // character and EINVAL for a lone byte at the end of the input.
    int err = 0;
    // Input bytes taken, so two for each whole code unit. On a stop it is the offset of the unit
    // that stopped the call: 'a', 0xD800, 'b' gives 2, since the surrogate itself stays with the
    // caller.
    size_t consumed;
};

// GoogleTest finds this through the namespace of the type and prints the case name with a failing
// test. The names hold spaces and commas, so they could not serve as test names themselves.
void PrintTo(const reverse_case &c, std::ostream *os) {
    *os << c.name;
}

// One fixture for several tables. Each INSTANTIATE_TEST_SUITE_P below that uses it runs the same
// test body, and needs a prefix of its own because the prefix is what tells the resulting tests
// apart.
class ReverseCase : public testing::TestWithParam<reverse_case> {};

// Each case gets a fresh handle from convert_once, so no byte order or half-read escape passes
// from one case to the next, and their order does not matter. convert_once also checks that the
// call reported no problem of its own.
TEST_P(ReverseCase, ConvertsAsDescribed) {
    const reverse_case &c = GetParam();
    const icvtest::Call r = convert_once(reverse_module(), c.flags, c.in, kRoom);
    // Compared as hex because the output is often CP949 pairs, or bytes that are no text at all,
    // which would be unreadable in a failure message.
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
    // Ties the room the call reports as left to the bytes that were written. For "a?b" that is 256
    // - 3 = 253; a converter that wrote the right bytes but moved its output count by another
    // amount fails here.
    EXPECT_EQ(r.out_left, kRoom - r.out.size());
}

// A single unit, stored as the bytes AC 20. CP949 has no code for it, so cases built on it alone
// expect 2 bytes consumed and a count of 2 whichever non-identical policy applies.
const Bytes kEuro = ucs2_units({0x20AC});

// Characters CP949 cannot carry, each with its escape of the two UCS-2LE
// bytes in input order (low byte first).
struct unrepresentable {
    // Start of the names of the three cases made from the row, as in "euro sign, discarded".
    const char *what;
    uint16_t unit;
    // Six characters for each source byte, "NI--" and two hex digits, so twelve for the unit.
    // 0x1100 is stored as 00 11 and therefore reads NI--00NI--11.
    const char *escape;
};
// Rows sit at the edges of what the table covers: 0xF7BC, for example, directly follows 0xF7BB,
// which the Mapped cases convert to FE FE. A new row must be a real character without a CP949
// code. Surrogates, U+FFFE and U+FFFF would stop with EILSEQ, and U+FEFF would vanish uncounted,
// so none of them can satisfy the three expectations built from a row.
const unrepresentable kUnrepresentable[] = {
    {"euro sign", 0x20AC, "NI--ACNI--20"},
    {"the first value past ASCII", 0x0080, "NI--80NI--00"},
    {"registered sign", 0x00AE, "NI--AENI--00"},
    {"Hangul Jamo choseong", 0x1100, "NI--00NI--11"},
    {"Hangul Jamo jongseong", 0x11A8, "NI--A8NI--11"},
    {"CJK ideograph outside the table", 0x4E02, "NI--02NI--4E"},
    {"CJK compatibility ideograph outside the table", 0xFA0C, "NI--0CNI--FA"},
    {"first private-use value past the user rows", 0xF7BC, "NI--BCNI--F7"},
    {"last private-use value", 0xF8FF, "NI--FFNI--F8"},
    {"replacement character", 0xFFFD, "NI--FDNI--FF"},
};

// Turns every row into three cases, one for each of the plain, discard and hex policies, which
// makes 30 cases from the 10 rows. The count and the consumed length are the same in all three;
// only the output differs, which shows that the policy decides what is written and not what is
// counted.
std::vector<reverse_case> unrepresentable_cases() {
    std::vector<reverse_case> v;
    for (const unrepresentable &u : kUnrepresentable) {
        // Between two letters, so that the character is seen to go on.
        const Bytes in = ucs2_units({'a', u.unit, 'b'});
        // A std::string so that the suffixes below can be appended with +; two C strings cannot be
        // added.
        const std::string what = u.what;
        // No flags, so the default replacement applies. Three units make 6 bytes consumed, and
        // only the middle one is non-identical, which makes the count 2.
        v.push_back(reverse_case{
            .name = what + ", replaced", .in = in, .out = "a?b", .ret = 2, .consumed = 6});
        // The character leaves no trace in the output but is still counted, so a caller can tell
        // from the result that something was lost.
        v.push_back(reverse_case{.name = what + ", discarded",
                                 .flags = DISCARD_NON_ID,
                                 .in = in,
                                 .out = "ab",
                                 .ret = 2,
                                 .consumed = 6});
        // The output is 1 + 12 + 1 = 14 bytes, yet the count stays 2 because it follows the source
        // bytes and not the length of the escape.
        v.push_back(reverse_case{.name = what + ", escaped",
                                 .flags = HEX_NON_ID,
                                 .in = in,
                                 .out = "a" + std::string(u.escape) + "b",
                                 .ret = 2,
                                 .consumed = 6});
    }
    return v;
}

// ValuesIn copies the cases out of the vector, so the temporary that the function returns need not
// outlive this statement.
INSTANTIATE_TEST_SUITE_P(Unrepresentable, ReverseCase, testing::ValuesIn(unrepresentable_cases()));

// What happens when several policy bits are set or the ones set do not apply. Discard is taken
// before hex, and a transliteration that cannot be had falls back to the default "?". Bits for
// illegal input do not touch a character that is legal but has no code. In the last case the
// mapped syllable adds nothing to the count, so 4 bytes are consumed but only 2 are counted.
INSTANTIATE_TEST_SUITE_P(
    NonIdenticalPolicies, ReverseCase,
    testing::Values(
        // The count is in source bytes: two per character, whatever is written.
        reverse_case{.name = "three in a row",
                     .in = ucs2_units({0x20AC, 0x00AE, 0x1100}),
                     .out = "???",
                     .ret = 6,
                     .consumed = 6},
        reverse_case{.name = "discard wins over hex",
                     .flags = DISCARD_NON_ID | HEX_NON_ID,
                     .in = kEuro,
                     .out = "",
                     .ret = 2,
                     .consumed = 2},
        // Built where no transliteration library is to be found.
        reverse_case{.name = "translit without a library",
                     .flags = TRANSLIT_NON_ID,
                     .in = kEuro,
                     .out = "?",
                     .ret = 2,
                     .consumed = 2},
        reverse_case{.name = "illegal-input bits leave them alone",
                     .flags = DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL | HEX_ILLEGAL,
                     .in = kEuro,
                     .out = "?",
                     .ret = 2,
                     .consumed = 2},
        reverse_case{.name = "escaped beside a mapped pair",
                     .flags = HEX_NON_ID,
                     .in = ucs2_units({0xAC00, 0x20AC}),
                     .out = "\xB0\xA1NI--ACNI--20",
                     .ret = 2,
                     .consumed = 4}));

/* The same module built to load a test transliteration library. */
class ReverseTranslit : public testing::TestWithParam<reverse_case> {};

// Same expectations as the ReverseCase test, against the module built with a library to load. The
// pair of fixtures shows the difference the library makes: the euro sign under TRANSLIT_NON_ID
// gives "?" there and "EUR" here.
TEST_P(ReverseTranslit, ConvertsAsDescribed) {
    const reverse_case &c = GetParam();
    // The handle is opened with the flags of the case, so the library comes into play only in the
    // cases that set TRANSLIT_NON_ID.
    const icvtest::Call r = convert_once(translit_module(), c.flags, c.in, kRoom);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
}

// The answers come from the test library, and the cases cover what the module does with each kind.
// An accepted answer is converted to CP949 itself, so it may become a pair, and an empty one
// writes nothing but is still counted. A refusal, a character the library does not know and an
// answer that will not convert all end in "?". The count ignores the length of the answer:
// "EUR(R)" is six bytes written for two characters, hence 4. With several bits set the order is
// discard, hex, transliteration.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseTranslit,
    testing::Values(reverse_case{.name = "several values",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({'a', 0x20AC, 'b'}),
                                 .out = "aEURb",
                                 .ret = 2,
                                 .consumed = 6},
                    reverse_case{.name = "to a CP949 pair",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({0x1100}),
                                 .out = "\xA4\xA1",
                                 .ret = 2,
                                 .consumed = 2},
                    reverse_case{.name = "refused",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({'a', 0x4E02, 'b'}),
                                 .out = "a?b",
                                 .ret = 2,
                                 .consumed = 6},
                    reverse_case{.name = "unknown to the library",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({0x00A0}),
                                 .out = "?",
                                 .ret = 2,
                                 .consumed = 2},
                    reverse_case{.name = "accepted with nothing",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({'a', 0xFA0C, 'b'}),
                                 .out = "ab",
                                 .ret = 2,
                                 .consumed = 6},
                    // Nothing of an answer is written unless all of it converts.
                    reverse_case{.name = "answer CP949 cannot carry",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({0xF7BC}),
                                 .out = "?",
                                 .ret = 2,
                                 .consumed = 2},
                    reverse_case{.name = "counted per character",
                                 .flags = TRANSLIT_NON_ID,
                                 .in = ucs2_units({0x20AC, 0x00AE}),
                                 .out = "EUR(R)",
                                 .ret = 4,
                                 .consumed = 4},
                    reverse_case{.name = "not asked without the bit",
                                 .in = ucs2_units({0x20AC}),
                                 .out = "?",
                                 .ret = 2,
                                 .consumed = 2},
                    reverse_case{.name = "hex wins over translit",
                                 .flags = HEX_NON_ID | TRANSLIT_NON_ID,
                                 .in = ucs2_units({0x20AC}),
                                 .out = "NI--ACNI--20",
                                 .ret = 2,
                                 .consumed = 2},
                    reverse_case{.name = "discard wins over translit",
                                 .flags = DISCARD_NON_ID | TRANSLIT_NON_ID,
                                 .in = ucs2_units({0x20AC}),
                                 .out = "",
                                 .ret = 2,
                                 .consumed = 2}));

// U+FFFE, U+FFFF and surrogates are not characters of UCS-2: two-byte
// illegal sequences, never counted as non-identical.
INSTANTIATE_TEST_SUITE_P(NoCharacters, ReverseCase,
                         testing::Values(reverse_case{.name = "high surrogate stops",
                                                      .in = ucs2_units({'a', 0xD800, 'b'}),
                                                      .out = "a",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 2},
                                         reverse_case{.name = "low surrogate stops",
                                                      .in = ucs2_units({0xDFFF}),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 0},
                                         reverse_case{.name = "U+FFFE stops",
                                                      .in = ucs2_units({0xFFFE}),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 0},
                                         reverse_case{.name = "U+FFFF stops",
                                                      .in = ucs2_units({0xFFFF}),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 0},
                                         reverse_case{.name = "surrogate pair is two illegal units",
                                                      .flags = HEX_ILLEGAL,
                                                      .in = ucs2_units({0xD83D, 0xDE00}),
                                                      .out = "IL--3DIL--D8IL--00IL--DE",
                                                      .ret = 0,
                                                      .consumed = 4},
                                         reverse_case{.name = "U+FFFE escaped",
                                                      .flags = HEX_ILLEGAL,
                                                      .in = ucs2_units({'a', 0xFFFE, 'b'}),
                                                      .out = "aIL--FEIL--FFb",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "surrogate discarded",
                                                      .flags = DISCARD_ILLEGAL,
                                                      .in = ucs2_units({'a', 0xDBFF, 'b'}),
                                                      .out = "ab",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "U+FFFF replaced",
                                                      .flags = STR_REPLACE_ILLEGAL,
                                                      .in = ucs2_units({'a', 0xFFFF, 'b'}),
                                                      .out = "a?b",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "non-identical bits leave them alone",
                                                      .flags = DISCARD_NON_ID | HEX_NON_ID,
                                                      .in = ucs2_units({0xDC00}),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 0},
                                         reverse_case{.name = "both kinds escaped",
                                                      .flags = HEX_ILLEGAL | HEX_NON_ID,
                                                      .in = ucs2_units({0xD800, 0x20AC}),
                                                      .out = "IL--00IL--D8NI--ACNI--20",
                                                      .ret = 2,
                                                      .consumed = 4}));

// A byte-order mark is consumed wherever it stands and yields nothing; the
// byte order stays little-endian.
INSTANTIATE_TEST_SUITE_P(ByteOrderMark, ReverseCase,
                         testing::Values(reverse_case{.name = "alone",
                                                      .in = ucs2_units({0xFEFF}),
                                                      .out = "",
                                                      .ret = 0,
                                                      .consumed = 2},
                                         reverse_case{.name = "leading",
                                                      .in = ucs2_units({0xFEFF, 'a', 0xAC00}),
                                                      .out = "a\xB0\xA1",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "in the middle",
                                                      .in = ucs2_units({'a', 0xFEFF, 'b'}),
                                                      .out = "ab",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "trailing, twice",
                                                      .in = ucs2_units({'a', 0xFEFF, 0xFEFF}),
                                                      .out = "a",
                                                      .ret = 0,
                                                      .consumed = 6},
                                         reverse_case{.name = "not escaped",
                                                      .flags = HEX_ILLEGAL | HEX_NON_ID,
                                                      .in = ucs2_units({0xFEFF}),
                                                      .out = "",
                                                      .ret = 0,
                                                      .consumed = 2},
                                         // Read the other way round it is U+FFFE, no character.
                                         reverse_case{.name = "big-endian mark",
                                                      .in = Bytes("\xFE\xFF", 2),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EILSEQ,
                                                      .consumed = 0}));

// A single byte left over is the start of a code unit: the call stops before
// it whatever the policy, so the caller can pass it again with more input.
INSTANTIATE_TEST_SUITE_P(LoneFinalByte, ReverseCase,
                         testing::Values(reverse_case{.name = "only byte",
                                                      .in = Bytes("\x41", 1),
                                                      .out = "",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 0},
                                         reverse_case{.name = "after a character",
                                                      .in = ucs2_units({'a'}) + "\x42",
                                                      .out = "a",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 2},
                                         reverse_case{.name = "after a pair",
                                                      .in = ucs2_units({0xAC00}) + Bytes(1, '\0'),
                                                      .out = "\xB0\xA1",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 2},
                                         reverse_case{.name = "with discard",
                                                      .flags = DISCARD_ILLEGAL,
                                                      .in = ucs2_units({'a'}) + "\x42",
                                                      .out = "a",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 2},
                                         reverse_case{.name = "with replacement",
                                                      .flags = STR_REPLACE_ILLEGAL,
                                                      .in = ucs2_units({'a'}) + "\x42",
                                                      .out = "a",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 2},
                                         reverse_case{.name = "with hex",
                                                      .flags = HEX_ILLEGAL,
                                                      .in = ucs2_units({'a'}) + "\x42",
                                                      .out = "a",
                                                      .ret = kFailed,
                                                      .err = EINVAL,
                                                      .consumed = 2}));

// Characters that do have a code, at the corners of the mapping.
INSTANTIATE_TEST_SUITE_P(
    Mapped, ReverseCase,
    testing::Values(
        reverse_case{
            .name = "NUL", .in = ucs2_units({0}), .out = Bytes(1, '\0'), .ret = 0, .consumed = 2},
        reverse_case{.name = "ASCII", .in = ucs2("Az~"), .out = "Az~", .ret = 0, .consumed = 6},
        reverse_case{.name = "KS X 1001 syllable",
                     .in = ucs2_units({0xAC00}),
                     .out = "\xB0\xA1",
                     .ret = 0,
                     .consumed = 2},
        reverse_case{.name = "first extension syllable",
                     .in = ucs2_units({0xAC02}),
                     .out = "\x81\x41",
                     .ret = 0,
                     .consumed = 2},
        reverse_case{.name = "last syllable",
                     .in = ucs2_units({0xD7A3}),
                     .out = "\xC6\x52",
                     .ret = 0,
                     .consumed = 2},
        reverse_case{.name = "compatibility ideograph",
                     .in = ucs2_units({0xF900}),
                     .out = "\xCB\xD0",
                     .ret = 0,
                     .consumed = 2},
        reverse_case{.name = "fullwidth won sign",
                     .in = ucs2_units({0xFFE6}),
                     .out = "\xA3\xDC",
                     .ret = 0,
                     .consumed = 2},
        reverse_case{.name = "user rows, first and last",
                     .in = ucs2_units({0xF700, 0xF75D, 0xF75E, 0xF7BB}),
                     .out = "\xC9\xA1\xC9\xFE\xFE\xA1\xFE\xFE",
                     .ret = 0,
                     .consumed = 8}));

// Escapes in UCS-2LE text become the raw bytes they stand for, whether or
// not those bytes make CP949 sense.
INSTANTIATE_TEST_SUITE_P(Restoring, ReverseCase,
                         testing::Values(reverse_case{.name = "illegal escapes",
                                                      .flags = UNHEX_ILLEGAL,
                                                      .in = ucs2("IL--B0IL--20"),
                                                      .out = "\xB0\x20",
                                                      .ret = 0,
                                                      .consumed = 24},
                                         reverse_case{.name = "non-identical escapes",
                                                      .flags = UNHEX_NON_ID,
                                                      .in = ucs2("NI--a2NI--E6"),
                                                      .out = "\xA2\xE6",
                                                      .ret = 0,
                                                      .consumed = 24},
                                         reverse_case{.name = "other kind left as text",
                                                      .flags = UNHEX_ILLEGAL,
                                                      .in = ucs2("NI--41"),
                                                      .out = "NI--41",
                                                      .ret = 0,
                                                      .consumed = 12}));

/* The output runs out partway. Nothing of a character that does not fit is
 * written: neither the first byte of a CP949 pair nor part of an escape. */
struct room_case {
    const char *name;
    int flags = 0;
    Bytes in;
    // Output bytes offered to the first call. It must be less than the whole output needs, or the
    // call succeeds and the E2BIG expected by the test does not come. 'a' and an escaped unit need
    // 1 + 12 = 13 bytes, so 12 is one short.
    size_t room;
    // What the first call writes before it stops. It can be shorter than the room, because space
    // that is too small for the next character is left unused.
    Bytes out;
    // Offset of the character that did not fit, which is where the second call takes up the input.
    size_t consumed;
};

void PrintTo(const room_case &c, std::ostream *os) {
    *os << c.name;
}

// Runs each case as a stop followed by a continuation, so its table describes only the first of
// the two calls; the expected total is worked out in the test.
class OutputFull : public testing::TestWithParam<room_case> {};

// Checks the stop, then converts the remaining input and compares the two outputs joined together
// with those of one roomy call. For 'a', 0xAC00, 'b' with room 2, the first call gives "a" and
// consumes 2, and the rest gives B0 A1 and "b". The remainder goes to a fresh handle, so this
// suits only inputs that leave nothing pending in the first one; half-read escapes under the UNHEX
// flags would need the same handle.
TEST_P(OutputFull, StopsBeforeTheCharacterAndResumes) {
    const room_case &c = GetParam();
    const icvtest::Call r = convert_once(reverse_module(), c.flags, c.in, c.room);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, kFailed);
    EXPECT_EQ(r.err, E2BIG);
    // Exact position matters as much as the output: one unit too far would lose the character that
    // did not fit, and one too few would write the previous one twice.
    EXPECT_EQ(r.consumed, c.consumed);

    // The rest, given room, completes what a single call would have made.
    const icvtest::Call rest =
        convert_once(reverse_module(), c.flags, c.in.substr(r.consumed), kRoom);
    // The reference comes from the module itself and not from the table, so this test shows that
    // stopping changes nothing; whether the codes are right is for the ReverseCase tables to show.
    const icvtest::Call whole = convert_once(reverse_module(), c.flags, c.in, kRoom);
    // Only success is asked for here, since the count of the second call depends on the case.
    // ReverseCount looks at the count across a stop.
    EXPECT_NE(rest.result, kFailed);
    EXPECT_EQ(hex(r.out + rest.out), hex(whole.out));
}

// Covers a pair that finds one byte or none, and escapes that miss by a single byte. In "no byte
// left for a pair" the first syllable fills both bytes, so the output is exactly full when 0xAC00
// is reached. In the escape cases 11 bytes are free after the 'a', enough for the six characters
// of the first source byte, but the twelve belong to one character and none of them is written.
INSTANTIATE_TEST_SUITE_P(Cases, OutputFull,
                         testing::Values(room_case{.name = "one byte left for a pair",
                                                   .in = ucs2_units({'a', 0xAC00, 'b'}),
                                                   .room = 2,
                                                   .out = "a",
                                                   .consumed = 2},
                                         room_case{.name = "no byte left for a pair",
                                                   .in = ucs2_units({0xB098, 0xAC00}),
                                                   .room = 2,
                                                   .out = "\xB3\xAA",
                                                   .consumed = 2},
                                         room_case{.name = "one byte for a pair from the start",
                                                   .in = ucs2_units({0xD7A3}),
                                                   .room = 1,
                                                   .out = "",
                                                   .consumed = 0},
                                         room_case{.name = "user-row pair",
                                                   .in = ucs2_units({'a', 0xF7BB}),
                                                   .room = 2,
                                                   .out = "a",
                                                   .consumed = 2},
                                         room_case{.name = "escape one byte short",
                                                   .flags = HEX_NON_ID,
                                                   .in = ucs2_units({'a', 0x20AC}),
                                                   .room = 12,
                                                   .out = "a",
                                                   .consumed = 2},
                                         room_case{.name = "illegal escape one byte short",
                                                   .flags = HEX_ILLEGAL,
                                                   .in = ucs2_units({'a', 0xD800}),
                                                   .room = 12,
                                                   .out = "a",
                                                   .consumed = 2}));

/* The count of a call that stops for room is not returned; the next call
 * counts the character when it converts it. */
TEST(ReverseCount, CharacterCountedByTheCallThatConvertsIt) {
    // Escaped in full this takes 12 + 1 + 12 = 25 bytes, with a non-identical character on either
    // side of the stop.
    const Bytes in = ucs2_units({0x20AC, 'a', 0x00AE});
    // Room for the first escape and the letter exactly (12 + 1), so the call stops at the
    // registered sign with the euro sign already converted.
    const icvtest::Call first = convert_once(reverse_module(), HEX_NON_ID, in, 13);
    // The failure value takes the place of the count, so the 2 bytes of the euro sign, although
    // converted, are not reported by this call.
    EXPECT_EQ(first.result, kFailed);
    EXPECT_EQ(first.err, E2BIG);
    EXPECT_EQ(first.out, "NI--ACNI--20a");
    // The first call took two units, so the input goes on at offset 4 with the registered sign
    // alone.
    const icvtest::Call rest =
        convert_once(reverse_module(), HEX_NON_ID, in.substr(first.consumed), kRoom);
    EXPECT_EQ(rest.out, "NI--AENI--00");
    // Just the registered sign. A 4 here would mean that the euro sign was counted again by a call
    // that did not convert it.
    EXPECT_EQ(rest.result, 2u);
}

/* The UCS-2LE reader fixes its byte-order word at its first character, and
 * a reset clears it, as it clears the writer's on the forward pair. */
TEST(ReverseReset, ReinitialisesTheReadersByteOrder) {
    // One handle is kept for the whole test, unlike in the table tests, because the subject is
    // what the handle remembers between calls.
    const icvtest::Handle h(reverse_module(), 0);
    ASSERT_TRUE(h.open());
    // Reads the state anew each time it is called, through the reader's data pointer in the
    // handle. Only the low 12 bits are compared, so whatever the higher bits of the word hold does
    // not affect the test.
    auto word = [&] { return *static_cast<const uint32_t *>(h.state().from_enc_udata) & 0xFFF; };
    // Opening the handle does not settle the byte order. The word is still clear until a character
    // has been read.
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(h.call(ucs2("A"), 8).out, "A");
    EXPECT_EQ(word(), 0x111u);
    // Zero because nothing was held back to be counted or written; the check after it is the one
    // that shows the word cleared.
    EXPECT_EQ(h.reset(8).result, 0u);
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(h.call(ucs2("B"), 8).out, "B");
    // The word has to be set again after the reset, and to the same value. Without this check, a
    // reader that still converted but no longer recorded its byte order after a reset would go
    // unnoticed.
    EXPECT_EQ(word(), 0x111u);
}

/* One-shot strings through the reverse module: a cut-short code unit at the
 * end is illegal input there, not a reason to wait for more. */
struct one_shot_case {
    const char *name;
    int flags = 0;
    Bytes in;
    Bytes out;
    // Counts as in reverse_case: 2 for a euro sign that was replaced, 0 for an illegal end that
    // was replaced, and kFailed on a stop.
    size_t ret;
    int err;
    // Input bytes not taken, the opposite of the consumed length in the other tables. In "stops
    // before NUL" the input has 6 bytes and 'a' takes 2, so 4 are left: the NUL itself stays with
    // the caller along with what follows it.
    size_t left;
};

void PrintTo(const one_shot_case &c, std::ostream *os) {
    *os << c.name;
}

class ReverseOneShot : public testing::TestWithParam<one_shot_case> {};

// There is no handle in this test, so the policy bits travel with the function that is called and
// not with an open conversion.
TEST_P(ReverseOneShot, ConvertsTheWholeString) {
    const one_shot_case &c = GetParam();
    const icvtest::Call r =
        icvtest::one_shot(icvtest::iconvstr_fn(reverse_module(), c.flags), c.in, kRoom);
    // convert_once makes this check for the handle tests; a one-shot call does not go through it,
    // so it is made here.
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.in_left, c.left);
    EXPECT_EQ(hex(r.out), hex(c.out));
}

// The first two cases differ from the LoneFinalByte table, where STR_REPLACE_ILLEGAL still stops
// with EINVAL: a one-shot string has no next chunk, so the replacement applies to the lone byte,
// which becomes "?" and is not counted. A NUL ends the string with success unless STR_SKIP_NUL is
// set, in which case it is consumed, writes nothing, and the conversion goes on to 'b'.
INSTANTIATE_TEST_SUITE_P(Cases, ReverseOneShot,
                         testing::Values(one_shot_case{.name = "lone final byte stops",
                                                       .in = ucs2_units({'a'}) + "\x42",
                                                       .out = "a",
                                                       .ret = kFailed,
                                                       .err = EINVAL,
                                                       .left = 1},
                                         one_shot_case{.name = "lone final byte replaced",
                                                       .flags = STR_REPLACE_ILLEGAL,
                                                       .in = ucs2_units({'a'}) + "\x42",
                                                       .out = "a?",
                                                       .ret = 0,
                                                       .err = 0,
                                                       .left = 0},
                                         one_shot_case{.name = "stops before NUL",
                                                       .in = ucs2_units({'a', 0, 'b'}),
                                                       .out = "a",
                                                       .ret = 0,
                                                       .err = 0,
                                                       .left = 4},
                                         one_shot_case{.name = "skips NUL",
                                                       .flags = STR_SKIP_NUL,
                                                       .in = ucs2_units({'a', 0, 'b'}),
                                                       .out = "ab",
                                                       .ret = 0,
                                                       .err = 0,
                                                       .left = 0},
                                         one_shot_case{
                                             .name = "unrepresentable replaced and counted",
                                             .in = ucs2_units({'a', 0x20AC}),
                                             .out = "a?",
                                             .ret = 2,
                                             .err = 0,
                                             .left = 0}));

/* Restoring must not depend on where a caller cuts its input. A UCS-2LE
 * character is two bytes, so a cut can fall inside one that continues an
 * escape: the call stops before it with EINVAL, and the escape goes on when
 * the byte comes again with the next chunk. Every way of cutting the text
 * into two or three chunks gives what one call gives. */
TEST(ReverseRestoring, SameOutputHoweverTheInputIsCut) {
    // 19 characters, 38 bytes. It holds one escape of each kind, the second with a lowercase
    // digit, then "IL-y", which breaks off at its fourth character and must come out as text, and
    // last an "IL" that might still become an escape when the input ends.
    const Bytes text = ucs2("xIL--41NI--4aIL-yIL");
    // The two escapes shrink to the bytes 41 and 4A, and everything else stays as text. The letter
    // after \x4A must not be a hex digit, or the compiler would read it as part of the same
    // escape.
    const Bytes expected = "x\x41\x4AIL-yIL";
    const int flags = UNHEX_ILLEGAL | UNHEX_NON_ID;
    // Converts the text without a cut first. If that already fails, the assertions end the test
    // there, so that a failure in the loop points to the cutting and not to the conversion.
    const icvtest::Conversion one = convert_whole(reverse_module(), flags, text);
    ASSERT_TRUE(converted_all(one, text)) << one.end_err << " " << one.problem;
    ASSERT_EQ(hex(one.out), hex(expected));
    int failures = 0;
    // Both ends are included, so the first or the last chunk may be empty.
    for (size_t i = 0; i <= text.size(); ++i) {
        // Starts at i because convert_whole subtracts each offset from the next as unsigned
        // values, so they must not decrease. Where j equals i the middle chunk is empty, which
        // covers the two-chunk cuts. Together the loops try 39 * 40 / 2 = 780 pairs.
        for (size_t j = i; j <= text.size(); ++j) {
            // An odd offset falls inside a code unit. With i = 3 the first chunk ends after the
            // low byte of the 'I', so the call takes 2 bytes and the third one comes again in
            // front of the next chunk.
            const icvtest::Conversion r = convert_whole(reverse_module(), flags, text, {i, j});
            // The increment is reached only for a cut that went wrong, so every bad cut is counted
            // while only the first five are printed. Swapping the two operands of && would count
            // the good cuts too.
            if ((!converted_all(r, text) || r.out != expected) && ++failures <= 5)
                ADD_FAILURE() << "cut at " << i << " and " << j << ": errno " << r.end_err << " "
                              << r.problem << ", got " << hex(r.out);
        }
    }
    // Gives the total, which the messages above do not show once there are more than five
    // failures.
    EXPECT_EQ(failures, 0);
}

}  // namespace
