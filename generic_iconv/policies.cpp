/*
 * What the engine writes instead of a character it cannot convert as is:
 * illegal input (the source has no character) and non-identical characters
 * (the target has no code). In each group the first set flag decides.
 */
#include <errno.h>

#include "engine_internal.h"
#include "module_support.h"

namespace {

/* The target's replacement characters, each through its ucs4_to_inc. */
size_t converted_replacement(const encoding_desc *to, uint32_t *codes) {
    const size_t n = to->non_id_chars_len / sizeof(uint32_t);
    for (size_t i = 0; i < n; ++i)
        to->ucs4_to_inc(&codes[i], &to->non_id_chars[i], sizeof(uint32_t));
    return n;
}

/* The target's replacement characters taken as its codes directly. */
size_t literal_replacement(const encoding_desc *to, uint32_t *codes) {
    const size_t n = to->non_id_chars_len / sizeof(uint32_t);
    for (size_t i = 0; i < n; ++i) codes[i] = to->non_id_chars[i];
    return n;
}

/* Asks the transliteration library; returns false when it refuses or the
 * target cannot take its whole result. */
bool transliterate(const generic_iconv_state *st, const uint32_t *ucs4, uint64_t ucs4_len,
                   uint32_t *codes, size_t *count) {
    uint32_t result[GENERIC_TRANSLIT_MAX];
    uint64_t result_len = 0;
    if (st->translit_fn(result, &result_len, ucs4, ucs4_len) == 0) return false;
    // The area's size is not passed to the library: a longer or ragged
    // result is refused rather than read past the area.
    if (result_len > sizeof(result) || result_len % sizeof(uint32_t) != 0) return false;
    const size_t values = result_len / sizeof(uint32_t);
    for (size_t i = 0; i < values; ++i) {
        // One value per call: some targets take exactly one.
        if (st->to_enc->ucs4_to_inc(&codes[i], &result[i], sizeof(uint32_t)) <= 0) return false;
    }
    *count = values;
    return true;
}

}  // namespace

bool apply_illegal_policy(generic_iconv_state *st, const unsigned char *start, size_t len,
                          uint32_t *codes, size_t *count) {
    const uint32_t flags = st->flags;
    if (flags & DISCARD_ILLEGAL) {
        *count = 0;
    } else if (flags & STR_REPLACE_ILLEGAL) {
        *count = converted_replacement(st->to_enc, codes);
    } else if (flags & HEX_ILLEGAL) {
        *count = replace_with_hex_string(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, start, len,
                                         st->to_enc, codes);
    } else {
        if (st->err == 0) st->err = EILSEQ;  // the source had no Unicode value
        return false;
    }
    st->err = 0;
    return true;
}

size_t apply_non_identical_policy(const generic_iconv_state *st, const unsigned char *start,
                                  size_t len, const uint32_t *ucs4, uint64_t ucs4_len,
                                  uint32_t *codes) {
    const uint32_t flags = st->flags;
    if (flags & DISCARD_NON_ID) return 0;
    if (flags & HEX_NON_ID)
        return replace_with_hex_string(GENERIC_NON_ID_UCS4_REPLACE_PREFIX, start, len, st->to_enc,
                                       codes);
    size_t count = 0;
    if ((flags & TRANSLIT_NON_ID) && st->translit_fn != NULL && ucs4_len != 0 &&
        transliterate(st, ucs4, ucs4_len, codes, &count))
        return count;
    return literal_replacement(st->to_enc, codes);
}
