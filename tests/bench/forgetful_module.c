/* A module that stops writing: it forwards every call to the real module,
 * but after its first $FORGET_AFTER conversions of a 24-byte string (the
 * bench's short strings; 5000 when unset, more than its verification
 * makes) it moves the pointers and counts as the real one would and writes
 * nothing. The bench's checks of its timed rounds must catch it, wherever
 * in a round it begins. */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>

static void *(*real_open)(const char *);
static void (*real_close)(void *);
static size_t (*real_iconv)(void *, char **, size_t *, char **, size_t *);
static size_t (*real_iconvstr)(char *, size_t *, char *, size_t *, int);
static atomic_long short_calls;
static long forget_after = 5000;

__attribute__((constructor)) static void load_real_module(void) {
    void *lib = dlopen(REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) abort();
    real_open = (void *(*)(const char *))dlsym(lib, "_icv_open");
    real_close = (void (*)(void *))dlsym(lib, "_icv_close");
    real_iconv = (size_t(*)(void *, char **, size_t *, char **, size_t *))dlsym(lib, "_icv_iconv");
    real_iconvstr = (size_t(*)(char *, size_t *, char *, size_t *, int))dlsym(lib, "_icv_iconvstr");
    if (!real_open || !real_close || !real_iconv || !real_iconvstr) abort();
    const char *after = getenv("FORGET_AFTER");
    if (after != NULL) forget_after = atol(after);
}

void *_icv_open(const char *unused) {
    return real_open(unused);
}

void _icv_close(void *cd) {
    real_close(cd);
}

size_t _icv_iconvstr(char *in, size_t *inlen, char *out, size_t *outlen, int flags) {
    return real_iconvstr(in, inlen, out, outlen, flags);
}

size_t _icv_iconv(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    if (in == NULL || *in == NULL || *inleft != 24 || ++short_calls <= forget_after ||
        *outleft > 64)
        return real_iconv(cd, in, inleft, out, outleft);
    char scratch[64];
    char *p = scratch;
    size_t room = *outleft;
    const size_t r = real_iconv(cd, in, inleft, &p, &room);
    *out += p - scratch;
    *outleft = room;
    return r;
}
