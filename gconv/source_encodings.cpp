/*
 * Builds the two source descriptors that kConfigs pairs with cp949_desc. Their readers decode one
 * character and hand it to stop_if_lacking, which looks it up in cp949_desc when the step's flags
 * ask for that. Other UCS-2 work is forwarded to ucs2le_desc.
 */
#include "source_encodings.h"

#include <string.h>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "encoding_common.h"
#include "step_config.h"

namespace {

bool cp949_lacks(uint32_t ucs4) {
    uint32_t code = 0;
    // U+0000 is never looked up, so it cannot stop a conversion.
    return ucs4 != 0 && cp949_desc.ucs4_to_inc(&code, &ucs4, sizeof(ucs4)) <= 0;
}

/* A character read well that the stop rule turns into illegal input. */
int stop_if_lacking(generic_iconv_state *st, int n, uint32_t inc) {
    // An error the reader already set keeps its own code.
    if (st->err == 0 && (st->flags & kStopAtNonIdentical) && inc != GENERIC_NO_CHARACTER &&
        cp949_lacks(inc))
        st->err = EILSEQ;
    return n;
}

int read_ucs2_or_stop(generic_iconv_state *st, const unsigned char *in, uint64_t left,
                      uint32_t *inc) {
    // Stays in place if the read yields no character, which keeps the lookup from running on it.
    uint32_t code = GENERIC_NO_CHARACTER;
    const int n = ucs2le_desc.read_char(st, in, left, &code);
    if (st->err == 0) *inc = code;
    return stop_if_lacking(st, n, code);
}

constexpr uint32_t kLastUnicode = 0x10FFFF;

int read_internal_char(generic_iconv_state *st, const unsigned char *in, uint64_t left,
                       uint32_t *inc) {
    // A cut character consumes nothing; with three bytes left the result is EINVAL and 0.
    if (left < sizeof(uint32_t)) {
        st->err = EINVAL;
        return 0;
    }
    uint32_t v;
    memcpy(&v, in, sizeof(v));
    // Returning 4 with EILSEQ gives the length of the whole bad unit, as for 0xD800.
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

/* The rest of UCS-2LE as its own descriptor has it. */
int ucs2_init_udata(void **place) {
    return ucs2le_desc.init_udata(place);
}
int ucs2_output_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room) {
    return ucs2le_desc.output_char(st, inc, out, room);
}
int ucs2_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc) {
    return ucs2le_desc.inc_to_ucs4(ucs4, ucs4_len, inc);
}
int ucs4_to_ucs2(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len) {
    return ucs2le_desc.ucs4_to_inc(inc, ucs4, ucs4_len);
}

}  // namespace

constinit const encoding_desc ucs2le_reader_desc = encoding_with_shared_literals(
    ucs2_init_udata, read_ucs2_or_stop, ucs2_output_char, ucs2_to_ucs4, ucs4_to_ucs2);

// With no output_char or ucs4_to_inc, this descriptor can only be a source.
constinit const encoding_desc internal_reader_desc = encoding_with_shared_literals(
    nullptr, read_internal_char, nullptr, internal_inc_to_ucs4, nullptr);
