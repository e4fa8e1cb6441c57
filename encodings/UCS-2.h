/* UCS-2LE: the descriptor that a module file linking this encoding exports,
 * its operations (for front ends that build a variant on them), and what a
 * fast run writing UCS-2 tells the writer. */
#ifndef UCS_2_H
#define UCS_2_H

#include "generic_iconv.h"

extern "C" const encoding_desc ucs2le_desc;

int read_ucs2_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                   uint32_t *inc);
int ucs2_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc);
int ucs4_to_ucs2_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len);
int output_ucs2_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room);

/* Tells the writer of st that code units were stored past it (by a fast
 * run), so that its private data is what its own writes would have left. */
void ucs2_units_written(generic_iconv_state *st);

#endif
