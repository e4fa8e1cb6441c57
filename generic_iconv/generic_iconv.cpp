/*
 * The generic conversion engine: opening and closing a handle's encodings,
 * and the loop that moves one character at a time from the source encoding
 * to the target through their descriptors.
 *
 * Every character is read, converted and written all or nothing; the
 * caller's pointers and counts move after each one, so any stop leaves them
 * at the first byte not consumed and the output holds exactly the output of
 * the consumed characters.
 */
#include <errno.h>
#include <stdlib.h>

#include "engine_internal.h"
#include "library_file.h"
#include "module_support.h"

namespace {

void consume(char **in, size_t *inleft, size_t n) {
    *in += n;
    *inleft -= n;
}

/* Source character to target codes through UCS-4, with the illegal-input and
 * non-identical policies where either side has no answer; *non_id tells the
 * source bytes of a character the target lacks. */
bool convert_through_ucs4(generic_iconv_state *st, const unsigned char *start, size_t n,
                          uint32_t inc, uint32_t *codes, size_t *count, size_t *non_id) {
    uint32_t ucs4[kMaxUcs4Values];
    uint64_t ucs4_len = 0;
    if (st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0)
        return apply_illegal_policy(st, start, n, codes, count);
    const int len = st->to_enc->ucs4_to_inc(codes, ucs4, ucs4_len);
    if (len > 0) {
        *count = static_cast<size_t>(len) / sizeof(uint32_t);
        return true;
    }
    *count = apply_non_identical_policy(st, start, n, ucs4, ucs4_len, codes);
    *non_id = n;
    return true;
}

/* One step of the loop. Returns false when the call must end (with st->err
 * set for a failure, 0 for a success). */
bool convert_one(generic_iconv_state *st, char **in, size_t *inleft, char **out, size_t *outleft) {
    if (st->pending_count > 0 || (st->flags & kUnhexFlags) != 0) {
        switch (restore_escape(st, in, inleft, out, outleft)) {
            case RESTORE_PROGRESS:
                return true;
            case RESTORE_HELD:
            case RESTORE_STOP:
                return false;
            case RESTORE_NONE:
                break;
        }
    }

    const unsigned char *start = reinterpret_cast<const unsigned char *>(*in);
    uint32_t inc = GENERIC_NO_CHARACTER;
    const int read = st->from_enc->read_char(st, start, *inleft, &inc);
    size_t n = read > 0 ? static_cast<size_t>(read) : 0;
    uint32_t codes[kMaxOutputCodes];
    size_t count = 0;
    size_t non_id = 0;

    if (st->err == EILSEQ) {
        if (!apply_illegal_policy(st, start, n, codes, &count)) return false;
    } else if (st->err == EINVAL && st->via_iconvstr) {
        // A one-shot string cannot continue: the cut-short tail is illegal input.
        n = *inleft;
        if (!apply_illegal_policy(st, start, n, codes, &count)) return false;
        ICV_ASSERT(st->via_iconvstr);
    } else if (st->err != 0) {
        return false;
    } else if (inc == 0) {
        if (st->via_iconvstr) {
            if ((st->flags & STR_SKIP_NUL) == 0) return false;
        } else {
            codes[count++] = 0;
        }
    } else if (inc == GENERIC_NO_CHARACTER) {
        consume(in, inleft, n);
        return true;
    } else if (!convert_through_ucs4(st, start, n, inc, codes, &count, &non_id)) {
        return false;
    }

    if (!write_codes(st, codes, count, out, outleft)) return false;
    // Counted only now: a character that did not fit is the next call's.
    st->non_id_count += non_id;
    consume(in, inleft, n);
    return true;
}

size_t finish_call(generic_iconv_state *st, size_t inleft, size_t outleft) {
    if (st->err != 0) {
        errno = st->err;
        return static_cast<size_t>(-1);
    }
    if (inleft != 0 && outleft == 0) {
        st->err = E2BIG;
        errno = E2BIG;
        return static_cast<size_t>(-1);
    }
    return st->non_id_count;
}

}  // namespace

bool write_codes(generic_iconv_state *st, const uint32_t *codes, size_t count, char **out,
                 size_t *outleft) {
    unsigned char *p = reinterpret_cast<unsigned char *>(*out);
    size_t room = *outleft;
    for (size_t i = 0; i < count; ++i) {
        const int len = st->to_enc->output_char(st, codes[i], p, room);
        if (len <= 0) {
            st->err = E2BIG;  // the only failure a writer has
            return false;
        }
        p += len;
        room -= static_cast<size_t>(len);
    }
    *out = reinterpret_cast<char *>(p);
    *outleft = room;
    return true;
}

ICV_EXPORT int _generic_iconv_open(generic_iconv_state *st) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    bool ok = true;
    if (st->from_enc->init_udata != NULL) ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (ok && st->to_enc->init_udata != NULL) ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;
    // The transliteration library waits until the handle's flags ask for it.
    return ok ? 1 : 0;
}

void generic_iconv_open_in_place(generic_iconv_state *st, udata_block *from, udata_block *to) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    int reset = 1;
    if (st->from_enc->init_udata != NULL) {
        st->from_enc_udata = from->bytes;
        reset = st->from_enc->init_udata(&st->from_enc_udata);
    }
    if (reset > 0 && st->to_enc->init_udata != NULL) {
        st->to_enc_udata = to->bytes;
        reset = st->to_enc->init_udata(&st->to_enc_udata);
    }
    ICV_ASSERT(reset > 0);  // a reset in place cannot fail
}

ICV_EXPORT void _generic_iconv_close(generic_iconv_state *st) {
    ICV_ASSERT(st != NULL);
    free(st->from_enc_udata);
    st->from_enc_udata = NULL;
    free(st->to_enc_udata);
    st->to_enc_udata = NULL;
    if (st->translit_lib != NULL) {
        close_library(st->translit_lib);
        st->translit_lib = NULL;
        st->translit_fn = NULL;
    }
}

size_t generic_iconv_with(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                          size_t *outbytesleft, fast_run_fn fast_run) {
    if (!is_open_handle(st)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (inbuf == NULL || *inbuf == NULL) return generic_iconv_reset(st, outbuf, outbytesleft);
    ICV_ASSERT(inbytesleft != NULL);
    ICV_ASSERT(outbytesleft != NULL);
    ICV_ASSERT(*inbytesleft == 0 || (outbuf != NULL && *outbuf != NULL));

    st->non_id_count = 0;
    st->err = 0;
    errno = 0;
    while (*inbytesleft != 0 && *outbytesleft != 0) {
        if (fast_run != NULL && st->pending_count == 0) {
            fast_run(st, inbuf, inbytesleft, outbuf, outbytesleft);
            if (*inbytesleft == 0 || *outbytesleft == 0) break;
        }
        if (!convert_one(st, inbuf, inbytesleft, outbuf, outbytesleft)) break;
    }
    return finish_call(st, *inbytesleft, *outbytesleft);
}
