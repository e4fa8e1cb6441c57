/* Direct lookup of CP949 characters for the fast run, indexed by the next
 * two input bytes b0 | b1 << 8: the code unit of the character that starts
 * with b0, or 0 when it needs the careful way (refused or unmapped pairs, and
 * NUL, which has rules of its own). An ASCII b0 gives its own value whatever
 * b1 is, so one load serves both character lengths. Built at compile time
 * from the same pairs as uhang_uni_tbl plus the user-defined rows, so it
 * answers exactly as reading followed by cp949_inc_to_ucs4 does. */
#ifndef CP949_GRID_H
#define CP949_GRID_H

#include <stdint.h>

struct cp949_grid {
    uint16_t unit[256 * 256];
};

extern const cp949_grid cp949_unit_grid;

constexpr unsigned cp949_grid_index(unsigned b0, unsigned b1) {
    return b0 | b1 << 8;
}

#endif
