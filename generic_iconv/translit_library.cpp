/* Loading of the optional transliteration library: the library's file
 * beside the module file first, so that a module takes its own
 * installation's library wherever that was installed or moved to (and the
 * build tree its own); where nothing is there, the path that the build
 * set, which also lets tests build modules that load a library of their
 * own. Beside a module loaded by an absolute name only, since a relative
 * one resolves against whatever the working directory has since become,
 * where another file of that name may wait. */
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <string.h>

#include "engine_internal.h"
#include "library_file.h"

#ifndef ICV_TRANSLIT_LIBRARY
#error "ICV_TRANSLIT_LIBRARY must name the transliteration library"
#endif

namespace {

constexpr char kFileBesideModule[] = "translit.so";

/* The path of kFileBesideModule in the directory of the module file that
 * holds this code. */
bool path_beside_module(char *path, size_t size) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&load_translit_library), &info) == 0 ||
        info.dli_fname == NULL || info.dli_fname[0] != '/')
        return false;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == NULL) return false;
    const size_t dir_len = static_cast<size_t>(slash - info.dli_fname) + 1;
    if (dir_len + sizeof(kFileBesideModule) > size) return false;
    memcpy(path, info.dli_fname, dir_len);
    memcpy(path + dir_len, kFileBesideModule, sizeof(kFileBesideModule));
    return true;
}

}  // namespace

void load_translit_library(generic_iconv_state *st) {
    const int saved_errno = errno;  // a missing library is no error of the open
    int open_errno = ENOENT;
    char beside[PATH_MAX];
    void *lib =
        path_beside_module(beside, sizeof beside) ? load_library_file(beside, &open_errno) : NULL;
    if (lib == NULL && (open_errno == ENOENT || open_errno == ENOTDIR))
        lib = load_library_file(ICV_TRANSLIT_LIBRARY, &open_errno);
    st->translit_lib = lib;
    if (lib != NULL) st->translit_fn = reinterpret_cast<translit_func>(dlsym(lib, "transliterate"));
    errno = saved_errno;
}
