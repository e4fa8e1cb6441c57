#include "translit_for_step.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "engine_internal.h"
#include "library_file.h"

namespace {

/* translit.so in the module directory, the parent of the adapter's, opened
 * as safely as the engine opens its own (and, as there, only for an adapter
 * loaded by an absolute name). */
void *load_beside_modules() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&load_step_translit), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] != '/')
        return nullptr;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) return nullptr;
    char path[PATH_MAX];
    const int n = snprintf(path, sizeof(path), "%.*s/../translit.so",
                           static_cast<int>(slash - info.dli_fname), info.dli_fname);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return nullptr;
    int open_errno = 0;
    return load_library_file(path, &open_errno);
}

}  // namespace

/* The installation's own library first, as the engine takes it for a
 * module; then the engine's way. */
step_translit load_step_translit() {
    const int saved_errno = errno;
    step_translit t{load_beside_modules(), nullptr};
    if (t.lib != nullptr) {
        t.fn = reinterpret_cast<translit_func>(dlsym(t.lib, "transliterate"));
    } else {
        generic_iconv_state scratch{};
        load_translit_library(&scratch);
        t = {scratch.translit_lib, scratch.translit_fn};
    }
    errno = saved_errno;
    return t;
}

void release_step_translit(step_translit *t) {
    if (t->lib != nullptr) dlclose(t->lib);
    t->lib = nullptr;
    t->fn = nullptr;
}
