/* One step's own conversion: the engine run over glibc's input and output
 * ranges, as the host library would run it on a handle. */
#ifndef ICV_GCONV_STEP_CONVERSION_H
#define ICV_GCONV_STEP_CONVERSION_H

#include <stddef.h>

#include "descriptor_state.h"
#include "step_config.h"

struct step_outcome {
    int err;             /* 0 (all input used), E2BIG, EINVAL or EILSEQ */
    size_t irreversible; /* characters converted non-identically, as iconv(3) counts them */
    bool skipped;        /* //IGNORE dropped illegal input or an unrepresentable character */
};

/* Converts from *in up to inend into *out up to outend and moves both
 * pointers past what was consumed and written, all or nothing per
 * character. With ignore, illegal input is skipped. */
step_outcome convert_step(call_state *cs, const step_config &c, bool ignore,
                          const unsigned char **in, const unsigned char *inend, unsigned char **out,
                          unsigned char *outend);

/* glibc's next step took taken more bytes of the output of the character
 * at in (whose output it did not take whole): they are owed no more, and
 * the next call finishes that character. */
void owe_character(call_state *cs, size_t taken, const unsigned char *in,
                   const unsigned char *inend);

/* A call without input on the step: writes held escape characters when
 * given an output range (out non-null) and returns the engine to its start.
 * Returns 0 or E2BIG. */
int reset_step(call_state *cs, unsigned char **out, unsigned char *outend);

/* iconv(3)'s reset without input and output: the initial state, so what is
 * held is dropped rather than left to open the next text. */
void clear_step(call_state *cs);

#endif
