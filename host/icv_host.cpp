// The icv host library: module lookup by pair name, loading, and thin
// wrappers over the six entry points.

#include "icv_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define ICV_API extern "C" __attribute__((visibility("default")))

#ifndef ICV_INSTALLED_MODULE_DIR
#error "ICV_INSTALLED_MODULE_DIR must name the installed module directory"
#endif
#ifndef ICV_MODULE_DIR_FROM_LIB
#error "ICV_MODULE_DIR_FROM_LIB must give the module directory relative to the library directory"
#endif
#ifndef ICV_MODULE_DIR_FROM_BIN
#error "ICV_MODULE_DIR_FROM_BIN must give the module directory relative to the bin directory"
#endif

namespace icv_host_detail {

// Entry-point types as generic_iconv.h declares them; spelled out here so
// the host does not depend on any one module's header.
using open_fn = void *(*)(const char *);
using open_attr_fn = void *(*)(int, void *);
using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(char *, size_t *, char *, size_t *, int);
using iconvctl_fn = int (*)(void *, int, void *);
using close_fn = void (*)(void *);

void *const module_invalid_handle = reinterpret_cast<void *>(-1);

struct module_ref {
    void *dl = nullptr;
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    iconv_fn iconv = nullptr;
    iconvstr_fn iconvstr = nullptr;
    iconvctl_fn iconvctl = nullptr;
    close_fn close = nullptr;
};

}  // namespace icv_host_detail

struct icv_conv {
    icv_host_detail::module_ref module;
    void *handle;
};

namespace {

using namespace icv_host_detail;

struct alias {
    const char *name;
    const char *canonical;
};

// Grouped by canonical name; icv_list_aliases relies on that order. UTF-16LE
// is deliberately absent: a UCS-2 module refuses surrogates, so calling it
// UTF-16 would promise what it cannot do.
constexpr alias aliases[] = {
    {"CP949", "MS-CP949"},   {"UHC", "MS-CP949"},         {"MS949", "MS-CP949"},
    {"MSCP949", "MS-CP949"}, {"WINDOWS-949", "MS-CP949"}, {"UCS2LE", "UCS-2LE"},
};
constexpr const char *canonical_names[] = {"MS-CP949", "UCS-2LE"};

thread_local char last_error[512];

void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(last_error, sizeof last_error, fmt, ap);
    va_end(ap);
}

char override_dir[PATH_MAX];  // empty: no override

// The directory beside a file (the executable, this library) that holds
// the modules, if it exists.
bool module_dir_beside(const char *file, const char *relative, std::string *dir) {
    const char *slash = std::strrchr(file, '/');
    if (!slash) return false;
    const std::string candidate = std::string(file, slash) + "/" + relative;
    char resolved[PATH_MAX];
    struct stat sb;
    if (!realpath(candidate.c_str(), resolved) || stat(resolved, &sb) != 0 || !S_ISDIR(sb.st_mode))
        return false;
    *dir = resolved;
    return true;
}

// Next to the executable, else next to this library (a program elsewhere
// linked against a relocated installation), else the installed directory.
// Computed once: neither file moves.
const std::string &default_module_dir() {
    static const std::string dir = [] {
        std::string found;
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            if (module_dir_beside(exe, ICV_MODULE_DIR_FROM_BIN, &found)) return found;
        }
        Dl_info self;
        if (dladdr(reinterpret_cast<const void *>(&module_dir_beside), &self) != 0 &&
            self.dli_fname != nullptr &&
            module_dir_beside(self.dli_fname, ICV_MODULE_DIR_FROM_LIB, &found))
            return found;
        return std::string(ICV_INSTALLED_MODULE_DIR);
    }();
    return dir;
}

bool equal_nocase(const char *a, const char *b) {
    return strcasecmp(a, b) == 0;
}

// A name becomes part of a file name; refuse what would leave the directory
// or could not be told apart from the separator.
bool usable_name(const char *name) {
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '%') &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Loads the module for the pair; on failure sets errno and the error line.
bool load_module(const char *tocode, const char *fromcode, module_ref &m) {
    const char *dir = icv_module_dir();
    if (!usable_name(tocode) || !usable_name(fromcode)) {
        set_error("no module for %s to %s: not a usable encoding name",
                  fromcode ? fromcode : "(null)", tocode ? tocode : "(null)");
        errno = EINVAL;
        return false;
    }
    const char *from = icv_canonical_name(fromcode);
    const char *to = icv_canonical_name(tocode);
    std::string path = std::string(dir) + "/" + from + "%" + to + ".so";
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        set_error("no module for %s to %s in %s", fromcode, tocode, dir);
        errno = EINVAL;
        return false;
    }
    dlerror();
    m.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.dl) {
        const char *why = dlerror();
        set_error("cannot load module %s: %s", path.c_str(), why ? why : "unknown loader error");
        errno = ENOEXEC;
        return false;
    }
    struct {
        const char *name;
        void **slot;
    } entries[] = {
        {"_icv_open", reinterpret_cast<void **>(&m.open)},
        {"_icv_open_attr", reinterpret_cast<void **>(&m.open_attr)},
        {"_icv_iconv", reinterpret_cast<void **>(&m.iconv)},
        {"_icv_iconvstr", reinterpret_cast<void **>(&m.iconvstr)},
        {"_icv_iconvctl", reinterpret_cast<void **>(&m.iconvctl)},
        {"_icv_close", reinterpret_cast<void **>(&m.close)},
    };
    for (auto &e : entries) {
        *e.slot = dlsym(m.dl, e.name);
        if (!*e.slot) {
            set_error("module %s lacks the entry point %s", path.c_str(), e.name);
            dlclose(m.dl);
            m.dl = nullptr;
            errno = ENOEXEC;
            return false;
        }
    }
    return true;
}

void unload_module(module_ref &m) {
    int saved = errno;
    if (m.dl) dlclose(m.dl);
    m.dl = nullptr;
    errno = saved;
}

bool valid(icv_t cd) {
    return cd != nullptr && cd != ICV_FAILED;
}

icv_t open_common(const char *tocode, const char *fromcode, bool with_flags, int flags) {
    module_ref m;
    if (!load_module(tocode, fromcode, m)) return ICV_FAILED;
    auto *cd = static_cast<icv_conv *>(std::malloc(sizeof(icv_conv)));
    if (!cd) {
        set_error("no memory for a converter from %s to %s", fromcode, tocode);
        unload_module(m);
        errno = ENOMEM;
        return ICV_FAILED;
    }
    errno = 0;
    void *h = with_flags ? m.open_attr(flags, nullptr) : m.open(nullptr);
    if (h == module_invalid_handle || h == nullptr) {
        int err = errno ? errno : ENOMEM;
        set_error("module for %s to %s could not open a handle: %s", fromcode, tocode,
                  std::strerror(err));
        std::free(cd);
        unload_module(m);
        errno = err;
        return ICV_FAILED;
    }
    cd->module = m;
    cd->handle = h;
    return cd;
}

}  // namespace

ICV_API int icv_set_module_dir(const char *dir) {
    if (!dir) {
        override_dir[0] = '\0';
        return 0;
    }
    size_t len = std::strlen(dir);
    if (len >= sizeof override_dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(override_dir, dir, len + 1);
    return 0;
}

ICV_API const char *icv_module_dir(void) {
    if (override_dir[0]) return override_dir;
    if (const char *env = secure_getenv("ICV_MODULE_DIR"); env && *env) return env;
    return default_module_dir().c_str();
}

ICV_API const char *icv_canonical_name(const char *name) {
    if (!name) return name;
    for (const char *c : canonical_names)
        if (equal_nocase(name, c)) return c;
    for (const alias &a : aliases)
        if (equal_nocase(name, a.name)) return a.canonical;
    return name;
}

ICV_API icv_t icv_open(const char *tocode, const char *fromcode) {
    return open_common(tocode, fromcode, false, 0);
}

ICV_API icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags) {
    return open_common(tocode, fromcode, true, flags);
}

ICV_API const char *icv_last_error(void) {
    return last_error;
}

ICV_API size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                         size_t *outbytesleft) {
    if (!valid(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return cd->module.iconv(cd->handle, inbuf, inbytesleft, outbuf, outbytesleft);
}

ICV_API int icv_ctl(icv_t cd, int request, void *arg) {
    if (!valid(cd)) {
        errno = EBADF;
        return -1;
    }
    return cd->module.iconvctl(cd->handle, request, arg);
}

ICV_API void *icv_module_handle(icv_t cd) {
    return valid(cd) ? cd->handle : nullptr;
}

ICV_API int icv_close(icv_t cd) {
    if (!valid(cd)) {
        errno = EBADF;
        return -1;
    }
    cd->module.close(cd->handle);
    unload_module(cd->module);
    std::free(cd);
    return 0;
}

ICV_API size_t icv_string(const char *tocode, const char *fromcode, char *in, size_t *inlen,
                          char *out, size_t *outlen, int flags) {
    module_ref m;
    if (!load_module(tocode, fromcode, m)) return static_cast<size_t>(-1);
    size_t r = m.iconvstr(in, inlen, out, outlen, flags);
    unload_module(m);
    return r;
}

ICV_API int icv_list_modules(icv_list_fn fn, void *ctx) {
    const char *dir = icv_module_dir();
    DIR *d = opendir(dir);
    if (!d) {
        int err = errno;
        set_error("cannot read module directory %s: %s", dir, std::strerror(err));
        errno = err;
        return -1;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0) continue;
        size_t pct = n.find('%');
        if (pct == std::string::npos || pct == 0 || pct + 1 >= n.size() - 3) continue;
        std::string full = std::string(dir) + "/" + n;
        struct stat sb;
        if (stat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
        names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        size_t pct = n.find('%');
        std::string from = n.substr(0, pct);
        std::string to = n.substr(pct + 1, n.size() - 3 - pct - 1);
        if (fn) fn(from.c_str(), to.c_str(), ctx);
    }
    return static_cast<int>(names.size());
}

ICV_API int icv_list_aliases(icv_list_fn fn, void *ctx) {
    int n = 0;
    for (const alias &a : aliases) {
        if (fn) fn(a.name, a.canonical, ctx);
        ++n;
    }
    return n;
}
