/* The transliteration library for //TRANSLIT toward MS-CP949, loaded once
 * per conversion step (not per descriptor) and released with the step. */
#ifndef ICV_GCONV_TRANSLIT_FOR_STEP_H
#define ICV_GCONV_TRANSLIT_FOR_STEP_H

#include "generic_iconv.h"

struct step_translit {
    void *lib;
    translit_func fn; /* null: //TRANSLIT writes "?" */
};

/* The library the modules use, else translit.so in the module directory
 * above the adapter's own. Missing is no error. */
step_translit load_step_translit();

void release_step_translit(step_translit *t);

#endif
