// The plain loop a programmer writes first: one 64K-entry table, one byte or
// pair at a time. A yardstick, not a converter: it knows no error policy and
// converts whole buffers only.

#ifndef ICV_BENCH_NAIVE_CONVERTER_H
#define ICV_BENCH_NAIVE_CONVERTER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "MS-CP949.h"
#include "converter.h"

namespace icv_bench {

// The 64K-entry map, indexed by lead << 8 | trail, from the module's CP949
// table (CP949_TABLE_SIZE pairs) and the two user-defined rows; 0 where a
// pair has no character (no pair converts to U+0000).
std::vector<uint16_t> lookup_map(const cp949_pair *table);

std::unique_ptr<Converter> make_naive_converter(const cp949_pair *table);

}  // namespace icv_bench

#endif
