/* What the UCS encodings share: the per-handle byte-order word.
 *
 * Bits 0-3 endianness_set, 4-7 little_endian, 8-11 bom_done; the other bits
 * carry nothing and are left alone. */
#ifndef UCS_COMMON_H
#define UCS_COMMON_H

#include <stdlib.h>

#include "encoding_common.h"

namespace {

typedef uint32_t unicode_udata;
static_assert(sizeof(unicode_udata) <= GENERIC_UDATA_MAX, "a one-shot block holds the word");

constexpr uint32_t kEndiannessSetMask = 0x00F;
constexpr uint32_t kLittleEndianMask = 0x0F0;
constexpr uint32_t kBomDoneMask = 0x00F00;
constexpr uint32_t kAssignedBits = 0x111;

/* Creates the word at open (*place null) or clears its fields at reset. */
inline int init_unicode_udata(void **place) {
    if (*place == NULL) {
        void *block = malloc(sizeof(unicode_udata));
        if (block == NULL) {
            errno = ENOMEM;
            return -1;
        }
        *static_cast<unicode_udata *>(block) = 0;
        *place = block;
    }
    *static_cast<unicode_udata *>(*place) &=
        ~(kEndiannessSetMask | kLittleEndianMask | kBomDoneMask);
    return 1;
}

/* This variant is always little-endian and never writes a byte-order mark. */
inline void assign_endianness(unicode_udata *w) {
    *w = (*w & ~(kEndiannessSetMask | kLittleEndianMask | kBomDoneMask)) | kAssignedBits;
}

/* The byte order is fixed by the encoding's name, not taken from the input. */
inline void detect_endianness(unicode_udata *, const unsigned char *) {}

inline void set_endianness(unicode_udata *w, const unsigned char *in) {
    assign_endianness(w);
    detect_endianness(w, in);
}

}  // namespace

#endif
