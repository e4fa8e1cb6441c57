// The modules loaded so far, one list per directory. A module file is
// loaded at the first open of its pair and kept until the process ends, as
// glibc keeps its modules: an open then costs a walk of a short list.
// Readers take no lock; a new module is published with one atomic store,
// under a lock that only loaders take.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "host_internal.h"
#include "icv_host.h"

namespace icv_host_detail {

// A name becomes part of a file name; refuse what would leave the directory
// or could not be told apart from the separator.
bool usable_name(const char *name) {
    return *name && !std::strchr(name, '/') && !std::strchr(name, '%') &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

namespace {

std::mutex publish_lock;

const loaded_module *find_loaded(const module_dir &dir, const char *from, const char *to) {
    for (const loaded_module *m = dir.modules.load(std::memory_order_acquire); m; m = m->next)
        if (m->from == from && m->to == to) return m;
    return nullptr;
}

bool resolve_entry_points(loaded_module &m, const std::string &path) {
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
            return false;
        }
    }
    // The engine's own entry point marks a module whose handles are
    // generic_iconv_state records.
    m.engine_handles = dlsym(m.dl, "_generic_iconv") != nullptr;
    return true;
}

// Loads the file of the pair; on failure sets errno and the error line.
std::unique_ptr<loaded_module> load_module(const module_dir &dir, const char *from, const char *to,
                                           const char *fromcode, const char *tocode) {
    const std::string path = dir.path + "/" + from + "%" + to + ".so";
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        set_error("no module for %s to %s in %s", fromcode, tocode, dir.path.c_str());
        errno = EINVAL;
        return nullptr;
    }
    auto m = std::make_unique<loaded_module>();
    m->from = from;
    m->to = to;
    dlerror();
    m->dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->dl) {
        const char *why = dlerror();
        set_error("cannot load module %s: %s", path.c_str(), why ? why : "unknown loader error");
        errno = ENOEXEC;
        return nullptr;
    }
    if (!resolve_entry_points(*m, path)) {
        dlclose(m->dl);
        errno = ENOEXEC;
        return nullptr;
    }
    return m;
}

// Adds m to dir's list unless another thread loaded the same pair first;
// returns the record that stays.
const loaded_module *publish(module_dir &dir, std::unique_ptr<loaded_module> m) {
    std::lock_guard<std::mutex> hold(publish_lock);
    if (const loaded_module *first = find_loaded(dir, m->from.c_str(), m->to.c_str())) {
        dlclose(m->dl);  // the loader counts references: the first one stays loaded
        return first;
    }
    m->next = dir.modules.load(std::memory_order_relaxed);
    const loaded_module *kept = m.release();
    dir.modules.store(kept, std::memory_order_release);
    return kept;
}

}  // namespace

const loaded_module *find_module(module_dir &dir, const char *tocode, const char *fromcode) {
    if (!tocode || !fromcode) {
        set_error("no module for %s to %s: not a usable encoding name",
                  fromcode ? fromcode : "(null)", tocode ? tocode : "(null)");
        errno = EINVAL;
        return nullptr;
    }
    const char *from = icv_canonical_name(fromcode);
    const char *to = icv_canonical_name(tocode);
    // Only usable names ever enter a list, so a hit needs no further check.
    if (const loaded_module *m = find_loaded(dir, from, to)) return m;
    if (!usable_name(from) || !usable_name(to)) {
        set_error("no module for %s to %s: not a usable encoding name", fromcode, tocode);
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<loaded_module> m = load_module(dir, from, to, fromcode, tocode);
    return m ? publish(dir, std::move(m)) : nullptr;
}

}  // namespace icv_host_detail
