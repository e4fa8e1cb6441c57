// What the bench prints around the checks: the machine and the inputs
// first, then the tables, each goal beside its measured ratio.

#ifndef ICV_BENCH_REPORT_H
#define ICV_BENCH_REPORT_H

#include <string>
#include <vector>

#include "cells.h"
#include "conversion_threads.h"
#include "open_close.h"
#include "timing.h"

namespace icv_bench {

void print_setup(const std::string &module_path, const std::string &peers_note,
                 const std::string &corpora_dir, const Workload &w);

// Cells missing from secs print as "-"; a row with no cell at all is left out.
void print_throughput(const Seconds &secs, const std::vector<Corpus> &corpora, int rounds);
void print_short_strings(const Seconds &secs, size_t count);
void print_open_close(const std::vector<OpenCloseRate> &rates);
// The conversion's scaling with its goal; then the limit's, when measured
// (not NaN), as the machine's own bound.
void print_thread_scaling(const ThreadScaling &s, const ThreadScaling &limit,
                          const std::string &corpus);

}  // namespace icv_bench

#endif
