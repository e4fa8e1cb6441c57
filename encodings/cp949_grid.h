/* Direct lookup of CP949 characters for the fast run: the code unit of every
 * character that needs no care, or 0 for anything else (refused or unmapped
 * pairs, and NUL, which has rules of its own). Built at compile time from the
 * same pairs as uhang_uni_tbl plus the user-defined rows, so it answers
 * exactly as reading followed by cp949_inc_to_ucs4 does.
 *
 * Row 0 holds ASCII, indexed by the byte; row lead - 0x7F holds the pairs of
 * lead 0x80..0xFF, indexed by the trail byte. */
#ifndef CP949_GRID_H
#define CP949_GRID_H

#include <stdint.h>

struct cp949_grid {
    uint16_t unit[129 * 256];
};

extern const cp949_grid cp949_unit_grid;

/* Index of the single byte b0 < 0x80. */
constexpr unsigned cp949_grid_ascii(unsigned b0) { return b0; }

/* Index of the pair lead (0x80..0xFF), trail. */
constexpr unsigned cp949_grid_pair(unsigned lead, unsigned trail) {
    return (lead << 8 | trail) - 0x7F00;
}

#endif
