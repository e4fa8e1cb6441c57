// A module file opened the way a host opens it, with the dynamic loader, and
// its entry points. Loaded once per process and never unloaded, so handles
// may outlive a test's scope; a missing file or entry point ends the test
// binary at once, since nothing can run then. Handle is one open handle of
// it, driven by the conversion drivers of icv_test_support.h.
#ifndef ICV_MODULE_FILE_H
#define ICV_MODULE_FILE_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "generic_iconv.h"
#include "icv_test_support.h"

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

    explicit ModuleFile(const char *path)
        : lib_(dlopen(path, RTLD_NOW | RTLD_LOCAL)),
          open(reinterpret_cast<decltype(open)>(entry(path, "_icv_open"))),
          open_attr(reinterpret_cast<decltype(open_attr)>(entry(path, "_icv_open_attr"))),
          iconv(reinterpret_cast<decltype(iconv)>(entry(path, "_icv_iconv"))),
          iconvstr(reinterpret_cast<decltype(iconvstr)>(entry(path, "_icv_iconvstr"))),
          iconvctl(reinterpret_cast<decltype(iconvctl)>(entry(path, "_icv_iconvctl"))),
          close(reinterpret_cast<decltype(close)>(entry(path, "_icv_close"))) {}
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    // Any other name the file exports (a table, a descriptor); null when it
    // has none.
    const void *symbol(const char *name) const { return dlsym(lib_, name); }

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

// _icv_iconvstr of the module file with its flags bound.
inline IconvstrFn iconvstr_fn(const ModuleFile &m, int flags) {
    return [&m, flags](char *in, size_t *inlen, char *out, size_t *outlen) {
        return m.iconvstr(in, inlen, out, outlen, flags);
    };
}

// One handle, opened by _icv_open_attr with the flags (or by _icv_open with
// kPlainOpen) and closed at the end of its scope.
class Handle {
  public:
    // Stands for _icv_open in place of a flag word; the word with all bits
    // set therefore cannot be passed to _icv_open_attr through a Handle (call
    // the module's open_attr for it).
    static constexpr int kPlainOpen = -1;

    Handle(const ModuleFile &m, int flags)
        : m_(m), cd_(flags == kPlainOpen ? m.open(nullptr) : m.open_attr(flags, nullptr)) {}
    ~Handle() {
        if (open()) m_.close(cd_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool open() const { return cd_ != ICV_INVALID_HANDLE && cd_ != nullptr; }
    void *cd() const { return cd_; }
    const ModuleFile &module() const { return m_; }
    // The module's own record, to look at what the handle holds.
    const generic_iconv_state &state() const { return *static_cast<generic_iconv_state *>(cd_); }

    IconvFn fn() const {
        return [this](char **in, size_t *inleft, char **out, size_t *outleft) {
            return m_.iconv(cd_, in, inleft, out, outleft);
        };
    }
    Call call(std::string_view in, size_t room) const { return icvtest::call(fn(), in, room); }
    Call reset(size_t room, ResetOut how = ResetOut::buffer) const {
        return icvtest::reset(fn(), room, how);
    }
    Conversion convert(std::string_view in, const Feed &feed = {}) const {
        return icvtest::convert(fn(), in, feed);
    }

  private:
    const ModuleFile &m_;
    void *cd_;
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
