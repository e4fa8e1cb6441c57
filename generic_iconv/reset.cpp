/* A conversion call without input: ends the conversion in progress. */
#include <errno.h>

#include "engine_internal.h"
#include "module_support.h"

size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    if (outbuf != NULL && *outbuf != NULL && st->pending_count > 0) {
        ICV_ASSERT(outbytesleft != NULL);
        // The start of an escape that never completed is ordinary text.
        uint32_t codes[kMaxOutputCodes];
        const size_t count = incs_to_incs(st, st->pending, st->pending_count, codes);
        if (!write_codes(st, codes, count, outbuf, outbytesleft)) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        st->pending_count = 0;
    }
    st->err = 0;
    if (st->from_enc->init_udata != NULL) st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata != NULL) st->to_enc->init_udata(&st->to_enc_udata);
    return 0;
}
