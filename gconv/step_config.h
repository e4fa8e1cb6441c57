/* The conversions the adapter serves, one per module line of its
 * gconv-modules file, and what glibc's flags mean for each. */
#ifndef ICV_GCONV_STEP_CONFIG_H
#define ICV_GCONV_STEP_CONFIG_H

#include <stdint.h>

#include "generic_iconv.h"

enum class step_kind {
    cp949_to_ucs2,     /* the module's own pair with its fast run */
    cp949_to_internal, /* the same, widened to UCS-4 for glibc's other charsets */
    cp949_to_utf8,     /* the same, encoded as UTF-8 without glibc's UTF-8 step */
    ucs2_to_cp949,     /* the reverse module */
    internal_to_cp949  /* the reverse module fed with UCS-4 */
};

struct step_config {
    step_kind kind;
    bool escaped; /* the -ESCAPED name: escapes written and restored */
    const encoding_desc *from;
    const encoding_desc *to;
    int min_from, max_from, min_to, max_to; /* bytes per character, for glibc's buffers */
};

/* The configuration of the step from glibc's canonical names, or null for a
 * pair the adapter does not serve. */
const step_config *config_for(const char *from_name, const char *to_name);

/* Whether the step writes MS-CP949 (and so may transliterate). */
constexpr bool writes_cp949(const step_config &c) {
    return c.kind == step_kind::ucs2_to_cp949 || c.kind == step_kind::internal_to_cp949;
}

/* Adapter bit in the engine's flags word (the engine stores and ignores
 * bits it does not define): a character MS-CP949 lacks is illegal input, as
 * glibc's own charsets treat it when no //TRANSLIT or //IGNORE is given. */
constexpr uint32_t kStopAtNonIdentical = 0x00010000;

/* The engine's flags for one call: glibc's step flags (__GCONV_IGNORE_ERRORS,
 * __GCONV_TRANSLIT, __GCONV_IS_LAST) applied to the step's names. Escapes are
 * restored only into the caller's own output: an intermediate buffer read by
 * glibc's next step must stay whole characters. */
uint32_t engine_flags(const step_config &c, int glibc_flags);

#endif
