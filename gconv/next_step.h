/* Handing a step's output to glibc's next step. */
#ifndef ICV_GCONV_NEXT_STEP_H
#define ICV_GCONV_NEXT_STEP_H

#include <gconv.h>

/* Calls the next step's conversion function as glibc would. Its function is
 * found through the public loader interface (dlopen of the module file that
 * glibc loaded it from, without loading anything, then dlsym), never
 * through the pointer glibc stores in the step,
 * which it may keep mangled; glibc's built-in steps have no module file and
 * are called through that pointer. A step that cannot be reached gives
 * __GCONV_ILLEGAL_INPUT: iconv(3) fails instead of glibc ending the
 * process. */
int call_next_step(__gconv_step *next, __gconv_step_data *next_data, const unsigned char **in,
                   const unsigned char *inend, size_t *irreversible, int do_flush,
                   int consume_incomplete);

#endif
