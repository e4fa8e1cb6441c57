/* What every encoding unit shares. Each unit includes its own copy of these
 * definitions, so no encoding depends on another unit's data. */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <errno.h>
#include <stdint.h>

#include "generic_iconv.h"
#include "module_support.h"
#include "shared_literals.h"

namespace {

/* Digit value of an ASCII-valued internal code, or -1. */
constexpr int ascii_hex_to_int(uint32_t v) {
    if (v >= 0x30 && v <= 0x39) return static_cast<int>(v - 0x30);
    if (v >= 0x41 && v <= 0x46) return static_cast<int>(v - 0x37);
    if (v >= 0x61 && v <= 0x66) return static_cast<int>(v - 0x57);
    return -1;
}

/* A descriptor with what this system's encodings share: "?" as the
 * replacement, "NI--" and "IL--" as escape prefixes, ASCII digits. */
constexpr encoding_desc encoding_with_shared_literals(init_udata_fn init_udata,
                                                      read_char_fn read_char,
                                                      output_char_fn output_char,
                                                      inc_to_ucs4_fn inc_to_ucs4,
                                                      ucs4_to_inc_fn ucs4_to_inc) {
    return {GENERIC_UCS4_NON_ID_CHARS,
            sizeof(GENERIC_UCS4_NON_ID_CHARS),
            GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
            sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
            GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
            sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
            ascii_hex_to_int,
            init_udata,
            read_char,
            output_char,
            inc_to_ucs4,
            ucs4_to_inc,
            {}};
}

/* A multi-byte character's bytes as a big-endian number. */
constexpr uint32_t mb_to_inc(const unsigned char *bytes, int len) {
    ICV_ASSERT(len <= 4);
    uint32_t v = 0;
    for (int i = 0; i < len; ++i) v = (v << 8) | bytes[i];
    return v;
}

}  // namespace

#endif
