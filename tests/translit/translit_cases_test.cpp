// What the reverse module writes for characters MS-CP949 lacks when it
// transliterates through our library: one case per kind of answer.
#include <gtest/gtest.h>

#include "translit_library.h"

namespace translit_test {
namespace {

using icvtest::ucs2_units;

// One row of the table. The rows use designated initialisers, which must name the members in
// declaration order, so a new member belongs where every row can still list it in turn. A row that
// leaves out non_id and flags expects every character to have a code, with transliteration on.
struct TranslitCase {
    const char *name;
    icvtest::Bytes in;   // UCS-2LE
    icvtest::Bytes out;  // MS-CP949 output
    // Counts input bytes, two for each UCS-2 unit, and counts a character even when an
    // approximation was written for it. In "Cafe Zo..." the units 00E9, 017B and 0107 give 6,
    // while 0142 has its own code (A9 A9) and adds nothing.
    size_t non_id = 0;   // result: bytes of input without a CP949 code
    int flags = TRANSLIT_NON_ID;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TranslitCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const TranslitCase &c, std::ostream *os) {
    *os << c.name;
}

class Transliterated : public testing::TestWithParam<TranslitCase> {};

TEST_P(Transliterated, WritesTheApproximation) {
    const TranslitCase &c = GetParam();
    // A handle of its own for each row, since the flags differ and no conversion state may carry
    // over from one row to the next.
    const icvtest::Handle h(reverse_module(), c.flags);
    ASSERT_TRUE(h.open());
    // The 256 bytes of room in convert are far more than the longest expected output, the 12 bytes
    // of the hex row, so no row depends on how a full buffer is handled.
    const icvtest::Call r = convert(h, c.in);
    EXPECT_EQ(r.problem, "");
    // Compared as hex because the two-byte codes would be unreadable in a failure message.
    EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
    // Checked apart from the output, because the two are independent: U+2155 writes four bytes, a
    // space and "1/5", yet counts as 2.
    EXPECT_EQ(r.result, c.non_id);
    EXPECT_EQ(r.consumed, c.in.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Transliterated,
    testing::Values(
        TranslitCase{.name = "accented Latin letters",
                     .in = ucs2_units({'C', 'a', 'f', 0x00E9, ' ', 0x017B, 'o', 0x0142, 0x0107}),
                     .out = "Cafe Zo\xA9\xA9"
                            "c",
                     .non_id = 6},
        TranslitCase{.name = "a letter canonically equal to one the code page has",
                     .in = ucs2_units({0x00C5}),
                     .out = "\xA1\xCA",  // U+212B ANGSTROM SIGN
                     .non_id = 2},
        TranslitCase{.name = "an accent given as a combining mark is dropped",
                     .in = ucs2_units({'e', 0x0301, 'e'}),
                     .out = "ee",
                     .non_id = 2},
        TranslitCase{
            .name = "ligatures", .in = ucs2_units({0xFB01, 0xFB04}), .out = "fiffl", .non_id = 4},
        TranslitCase{.name = "a fraction the code page lacks, set off by a space",
                     .in = ucs2_units({'2', 0x2155}),
                     .out = "2 1/5",
                     .non_id = 2},
        TranslitCase{
            .name = "euro sign", .in = ucs2_units({'5', 0x20AC}), .out = "5EUR", .non_id = 2},
        TranslitCase{.name = "pound and won signs become the code page's full-width ones",
                     .in = ucs2_units({0x00A3, 0x20A9}),
                     .out = "\xA1\xCC\xA3\xDC",
                     .non_id = 4},
        TranslitCase{.name = "registered and copyright signs",
                     .in = ucs2_units({0x00AE, 0x00A9}),
                     .out = "(R)(C)",
                     .non_id = 4},
        TranslitCase{.name = "no-break, thin and zero-width spaces",
                     .in = ucs2_units({'a', 0x00A0, 'b', 0x2009, 'c', 0x200B, 'd'}),
                     .out = "a b cd",
                     .non_id = 6},
        // The first and the last entry of the table's ordered lookup.
        TranslitCase{.name = "both ends of the table",
                     .in = ucs2_units({0x00A0, 0xFFEE}),
                     .out = " \xA1\xDB",  // U+25CB WHITE CIRCLE
                     .non_id = 4},
        TranslitCase{.name = "en and em dashes, minus sign",
                     .in = ucs2_units({0x2013, 0x2014, 0x2212}),
                     .out = "-\xA1\xAA-",  // the em dash as the code page's bar
                     .non_id = 6},
        TranslitCase{.name = "low and angle quotation marks",
                     .in = ucs2_units({0x201E, 'x', 0x201C, ' ', 0x00AB, 'y', 0x00BB}),
                     .out = ",,x\xA1\xB0 <<y>>",  // U+201C is in the code page
                     .non_id = 6},
        TranslitCase{.name = "several values of two bytes each",
                     .in = ucs2_units({0x3318}),  // SQUARE GURAMU
                     .out = "\xAB\xB0\xAB\xE9\xAB\xE0",
                     .non_id = 2},
        TranslitCase{.name = "no offer: a letter without decomposition",
                     .in = ucs2_units({'a', 0x0110, 'b'}),
                     .out = "a?b",
                     .non_id = 2},
        TranslitCase{.name = "no offer: a negation would be lost",
                     .in = ucs2_units({'1', 0x226E, '2'}),
                     .out = "1?2",
                     .non_id = 2},
        TranslitCase{.name = "no offer: a code point of a block of marks that is no mark",
                     .in = ucs2_units({'a', 0x1AD0, 'b', 0x20F1}),
                     .out = "a?b?",
                     .non_id = 4},
        TranslitCase{.name = "no offer: Hangul jamo and Hanja the code page lacks",
                     .in = ucs2_units({0x1100, 0x4E02, 0xFA0C}),
                     .out = "???",
                     .non_id = 6},
        TranslitCase{.name = "characters the code page has stay as they are",
                     .in = ucs2_units({'A', 0xAC00, 0x00BD, 0x2015, 0x201C}),
                     .out = "A\xB0\xA1\xA8\xF6\xA1\xAA\xA1\xB0"},
        TranslitCase{.name = "discard wins over transliteration",
                     .in = ucs2_units({'a', 0x00E9, 'b'}),
                     .out = "ab",
                     .non_id = 2,
                     .flags = TRANSLIT_NON_ID | DISCARD_NON_ID},
        TranslitCase{.name = "hex wins over transliteration",
                     .in = ucs2_units({0x20AC}),
                     .out = "NI--ACNI--20",
                     .non_id = 2,
                     .flags = TRANSLIT_NON_ID | HEX_NON_ID},
        TranslitCase{.name = "no transliteration without the flag",
                     .in = ucs2_units({0x00E9, 0x20AC}),
                     .out = "??",
                     .non_id = 4,
                     .flags = 0}));

// The module's configured path names the installed file; the build tree's
// module finds the library beside itself instead.
TEST(TranslitLibrary, TheModuleLoadsTheFileBesideIt) {
    void *cd = reverse_module().open_attr(TRANSLIT_NON_ID, nullptr);
    ASSERT_NE(cd, ICV_INVALID_HANDLE);
    // Opening the same file twice with dlopen yields one loaded object, so equal addresses show
    // that the module uses this very library and not another copy. EXPECT rather than ASSERT lets
    // the close below run after a mismatch.
    EXPECT_EQ(static_cast<generic_iconv_state *>(cd)->translit_fn, library_function());
    reverse_module().close(cd);
}

TEST(TranslitLibrary, RefusesAnythingButOneValue) {
    const translit_func fn = library_function();
    const uint32_t two[] = {0x00E9, 0x00E9};
    // The call takes no capacity for this array, so the caller must provide the maximum number of
    // values.
    uint32_t result[GENERIC_TRANSLIT_MAX];
    // Not a multiple of four, so no successful call could leave this length behind.
    uint64_t len = 99;
    EXPECT_EQ(fn(result, &len, two, sizeof two), 0);
    EXPECT_EQ(fn(result, &len, two, 0), 0);
    // Must come before the accepted call, which overwrites len.
    EXPECT_EQ(len, 99u) << "a refusal stores nothing";
    EXPECT_NE(fn(result, &len, two, sizeof two[0]), 0);
    // The length is in bytes, so 4 means one uint32_t value and only result[0] may be read.
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(result[0], uint32_t{'e'});
}

}  // namespace
}  // namespace translit_test
