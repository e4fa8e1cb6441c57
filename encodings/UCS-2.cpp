/*
 * UCS-2LE: one 16-bit code unit per character of the Basic Multilingual
 * Plane, low byte first.
 *
 * Variant decisions:
 *  - No byte-order mark is ever written; a mark met while reading is
 *    consumed wherever it stands and yields no character.
 *  - Surrogates and U+FFFE/U+FFFF are no characters: writing refuses them
 *    (a non-identical conversion), reading reports them as illegal input.
 */
#include "UCS-2.h"

#include "ucs_common.h"

namespace {

constexpr uint32_t kByteOrderMark = 0xFEFF;

/* Whether UCS-2 can carry the value: the BMP without surrogates, FFFE, FFFF. */
constexpr bool ucs2_representable(uint32_t u) {
    return u < 0xFFFE && (u < 0xD800 || u > 0xDFFF);
}

unicode_udata *udata_of(void *place) {
    return static_cast<unicode_udata *>(place);
}

/* The writer fixes the byte order at its first character. */
void fix_output_byte_order(generic_iconv_state *st) {
    unicode_udata *w = udata_of(st->to_enc_udata);
    if ((*w & kEndiannessSetMask) == 0) assign_endianness(w);
}

}  // namespace

int read_ucs2_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                   uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 2) {
        st->err = EINVAL;
        return 0;
    }
    unicode_udata *w = udata_of(st->from_enc_udata);
    if ((*w & kEndiannessSetMask) == 0) set_endianness(w, inbuf);
    const uint32_t unit =
        (*w & kLittleEndianMask) ? inbuf[0] | inbuf[1] << 8 : inbuf[0] << 8 | inbuf[1];
    if (unit == kByteOrderMark) {
        *inc = GENERIC_NO_CHARACTER;
        return 2;
    }
    if (!ucs2_representable(unit)) {
        st->err = EILSEQ;
        return 2;
    }
    *inc = unit;
    return 2;
}

int ucs2_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc) {
    if (inc == GENERIC_NO_CHARACTER) return -1;
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

int ucs4_to_ucs2_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len) {
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    if (!ucs2_representable(ucs4[0])) return 0;
    *inc = ucs4[0];
    return sizeof(uint32_t);
}

int output_ucs2_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room) {
    fix_output_byte_order(st);
    if (room < 2) {
        st->err = E2BIG;
        return 0;
    }
    const unsigned char lo = static_cast<unsigned char>(inc);
    const unsigned char hi = static_cast<unsigned char>(inc >> 8);
    const bool little = (*udata_of(st->to_enc_udata) & kLittleEndianMask) != 0;
    out[0] = little ? lo : hi;
    out[1] = little ? hi : lo;
    return 2;
}

void ucs2_units_written(generic_iconv_state *st) {
    fix_output_byte_order(st);
}

ICV_EXPORT constinit const encoding_desc ucs2le_desc = encoding_with_shared_literals(
    init_unicode_udata, read_ucs2_char, output_ucs2_char, ucs2_inc_to_ucs4, ucs4_to_ucs2_inc);
