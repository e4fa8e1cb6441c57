// The timed runs: every cell that passed verification, a median of rounds,
// with the output checked again after every round.

#ifndef ICV_BENCH_TIMING_H
#define ICV_BENCH_TIMING_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cells.h"
#include "converter.h"

namespace icv_bench {

constexpr int kShortPasses = 16;  // passes over the short set per round

// Seconds by cell key: for a corpus, one conversion of all of it; for the
// short strings, one call. NaN where a round failed or differed.
using Seconds = std::map<std::string, double>;

// Prints each cell whose timed round failed or differed; clears *ours_ok
// when it is one of the module's.
Seconds time_cells(const std::vector<Converter *> &converters, const Converter &ours,
                   const std::set<std::string> &usable, const CellFilter &only, int rounds,
                   Workload *w, bool *ours_ok);

}  // namespace icv_bench

#endif
