/* Which conversion a step is, from the names glibc opened it with. */
#include "step_config.h"

#include <gconv.h>
#include <strings.h>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "source_encodings.h"

namespace {

constexpr char kPlain[] = "MS-CP949//";
constexpr char kEscaped[] = "MS-CP949-ESCAPED//";
constexpr char kUcs2[] = "ISO-10646/UCS2/";
constexpr char kInternal[] = "INTERNAL";
constexpr char kUtf8[] = "ISO-10646/UTF8/";

/* An escape group of a two-byte sequence is twelve characters; a release of
 * held escape characters adds five. */
constexpr int kMaxCharsOut = 12 + 5;

/* glibc sizes the buffer after an inner step from its largest output, and
 * with //IGNORE a call ends (EILSEQ) after each buffer in which the next
 * step dropped something: the plain name writes one character per input
 * character, as glibc's own CP949 does, so that those calls end at the same
 * places. */
const step_config kConfigs[] = {
    {step_kind::cp949_to_ucs2, false, &cp949_desc, &ucs2le_desc, 1, 2, 2, 2},
    {step_kind::cp949_to_internal, false, &cp949_desc, &ucs2le_desc, 1, 2, 4, 4},
    {step_kind::ucs2_to_cp949, false, &ucs2le_reader_desc, &cp949_desc, 2, 2, 1, 2 * kMaxCharsOut},
    {step_kind::internal_to_cp949, false, &internal_reader_desc, &cp949_desc, 4, 4, 1,
     4 * kMaxCharsOut},
    {step_kind::cp949_to_utf8, false, &cp949_desc, &ucs2le_desc, 1, 2, 1, 3},
    {step_kind::cp949_to_ucs2, true, &cp949_desc, &ucs2le_desc, 1, 2, 2, 2 * kMaxCharsOut},
    {step_kind::cp949_to_internal, true, &cp949_desc, &ucs2le_desc, 1, 2, 4, 4 * kMaxCharsOut},
    {step_kind::ucs2_to_cp949, true, &ucs2le_reader_desc, &cp949_desc, 2, 2, 1, 2 * kMaxCharsOut},
    {step_kind::internal_to_cp949, true, &internal_reader_desc, &cp949_desc, 4, 4, 1,
     4 * kMaxCharsOut},
    {step_kind::cp949_to_utf8, true, &cp949_desc, &ucs2le_desc, 1, 2, 1, 3 * kMaxCharsOut},
};

bool same(const char *a, const char *b) {
    return a != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace

const step_config *config_for(const char *from_name, const char *to_name) {
    for (int escaped = 0; escaped < 2; ++escaped) {
        const char *ours = escaped ? kEscaped : kPlain;
        const step_config *set = kConfigs + 5 * escaped;
        if (same(from_name, ours) && same(to_name, kUcs2)) return &set[0];
        if (same(from_name, ours) && same(to_name, kInternal)) return &set[1];
        if (same(from_name, kUcs2) && same(to_name, ours)) return &set[2];
        if (same(from_name, kInternal) && same(to_name, ours)) return &set[3];
        if (same(from_name, ours) && same(to_name, kUtf8)) return &set[4];
    }
    return nullptr;
}

uint32_t engine_flags(const step_config &c, int glibc_flags) {
    const bool ignore = (glibc_flags & __GCONV_IGNORE_ERRORS) != 0;
    const bool translit = (glibc_flags & __GCONV_TRANSLIT) != 0;
    const bool last = (glibc_flags & __GCONV_IS_LAST) != 0;
    uint32_t flags = 0;
    if (c.escaped) {
        flags |= HEX_ILLEGAL | HEX_NON_ID;
        // A restored byte stands for a byte of UCS-2 or of MS-CP949.
        const bool byte_output = c.kind == step_kind::cp949_to_ucs2 || writes_cp949(c);
        if (last && byte_output) flags |= UNHEX_ILLEGAL | UNHEX_NON_ID;
    }
    if (translit) flags |= TRANSLIT_NON_ID;
    // //IGNORE drops what cannot be converted: illegal input is skipped by
    // the adapter (which must know that it happened), characters MS-CP949
    // lacks by the engine. What an escaped name escapes and what //TRANSLIT
    // transliterates can be converted, so those stay as they are.
    if (ignore && !c.escaped && !translit) flags |= DISCARD_NON_ID;
    if (writes_cp949(c) && !c.escaped && !ignore && !translit) flags |= kStopAtNonIdentical;
    return flags;
}
