/* Loading of the optional transliteration library. The path is a build
 * setting so that tests can build modules that load a library of their own. */
#include <dlfcn.h>
#include <errno.h>

#include "engine_internal.h"
#include "library_file.h"

#ifndef ICV_TRANSLIT_LIBRARY
#error "ICV_TRANSLIT_LIBRARY must name the transliteration library"
#endif

void load_translit_library(generic_iconv_state *st) {
    const int saved_errno = errno;  // a missing library is no error of the open
    int open_errno = 0;
    void *lib = load_library_file(ICV_TRANSLIT_LIBRARY, &open_errno);
    st->translit_lib = lib;
    if (lib != NULL) st->translit_fn = reinterpret_cast<translit_func>(dlsym(lib, "transliterate"));
    errno = saved_errno;
}
