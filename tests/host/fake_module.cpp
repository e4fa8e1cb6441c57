// Stand-ins for broken module files, one per failure the host must report.
// FAKE_LACKS_ICONVSTR: every entry point but _icv_iconvstr.
// FAKE_OPEN_FAILS: all six, but opening runs out of memory.
// FAKE_OPEN_FAILS_SILENTLY: opening fails without a word in errno.
// FAKE_OPEN_GIVES_NULL: opening gives a null handle, without a word in errno.
// FAKE_UNDEFINED: needs a symbol nothing provides, so loading fails.
// FAKE_MARK=N: a working module whose every control request answers N, so a
// test can tell which file a handle came from.
#include <cerrno>
#include <cstddef>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_UNDEFINED
extern "C" void icv_test_symbol_nobody_defines();
#endif

FAKE_EXPORT void *_icv_open(const char *) {
#ifdef FAKE_UNDEFINED
    icv_test_symbol_nobody_defines();
#endif
#if defined(FAKE_OPEN_FAILS)
    errno = ENOMEM;
    return reinterpret_cast<void *>(-1);
#elif defined(FAKE_OPEN_FAILS_SILENTLY)
    return reinterpret_cast<void *>(-1);
#elif defined(FAKE_OPEN_GIVES_NULL)
    return nullptr;
#else
    static int handle;
    return &handle;
#endif
}

FAKE_EXPORT void *_icv_open_attr(int, void *) {
    return _icv_open(nullptr);
}

FAKE_EXPORT size_t _icv_iconv(void *, char **, size_t *, char **, size_t *) {
    return 0;
}

#ifndef FAKE_LACKS_ICONVSTR
FAKE_EXPORT size_t _icv_iconvstr(char *, size_t *, char *, size_t *, int) {
    return 0;
}
#endif

FAKE_EXPORT int _icv_iconvctl(void *, int, void *arg) {
#ifdef FAKE_MARK
    *static_cast<int *>(arg) = FAKE_MARK;
#else
    (void)arg;
#endif
    return 0;
}

FAKE_EXPORT void _icv_close(void *) {}
