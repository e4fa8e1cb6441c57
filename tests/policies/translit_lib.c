/*
 * A transliteration library for tests: "transliterate" answers a fixed set
 * of Hangul syllables (and "~") with every kind of answer an engine must
 * cope with, good and bad.
 */
#include <stdint.h>
#include <string.h>

#include "generic_iconv.h"

#define VISIBLE __attribute__((visibility("default")))

struct answer {
    uint32_t from;
    int result;
    uint64_t len; /* bytes reported, whatever was written */
    uint32_t values[GENERIC_TRANSLIT_MAX];
};

static const struct answer answers[] = {
    {0xAC00, 1, 8, {'g', 'a'}}, /* several values */
    {0xAC01, 1, 12, {'g', 'a', 'g'}},
    {0xB098, 0, 8, {'x', 'x'}},                                /* refused, area scribbled on */
    {0xB2E4, 1, 0, {0}},                                       /* accepted, nothing to write */
    {0xB77C, 1, 8, {'r', 0xB77C}},                             /* second value unconvertible */
    {0xD7A3, 1, 4, {0xAC00}},                                  /* only value unconvertible */
    {0xB9C8, 1, 36, {'m', 'm', 'm', 'm', 'm', 'm', 'm', 'm'}}, /* longer than the area */
    {0xBC14, 1, 6, {'b', 'a'}},                                /* not whole values */
    {0xC0AC, 1, 32, {'s', 'a', 's', 'a', 's', 'a', 's', 'a'}}, /* exactly the area */
    {0xC544, 1, UINT64_MAX - 3, {'a'}},                        /* huge, whole values */
    {0xC790, -1, 8, {'j', 'a'}},                               /* any non-zero result accepts */
    {0x007E, 1, 4, {'-'}},
};

VISIBLE int transliterate(uint32_t *result, uint64_t *result_len, const uint32_t *ucs4,
                          uint64_t ucs4_len) {
    if (ucs4_len != sizeof(uint32_t)) return 0; /* one character's value is all it knows */
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i) {
        const struct answer *a = &answers[i];
        if (a->from != ucs4[0]) continue;
        /* Never more than the area holds, whatever length is reported. */
        memcpy(result, a->values, sizeof(a->values));
        *result_len = a->len;
        return a->result;
    }
    return 0;
}

/* The engine calls it through this type. */
static const translit_func checked_signature __attribute__((unused)) = transliterate;
