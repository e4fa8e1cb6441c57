/*
 * ISO-8859-1: internal code, UCS-4 value and byte are one number. Every byte
 * is a character; values above U+00FF have no code.
 */
#include "ISO-8859-1.h"

#include "encoding_common.h"

namespace {

int read_latin1_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                     uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    *inc = inbuf[0];
    return 1;
}

int output_latin1_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room) {
    if (room < 1) {
        st->err = E2BIG;
        return 0;
    }
    out[0] = static_cast<unsigned char>(inc);
    return 1;
}

int latin1_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc) {
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

int ucs4_to_latin1_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t /*ucs4_len*/) {
    if (ucs4[0] > 0xFF) return 0;
    *inc = ucs4[0];
    return sizeof(uint32_t);
}

}  // namespace

ICV_EXPORT constinit const encoding_desc latin1_desc = encoding_with_shared_literals(
    nullptr, read_latin1_char, output_latin1_char, latin1_inc_to_ucs4, ucs4_to_latin1_inc);
