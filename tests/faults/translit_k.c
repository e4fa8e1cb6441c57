/* Transliteration library for the fault tests: Thai KO KAI (U+0E01), which
 * CP949 lacks, becomes "k"; anything else is refused. */
#include <stdint.h>

#include "generic_iconv.h"

__attribute__((visibility("default"))) int transliterate(uint32_t *result, uint64_t *result_len,
                                                         const uint32_t *ucs4, uint64_t ucs4_len) {
    if (ucs4_len != sizeof(uint32_t) || ucs4[0] != 0x0E01) return 0;
    result[0] = 'k';
    *result_len = sizeof(uint32_t);
    return 1;
}
