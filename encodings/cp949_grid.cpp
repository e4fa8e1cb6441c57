/*
 * Builds, at compile time, the two tables that the CP949 fast run reads. The pair list and the
 * user-row rule fill the grid, and the trail-range summary is then computed from that finished
 * grid, so the two agree.
 */
#include "cp949_grid.h"

#include "MS-CP949.h"

namespace {

constexpr cp949_pair kPairs[CP949_TABLE_SIZE] = {
#include "cp949_forward_pairs.inc"
};

constexpr cp949_grid build_grid() {
    cp949_grid grid{};
    // Starts at 1 so that NUL keeps unit 0, the mark for the careful way.
    for (unsigned b0 = 1; b0 < 0x80; ++b0) {
        for (unsigned b1 = 0; b1 < 0x100; ++b1)
            grid.unit[cp949_grid_index(b0, b1)] = static_cast<uint16_t>(b0);
    }
    // The lead goes into the index's low byte: code 0xB0A1 lands at index 0xA1B0.
    for (const cp949_pair &p : kPairs)
        grid.unit[cp949_grid_index(p.from >> 8, p.from & 0xFF)] = static_cast<uint16_t>(p.to);
    constexpr unsigned kUserRows[] = {0xC9, 0xFE};
    for (unsigned lead : kUserRows) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
            grid.unit[cp949_grid_index(lead, trail)] =
                static_cast<uint16_t>(cp949_user_row_unicode(lead, trail));
    }
    return grid;
}

/* Trail ranges of CP949: the extended rows' letters (split where row C6
 * ends), their high trails, and the trails of KS X 1001's rows. */
struct trail_span {
    unsigned first, last;
};
// Spans must not overlap, as a trail keeps a single bit, and a byte has room for eight spans.
constexpr trail_span kTrailSpans[] = {
    {0x41, 0x52}, {0x53, 0x5A}, {0x61, 0x7A}, {0x81, 0xA0}, {0xA1, 0xFE}};

constexpr cp949_trail_ranges build_trail_ranges(const cp949_grid &grid) {
    cp949_trail_ranges r{};
    for (unsigned i = 0; i < sizeof kTrailSpans / sizeof kTrailSpans[0]; ++i) {
        const unsigned char bit = static_cast<unsigned char>(1u << i);
        for (unsigned t = kTrailSpans[i].first; t <= kTrailSpans[i].last; ++t)
            r.trail_range[t] = bit;
        for (unsigned lead = 0x80; lead < 0x100; ++lead) {
            // One missing unit withholds the span's bit from this lead: with i = 1, a gap anywhere
            // in 0x53..0x5A leaves bit 0x02 clear.
            bool full = true;
            for (unsigned t = kTrailSpans[i].first; t <= kTrailSpans[i].last; ++t)
                full = full && grid.unit[cp949_grid_index(lead, t)] != 0;
            if (full) r.full_ranges[lead - 0x80] |= bit;
        }
    }
    return r;
}

}  // namespace

extern constexpr cp949_grid cp949_unit_grid = build_grid();
extern constexpr cp949_trail_ranges cp949_full_trail_ranges = build_trail_ranges(cp949_unit_grid);
