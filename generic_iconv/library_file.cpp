/*
 * A library path is opened once, without blocking (a FIFO would hang the
 * loader) and without handing anything but a regular file on; the loader is
 * then given /proc/self/fd/N, so it reads the file that was checked, not
 * whatever the path names a moment later.
 *
 * The loader matches a name it has seen before to the object it loaded
 * under that name, before it looks at any file. A /proc/self/fd name can
 * still stand for a library loaded through a descriptor of the same number
 * that has been closed since, so the object returned must be shown to come
 * from our file: its first mapped bytes (ELF header, program headers, notes
 * with the build ID, symbol tables) must equal the file's. If they do not,
 * the name was stale and another descriptor number gives a fresh one.
 */
#include "library_file.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 4;
constexpr size_t kComparedBytes = 1024;

struct object_query {
    uintptr_t base;
    const char *name;
    const unsigned char *start; /* mapped bytes of file offset 0 */
    size_t size;
};

int find_start(struct dl_phdr_info *info, size_t /*size*/, void *data) {
    object_query *q = static_cast<object_query *>(data);
    if (info->dlpi_addr != q->base || strcmp(info->dlpi_name, q->name) != 0) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            q->start = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
            q->size = ph.p_filesz < kComparedBytes ? ph.p_filesz : kComparedBytes;
            break;
        }
    }
    return 1;
}

/* Whether the loaded object lib was mapped from the file open at fd. */
bool loaded_from(void *lib, int fd) {
    struct link_map *map = NULL;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || map == NULL) return false;
    object_query q{0, NULL, NULL, 0};
    {
        loader_work reads;
        q.base = map->l_addr;
        q.name = map->l_name;
        dl_iterate_phdr(find_start, &q);
    }
    unsigned char file[kComparedBytes];
    return q.start != NULL && pread(fd, file, q.size, 0) == static_cast<ssize_t>(q.size) &&
           memcmp(q.start, file, q.size) == 0;
}

enum load_outcome { LOADED, REFUSED, STALE_NAME };

load_outcome load_through(int fd, void **lib) {
    char name[32];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    {
        loader_work load;
        *lib = dlopen(name, RTLD_LAZY);
    }
    if (*lib == NULL) return REFUSED;
    if (loaded_from(*lib, fd)) return LOADED;
    close_library(*lib);
    *lib = NULL;
    return STALE_NAME;
}

/* Tries the names of fd and of up to kNameAttempts - 1 duplicates of it,
 * each held open until the end so that every try has a number of its own. */
void *load_checked(int fd) {
    int duplicates[kNameAttempts];
    int count = 0;
    void *lib = NULL;
    load_outcome outcome = load_through(fd, &lib);
    while (outcome == STALE_NAME && count < kNameAttempts - 1) {
        const int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) break;
        duplicates[count++] = dup;
        outcome = load_through(dup, &lib);
    }
    for (int i = 0; i < count; ++i) close(duplicates[i]);
    return lib;
}

}  // namespace

void close_library(void *lib) {
    loader_work unload;
    dlclose(lib);
}

void *load_library_file(const char *path, int *open_errno) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *open_errno = fd < 0 ? errno : 0;
    if (fd < 0) return NULL;
    struct stat st;
    void *lib = NULL;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) lib = load_checked(fd);
    close(fd);
    return lib;
}
