#include "cp949_grid.h"

#include "MS-CP949.h"
#include "generic_iconv.h"

namespace {

constexpr cp949_pair kPairs[CP949_TABLE_SIZE] = {
#include "cp949_forward_pairs.inc"
};

constexpr cp949_grid build_grid() {
    cp949_grid grid{};
    for (unsigned b = 1; b < 0x80; ++b) grid.unit[cp949_grid_ascii(b)] = static_cast<uint16_t>(b);
    for (const cp949_pair &p : kPairs)
        grid.unit[cp949_grid_pair(p.from >> 8, p.from & 0xFF)] = static_cast<uint16_t>(p.to);
    constexpr unsigned kUserRows[] = {0xC9, 0xFE};
    for (unsigned lead : kUserRows) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
            grid.unit[cp949_grid_pair(lead, trail)] =
                static_cast<uint16_t>(cp949_user_row_unicode(lead, trail));
    }
    return grid;
}

}  // namespace

extern constexpr cp949_grid cp949_unit_grid = build_grid();
