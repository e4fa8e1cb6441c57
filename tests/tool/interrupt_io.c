/* Preloaded into icvconv: each read(2) and write(2) but those on standard
 * error is first interrupted by a signal (EINTR) and then moves one byte, as
 * a pipe fed a byte at a time and a reader that takes a byte at a time, with
 * stray signals between, would have them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

ssize_t read(int fd, void *buf, size_t n) {
    static ssize_t (*real_read)(int, void *, size_t);
    static int interrupted;
    if (real_read == NULL) real_read = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (fd != STDERR_FILENO && n > 0 && (interrupted = !interrupted)) {
        errno = EINTR;
        return -1;
    }
    return real_read(fd, buf, fd != STDERR_FILENO && n > 1 ? 1 : n);
}

ssize_t write(int fd, const void *buf, size_t n) {
    static ssize_t (*real_write)(int, const void *, size_t);
    static int interrupted;
    if (real_write == NULL)
        real_write = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd != STDERR_FILENO && n > 0 && (interrupted = !interrupted)) {
        errno = EINTR;
        return -1;
    }
    return real_write(fd, buf, fd != STDERR_FILENO && n > 1 ? 1 : n);
}
