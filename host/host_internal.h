// What the units of the host library share: the loaded-module record, the
// directory settings, the registry and the per-thread error line.
#ifndef ICV_HOST_INTERNAL_H
#define ICV_HOST_INTERNAL_H

#include <stddef.h>

#include <atomic>
#include <string>

#define ICV_API extern "C" __attribute__((visibility("default")))

namespace icv_host_detail {

// Entry-point types as generic_iconv.h declares them.
using open_fn = void *(*)(const char *);
using open_attr_fn = void *(*)(int, void *);
using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(char *, size_t *, char *, size_t *, int);
using iconvctl_fn = int (*)(void *, int, void *);
using close_fn = void (*)(void *);

// Records every open reads sit in cache lines of their own, so that no
// converter or other allocation written by one thread shares their line and
// makes the other threads' reads miss.
constexpr size_t shared_line = 64;

// One module file, loaded once and kept until the process ends. Immutable
// once published in a directory's list.
struct alignas(shared_line) loaded_module {
    std::string from, to;  // the canonical pair that names the file
    void *dl = nullptr;
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    iconv_fn iconv = nullptr;
    iconvstr_fn iconvstr = nullptr;
    iconvctl_fn iconvctl = nullptr;
    close_fn close = nullptr;
    bool engine_handles = false;  // built on this project's engine: handles are generic_iconv_state
    const loaded_module *next = nullptr;
};

// One distinct module directory, never freed, so that its path and its
// modules stay valid for every handle and every caller of icv_module_dir.
struct alignas(shared_line) module_dir {
    explicit module_dir(std::string p) : path(std::move(p)) {}
    const std::string path;
    std::atomic<const loaded_module *> modules{nullptr};  // newest first
    module_dir *next_interned = nullptr;
};

// The directory the next open searches: icv_set_module_dir's, else
// $ICV_MODULE_DIR, else the default. Takes no lock unless the environment
// names a directory not seen before, or a relative one (resolved each time).
module_dir &current_module_dir();

// Replaces icv_set_module_dir's setting (null: none).
void set_module_dir_override(module_dir *dir);

// The one record of a directory path.
module_dir &intern_module_dir(const char *path);

// The module for the pair in dir, loaded on first use. Null on failure, with
// errno and the error line set.
const loaded_module *find_module(module_dir &dir, const char *tocode, const char *fromcode);

// Whether name can be one half of a module file's name: it then names no
// other place and holds no separator.
bool usable_name(const char *name);

// The calling thread's error line (icv_last_error).
void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const char *last_error_line();

}  // namespace icv_host_detail

#endif
