// The check before anything is timed: glibc's outputs are taken as the
// references, and every cell's output is compared with them byte for byte.

#ifndef ICV_BENCH_VERIFICATION_H
#define ICV_BENCH_VERIFICATION_H

#include <set>
#include <string>
#include <vector>

#include "cells.h"
#include "converter.h"

namespace icv_bench {

// Fills w->corpus_ref and w->short_ref; false (and why on stderr) when glibc
// fails on an input.
bool take_references(Converter &glibc, Workload *w);

// Converts every wanted cell once and prints each that differs from the
// references, then the count. The module's streamed output must also equal
// its own one-call output. Returns the keys of the cells that pass; clears
// *ours_ok when one of the module's does not.
std::set<std::string> verify_cells(const std::vector<Converter *> &converters, Converter &ours,
                                   Workload *w, const CellFilter &only, bool *ours_ok);

}  // namespace icv_bench

#endif
