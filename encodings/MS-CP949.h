/* The operations of the MS-CP949 descriptor, for the engine's fast paths and
 * for tests; hosts reach them only through cp949_desc. */
#ifndef MS_CP949_H
#define MS_CP949_H

#include "generic_iconv.h"

/* Whether reading accepts the pair lead, trail (lead 0x80..0xFF). */
bool cp949_pair_accepted(unsigned lead, unsigned trail);

int read_cp949_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                    uint32_t *inc);
int cp949_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc);
int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len);
int output_cp949_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room);

#endif
