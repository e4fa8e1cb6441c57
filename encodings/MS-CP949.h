/* The operations of the MS-CP949 descriptor, for the engine's fast paths and
 * for tests; hosts reach them only through cp949_desc. */
#ifndef MS_CP949_H
#define MS_CP949_H

#include "generic_iconv.h"

/* The user-defined rows 0xC9 and 0xFE (trails 0xA1..0xFE) map by rule onto
 * the private-use values U+F700..U+F7BB, in code order. */
constexpr bool cp949_is_user_row(unsigned lead) {
    return lead == 0xC9 || lead == 0xFE;
}
constexpr uint32_t cp949_user_row_unicode(unsigned lead, unsigned trail) {
    return (lead == 0xC9 ? 0xF700u : 0xF75Eu) + (trail - 0xA1);
}

/* Whether reading accepts the pair lead, trail (lead 0x80..0xFF). */
bool cp949_pair_accepted(unsigned lead, unsigned trail);

int read_cp949_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                    uint32_t *inc);
int cp949_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc);
int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len);
int output_cp949_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room);

#endif
