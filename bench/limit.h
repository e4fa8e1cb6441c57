// The lookup-bound limit: what converting a corpus costs when nothing but
// the table lookups and the ASCII widening remain. The corpus is split
// beforehand (untimed) into its two-byte characters, as 64K-map indexes, and
// its ASCII bytes; the timed part looks up every index in the map and widens
// the ASCII bytes with vector instructions. No converter can find character
// boundaries for free, so this is a ceiling, not a rival.

#ifndef ICV_BENCH_LIMIT_H
#define ICV_BENCH_LIMIT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "MS-CP949.h"
#include "cells.h"
#include "corpora.h"
#include "timing.h"

namespace icv_bench {

using LookupMap = std::vector<uint16_t>;  // unit of every lead << 8 | trail, or 0

// The map that the limit looks up, made from the module's table.
std::shared_ptr<const LookupMap> limit_map(const cp949_pair *table);

// The limit's work on one corpus, with a split copy and outputs of its own
// (so that threads can each run one). Copies share them.
class LimitPass {
  public:
    LimitPass(std::shared_ptr<const LookupMap> map, const Bytes &corpus);
    void operator()();       // one timed pass
    bool found_all() const;  // after a pass: every lookup found a character
  private:
    struct State;
    std::shared_ptr<State> st_;
};

// A "limit:whole:CORPUS" cell for every corpus the filter wants. Its check
// fails where a lookup finds no character.
std::vector<ExtraCell> limit_cells(const cp949_pair *table, const std::vector<Corpus> &corpora,
                                   const CellFilter &only);

}  // namespace icv_bench

#endif
