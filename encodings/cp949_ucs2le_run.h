#ifndef CP949_UCS2LE_RUN_H
#define CP949_UCS2LE_RUN_H

#include "fast_run.h"

/* The fast run from MS-CP949 to UCS-2LE. */
void cp949_to_ucs2le_run(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                         size_t *outleft);

/* Short one-shot conversions from MS-CP949 to UCS-2LE (fast_one_shot_fn). */
size_t cp949_to_ucs2le_one_shot(const char *in, size_t inleft, char *out, size_t outleft);

/* Short inputs on a handle from MS-CP949 to UCS-2LE (fast_short_fn). */
size_t cp949_to_ucs2le_short(generic_iconv_state *st, const char *in, size_t inleft, char *out,
                             size_t outleft);

/* Output, in bytes, beyond which a run widens long stretches of ASCII
 * with stores that pass the caches by. */
extern const size_t cp949_to_ucs2le_stream_output;

/* Every variant of the run this machine can execute (vector instructions
 * chosen at load time, the baseline ones, none), so that the tests hold each
 * against the plain engine: stores up to cap of them in out, fastest first,
 * and returns how many there are. */
size_t cp949_to_ucs2le_run_variants(fast_run_fn *out, size_t cap);

/* The same for the one-shot shortcut (fast_one_shot_fn). */
size_t cp949_to_ucs2le_one_shot_variants(fast_one_shot_fn *out, size_t cap);

#endif
