/* The transliteration library for //TRANSLIT toward MS-CP949, loaded once
 * per conversion step (not per descriptor) and released with the step. */
#ifndef ICV_GCONV_TRANSLIT_FOR_STEP_H
#define ICV_GCONV_TRANSLIT_FOR_STEP_H

#include "generic_iconv.h"

struct step_translit {
    void *lib;
    translit_func fn; /* null: //TRANSLIT writes "?" */
};

/* translit.so in the module directory above the adapter file's own, as a
 * module takes the one beside it; where nothing is there, the library the
 * engine finds for the adapter (the configured path). A file there that is
 * no library gives none: nothing else stands in for it. Missing is no
 * error. */
step_translit load_step_translit();

void release_step_translit(step_translit *t);

#endif
