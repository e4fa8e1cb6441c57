/*
 * Translates between glibc's begin and end pointers and the engine's pointer-and-remaining-length
 * arguments, turning its result into an errno value. One function converts and advances the
 * caller's pointers; the other only measures the next input sequence.
 */
#include "engine_calls.h"

#include <errno.h>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "cp949_ucs2le_run.h"
#include "engine_internal.h"

int engine_pass(call_state *cs, const unsigned char **in, const unsigned char *inend,
                unsigned char **out, unsigned char *outend, size_t *count) {
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(*in));
    size_t inleft = static_cast<size_t>(inend - *in);
    char *op = reinterpret_cast<char *>(*out);
    size_t outleft = static_cast<size_t>(outend - *out);
    // The module's fast run serves exactly its own pair.
    const fast_run_fn run = cs->st.from_enc == &cp949_desc && cs->st.to_enc == &ucs2le_desc
                                ? cp949_to_ucs2le_run
                                : nullptr;
    const size_t r = generic_iconv_with(&cs->st, &ip, &inleft, &op, &outleft, run);
    *in = reinterpret_cast<const unsigned char *>(ip);
    *out = reinterpret_cast<unsigned char *>(op);
    // The count stands in the record whether or not the call stopped.
    *count += cs->st.non_id_count;
    // Pointers and count are already updated, so progress before a stop is kept. A failure that
    // left err at 0 is reported as full output.
    if (r == static_cast<size_t>(-1)) return cs->st.err != 0 ? cs->st.err : E2BIG;
    return 0;
}

size_t sequence_length(const call_state &cs, const unsigned char *in, const unsigned char *inend) {
    // Reading works on a copy, so the caller's err and held characters stay unchanged; the decoded
    // value is dropped.
    generic_iconv_state scratch = cs.st;
    scratch.err = 0;
    uint32_t inc = GENERIC_NO_CHARACTER;
    const int n =
        scratch.from_enc->read_char(&scratch, in, static_cast<uint64_t>(inend - in), &inc);
    return n > 0 ? static_cast<size_t>(n) : 0;
}
