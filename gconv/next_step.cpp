#include "next_step.h"

#include <dlfcn.h>
#include <stddef.h>

int call_next_step(__gconv_step *next, __gconv_step_data *next_data, const unsigned char **in,
                   const unsigned char *inend, size_t *irreversible, int do_flush,
                   int consume_incomplete) {
    if (next->__shlib_handle == nullptr)
        return next->__fct(next, next_data, in, inend, nullptr, irreversible, do_flush,
                           consume_incomplete);
    void *lib =
        next->__modname != nullptr ? dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (lib == nullptr) return __GCONV_ILLEGAL_INPUT;
    const __gconv_fct fct = reinterpret_cast<__gconv_fct>(dlsym(lib, "gconv"));
    const int status = fct != nullptr ? fct(next, next_data, in, inend, nullptr, irreversible,
                                            do_flush, consume_incomplete)
                                      : __GCONV_ILLEGAL_INPUT;
    dlclose(lib);
    return status;
}
