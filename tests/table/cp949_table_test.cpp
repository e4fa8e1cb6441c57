// Checks the committed CP949 tables against the published layout of the code
// page, independently of how the generator derives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MS-CP949.h"

namespace {

// Checks two arrays of code pairs, one from double-byte code to Unicode and one the other way,
// against region shapes, cell counts and sample values spelled out as literals. Two tests pin the
// sort order, which the binary searches in find_code and the sample test depend on. The others
// look at value ranges, at how full the lead and trail byte regions are, and at the order of the
// extension Hangul. Inclusive byte ranges are what the region predicates and the expected layouts
// are both built from. The arrays are read and not changed, so the tests can run in any order.
struct TrailRange {
    uint32_t lo, hi;  // inclusive
};

// Both views take their length from the same constant, which lets the inversion test index the
// sorted forward pairs by the size of the reverse table.
const std::span<const cp949_pair> forward{uhang_uni_tbl, CP949_TABLE_SIZE};
const std::span<const cp949_pair> reverse{uni_uhang_tbl, CP949_TABLE_SIZE};

uint32_t lead_of(uint32_t code) {
    return code >> 8;
}
uint32_t trail_of(uint32_t code) {
    return code & 0xFF;
}

// An empty list contains nothing, which is how a symbol row without cells is written. The gaps
// between ranges matter too: 0x5B lies between 0x5A and 0x61 and is rejected.
bool in_ranges(uint32_t trail, const std::vector<TrailRange> &ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const TrailRange &r) { return trail >= r.lo && trail <= r.hi; });
}

// Pads to four digits, so 0xA1 gives "0x00A1". Eight digits, the prefix and the terminator take 11
// bytes, which the buffer holds.
std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Looks a code up the way the module does: the forward table is sorted by code.
const cp949_pair *find_code(uint32_t code) {
    // For a code that is absent the search stops at the next larger one, or at the end, so both
    // the end check and the equality check are needed before the entry is used.
    auto it = std::lower_bound(forward.begin(), forward.end(), code,
                               [](const cp949_pair &p, uint32_t c) { return p.from < c; });
    return it != forward.end() && it->from == code ? &*it : nullptr;
}

// These are 26 + 26 + 126 = 178 trails; with the 32 leads 0x81..0xA0 they give the 5696 cells
// expected below.
const std::vector<TrailRange> kExtTrailsLow = {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}};
// The last range stops at 0xA0 because from 0xA1 on the same leads belong to the KS X 1001 square.
// That leaves 26 + 26 + 32 = 84 trails for each of 37 leads, 3108 cells.
const std::vector<TrailRange> kExtTrailsMid = {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xA0}};
const std::vector<TrailRange> kExtTrailsC6 = {{0x41, 0x52}};
const std::vector<TrailRange> kKsTrails = {{0xA1, 0xFE}};

// From lead 0xA1 on the trail decides: 0xB0A0 is an extension code, while 0xB0A1 fails here and is
// accepted by is_ks_hangul.
bool is_extension(uint32_t code) {
    uint32_t lead = lead_of(code), trail = trail_of(code);
    if (lead >= 0x81 && lead <= 0xA0) return in_ranges(trail, kExtTrailsLow);
    if (lead >= 0xA1 && lead <= 0xC5) return in_ranges(trail, kExtTrailsMid);
    if (lead == 0xC6) return in_ranges(trail, kExtTrailsC6);
    return false;
}

bool is_ks_hangul(uint32_t code) {
    return lead_of(code) >= 0xB0 && lead_of(code) <= 0xC8 && in_ranges(trail_of(code), kKsTrails);
}

TEST(Cp949ForwardTable, SortedStrictlyByDoubleByteCode) {
    // Strict comparison rules out duplicate codes as well as disorder. Starting at 1 keeps i - 1
    // in range.
    for (size_t i = 1; i < forward.size(); ++i)
        ASSERT_LT(forward[i - 1].from, forward[i].from) << "at index " << i;
    EXPECT_EQ(forward.front().from, 0x8141u);
    EXPECT_EQ(forward.back().from, 0xFDFEu);
    for (const cp949_pair &p : forward) {
        ASSERT_GE(trail_of(p.from), 0x41u) << hex(p.from);
        ASSERT_LE(trail_of(p.from), 0xFEu) << hex(p.from);
    }
}

TEST(Cp949ReverseTable, IsTheForwardTableInvertedAndSortedByUnicode) {
    for (size_t i = 1; i < reverse.size(); ++i)
        ASSERT_LT(reverse[i - 1].from, reverse[i].from) << "at index " << i;
    // Swapping the pairs and sorting by their Unicode half must reproduce the reverse table
    // position by position, so a pair that is lost, extra or altered in either table shows up at
    // an index.
    std::vector<std::pair<uint32_t, uint32_t>> inverted;
    for (const cp949_pair &p : forward) inverted.emplace_back(p.to, p.from);
    std::sort(inverted.begin(), inverted.end());
    for (size_t i = 0; i < reverse.size(); ++i) {
        ASSERT_EQ(reverse[i].from, inverted[i].first) << "at index " << i;
        ASSERT_EQ(reverse[i].to, inverted[i].second) << "at index " << i;
    }
}

TEST(Cp949ForwardTable, UnicodeValuesAreUniqueAssignedBmpCharacters) {
    std::vector<uint32_t> values;
    for (const cp949_pair &p : forward) {
        ASSERT_GE(p.to, 0x00A1u) << hex(p.from);
        ASSERT_LE(p.to, 0xFFE6u) << hex(p.from);
        // The outer bounds 0x00A1..0xFFE6 enclose the surrogate and private use blocks, so those
        // two need checks of their own.
        ASSERT_FALSE(p.to >= 0xD800 && p.to <= 0xDFFF) << hex(p.from) << " is a surrogate";
        ASSERT_FALSE(p.to >= 0xE000 && p.to <= 0xF8FF) << hex(p.from) << " is private use";
        values.push_back(p.to);
    }
    // adjacent_find compares neighbours only, so equal values must first be brought together.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
}

// Every entry lies in exactly one region, and each region is full: a cell
// missing from or added to the table changes one of these counts.
TEST(Cp949ForwardTable, RegionsHoldTheirCellsAndNothingElse) {
    struct Region {
        const char *name;
        uint32_t lead_lo, lead_hi;
        const std::vector<TrailRange> *trails;
        size_t expected;
    };
    // The full squares follow from leads times 94 trails: 25 * 94 = 2350 for Hangul and 52 * 94 =
    // 4888 for Hanja. The symbol rows have holes, and their 986 is the sum of the row counts in
    // the next test.
    const Region regions[] = {
        {"KS X 1001 symbols", 0xA1, 0xAC, &kKsTrails, 986},
        {"KS X 1001 Hangul", 0xB0, 0xC8, &kKsTrails, 2350},
        {"KS X 1001 Hanja", 0xCA, 0xFD, &kKsTrails, 4888},
        {"extension 0x81..0xA0", 0x81, 0xA0, &kExtTrailsLow, 5696},
        {"extension 0xA1..0xC5", 0xA1, 0xC5, &kExtTrailsMid, 3108},
        {"extension 0xC6", 0xC6, 0xC6, &kExtTrailsC6, 18},
    };
    size_t total = 0;
    for (const Region &r : regions) {
        size_t n = std::count_if(forward.begin(), forward.end(), [&](const cp949_pair &p) {
            return lead_of(p.from) >= r.lead_lo && lead_of(p.from) <= r.lead_hi &&
                   in_ranges(trail_of(p.from), *r.trails);
        });
        EXPECT_EQ(n, r.expected) << r.name;
        total += n;
    }
    // The regions do not overlap, so an entry outside them would make the sum fall short of the
    // table size.
    EXPECT_EQ(total, forward.size()) << "entries outside every region";

    // The user-defined rows are mapped by rule, never by the table.
    for (const cp949_pair &p : forward) {
        EXPECT_NE(lead_of(p.from), 0xC9u) << hex(p.from);
        EXPECT_NE(lead_of(p.from), 0xFEu) << hex(p.from);
    }

    size_t compat = std::count_if(forward.begin(), forward.end(), [](const cp949_pair &p) {
        // U+F900..U+FA0B spans 268 code points. As the values are unique, a count of 268 means
        // that the whole span is used.
        return lead_of(p.from) >= 0xCA && p.to >= 0xF900 && p.to <= 0xFA0B;
    });
    EXPECT_EQ(compat, 268u) << "Hanja mapped to CJK compatibility ideographs";
}

TEST(Cp949ForwardTable, SymbolRowsFillExactlyTheirCells) {
    struct Row {
        uint32_t lead;
        std::vector<TrailRange> cells;
        size_t count;
    };
    const Row rows[] = {
        {0xA1, {{0xA1, 0xFE}}, 94},
        {0xA2, {{0xA1, 0xE5}}, 69},
        {0xA3, {{0xA1, 0xFE}}, 94},
        {0xA4, {{0xA1, 0xFE}}, 94},
        {0xA5, {{0xA1, 0xAA}, {0xB0, 0xB9}, {0xC1, 0xD8}, {0xE1, 0xF8}}, 68},
        {0xA6, {{0xA1, 0xE4}}, 68},
        {0xA7, {{0xA1, 0xEF}}, 79},
        {0xA8, {{0xA1, 0xA4}, {0xA6, 0xA6}, {0xA8, 0xAF}, {0xB1, 0xFE}}, 91},
        {0xA9, {{0xA1, 0xFE}}, 94},
        {0xAA, {{0xA1, 0xF3}}, 83},
        {0xAB, {{0xA1, 0xF6}}, 86},
        {0xAC, {{0xA1, 0xC1}, {0xD1, 0xF1}}, 66},
        {0xAD, {}, 0},
        {0xAE, {}, 0},
        {0xAF, {}, 0},
    };
    for (const Row &row : rows) {
        size_t count = 0;
        // Trails below 0xA1 are left out, since under these leads they are extension cells and not
        // part of the symbol rows.
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
            bool present = find_code(row.lead * 256 + trail) != nullptr;
            EXPECT_EQ(present, in_ranges(trail, row.cells)) << hex(row.lead * 256 + trail);
            count += present;
        }
        EXPECT_EQ(count, row.count) << "row " << hex(row.lead);
    }
}

struct Sample {
    uint32_t code, unicode;
};

void PrintTo(const Sample &s, std::ostream *os) {
    *os << hex(s.code) << " -> U+" << hex(s.unicode).substr(2);
}

class Cp949Sample : public testing::TestWithParam<Sample> {};

TEST_P(Cp949Sample, MapsBothWays) {
    const Sample s = GetParam();
    const cp949_pair *p = find_code(s.code);
    // Has to be fatal, because the next line dereferences the pointer.
    ASSERT_NE(p, nullptr) << hex(s.code) << " missing";
    EXPECT_EQ(p->to, s.unicode);
    auto it = std::lower_bound(reverse.begin(), reverse.end(), s.unicode,
                               [](const cp949_pair &q, uint32_t u) { return q.from < u; });
    ASSERT_TRUE(it != reverse.end() && it->from == s.unicode);
    EXPECT_EQ(it->to, s.code);
}

// The code in hex serves as the test name, so two samples with the same code would clash.
INSTANTIATE_TEST_SUITE_P(
    PublishedEntries, Cp949Sample,
    testing::Values(Sample{0x8141, 0xAC02}, Sample{0xC652, 0xD7A3}, Sample{0xA1A1, 0x3000},
                    Sample{0xA1A4, 0x00B7}, Sample{0xA1AA, 0x2015}, Sample{0xA1AD, 0x223C},
                    Sample{0xB0A1, 0xAC00}, Sample{0xCAA1, 0x4F3D}, Sample{0xCBD0, 0xF900},
                    Sample{0xFDFE, 0x8A70}, Sample{0xA1CB, 0xFFE0}, Sample{0xA1CC, 0xFFE1},
                    Sample{0xA1FE, 0xFFE2}, Sample{0xA2A6, 0xFF5E}, Sample{0xA2E5, 0x2121},
                    Sample{0xA3DC, 0xFFE6}),
    [](const testing::TestParamInfo<Sample> &info) { return hex(info.param.code); });

// Microsoft's later additions stay out: the module refuses them as input.
TEST(Cp949ForwardTable, LeavesOutEuroAndRegisteredSign) {
    EXPECT_EQ(find_code(0xA2E6), nullptr);
    EXPECT_EQ(find_code(0xA2E7), nullptr);
}

// The extension fills, in code order, exactly the syllables KS X 1001 lacks,
// in Unicode order; the two together cover U+AC00..U+D7A3.
TEST(Cp949ForwardTable, ExtensionHoldsTheSyllablesMissingFromKsX1001InOrder) {
    // One flag per syllable, indexed by its distance from U+AC00: 11172 flags, of which 2350 get
    // set, leaving the 8822 expected as missing.
    std::vector<bool> in_ks(0xD7A4 - 0xAC00, false);
    for (const cp949_pair &p : forward) {
        if (!is_ks_hangul(p.from)) continue;
        // Must stop the test on failure, as the value is used as an index on the next line.
        ASSERT_TRUE(p.to >= 0xAC00 && p.to <= 0xD7A3) << hex(p.from) << " is no syllable";
        in_ks[p.to - 0xAC00] = true;
    }
    std::vector<uint32_t> missing;
    for (uint32_t u = 0xAC00; u <= 0xD7A3; ++u)
        if (!in_ks[u - 0xAC00]) missing.push_back(u);

    std::vector<uint32_t> ext_codes, ext_values;
    for (const cp949_pair &p : forward) {
        if (!is_extension(p.from)) continue;
        ext_codes.push_back(p.from);
        ext_values.push_back(p.to);
    }
    EXPECT_EQ(missing.size(), 8822u);
    EXPECT_TRUE(std::is_sorted(ext_codes.begin(), ext_codes.end()));
    EXPECT_EQ(ext_codes.front(), 0x8141u);
    EXPECT_EQ(ext_codes.back(), 0xC652u);
    // The extension values were gathered in code order and the missing syllables in Unicode order,
    // so equality proves both the set and its order.
    EXPECT_EQ(ext_values, missing);
}

}  // namespace
