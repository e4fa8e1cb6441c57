#include "next_step.h"

#include <dlfcn.h>
#include <stddef.h>

namespace {

/* glibc 2.36's record of a loaded module (what __shlib_handle points to)
 * begins with the module's file name. Steps found through
 * gconv-modules.cache (a system-wide install) carry no __modname, and this
 * is then the only way to the file; the adapter runs only on the glibc
 * versions it was tested with, where this was seen. */
struct observed_loaded_object {
    const char *name;
};

const char *module_file_of(const __gconv_step *next) {
    if (next->__modname != nullptr) return next->__modname;
    const char *name =
        static_cast<const observed_loaded_object *>(static_cast<const void *>(next->__shlib_handle))
            ->name;
    return name != nullptr && name[0] == '/' ? name : nullptr;
}

}  // namespace

int call_next_step(__gconv_step *next, __gconv_step_data *next_data, const unsigned char **in,
                   const unsigned char *inend, size_t *irreversible, int do_flush,
                   int consume_incomplete) {
    if (next->__shlib_handle == nullptr)
        return next->__fct(next, next_data, in, inend, nullptr, irreversible, do_flush,
                           consume_incomplete);
    const char *file = module_file_of(next);
    void *lib = file != nullptr ? dlopen(file, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (lib == nullptr) return __GCONV_ILLEGAL_INPUT;
    const __gconv_fct fct = reinterpret_cast<__gconv_fct>(dlsym(lib, "gconv"));
    const int status = fct != nullptr ? fct(next, next_data, in, inend, nullptr, irreversible,
                                            do_flush, consume_incomplete)
                                      : __GCONV_ILLEGAL_INPUT;
    dlclose(lib);
    return status;
}
