/*
 * A transliteration library for the UCS-2LE%MS-CP949 tests: offers answers
 * for a few characters CP949 lacks, each showing one kind of answer.
 */
#include <stdint.h>
#include <string.h>

#include "generic_iconv.h"

#define VISIBLE __attribute__((visibility("default")))

struct answer {
    uint32_t from;
    int result;
    uint64_t len; /* in bytes */
    uint32_t values[GENERIC_TRANSLIT_MAX];
};

static const struct answer answers[] = {
    {0x20AC, 1, 12, {'E', 'U', 'R'}}, /* several values */
    {0x00AE, 1, 12, {'(', 'R', ')'}},
    {0x1100, 1, 4, {0x3131}},      /* Jamo to its compatibility form, a CP949 pair */
    {0x4E02, 0, 0, {0}},           /* refused */
    {0xFA0C, 1, 0, {0}},           /* accepted with nothing to write */
    {0xF7BC, 1, 8, {'x', 0x20AC}}, /* second value has no CP949 code either */
};

VISIBLE int transliterate(uint32_t *result, uint64_t *result_len, const uint32_t *ucs4,
                          uint64_t ucs4_len) {
    if (ucs4_len != sizeof(uint32_t)) return 0;
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i) {
        if (answers[i].from != ucs4[0]) continue;
        memcpy(result, answers[i].values, sizeof(answers[i].values));
        *result_len = answers[i].len;
        return answers[i].result;
    }
    return 0;
}

/* The engine calls it through this type. */
static const translit_func checked_signature __attribute__((unused)) = transliterate;
