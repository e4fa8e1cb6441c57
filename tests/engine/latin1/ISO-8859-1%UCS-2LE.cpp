/* Front-end of the test module ISO-8859-1%UCS-2LE: Latin-1 in, UCS-2LE out. */
#include "ISO-8859-1.h"
#include "UCS-2.h"
#include "iconv_common_impl.h"
#include "module_support.h"

// No fast run: every character goes through the engine's per-character step.
const encoding_pair module_encoding_pair = {&latin1_desc, &ucs2le_desc, nullptr, nullptr, nullptr};

ICV_EXPORT void *_icv_open(const char * /*unused*/) {
    return open_generic_handle();
}
