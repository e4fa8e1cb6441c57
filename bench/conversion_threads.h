// Conversion by several threads at once: each has its own handle, its own
// copy of the corpus and its own output, so that nothing but the machine is
// shared. The limit's work runs the same way beside it: where its threads
// do not scale either, the machine stops them (its memory, its clocks, its
// other tenants), not the module.

#ifndef ICV_BENCH_CONVERSION_THREADS_H
#define ICV_BENCH_CONVERSION_THREADS_H

#include "cells.h"
#include "limit.h"
#include "module_converter.h"

namespace icv_bench {

struct ThreadScaling {
    double one = 0;   // input bytes per second, one thread
    double many = 0;  // the same, kThreads threads at once (whole process)
};

// The module converting `corpus` whole; every thread checks the length of
// each output and the bytes of its first against the reference. NaN where a
// conversion fails or differs.
ThreadScaling time_conversion_threads(const Module &m, const Corpus &corpus, const Bytes &ref,
                                      int rounds);

// The limit's lookups and widening of `corpus`, one pass after another in
// each thread. NaN where a lookup finds no character.
ThreadScaling time_limit_threads(std::shared_ptr<const LookupMap> map, const Corpus &corpus,
                                 int rounds);

}  // namespace icv_bench

#endif
