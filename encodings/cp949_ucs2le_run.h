#ifndef CP949_UCS2LE_RUN_H
#define CP949_UCS2LE_RUN_H

#include "fast_run.h"

/* The fast run from MS-CP949 to UCS-2LE. */
void cp949_to_ucs2le_run(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                         size_t *outleft);

#endif
