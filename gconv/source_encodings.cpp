#include "source_encodings.h"

#include <string.h>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "step_config.h"
#include "ucs_common.h"

namespace {

bool cp949_lacks(uint32_t ucs4) {
    uint32_t code = 0;
    return ucs4 != 0 && ucs4_to_cp949_inc(&code, &ucs4, sizeof(ucs4)) <= 0;
}

/* A character read well that the stop rule turns into illegal input. */
int stop_if_lacking(generic_iconv_state *st, int n, uint32_t inc) {
    if (st->err == 0 && (st->flags & kStopAtNonIdentical) && inc != GENERIC_NO_CHARACTER &&
        cp949_lacks(inc))
        st->err = EILSEQ;
    return n;
}

int read_ucs2_or_stop(generic_iconv_state *st, const unsigned char *in, uint64_t left,
                      uint32_t *inc) {
    uint32_t code = GENERIC_NO_CHARACTER;
    const int n = read_ucs2_char(st, in, left, &code);
    if (st->err == 0) *inc = code;
    return stop_if_lacking(st, n, code);
}

constexpr uint32_t kLastUnicode = 0x10FFFF;

int read_internal_char(generic_iconv_state *st, const unsigned char *in, uint64_t left,
                       uint32_t *inc) {
    if (left < sizeof(uint32_t)) {
        st->err = EINVAL;
        return 0;
    }
    uint32_t v;
    memcpy(&v, in, sizeof(v));
    if (v > kLastUnicode || (v >= 0xD800 && v <= 0xDFFF)) {
        st->err = EILSEQ;
        return sizeof(v);
    }
    *inc = v;
    return stop_if_lacking(st, sizeof(v), v);
}

int internal_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc) {
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

}  // namespace

constinit const encoding_desc ucs2le_reader_desc = encoding_with_shared_literals(
    init_unicode_udata, read_ucs2_or_stop, output_ucs2_char, ucs2_inc_to_ucs4, ucs4_to_ucs2_inc);

constinit const encoding_desc internal_reader_desc = encoding_with_shared_literals(
    nullptr, read_internal_char, nullptr, internal_inc_to_ucs4, nullptr);
