/* UCS-2LE%MS-CP949 through its module file: what the UCS-2LE reader and the
 * CP949 writer do at their edges, under every policy that reaches them. */
#include <gtest/gtest.h>

#include "module_file.h"

namespace {

constexpr size_t kRoom = 256;

struct reverse_case {
    std::string name;
    int flags;
    Bytes in;
    Bytes out;
    size_t ret; /* kFailed for -1 */
    int err;
    size_t consumed;
};

void PrintTo(const reverse_case &c, std::ostream *os) {
    *os << c.name;
}

class ReverseCase : public testing::TestWithParam<reverse_case> {};

TEST_P(ReverseCase, ConvertsAsDescribed) {
    const reverse_case &c = GetParam();
    const icvtest::Call r = convert_once(reverse_module(), c.flags, c.in, kRoom);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.out_left, kRoom - r.out.size());
}

const Bytes kEuro = ucs2_units({0x20AC});

// Characters CP949 cannot carry, each with its escape of the two UCS-2LE
// bytes in input order (low byte first).
struct unrepresentable {
    const char *what;
    uint16_t unit;
    const char *escape;
};
const unrepresentable kUnrepresentable[] = {
    {"euro sign", 0x20AC, "NI--ACNI--20"},
    {"registered sign", 0x00AE, "NI--AENI--00"},
    {"Hangul Jamo choseong", 0x1100, "NI--00NI--11"},
    {"Hangul Jamo jongseong", 0x11A8, "NI--A8NI--11"},
    {"CJK ideograph outside the table", 0x4E02, "NI--02NI--4E"},
    {"CJK compatibility ideograph outside the table", 0xFA0C, "NI--0CNI--FA"},
    {"first private-use value past the user rows", 0xF7BC, "NI--BCNI--F7"},
    {"last private-use value", 0xF8FF, "NI--FFNI--F8"},
    {"replacement character", 0xFFFD, "NI--FDNI--FF"},
};

std::vector<reverse_case> unrepresentable_cases() {
    std::vector<reverse_case> v;
    for (const unrepresentable &u : kUnrepresentable) {
        // Between two letters, so that the character is seen to go on.
        const Bytes in = ucs2_units({'a', u.unit, 'b'});
        const std::string what = u.what;
        v.push_back({what + ", replaced", 0, in, "a?b", 2, 0, 6});
        v.push_back({what + ", discarded", DISCARD_NON_ID, in, "ab", 2, 0, 6});
        v.push_back(
            {what + ", escaped", HEX_NON_ID, in, "a" + std::string(u.escape) + "b", 2, 0, 6});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Unrepresentable, ReverseCase, testing::ValuesIn(unrepresentable_cases()));

INSTANTIATE_TEST_SUITE_P(
    NonIdenticalPolicies, ReverseCase,
    testing::Values(
        // The count is in source bytes: two per character, whatever is written.
        reverse_case{"three in a row", 0, ucs2_units({0x20AC, 0x00AE, 0x1100}), "???", 6, 0, 6},
        reverse_case{"discard wins over hex", DISCARD_NON_ID | HEX_NON_ID, kEuro, "", 2, 0, 2},
        // The module as installed finds no transliteration library here.
        reverse_case{"translit without a library", TRANSLIT_NON_ID, kEuro, "?", 2, 0, 2},
        reverse_case{"illegal-input bits leave them alone",
                     DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL | HEX_ILLEGAL, kEuro, "?", 2, 0, 2},
        reverse_case{"escaped beside a mapped pair", HEX_NON_ID, ucs2_units({0xAC00, 0x20AC}),
                     "\xB0\xA1NI--ACNI--20", 2, 0, 4}));

/* The same module built to load a test transliteration library. */
class ReverseTranslit : public testing::TestWithParam<reverse_case> {};

TEST_P(ReverseTranslit, ConvertsAsDescribed) {
    const reverse_case &c = GetParam();
    const icvtest::Call r = convert_once(translit_module(), c.flags, c.in, kRoom);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseTranslit,
    testing::Values(
        reverse_case{"several values", TRANSLIT_NON_ID, ucs2_units({'a', 0x20AC, 'b'}), "aEURb", 2,
                     0, 6},
        reverse_case{"to a CP949 pair", TRANSLIT_NON_ID, ucs2_units({0x1100}), "\xA4\xA1", 2, 0, 2},
        reverse_case{"refused", TRANSLIT_NON_ID, ucs2_units({'a', 0x4E02, 'b'}), "a?b", 2, 0, 6},
        reverse_case{"unknown to the library", TRANSLIT_NON_ID, ucs2_units({0x00A0}), "?", 2, 0, 2},
        reverse_case{"accepted with nothing", TRANSLIT_NON_ID, ucs2_units({'a', 0xFA0C, 'b'}), "ab",
                     2, 0, 6},
        // Nothing of an answer is written unless all of it converts.
        reverse_case{"answer CP949 cannot carry", TRANSLIT_NON_ID, ucs2_units({0xF7BC}), "?", 2, 0,
                     2},
        reverse_case{"counted per character", TRANSLIT_NON_ID, ucs2_units({0x20AC, 0x00AE}),
                     "EUR(R)", 4, 0, 4},
        reverse_case{"not asked without the bit", 0, ucs2_units({0x20AC}), "?", 2, 0, 2},
        reverse_case{"hex wins over translit", HEX_NON_ID | TRANSLIT_NON_ID, ucs2_units({0x20AC}),
                     "NI--ACNI--20", 2, 0, 2},
        reverse_case{"discard wins over translit", DISCARD_NON_ID | TRANSLIT_NON_ID,
                     ucs2_units({0x20AC}), "", 2, 0, 2}));

// U+FFFE, U+FFFF and surrogates are not characters of UCS-2: two-byte
// illegal sequences, never counted as non-identical.
INSTANTIATE_TEST_SUITE_P(
    NoCharacters, ReverseCase,
    testing::Values(
        reverse_case{"high surrogate stops", 0, ucs2_units({'a', 0xD800, 'b'}), "a", kFailed,
                     EILSEQ, 2},
        reverse_case{"low surrogate stops", 0, ucs2_units({0xDFFF}), "", kFailed, EILSEQ, 0},
        reverse_case{"U+FFFE stops", 0, ucs2_units({0xFFFE}), "", kFailed, EILSEQ, 0},
        reverse_case{"U+FFFF stops", 0, ucs2_units({0xFFFF}), "", kFailed, EILSEQ, 0},
        reverse_case{"surrogate pair is two illegal units", HEX_ILLEGAL,
                     ucs2_units({0xD83D, 0xDE00}), "IL--3DIL--D8IL--00IL--DE", 0, 0, 4},
        reverse_case{"U+FFFE escaped", HEX_ILLEGAL, ucs2_units({'a', 0xFFFE, 'b'}),
                     "aIL--FEIL--FFb", 0, 0, 6},
        reverse_case{"surrogate discarded", DISCARD_ILLEGAL, ucs2_units({'a', 0xDBFF, 'b'}), "ab",
                     0, 0, 6},
        reverse_case{"U+FFFF replaced", STR_REPLACE_ILLEGAL, ucs2_units({'a', 0xFFFF, 'b'}), "a?b",
                     0, 0, 6},
        reverse_case{"non-identical bits leave them alone", DISCARD_NON_ID | HEX_NON_ID,
                     ucs2_units({0xDC00}), "", kFailed, EILSEQ, 0},
        reverse_case{"both kinds escaped", HEX_ILLEGAL | HEX_NON_ID, ucs2_units({0xD800, 0x20AC}),
                     "IL--00IL--D8NI--ACNI--20", 2, 0, 4}));

// A byte-order mark is consumed wherever it stands and yields nothing; the
// byte order stays little-endian.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, ReverseCase,
    testing::Values(
        reverse_case{"alone", 0, ucs2_units({0xFEFF}), "", 0, 0, 2},
        reverse_case{"leading", 0, ucs2_units({0xFEFF, 'a', 0xAC00}), "a\xB0\xA1", 0, 0, 6},
        reverse_case{"in the middle", 0, ucs2_units({'a', 0xFEFF, 'b'}), "ab", 0, 0, 6},
        reverse_case{"trailing, twice", 0, ucs2_units({'a', 0xFEFF, 0xFEFF}), "a", 0, 0, 6},
        reverse_case{"not escaped", HEX_ILLEGAL | HEX_NON_ID, ucs2_units({0xFEFF}), "", 0, 0, 2},
        // Read the other way round it is U+FFFE, no character.
        reverse_case{"big-endian mark", 0, Bytes("\xFE\xFF", 2), "", kFailed, EILSEQ, 0}));

// A single byte left over is the start of a code unit: the call stops before
// it whatever the policy, so the caller can pass it again with more input.
INSTANTIATE_TEST_SUITE_P(
    LoneFinalByte, ReverseCase,
    testing::Values(reverse_case{"only byte", 0, Bytes("\x41", 1), "", kFailed, EINVAL, 0},
                    reverse_case{"after a character", 0, ucs2_units({'a'}) + "\x42", "a", kFailed,
                                 EINVAL, 2},
                    reverse_case{"after a pair", 0, ucs2_units({0xAC00}) + Bytes(1, '\0'),
                                 "\xB0\xA1", kFailed, EINVAL, 2},
                    reverse_case{"with discard", DISCARD_ILLEGAL, ucs2_units({'a'}) + "\x42", "a",
                                 kFailed, EINVAL, 2},
                    reverse_case{"with replacement", STR_REPLACE_ILLEGAL,
                                 ucs2_units({'a'}) + "\x42", "a", kFailed, EINVAL, 2},
                    reverse_case{"with hex", HEX_ILLEGAL, ucs2_units({'a'}) + "\x42", "a", kFailed,
                                 EINVAL, 2}));

// Characters that do have a code, at the corners of the mapping.
INSTANTIATE_TEST_SUITE_P(
    Mapped, ReverseCase,
    testing::Values(
        reverse_case{"NUL", 0, ucs2_units({0}), Bytes(1, '\0'), 0, 0, 2},
        reverse_case{"ASCII", 0, ucs2("Az~"), "Az~", 0, 0, 6},
        reverse_case{"KS X 1001 syllable", 0, ucs2_units({0xAC00}), "\xB0\xA1", 0, 0, 2},
        reverse_case{"first extension syllable", 0, ucs2_units({0xAC02}), "\x81\x41", 0, 0, 2},
        reverse_case{"last syllable", 0, ucs2_units({0xD7A3}), "\xC6\x52", 0, 0, 2},
        reverse_case{"compatibility ideograph", 0, ucs2_units({0xF900}), "\xCB\xD0", 0, 0, 2},
        reverse_case{"fullwidth won sign", 0, ucs2_units({0xFFE6}), "\xA3\xDC", 0, 0, 2},
        reverse_case{"user rows, first and last", 0, ucs2_units({0xF700, 0xF75D, 0xF75E, 0xF7BB}),
                     "\xC9\xA1\xC9\xFE\xFE\xA1\xFE\xFE", 0, 0, 8}));

// Escapes in UCS-2LE text become the raw bytes they stand for, whether or
// not those bytes make CP949 sense.
INSTANTIATE_TEST_SUITE_P(Restoring, ReverseCase,
                         testing::Values(reverse_case{"illegal escapes", UNHEX_ILLEGAL,
                                                      ucs2("IL--B0IL--20"), "\xB0\x20", 0, 0, 24},
                                         reverse_case{"non-identical escapes", UNHEX_NON_ID,
                                                      ucs2("NI--a2NI--E6"), "\xA2\xE6", 0, 0, 24},
                                         reverse_case{"other kind left as text", UNHEX_ILLEGAL,
                                                      ucs2("NI--41"), "NI--41", 0, 0, 12}));

/* The output runs out partway. Nothing of a character that does not fit is
 * written: neither the first byte of a CP949 pair nor part of an escape. */
struct room_case {
    const char *name;
    int flags;
    Bytes in;
    size_t room;
    Bytes out;
    size_t consumed;
};

void PrintTo(const room_case &c, std::ostream *os) {
    *os << c.name;
}

class OutputFull : public testing::TestWithParam<room_case> {};

TEST_P(OutputFull, StopsBeforeTheCharacterAndResumes) {
    const room_case &c = GetParam();
    const icvtest::Call r = convert_once(reverse_module(), c.flags, c.in, c.room);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.result, kFailed);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.consumed, c.consumed);

    // The rest, given room, completes what a single call would have made.
    const icvtest::Call rest =
        convert_once(reverse_module(), c.flags, c.in.substr(r.consumed), kRoom);
    const icvtest::Call whole = convert_once(reverse_module(), c.flags, c.in, kRoom);
    EXPECT_NE(rest.result, kFailed);
    EXPECT_EQ(hex(r.out + rest.out), hex(whole.out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFull,
    testing::Values(
        room_case{"one byte left for a pair", 0, ucs2_units({'a', 0xAC00, 'b'}), 2, "a", 2},
        room_case{"no byte left for a pair", 0, ucs2_units({0xB098, 0xAC00}), 2, "\xB3\xAA", 2},
        room_case{"one byte for a pair from the start", 0, ucs2_units({0xD7A3}), 1, "", 0},
        room_case{"user-row pair", 0, ucs2_units({'a', 0xF7BB}), 2, "a", 2},
        room_case{"escape one byte short", HEX_NON_ID, ucs2_units({'a', 0x20AC}), 12, "a", 2},
        room_case{"illegal escape one byte short", HEX_ILLEGAL, ucs2_units({'a', 0xD800}), 12, "a",
                  2}));

/* The count of a call that stops for room is not returned; the next call
 * counts the character when it converts it. */
TEST(ReverseCount, CharacterCountedByTheCallThatConvertsIt) {
    const Bytes in = ucs2_units({0x20AC, 'a', 0x00AE});
    const icvtest::Call first = convert_once(reverse_module(), HEX_NON_ID, in, 13);
    EXPECT_EQ(first.result, kFailed);
    EXPECT_EQ(first.err, E2BIG);
    EXPECT_EQ(first.out, "NI--ACNI--20a");
    const icvtest::Call rest =
        convert_once(reverse_module(), HEX_NON_ID, in.substr(first.consumed), kRoom);
    EXPECT_EQ(rest.out, "NI--AENI--00");
    EXPECT_EQ(rest.result, 2u);
}

/* One-shot strings through the reverse module: a cut-short code unit at the
 * end is illegal input there, not a reason to wait for more. */
struct one_shot_case {
    const char *name;
    int flags;
    Bytes in;
    Bytes out;
    size_t ret;
    int err;
    size_t left;
};

void PrintTo(const one_shot_case &c, std::ostream *os) {
    *os << c.name;
}

class ReverseOneShot : public testing::TestWithParam<one_shot_case> {};

TEST_P(ReverseOneShot, ConvertsTheWholeString) {
    const one_shot_case &c = GetParam();
    const icvtest::Call r =
        icvtest::one_shot(icvtest::iconvstr_fn(reverse_module(), c.flags), c.in, kRoom);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.result, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.in_left, c.left);
    EXPECT_EQ(hex(r.out), hex(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseOneShot,
    testing::Values(one_shot_case{"lone final byte stops", 0, ucs2_units({'a'}) + "\x42", "a",
                                  kFailed, EINVAL, 1},
                    one_shot_case{"lone final byte replaced", STR_REPLACE_ILLEGAL,
                                  ucs2_units({'a'}) + "\x42", "a?", 0, 0, 0},
                    one_shot_case{"stops before NUL", 0, ucs2_units({'a', 0, 'b'}), "a", 0, 0, 4},
                    one_shot_case{"skips NUL", STR_SKIP_NUL, ucs2_units({'a', 0, 'b'}), "ab", 0, 0,
                                  0},
                    one_shot_case{"unrepresentable replaced and counted", 0,
                                  ucs2_units({'a', 0x20AC}), "a?", 2, 0, 0}));

/* Restoring must not depend on where a caller cuts its input. A UCS-2LE
 * character is two bytes, so a cut can fall inside one that continues an
 * escape: the call stops before it with EINVAL, and the escape goes on when
 * the byte comes again with the next chunk. Every way of cutting the text
 * into two or three chunks gives what one call gives. */
TEST(ReverseRestoring, SameOutputHoweverTheInputIsCut) {
    const Bytes text = ucs2("xIL--41NI--4aIL-yIL");
    const Bytes expected = "x\x41\x4AIL-yIL";
    const int flags = UNHEX_ILLEGAL | UNHEX_NON_ID;
    const icvtest::Conversion one = convert_whole(reverse_module(), flags, text);
    ASSERT_TRUE(converted_all(one, text)) << one.end_err << " " << one.problem;
    ASSERT_EQ(hex(one.out), hex(expected));
    int failures = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        for (size_t j = i; j <= text.size(); ++j) {
            const icvtest::Conversion r = convert_whole(reverse_module(), flags, text, {i, j});
            if ((!converted_all(r, text) || r.out != expected) && ++failures <= 5)
                ADD_FAILURE() << "cut at " << i << " and " << j << ": errno " << r.end_err << " "
                              << r.problem << ", got " << hex(r.out);
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
