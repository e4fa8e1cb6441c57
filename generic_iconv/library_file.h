/* Loading a shared library from a path that someone else may control. */
#ifndef LIBRARY_FILE_H
#define LIBRARY_FILE_H

/* Loads the library at path with lazy binding, only if path names a regular
 * file, and so that the loader reads the very file that was checked (opened
 * without blocking, checked with fstat, loaded through /proc/self/fd). A
 * FIFO, a directory or a file the loader refuses gives null. *open_errno is
 * the errno of opening path (0 when it opened). errno is not kept. */
void *load_library_file(const char *path, int *open_errno);

#endif
