// The timed runs: every cell that passed verification, the median of rounds
// taken in turn over all cells, with the output checked again after every
// round (for the short strings, after every pass over them), each time
// written into an output area cleared first.

#ifndef ICV_BENCH_TIMING_H
#define ICV_BENCH_TIMING_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cells.h"
#include "converter.h"

namespace icv_bench {

// Seconds on a steady clock.
inline double now() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

// The middle of the figures (the mean of the two middle ones for an even
// count). On a shared machine the fastest of several rounds is a rare lucky
// one: copies of the same build, timed in turn in one process, differed by
// up to 2x in their fastest rounds and by a few per cent in their medians.
inline double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    const size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + h, v.end());
    if (v.size() % 2 != 0) return v[h];
    return (v[h] + *std::max_element(v.begin(), v.begin() + h)) / 2;
}

constexpr int kShortPasses = 16;  // passes over the short set per round

// Seconds by cell key: for a corpus, one conversion of all of it; for the
// short strings, one call. NaN where a round failed or differed.
using Seconds = std::map<std::string, double>;

// A timed cell that is not a converter's (the lookup-bound limit): one run
// is one pass over a whole corpus, and check says whether its result is right.
struct ExtraCell {
    std::string key;
    std::function<bool()> run, check;
};

// The extra cells take their rounds in turn with the converters' cells, so
// that a ratio between them compares runs of the same moments. Prints each
// cell whose timed round failed or differed; clears *ours_ok when it is one
// of the module's.
Seconds time_cells(const std::vector<Converter *> &converters, const Converter &ours,
                   const std::set<std::string> &usable, const CellFilter &only, int rounds,
                   std::vector<ExtraCell> extra, Workload *w, bool *ours_ok);

}  // namespace icv_bench

#endif
