/* Preloaded into icvconv: fsync, close or rename (as ICV_TEST_FAIL_CALL
 * names) of icvconv's temporary file fails with EIO, as on a disk that
 * reports an error only when the data is written back or as the name
 * moves; with "close-stdout", the close of standard output does. A closed
 * descriptor is still closed, as the kernel does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fails(const char *call, int fd) {
    const char *chosen = getenv("ICV_TEST_FAIL_CALL");
    if (chosen == NULL || strcmp(chosen, call) != 0) return 0;
    char link[64], name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n <= 0) return 0;
    name[n] = '\0';
    return strstr(name, ".icvconv-") != NULL;
}

int fsync(int fd) {
    int (*real_fsync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (!fails("fsync", fd)) return real_fsync(fd);
    errno = EIO;
    return -1;
}

int close(int fd) {
    int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char *chosen = getenv("ICV_TEST_FAIL_CALL");
    const int fail = fails("close", fd) ||
                     (fd == STDOUT_FILENO && chosen != NULL && strcmp(chosen, "close-stdout") == 0);
    const int r = real_close(fd);
    if (!fail) return r;
    errno = EIO;
    return -1;
}

int rename(const char *from, const char *to) {
    int (*real_rename)(const char *, const char *) =
        (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const char *chosen = getenv("ICV_TEST_FAIL_CALL");
    if (chosen == NULL || strcmp(chosen, "rename") != 0 || strstr(from, ".icvconv-") == NULL)
        return real_rename(from, to);
    errno = EIO;
    return -1;
}
