#include "translit_for_step.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine_internal.h"
#include "library_file.h"

namespace {

/* translit.so in the module directory, the parent of the adapter file's
 * own, opened as safely as the engine opens its own (and, as there, only
 * for an adapter loaded by an absolute name). The adapter's real file: a
 * system-wide install links to it from glibc's directory. *open_errno is
 * ENOENT or ENOTDIR when nothing is there. */
void *load_beside_modules(int *open_errno) {
    *open_errno = ENOENT;
    Dl_info info;
    char adapter[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(&load_step_translit), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] != '/' ||
        realpath(info.dli_fname, adapter) == nullptr)
        return nullptr;
    const char *slash = strrchr(adapter, '/');
    char path[PATH_MAX];
    const int n = snprintf(path, sizeof(path), "%.*s/../translit.so",
                           static_cast<int>(slash - adapter), adapter);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return nullptr;
    return load_library_file(path, open_errno);
}

}  // namespace

step_translit load_step_translit() {
    const int saved_errno = errno;
    int open_errno = 0;
    step_translit t{load_beside_modules(&open_errno), nullptr};
    if (t.lib != nullptr) {
        t.fn = reinterpret_cast<translit_func>(dlsym(t.lib, "transliterate"));
    } else if (open_errno == ENOENT || open_errno == ENOTDIR) {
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
