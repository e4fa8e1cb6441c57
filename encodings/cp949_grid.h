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
    uint16_t gather_slack;  // 0; a 4-byte gather of the last unit reads it too
};

extern const cp949_grid cp949_unit_grid;

/* Which pairs surely have a unit, in tables small enough for vector byte
 * lookups: trail bytes fall into a few ranges, a bit each in
 * trail_range[trail] (0 for bytes that are never trails), and
 * full_ranges[lead - 0x80] has the bit of every range whose trails all have
 * a unit in the grid with that lead. A pair whose trail's bit is in its
 * lead's byte has a unit; others may or may not. Derived from the grid. */
struct cp949_trail_ranges {
    unsigned char full_ranges[128];
    unsigned char trail_range[256];
};

extern const cp949_trail_ranges cp949_full_trail_ranges;

constexpr unsigned cp949_grid_index(unsigned b0, unsigned b1) {
    return b0 | b1 << 8;
}

#endif
