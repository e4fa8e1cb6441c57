// The icv host library's converters: thin wrappers over a loaded module's
// entry points, and the per-thread error line.

#include "icv_host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_iconv.h"
#include "host_internal.h"

// Pairs a module record with the handle that module opened, and forwards each call to the module
// through the record's function pointers. An open looks up the pair in the current module
// directory, allocates this struct, then asks the module for its handle; the calls that take a
// converter check it for null and ICV_FAILED before touching it. The one-shot conversion needs no
// converter and calls the module directly. Failed opens and failed one-shot conversions leave text
// in a per-thread buffer, while a bad converter only sets errno.
struct icv_conv {
    const icv_host_detail::loaded_module *module;
    void *handle;
};

namespace icv_host_detail {
namespace {

// Starts out empty, being zero-initialised in each thread. A message over 511 bytes is cut short
// by vsnprintf, which still terminates it.
thread_local char last_error[512];

}  // namespace

void set_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(last_error, sizeof last_error, fmt, ap);
    va_end(ap);
}

const char *last_error_line() {
    return last_error;
}

}  // namespace icv_host_detail

namespace {

using namespace icv_host_detail;

bool valid(icv_t cd) {
    return cd != nullptr && cd != ICV_FAILED;
}

// When no module is found, find_module has already set errno and the error line, so both are
// passed on as they are.
icv_t open_common(const char *tocode, const char *fromcode, bool with_flags, int flags) {
    const loaded_module *m = find_module(current_module_dir(), tocode, fromcode);
    if (!m) return ICV_FAILED;
    // Allocated before the module's open, so that running out of memory here leaves no module
    // handle to close.
    auto *cd = static_cast<icv_conv *>(std::malloc(sizeof(icv_conv)));
    if (!cd) {
        set_error("no memory for a converter from %s to %s", fromcode, tocode);
        errno = ENOMEM;
        return ICV_FAILED;
    }
    // Cleared so that a module failing without setting errno is reported as ENOMEM below, not with
    // a stale value.
    errno = 0;
    void *h = with_flags ? m->open_attr(flags, nullptr) : m->open(nullptr);
    if (h == ICV_INVALID_HANDLE || h == nullptr) {
        int err = errno ? errno : ENOMEM;
        set_error("module for %s to %s could not open a handle: %s", fromcode, tocode,
                  std::strerror(err));
        std::free(cd);
        errno = err;
        return ICV_FAILED;
    }
    cd->module = m;
    cd->handle = h;
    return cd;
}

}  // namespace

ICV_API icv_t icv_open(const char *tocode, const char *fromcode) {
    return open_common(tocode, fromcode, false, 0);
}

ICV_API icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags) {
    return open_common(tocode, fromcode, true, flags);
}

ICV_API const char *icv_last_error(void) {
    return last_error_line();
}

ICV_API size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                         size_t *outbytesleft) {
    if (!valid(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return cd->module->iconv(cd->handle, inbuf, inbytesleft, outbuf, outbytesleft);
}

ICV_API int icv_ctl(icv_t cd, int request, void *arg) {
    if (!valid(cd)) {
        errno = EBADF;
        return -1;
    }
    return cd->module->iconvctl(cd->handle, request, arg);
}

ICV_API int icv_can_transliterate(icv_t cd) {
    if (!valid(cd)) {
        errno = EBADF;
        return -1;
    }
    // The cast below holds only for the engine's own handles; another module's handle may have any
    // layout.
    if (!cd->module->engine_handles) {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<const generic_iconv_state *>(cd->handle)->translit_fn != nullptr;
}

ICV_API void *icv_module_handle(icv_t cd) {
    return valid(cd) ? cd->handle : nullptr;
}

ICV_API int icv_close(icv_t cd) {
    if (!valid(cd)) {
        errno = EBADF;
        return -1;
    }
    // The handle is read out of cd, so cd is freed last.
    cd->module->close(cd->handle);
    std::free(cd);
    return 0;
}

ICV_API size_t icv_string(const char *tocode, const char *fromcode, char *in, size_t *inlen,
                          char *out, size_t *outlen, int flags) {
    const loaded_module *m = find_module(current_module_dir(), tocode, fromcode);
    if (!m) return static_cast<size_t>(-1);
    // Kept because *inlen is read again after the call as the bytes left: 10 given and 7 left
    // reports 3.
    const size_t given = inlen != nullptr ? *inlen : 0;
    const size_t r = m->iconvstr(in, inlen, out, outlen, flags);
    // A line of its own, so that the line does not describe an earlier,
    // unrelated failure.
    if (r == static_cast<size_t>(-1)) {
        const int err = errno;
        set_error("%s to %s stopped after %zu bytes of input: %s", fromcode, tocode,
                  inlen != nullptr ? given - *inlen : 0, std::strerror(err));
        errno = err;
    }
    return r;
}
