// The lookup-bound limit: what converting a corpus costs when nothing but
// the table lookups and the ASCII widening remain. The corpus is split
// beforehand (untimed) into its two-byte characters, as 64K-map indexes, and
// its ASCII bytes; the timed part looks up every index in the map and widens
// the ASCII bytes with vector instructions. No converter can find character
// boundaries for free, so this is a ceiling, not a rival.

#ifndef ICV_BENCH_LIMIT_H
#define ICV_BENCH_LIMIT_H

#include <vector>

#include "MS-CP949.h"
#include "cells.h"
#include "corpora.h"
#include "timing.h"

namespace icv_bench {

// A "limit:whole:CORPUS" cell for every corpus the filter wants. Its check
// fails where a lookup finds no character.
std::vector<ExtraCell> limit_cells(const cp949_pair *table, const std::vector<Corpus> &corpora,
                                   const CellFilter &only);

}  // namespace icv_bench

#endif
