/* A transliteration library that has the function and refuses everything:
 * enough for a module to count it as available. */
#include <stdint.h>

__attribute__((visibility("default"))) int transliterate(uint32_t *result, uint64_t *result_len,
                                                         const uint32_t *ucs4, uint64_t ucs4_len) {
    (void)result;
    (void)result_len;
    (void)ucs4;
    (void)ucs4_len;
    return 0;
}
