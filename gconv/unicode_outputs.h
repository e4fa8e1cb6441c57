/* MS-CP949 to glibc's INTERNAL (UCS-4) and to UTF-8: the module's own pair
 * into a stack buffer, then widened or encoded, with stops exactly where a
 * direct conversion would make them. Same contract as engine_pass. */
#ifndef ICV_GCONV_UNICODE_OUTPUTS_H
#define ICV_GCONV_UNICODE_OUTPUTS_H

#include <stddef.h>

#include "descriptor_state.h"

int widened_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                 unsigned char **out, unsigned char *outend, size_t *count);

int utf8_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
              unsigned char **out, unsigned char *outend, size_t *count);

#endif
