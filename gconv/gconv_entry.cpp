/*
 * The three functions glibc's iconv looks up in a converter module:
 * gconv_init and gconv_end once per conversion step (a step serves every
 * descriptor and thread that uses it), gconv for every call.
 *
 * Nothing is allocated per descriptor: glibc offers no per-descriptor
 * destructor, so what a descriptor keeps lives in its eight bytes of mbstate
 * (descriptor_state.h). The step's own record, allocated here and released
 * in gconv_end, is read-only while conversions run.
 */
#include <errno.h>
#include <stdlib.h>

#include "descriptor_state.h"
#include "gconv_abi.h"
#include "next_step.h"
#include "step_config.h"
#include "step_conversion.h"
#include "translit_for_step.h"

#define ICV_GCONV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct step_private {
    const step_config *config;
    step_translit translit;
};

int status_of(int err, bool skipped) {
    switch (err) {
        case 0:
            // As glibc's own charsets do: with //IGNORE a call that dropped
            // something and used all its input still fails with EILSEQ.
            return skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
        case E2BIG:
            return __GCONV_FULL_OUTPUT;
        case EINVAL:
            return __GCONV_INCOMPLETE_INPUT;
        default:
            return __GCONV_ILLEGAL_INPUT;
    }
}

bool is_last(const __gconv_step_data *data) {
    return (data->__flags & __GCONV_IS_LAST) != 0;
}

int flush(__gconv_step *step, __gconv_step_data *data, call_state *cs, unsigned char **outbufstart,
          size_t *irreversible, int do_flush, int consume_incomplete) {
    if (do_flush == 1) {
        unsigned char *out = outbufstart != nullptr ? *outbufstart : data->__outbuf;
        // Held characters exist only where escapes are restored, which is
        // only into the caller's output: an inner step has nothing to write.
        if (reset_step(cs, is_last(data) ? &out : nullptr, data->__outbufend) != 0)
            return __GCONV_FULL_OUTPUT;
        if (outbufstart != nullptr)
            *outbufstart = out;
        else
            data->__outbuf = out;
    } else {
        clear_step(cs);
    }
    if (is_last(data)) return __GCONV_OK;
    return call_next_step(step + 1, data + 1, nullptr, nullptr, irreversible, do_flush,
                          consume_incomplete);
}

int convert_last(__gconv_step_data *data, call_state *cs, const step_config &c,
                 const unsigned char **inptrp, const unsigned char *inend,
                 unsigned char **outbufstart, size_t *irreversible) {
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0;
    unsigned char *out = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    const step_outcome r = convert_step(cs, c, ignore, inptrp, inend, &out, data->__outbufend);
    if (outbufstart != nullptr)
        *outbufstart = out;
    else
        data->__outbuf = out;
    if (irreversible != nullptr) *irreversible += r.irreversible;
    return status_of(r.err, r.skipped);
}

/* An inner step fills its own buffer, hands it to the next step, and goes
 * on while the buffer was the limit. When the next step stops early, the
 * conversion is done again up to what it took, so the input pointer stands
 * after exactly the characters whose output went on. */
int convert_inner(__gconv_step *step, __gconv_step_data *data, call_state *cs, const step_config &c,
                  const unsigned char **inptrp, const unsigned char *inend, size_t *irreversible,
                  int consume_incomplete) {
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0;
    unsigned char *const buf = data->__outbuf;
    bool skipped = false;
    size_t count = 0;
    int status;
    for (;;) {
        const unsigned char *const in_before = *inptrp;
        const call_state before = *cs;
        unsigned char *p = buf;
        step_outcome r = convert_step(cs, c, ignore, inptrp, inend, &p, data->__outbufend);
        status = status_of(r.err, false);
        if (p > buf) {
            const unsigned char *taken = buf;
            const int next_status =
                call_next_step(step + 1, data + 1, &taken, p, irreversible, 0, consume_incomplete);
            if (taken != p) {
                *cs = before;
                *inptrp = in_before;
                unsigned char *redo_end = buf;
                r = convert_step(cs, c, ignore, inptrp, inend, &redo_end,
                                 const_cast<unsigned char *>(taken));
                owe_character(cs, static_cast<size_t>(taken - redo_end), *inptrp, inend);
                count += r.irreversible;
                skipped |= r.skipped;
                status = next_status;
                break;
            }
            if (next_status != __GCONV_EMPTY_INPUT && next_status != __GCONV_OK) {
                count += r.irreversible;
                status = next_status;
                break;
            }
        }
        count += r.irreversible;
        skipped |= r.skipped;
        if (status != __GCONV_FULL_OUTPUT || p == buf) break;
    }
    if (status == __GCONV_EMPTY_INPUT && skipped) status = __GCONV_ILLEGAL_INPUT;
    if (irreversible != nullptr) *irreversible += count;
    return status;
}

}  // namespace

ICV_GCONV_EXPORT int gconv_init(__gconv_step *step) {
    if (!running_glibc_tested()) {
        report_untested_glibc();
        return __GCONV_NOCONV;
    }
    const step_config *c = config_for(step->__from_name, step->__to_name);
    if (c == nullptr) return __GCONV_NOCONV;
    step_private *p = static_cast<step_private *>(calloc(1, sizeof(step_private)));
    if (p == nullptr) return __GCONV_NOMEM;
    p->config = c;
    if (writes_cp949(*c)) p->translit = load_step_translit();
    step->__data = p;
    step->__btowc_fct = nullptr;
    step->__min_needed_from = c->min_from;
    step->__max_needed_from = c->max_from;
    step->__min_needed_to = c->min_to;
    step->__max_needed_to = c->max_to;
    step->__stateful = 0;
    return __GCONV_OK;
}

ICV_GCONV_EXPORT void gconv_end(__gconv_step *step) {
    step_private *p = static_cast<step_private *>(step->__data);
    if (p == nullptr) return;
    release_step_translit(&p->translit);
    free(p);
    step->__data = nullptr;
}

ICV_GCONV_EXPORT int gconv(__gconv_step *step, __gconv_step_data *data,
                           const unsigned char **inptrp, const unsigned char *inend,
                           unsigned char **outbufstart, size_t *irreversible, int do_flush,
                           int consume_incomplete) {
    const int saved_errno = errno;  // glibc sets errno from the status
    const step_private *p = static_cast<const step_private *>(step->__data);
    const step_config &c = *p->config;
    call_state cs;
    load_call_state(&cs, c, engine_flags(c, data->__flags), data->__statep);
    cs.st.translit_fn = p->translit.fn;
    int status;
    if (do_flush != 0) {
        status = flush(step, data, &cs, outbufstart, irreversible, do_flush, consume_incomplete);
    } else {
        status = is_last(data)
                     ? convert_last(data, &cs, c, inptrp, inend, outbufstart, irreversible)
                     : convert_inner(step, data, &cs, c, inptrp, inend, irreversible,
                                     consume_incomplete);
        ++data->__invocation_counter;
    }
    store_call_state(cs, data->__statep);
    errno = saved_errno;
    return status;
}
