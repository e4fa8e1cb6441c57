/* A module that stops writing: it forwards every call to the real module,
 * but after its first $FORGET_AFTER conversions of a 24-byte string (the
 * bench's short strings; 5000 when unset, more than its verification
 * makes) it moves the pointers and counts as the real one would and writes
 * nothing. The bench's checks of its timed rounds must catch it, wherever
 * in a round it begins. With $FORGET_WHEN_CONCURRENT set it does so instead
 * for every call of a thread after its first while another call is under
 * way (the threads' rounds); with $FORGET_LONG_AFTER set, for every call
 * with more than 64 bytes of input after that many (whole corpora); with
 * $FAIL_OPENS_AFTER set, every open after that many fails. */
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
static int forget_when_concurrent;
static long fail_opens_after = -1;
static long forget_long_after = -1;
static atomic_long long_calls;
static atomic_long opens;
static atomic_int calls_under_way;
static _Thread_local long thread_calls;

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
    forget_when_concurrent = getenv("FORGET_WHEN_CONCURRENT") != NULL;
    const char *opens_after = getenv("FAIL_OPENS_AFTER");
    if (opens_after != NULL) fail_opens_after = atol(opens_after);
    const char *long_after = getenv("FORGET_LONG_AFTER");
    if (long_after != NULL) forget_long_after = atol(long_after);
}

void *_icv_open(const char *unused) {
    if (fail_opens_after >= 0 && ++opens > fail_opens_after) return (void *)-1;
    return real_open(unused);
}

void _icv_close(void *cd) {
    real_close(cd);
}

size_t _icv_iconvstr(char *in, size_t *inlen, char *out, size_t *outlen, int flags) {
    return real_iconvstr(in, inlen, out, outlen, flags);
}

/* The call, its output thrown away. */
static size_t convert_unwritten(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    char *const scratch = malloc(*outleft + 1);
    if (scratch == NULL) abort();
    char *p = scratch;
    size_t room = *outleft;
    const size_t r = real_iconv(cd, in, inleft, &p, &room);
    *out += p - scratch;
    *outleft = room;
    free(scratch);
    return r;
}

size_t _icv_iconv(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    if (forget_when_concurrent && in != NULL && *in != NULL) {
        const int others = atomic_fetch_add(&calls_under_way, 1);
        const size_t r = others > 0 && ++thread_calls > 1
                             ? convert_unwritten(cd, in, inleft, out, outleft)
                             : real_iconv(cd, in, inleft, out, outleft);
        atomic_fetch_sub(&calls_under_way, 1);
        return r;
    }
    if (forget_long_after >= 0 && in != NULL && *in != NULL && *inleft > 64 &&
        ++long_calls > forget_long_after)
        return convert_unwritten(cd, in, inleft, out, outleft);
    if (in == NULL || *in == NULL || *inleft != 24 || ++short_calls <= forget_after ||
        *outleft > 64)
        return real_iconv(cd, in, inleft, out, outleft);
    return convert_unwritten(cd, in, inleft, out, outleft);
}
