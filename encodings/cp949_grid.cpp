#include "cp949_grid.h"

#include "MS-CP949.h"

namespace {

constexpr cp949_pair kPairs[CP949_TABLE_SIZE] = {
#include "cp949_forward_pairs.inc"
};

constexpr cp949_grid build_grid() {
    cp949_grid grid{};
    for (unsigned b0 = 1; b0 < 0x80; ++b0) {
        for (unsigned b1 = 0; b1 < 0x100; ++b1)
            grid.unit[cp949_grid_index(b0, b1)] = static_cast<uint16_t>(b0);
    }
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

}  // namespace

extern constexpr cp949_grid cp949_unit_grid = build_grid();
