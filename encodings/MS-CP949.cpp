/*
 * MS-CP949 (Windows code page 949, Unified Hangul Code).
 *
 * Internal code: the character's bytes as a big-endian number (B0 A1 ->
 * 0xB0A1); ASCII is its own byte.
 *
 * Variant decisions:
 *  - Reading accepts lead bytes 0x80..0xFF with the trails of the UHC grid
 *    (0x41-0x5A, 0x61-0x7A, 0x81-0xFE up to lead 0xC6; 0xA1-0xFE from 0xC7);
 *    anything else is a two-byte illegal sequence, even when the second byte
 *    would be a character by itself. Accepted pairs without a mapping (leads
 *    0x80 and 0xFF, empty symbol cells, rows 0xAD-0xAF) have no Unicode value.
 *  - 0xA2E6 (euro sign) and 0xA2E7 (registered sign) of the Windows mapping
 *    are left out: the table is the code page in its original form.
 *  - The user-defined rows 0xC9 and 0xFE map by rule onto U+F700..U+F7BB in
 *    code order; the rest of the private-use area has no CP949 code.
 *  - Both table searches are bounded by the real table size.
 */
#include "MS-CP949.h"

#include "encoding_common.h"

namespace {

constexpr uint32_t kUserRow1 = 0xC9;
constexpr uint32_t kUserRow2 = 0xFE;
constexpr uint32_t kUserRow1Base = cp949_user_row_unicode(kUserRow1, 0xA1);
constexpr uint32_t kUserRow2Base = cp949_user_row_unicode(kUserRow2, 0xA1);
constexpr uint32_t kUserAreaEnd = cp949_user_row_unicode(kUserRow2, 0xFE);

constexpr bool in_range(unsigned v, unsigned lo, unsigned hi) {
    return v >= lo && v <= hi;
}

// Binary search of a pair table sorted by its first field.
int search_pairs(const cp949_pair *tbl, int size, uint32_t key, uint32_t *value) {
    int low = 0;
    int high = size - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        if (key < tbl[mid].from) {
            high = mid - 1;
        } else if (key > tbl[mid].from) {
            low = mid + 1;
        } else {
            *value = tbl[mid].to;
            return 1;
        }
    }
    return 0;
}

/* Whether reading accepts the pair lead, trail (lead 0x80..0xFF). */
bool cp949_pair_accepted(unsigned lead, unsigned trail) {
    if (lead <= 0xC6)
        return in_range(trail, 0x41, 0x5A) || in_range(trail, 0x61, 0x7A) ||
               in_range(trail, 0x81, 0xFE);
    return in_range(trail, 0xA1, 0xFE);
}

int read_cp949_char(generic_iconv_state *st, const unsigned char *inbuf, uint64_t inbytesleft,
                    uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    int ret_len = 1;
    if (inbuf[0] >= 0x80) {
        if (inbytesleft < 2) {
            st->err = EINVAL;
            return 0;
        }
        if (!cp949_pair_accepted(inbuf[0], inbuf[1])) {
            st->err = EILSEQ;
            return 2;
        }
        ret_len = 2;
    }
    ICV_ASSERT(ret_len != 0);
    *inc = mb_to_inc(inbuf, ret_len);
    return ret_len;
}

int cp949_inc_to_ucs4(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc) {
    uint32_t u;
    if (inc < 0x80) {
        u = inc;
    } else {
        const uint32_t lead = (inc >> 8) & 0xFF;
        const uint32_t trail = inc & 0xFF;
        if (cp949_is_user_row(lead)) {
            u = cp949_user_row_unicode(lead, trail);
        } else if (!search_pairs(uhang_uni_tbl, CP949_TABLE_SIZE, inc, &u)) {
            return 0;
        }
    }
    *ucs4 = u;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t /*ucs4_len*/) {
    const uint32_t u = ucs4[0];
    uint32_t code;
    if (u == 0 || u > 0xFFFF) return 0;
    if (u < 0x80) {
        code = u;
    } else if (in_range(u, kUserRow1Base, kUserRow2Base - 1)) {
        code = (kUserRow1 << 8 | 0xA1) + (u - kUserRow1Base);
    } else if (in_range(u, kUserRow2Base, kUserAreaEnd)) {
        code = (kUserRow2 << 8 | 0xA1) + (u - kUserRow2Base);
    } else if (in_range(u, kUserAreaEnd + 1, 0xF8FF)) {
        return 0;  // the rule would run past the user rows into codes reading refuses
    } else if (!search_pairs(uni_uhang_tbl, CP949_TABLE_SIZE, u, &code)) {
        return 0;
    }
    *inc = code;
    return sizeof(uint32_t);
}

int output_cp949_char(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room) {
    int n = (inc >> 24) ? 4 : (inc >> 16) ? 3 : (inc >> 8) ? 2 : 1;
    if (room < static_cast<uint64_t>(n)) {
        st->err = E2BIG;
        return 0;
    }
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(inc >> (8 * (n - 1 - i)));
    return n;
}

}  // namespace

ICV_EXPORT constinit const encoding_desc cp949_desc = encoding_with_shared_literals(
    nullptr, read_cp949_char, output_cp949_char, cp949_inc_to_ucs4, ucs4_to_cp949_inc);
