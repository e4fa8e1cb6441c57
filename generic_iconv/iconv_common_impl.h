/* What a module's front-end gives the shared host entry points: its pair,
 * which they hand to the engine. */
#ifndef ICONV_COMMON_IMPL_H
#define ICONV_COMMON_IMPL_H

#include "fast_run.h"
#include "generic_iconv.h"

struct encoding_pair {
    const encoding_desc *from;
    const encoding_desc *to;
    fast_run_fn fast_run;           /* for exactly this pair, or null */
    fast_one_shot_fn fast_one_shot; /* for exactly this pair, or null */
    fast_short_fn fast_short;       /* for exactly this pair, or null */
};

/* Defined by the front-end unit of each module; read by the entry points
 * only. */
extern const encoding_pair module_encoding_pair;

/* Opens a handle for the module's pair. Returns ICV_INVALID_HANDLE with
 * errno set on failure. */
void *open_generic_handle();

#endif
