/* The operations of the UCS-2LE descriptor, for the engine's fast paths and
 * for tests; hosts reach them only through ucs2le_desc. */
#ifndef UCS_2_H
#define UCS_2_H

#include "generic_iconv.h"

int read_ucs2_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                   uint32_t *inc);
int ucs2_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc);
int ucs4_to_ucs2_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len);
int output_ucs2_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room);

/* Tells the writer of st that code units were stored past it (by a fast
 * run), so that its private data is what its own writes would have left. */
void ucs2_units_written(generic_iconv_state *st);

/* Whether UCS-2 can carry the value: the BMP without surrogates, FFFE, FFFF. */
constexpr bool ucs2_representable(uint32_t u) {
    return u < 0xFFFE && (u < 0xD800 || u > 0xDFFF);
}

#endif
