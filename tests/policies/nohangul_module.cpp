/*
 * Front-end of a test module: CP949 in, UCS-2LE out, through a target that
 * has no code for the Hangul syllables U+AC00..U+D7A3 nor for "~" (U+007E).
 * Ordinary CP949 text then takes the engine's non-identical path, which the
 * real pair never does.
 */
#include "MS-CP949.h"
#include "UCS-2.h"
#include "encoding_common.h"
#include "iconv_common_impl.h"

namespace {

constexpr bool has_no_code(uint32_t u) {
    return (u >= 0xAC00 && u <= 0xD7A3) || u == 0x7E;
}

/* Takes exactly one value per call, like UCS-2LE; a longer run is refused
 * rather than asserted, so a test sees it as a wrong output. */
int ucs4_to_nohangul_inc(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len) {
    if (ucs4_len != sizeof(uint32_t) || has_no_code(ucs4[0])) return 0;
    return ucs4_to_ucs2_inc(inc, ucs4, ucs4_len);
}

int init_nohangul_udata(void **place) {
    return ucs2le_desc.init_udata(place);
}

constinit const encoding_desc nohangul_desc = encoding_with_shared_literals(
    init_nohangul_udata, read_ucs2_char, output_ucs2_char, ucs2_inc_to_ucs4, ucs4_to_nohangul_inc);

}  // namespace

// No fast run: every character goes through the descriptors.
const encoding_pair module_encoding_pair = {&cp949_desc, &nohangul_desc, nullptr, nullptr, nullptr};

ICV_EXPORT void *_icv_open(const char * /*unused*/) {
    return open_generic_handle();
}
