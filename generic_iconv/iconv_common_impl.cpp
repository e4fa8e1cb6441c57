/* The host entry points every module shares, on top of the engine, and the
 * engine's conversion entry point with the fast run of the module's pair. */
#include "iconv_common_impl.h"

#include <errno.h>
#include <stdlib.h>

#include "engine_internal.h"
#include "module_support.h"

namespace {

constexpr uint32_t kDiscardFlags = DISCARD_ILLEGAL | DISCARD_NON_ID;
constexpr int kOneShotFlags = STR_SKIP_NUL | STR_REPLACE_ILLEGAL;

generic_iconv_state *state_of(void *cd) {
    return static_cast<generic_iconv_state *>(cd);
}

uint32_t with_bits(uint32_t word, uint32_t bits, int on) {
    return on ? word | bits : word & ~bits;
}

/* The pair's fast run serves only a record of the module's own pair; a
 * record a host filled in with other descriptors goes step by step. */
fast_run_fn fast_run_for(const generic_iconv_state *st) {
    if (is_open_handle(st) && st->from_enc == module_encoding_pair.from &&
        st->to_enc == module_encoding_pair.to)
        return module_encoding_pair.fast_run;
    return NULL;
}

/* Every change of the flags word. The library is loaded only for a handle
 * that can use it, when a change first asks for transliteration: opens and
 * conversions of other handles never wait on the loader. A handle holds at
 * most one reference. */
void set_flags(generic_iconv_state *st, uint32_t flags) {
    const bool asked = (flags & TRANSLIT_NON_ID) != 0 && (st->flags & TRANSLIT_NON_ID) == 0;
    st->flags = flags;
    if (asked && st->translit_lib == NULL) load_translit_library(st);
}

/* A new record of the module's pair, field by field: clearing the whole
 * record would take a string store, slow for so few bytes, and after a
 * malloc GCC makes the clear a calloc again. */
void fresh_record(generic_iconv_state *st, uint32_t flags, bool one_shot) {
    static_assert(sizeof(generic_iconv_state) == 112, "every field assigned below");
    st->err = 0;
    st->flags = flags;
    st->non_id_count = 0;
    st->is_trivial = 0;
    st->from_enc = module_encoding_pair.from;
    st->to_enc = module_encoding_pair.to;
    st->translit_fn = NULL;
    st->from_enc_udata = NULL;
    st->to_enc_udata = NULL;
    st->translit_lib = NULL;
    st->via_iconvstr = one_shot ? 1 : 0;
    for (uint32_t &code : st->pending) code = 0;
    st->pending_count = 0;
}

}  // namespace

void *open_generic_handle() {
    // malloc and fresh_record rather than calloc: glibc's calloc passes its
    // per-thread cache by (and in a process with threads locks an arena),
    // which cost an open more than all the rest of it.
    generic_iconv_state *st = static_cast<generic_iconv_state *>(malloc(sizeof(*st)));
    if (st == NULL) {
        errno = ENOMEM;
        return ICV_INVALID_HANDLE;
    }
    fresh_record(st, 0, false);
    if (_generic_iconv_open(st) == 0) {
        const int saved_errno = errno;
        _icv_close(st);
        errno = saved_errno;
        return ICV_INVALID_HANDLE;
    }
    return st;
}

ICV_EXPORT void _icv_close(void *cd) {
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return;
    }
    _generic_iconv_close(state_of(cd));
    free(cd);
}

ICV_EXPORT size_t _generic_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
    return generic_iconv_with(st, inbuf, inbytesleft, outbuf, outbytesleft, fast_run_for(st));
}

ICV_EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    // Straight to the engine, as _generic_iconv: one call less on every
    // conversion.
    generic_iconv_state *st = state_of(cd);
    const fast_run_fn run = fast_run_for(st);
    // A short plain input past the engine's loop, with its outcome: the
    // whole input converted, no error, errno 0.
    if (run != NULL && module_encoding_pair.fast_short != NULL && st->pending_count == 0 &&
        inbuf != NULL && *inbuf != NULL && inbytesleft != NULL && outbuf != NULL &&
        *outbuf != NULL && outbytesleft != NULL) {
        const size_t written =
            module_encoding_pair.fast_short(st, *inbuf, *inbytesleft, *outbuf, *outbytesleft);
        if (written != 0) {
            st->non_id_count = 0;
            st->err = 0;
            errno = 0;
            *inbuf += *inbytesleft;
            *inbytesleft = 0;
            *outbuf += written;
            *outbytesleft -= written;
            return 0;
        }
    }
    return generic_iconv_with(st, inbuf, inbytesleft, outbuf, outbytesleft, run);
}

ICV_EXPORT void *_icv_open_attr(int flags, void * /*unused*/) {
    void *cd = _icv_open(NULL);
    if (cd != ICV_INVALID_HANDLE) set_flags(state_of(cd), static_cast<uint32_t>(flags));
    return cd;
}

ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg) {
    // A broken precondition is refused rather than ending the host process.
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    if (arg == NULL) {
        errno = EINVAL;
        return -1;
    }
    generic_iconv_state *st = state_of(cd);
    int *value = static_cast<int *>(arg);
    switch (request) {
        case CTL_GET_FLAGS:
            *value = static_cast<int>(st->flags);
            return 0;
        case CTL_GET_DISCARD:
            *value = (st->flags & kDiscardFlags) != 0;
            return 0;
        case CTL_GET_TRANSLIT:
            *value = (st->flags & TRANSLIT_NON_ID) != 0;
            return 0;
        case CTL_SET_FLAGS:
            set_flags(st, static_cast<uint32_t>(*value));
            return 0;
        case CTL_SET_DISCARD:
            set_flags(st, with_bits(st->flags, kDiscardFlags, *value));
            return 0;
        case CTL_SET_TRANSLIT:
            set_flags(st, with_bits(st->flags, TRANSLIT_NON_ID, *value));
            return 0;
        case CTL_IS_TRIVIAL:
            *value = st->is_trivial;
            return 0;
        default:
            errno = ENOTSUP;
            return -1;
    }
}

ICV_EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                                int flags) {
    ICV_ASSERT(inlen != NULL);
    ICV_ASSERT(outlen != NULL);
    // A short plain string needs no record: as the usual way, it returns
    // 0 and leaves errno 0. (A null output goes the usual way, to its
    // assertion.)
    if (inarray != NULL && outarray != NULL && module_encoding_pair.fast_one_shot != NULL) {
        const size_t written =
            module_encoding_pair.fast_one_shot(inarray, *inlen, outarray, *outlen);
        if (written != 0) {
            *inlen = 0;
            *outlen -= written;
            errno = 0;
            return 0;
        }
    }
    // The private handle and its encodings' data live in this call: nothing
    // to allocate, nothing that can fail to open, nothing to release.
    generic_iconv_state st;
    fresh_record(&st, static_cast<uint32_t>(flags & kOneShotFlags), true);
    udata_block from_block{};
    udata_block to_block{};
    generic_iconv_open_in_place(&st, &from_block, &to_block);

    // The engine directly: the record is the module's own pair, and the
    // exported entry points would cost a call through the PLT each.
    char *in = inarray;
    char *out = outarray;
    size_t result = generic_iconv_with(&st, inarray == NULL ? NULL : &in, inlen, &out, outlen,
                                       module_encoding_pair.fast_run);
    // Ending the conversion writes what it holds; the record itself goes
    // away with the call, so with nothing held there is nothing to end.
    const int err = st.err;
    const bool held = st.pending_count != 0;
    if (err == 0) {
        if (held && generic_iconv_reset(&st, &out, outlen) == static_cast<size_t>(-1))
            result = static_cast<size_t>(-1);
    } else if (err == EILSEQ || err == EINVAL) {
        if (held) generic_iconv_reset(&st, &out, outlen);
        errno = err;
    }
    return result;
}
