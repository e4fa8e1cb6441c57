/* The engine run on glibc's ranges: the calls every conversion of a step
 * is made of. */
#ifndef ICV_GCONV_ENGINE_CALLS_H
#define ICV_GCONV_ENGINE_CALLS_H

#include <stddef.h>

#include "descriptor_state.h"

/* Output of one source character, the longest an escape group or a release
 * of held characters can be. */
constexpr size_t kMaxCharOutput = 4 * 128;

/* One engine call from *in up to inend into *out up to outend, with the
 * module's fast run for its own pair; moves both pointers and adds the
 * call's count of non-identical conversions to *count. Returns 0 (all input
 * used) or the errno of the stop. */
int engine_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                unsigned char **out, unsigned char *outend, size_t *count);

/* Bytes of the character or illegal sequence at in, as the engine reads it
 * (0: cut short by inend). */
size_t sequence_length(const call_state &cs, const unsigned char *in, const unsigned char *inend);

#endif
