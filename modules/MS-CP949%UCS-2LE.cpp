/* Front-end of the module MS-CP949%UCS-2LE: CP949 text in, UCS-2LE out. */
#include "MS-CP949.h"
#include "UCS-2.h"
#include "cp949_ucs2le_run.h"
#include "iconv_common_impl.h"
#include "module_support.h"

const encoding_pair module_encoding_pair = {&cp949_desc, &ucs2le_desc, cp949_to_ucs2le_run,
                                            cp949_to_ucs2le_one_shot, cp949_to_ucs2le_short};

ICV_EXPORT void *_icv_open(const char * /*unused*/) {
    return open_generic_handle();
}
