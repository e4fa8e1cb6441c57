/* Loading a shared library from a path that someone else may control. */
#ifndef LIBRARY_FILE_H
#define LIBRARY_FILE_H

/* Loads the library at path with lazy binding, only if path names a regular
 * file, and so that the loader reads the very file that was checked (opened
 * without blocking, checked with fstat, loaded through /proc/self/fd). A
 * FIFO, a directory or a file the loader refuses gives null. *open_errno is
 * the errno of opening path (0 when it opened). errno is not kept. */
void *load_library_file(const char *path, int *open_errno);

/* Gives back a reference that load_library_file returned. */
void close_library(void *lib);

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
#endif

/* The dynamic loader orders its own work (its allocations, its link maps)
 * under a lock of its own, which ThreadSanitizer cannot see; for the time
 * of one loader call, or of a read of what it filled in, it is told to look
 * away. Nothing in other builds. */
class loader_work {
  public:
#if defined(__SANITIZE_THREAD__)
    loader_work() {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    }
    ~loader_work() {
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
#else
    loader_work() {}
#endif
    loader_work(const loader_work &) = delete;
    loader_work &operator=(const loader_work &) = delete;
};

#endif
