// The interposed allocator behind heap_watch.h. It runs before a sanitizer
// runtime has set itself up (the runtime's own start asks for memory), so
// none of it is instrumented.
#include "heap_watch.h"

#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <cstring>

#define ICV_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "thread")))

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;

// The loader may ask for memory while the real functions are looked up.
alignas(16) unsigned char early_area[4096];
// Stays at or below the size of early_area and is a multiple of 16, so each block handed out keeps
// the area's alignment. It only grows: early blocks are not given back.
size_t early_used;
// Tells malloc and calloc that they were entered from a dlsym call inside resolve(); without it
// they would call resolve() again and recurse without end.
bool resolving;

bool counting;
long seen;
long fail_at;  // 0: none fails
void *failed_caller;
bool tracking;

struct Block {
    void *p;
    void *caller;
};
Block live[512];
size_t live_count;
bool live_overflow;

// The pointers fill in one by one, so a nested malloc during the later lookups already reaches the
// real function, while a nested calloc uses the early area until its own pointer is set.
ICV_UNINSTRUMENTED void resolve() {
    resolving = true;
    real_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    real_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

ICV_UNINSTRUMENTED void *early(size_t n) {
    // Rounds up to a multiple of 16: 1 becomes 16 and 24 becomes 32.
    n = (n + 15) & ~size_t{15};
    if (n > sizeof early_area - early_used) return nullptr;
    void *p = early_area + early_used;
    early_used += n;
    return p;
}

ICV_UNINSTRUMENTED bool is_early(const void *p) {
    auto *b = static_cast<const unsigned char *>(p);
    return b >= early_area && b < early_area + sizeof early_area;
}

ICV_UNINSTRUMENTED bool fails_now(void *caller) {
    // seen moves only while counting, and it is at least 1 when compared, so fail_at 0 matches
    // nothing. With fail_at 3 the first two requests pass, the third fails and the fourth passes
    // again.
    if (!counting || ++seen != fail_at) return false;
    failed_caller = caller;
    errno = ENOMEM;
    return true;
}

ICV_UNINSTRUMENTED void track(void *p, void *caller) {
    if (p == nullptr || !tracking) return;
    // A full record drops the new block and only raises the flag, so the count is then a lower
    // bound.
    if (live_count == sizeof live / sizeof live[0]) {
        live_overflow = true;
        return;
    }
    live[live_count++] = {p, caller};
}

ICV_UNINSTRUMENTED bool untrack(void *p) {
    for (size_t i = 0; i < live_count; ++i) {
        if (live[i].p == p) {
            // The last entry fills the gap, so order is not kept: removing entry 0 of 3 moves
            // entry 2 to index 0. An index given to heap_live_caller() holds only until the next
            // free.
            live[i] = live[--live_count];
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" ICV_UNINSTRUMENTED void *malloc(size_t n) {
    if (!real_malloc) {
        if (resolving) return early(n);
        resolve();
    }
    // Taken here and not in a helper, where it would name this file's code instead of whoever
    // asked for memory.
    void *caller = __builtin_return_address(0);
    if (fails_now(caller)) return nullptr;
    void *p = real_malloc(n);
    track(p, caller);
    return p;
}

extern "C" ICV_UNINSTRUMENTED void *calloc(size_t n, size_t size) {
    if (!real_calloc) {
        if (resolving) return early(n * size);  // the area is static, hence zero
        resolve();
    }
    void *caller = __builtin_return_address(0);
    if (fails_now(caller)) return nullptr;
    void *p = real_calloc(n, size);
    track(p, caller);
    return p;
}

extern "C" ICV_UNINSTRUMENTED void *realloc(void *p, size_t n) {
    if (!real_realloc) resolve();
    void *caller = __builtin_return_address(0);
    if (fails_now(caller)) return nullptr;
    if (is_early(p)) {
        void *q = real_malloc(n);
        // The size of an early block is not stored, so the copy is bounded by the distance to the
        // end of the area. A block at offset 64 gives 4032, and growing it to 100 bytes copies
        // 100.
        const size_t had =
            sizeof early_area - static_cast<size_t>(static_cast<unsigned char *>(p) - early_area);
        if (q) std::memcpy(q, p, std::min(n, had));
        track(q, caller);
        return q;
    }
    void *q = real_realloc(p, n);
    // A block that was recorded stays recorded under its new address.
    if (q != nullptr && (untrack(p) || tracking)) {
        const bool was = tracking;
        // track() ignores calls while tracking is off, so it is switched on briefly to carry over
        // a block recorded earlier.
        tracking = true;
        track(q, caller);
        tracking = was;
    }
    return q;
}

extern "C" ICV_UNINSTRUMENTED void free(void *p) {
    // Early blocks did not come from the real allocator and must not reach its free.
    if (p == nullptr || is_early(p)) return;
    if (!real_free) resolve();
    // Done whether or not tracking is on, so a block recorded during a watch leaves the record
    // even when it is freed after the end.
    untrack(p);
    real_free(p);
}

namespace icvtest {

void heap_watch_begin(long fail, bool track_blocks) {
    seen = 0;
    fail_at = fail;
    failed_caller = nullptr;
    // Without track_blocks the record of an earlier watch is kept as it was.
    if (track_blocks) {
        live_count = 0;
        live_overflow = false;
    }
    tracking = track_blocks;
    counting = true;
}

long heap_watch_end() {
    counting = false;
    tracking = false;
    return seen;
}

void heap_track(bool on) {
    tracking = on;
}
void *heap_failed_caller() {
    return failed_caller;
}
size_t heap_live_count() {
    return live_count;
}
void *heap_live_caller(size_t i) {
    return i < live_count ? live[i].caller : nullptr;
}
bool heap_live_overflow() {
    return live_overflow;
}

}  // namespace icvtest
