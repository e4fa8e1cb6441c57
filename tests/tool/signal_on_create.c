/* Preloaded into icvconv: the process sends itself SIGTERM as soon as it
 * has created the file named by ICV_TEST_SIGNAL_ON_CREATE, before it can
 * do anything else. A signal that comes while the output files are made
 * must still leave nothing behind. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

int open(const char *path, int flags, ...) {
    int (*real_open)(const char *, int, ...) =
        (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    int mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    const int fd = real_open(path, flags, mode);
    const char *watched = getenv("ICV_TEST_SIGNAL_ON_CREATE");
    if (fd >= 0 && (flags & O_CREAT) && watched != NULL && strcmp(path, watched) == 0)
        raise(SIGTERM);
    return fd;
}
