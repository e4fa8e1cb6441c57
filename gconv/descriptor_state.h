/* What a conversion descriptor keeps between calls. glibc gives a step only
 * the eight bytes of its mbstate per descriptor and no destructor, so the
 * engine's record is rebuilt on the stack for every call and packed back
 * into those bytes afterwards:
 *   bits  0-2   escape characters held (0..5)
 *   bits  3-37  the held characters, seven bits each (prefix letters and
 *               hexadecimal digits, all ASCII)
 *   bit  38     the owed character (below) is two bytes long, else one
 *   bit  39     the UCS-2 side's byte-order word is set (it takes one value
 *               once set)
 *   bits 40-47  output bytes of the next character that glibc's next step
 *               has already taken (a stop inside an escape group): owed
 *   bits 48-63  that character's bytes, first byte lowest */
#ifndef ICV_GCONV_DESCRIPTOR_STATE_H
#define ICV_GCONV_DESCRIPTOR_STATE_H

#include <wchar.h>

#include "generic_iconv.h"
#include "step_config.h"

struct call_state {
    generic_iconv_state st; /* first member: the engine sees only this */
    uint32_t ucs2_word;     /* the UCS-2 encoding's private data */
    uint32_t delivered;     /* see bits 40-47 above */
    uint32_t owed_length;   /* 0 when nothing is owed, else 1 or 2 */
    unsigned char owed[2];  /* bits 48-63 */
};

/* The engine record for one call of the step, from the descriptor's bytes. */
void load_call_state(call_state *cs, const step_config &c, uint32_t flags, const mbstate_t *saved);

/* Packs what must survive the call back into the descriptor's bytes. */
void store_call_state(const call_state &cs, mbstate_t *saved);

#endif
