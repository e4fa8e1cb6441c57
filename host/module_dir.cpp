// Which directory the host searches for module files, and the settings that
// choose it. Every distinct directory is interned once and kept, so an open
// only compares a pointer or a short string to know where it looks.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "host_internal.h"
#include "icv_host.h"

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
namespace {

std::mutex interned_lock;
module_dir *interned = nullptr;

std::atomic<module_dir *> override_dir{nullptr};
// The directory $ICV_MODULE_DIR named at the last open that read it.
std::atomic<module_dir *> environment_dir{nullptr};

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
// A privileged program skips the first: a hard link can put it into a
// directory of the invoking user's choosing (the dynamic loader ignores
// $ORIGIN there for the same reason), while this library is where the
// loader, which trusts only the system's paths there, found it.
std::string find_default_module_dir() {
    std::string found;
    char exe[PATH_MAX];
    const ssize_t n =
        getauxval(AT_SECURE) == 0 ? readlink("/proc/self/exe", exe, sizeof exe - 1) : -1;
    if (n > 0) {
        exe[n] = '\0';
        if (module_dir_beside(exe, ICV_MODULE_DIR_FROM_BIN, &found)) return found;
    }
    Dl_info self;
    if (dladdr(reinterpret_cast<const void *>(&module_dir_beside), &self) != 0 &&
        self.dli_fname != nullptr &&
        module_dir_beside(self.dli_fname, ICV_MODULE_DIR_FROM_LIB, &found))
        return found;
    return ICV_INSTALLED_MODULE_DIR;
}

// Computed once: neither the executable nor this library moves.
module_dir &default_module_dir() {
    static module_dir &dir = intern_module_dir(find_default_module_dir().c_str());
    return dir;
}

// A relative directory names a different place after a chdir, so it is
// made absolute against the working directory of the moment. False with
// errno when the working directory cannot be had.
bool absolute_dir(const char *dir, std::string *out) {
    if (dir[0] == '/') {
        *out = dir;
        return true;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    *out = std::string(cwd) + "/" + dir;
    return true;
}

// An absolute $ICV_MODULE_DIR seen before costs a string compare; a
// relative one is resolved at every open, as a chdir may change it.
module_dir &environment_module_dir(const char *value) {
    if (value[0] != '/') {
        std::string path;
        return intern_module_dir(absolute_dir(value, &path) ? path.c_str() : value);
    }
    module_dir *seen = environment_dir.load(std::memory_order_acquire);
    if (seen && seen->path == value) return *seen;
    module_dir &dir = intern_module_dir(value);
    environment_dir.store(&dir, std::memory_order_release);
    return dir;
}

}  // namespace

module_dir &intern_module_dir(const char *path) {
    std::lock_guard<std::mutex> hold(interned_lock);
    for (module_dir *d = interned; d; d = d->next_interned)
        if (d->path == path) return *d;
    auto *d = new module_dir(path);
    d->next_interned = interned;
    interned = d;
    return *d;
}

void set_module_dir_override(module_dir *dir) {
    override_dir.store(dir, std::memory_order_release);
}

module_dir &current_module_dir() {
    if (module_dir *d = override_dir.load(std::memory_order_acquire)) return *d;
    if (const char *env = secure_getenv("ICV_MODULE_DIR"); env && *env)
        return environment_module_dir(env);
    return default_module_dir();
}

}  // namespace icv_host_detail

using namespace icv_host_detail;

ICV_API int icv_set_module_dir(const char *dir) {
    if (!dir || !*dir) {
        set_module_dir_override(nullptr);
        return 0;
    }
    // A privileged program must not load code from where its caller says.
    if (getauxval(AT_SECURE) != 0) {
        set_error("module directory %s refused: the program runs with elevated privilege", dir);
        errno = EPERM;
        return -1;
    }
    std::string path;
    if (!absolute_dir(dir, &path)) {
        const int err = errno;
        set_error("module directory %s: the working directory is unknown: %s", dir,
                  std::strerror(err));
        errno = err;
        return -1;
    }
    if (path.size() >= PATH_MAX) {
        set_error("module directory name too long (%zu bytes)", path.size());
        errno = ENAMETOOLONG;
        return -1;
    }
    set_module_dir_override(&intern_module_dir(path.c_str()));
    return 0;
}

ICV_API const char *icv_module_dir(void) {
    return current_module_dir().path.c_str();
}
