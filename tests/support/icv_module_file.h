// A module file opened the way a host opens it, with the dynamic loader, and
// its entry points. Loaded once per process and never unloaded, so handles
// may outlive a test's scope; a missing file or entry point ends the test
// binary at once, since nothing can run then.
#ifndef ICV_MODULE_FILE_H
#define ICV_MODULE_FILE_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "generic_iconv.h"

namespace icvtest {

class ModuleFile {
    void *lib_;  // first: the entry points below are looked up in it

  public:
    decltype(&_icv_open) open;
    decltype(&_icv_open_attr) open_attr;
    decltype(&_icv_iconv) iconv;
    decltype(&_icv_iconvstr) iconvstr;
    decltype(&_icv_iconvctl) iconvctl;
    decltype(&_icv_close) close;
    const cp949_pair *forward_table;

    explicit ModuleFile(const char *path)
        : lib_(dlopen(path, RTLD_NOW | RTLD_LOCAL)),
          open(reinterpret_cast<decltype(open)>(entry(path, "_icv_open"))),
          open_attr(reinterpret_cast<decltype(open_attr)>(entry(path, "_icv_open_attr"))),
          iconv(reinterpret_cast<decltype(iconv)>(entry(path, "_icv_iconv"))),
          iconvstr(reinterpret_cast<decltype(iconvstr)>(entry(path, "_icv_iconvstr"))),
          iconvctl(reinterpret_cast<decltype(iconvctl)>(entry(path, "_icv_iconvctl"))),
          close(reinterpret_cast<decltype(close)>(entry(path, "_icv_close"))),
          forward_table(static_cast<const cp949_pair *>(entry(path, "uhang_uni_tbl"))) {}
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

  private:
    void *entry(const char *path, const char *name) const {
        void *p = lib_ != nullptr ? dlsym(lib_, name) : nullptr;
        if (p == nullptr) {
            std::fprintf(stderr, "cannot use module file %s: %s\n", path, dlerror());
            std::abort();
        }
        return p;
    }
};

// Whether the loader has the library in the process now.
inline bool library_loaded(const char *path) {
    void *h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);  // NOLOAD still takes a reference
    return true;
}

}  // namespace icvtest

#endif
