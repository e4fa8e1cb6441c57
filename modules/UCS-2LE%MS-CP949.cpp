/* Front-end of the module UCS-2LE%MS-CP949: UCS-2LE text in, CP949 out. */
#include "MS-CP949.h"
#include "UCS-2.h"
#include "iconv_common_impl.h"
#include "module_support.h"

// No fast run: every character goes through the engine's per-character step.
const encoding_pair module_encoding_pair = {&ucs2le_desc, &cp949_desc, nullptr, nullptr, nullptr};

ICV_EXPORT void *_icv_open(const char * /*unused*/) {
    return open_generic_handle();
}
