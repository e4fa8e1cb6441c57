// The transliteration library as the engine sees it, and the reverse module
// built to load it, reached the way a host reaches them.
#ifndef TRANSLIT_LIBRARY_H
#define TRANSLIT_LIBRARY_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

#if !defined(TRANSLIT_LIBRARY_FILE) || !defined(TRANSLIT_MODULE_FILE)
#error "TRANSLIT_LIBRARY_FILE and TRANSLIT_MODULE_FILE must name the built files"
#endif

namespace translit_test {

// The library's "transliterate"; a missing file or symbol ends the test
// binary, since nothing can run then.
inline translit_func library_function() {
    static const translit_func fn = [] {
        void *lib = dlopen(TRANSLIT_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        void *sym = lib != nullptr ? dlsym(lib, "transliterate") : nullptr;
        if (sym == nullptr) {
            std::fprintf(stderr, "cannot use %s: %s\n", TRANSLIT_LIBRARY_FILE, dlerror());
            std::abort();
        }
        return reinterpret_cast<translit_func>(sym);
    }();
    return fn;
}

// UCS-2LE to MS-CP949 in the build tree's module directory, beside the
// library under test.
inline const icvtest::ModuleFile &reverse_module() {
    static const icvtest::ModuleFile m(TRANSLIT_MODULE_FILE);
    return m;
}

// One call on a handle of the reverse module, into 256 bytes of room.
inline icvtest::Call convert(const icvtest::Handle &h, const std::string &ucs2le) {
    return h.call(ucs2le, 256);
}

}  // namespace translit_test

#endif
