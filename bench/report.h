// What the bench prints around the checks: the machine and the inputs
// first, then the throughput and short-string tables with the goals.

#ifndef ICV_BENCH_REPORT_H
#define ICV_BENCH_REPORT_H

#include <string>

#include "cells.h"
#include "timing.h"

namespace icv_bench {

void print_setup(const std::string &module_path, const std::string &icu_note,
                 const std::string &corpora_dir, const Workload &w);

// Cells missing from secs print as "-"; a row with no cell at all is left out.
void print_throughput(const Seconds &secs, const std::vector<Corpus> &corpora, int rounds);
void print_short_strings(const Seconds &secs, size_t count);

}  // namespace icv_bench

#endif
