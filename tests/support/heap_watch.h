// Allocation watch for a whole test binary: linking icv_heap_watch puts
// malloc, calloc, realloc and free in front of the C library's, for the
// binary and every library it loads (module files, the loader). Watching is
// meant for one thread: begin, the calls under test, end.
#ifndef ICV_HEAP_WATCH_H
#define ICV_HEAP_WATCH_H

#include <cstddef>

namespace icvtest {

// Starts counting allocations (malloc, calloc, realloc) from zero. With
// fail_at k > 0 the k-th counted allocation fails with ENOMEM. With track,
// every allocation is recorded until it is freed (the record is emptied).
void heap_watch_begin(long fail_at, bool track);

// Stops counting and recording; returns the allocations counted.
long heap_watch_end();

// Records allocations until freed, or stops, without touching the count:
// for calls after an open whose memory must be given back too.
void heap_track(bool on);

// Where the allocation made to fail was asked for (null: none failed).
void *heap_failed_caller();

// The recorded blocks not freed yet: how many, and who asked for the i-th.
// Overflow: more were live than the record holds.
size_t heap_live_count();
void *heap_live_caller(size_t i);
bool heap_live_overflow();

}  // namespace icvtest

#endif
