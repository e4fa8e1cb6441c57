// The plain loop a programmer writes first: one 64K-entry table, one byte or
// pair at a time. A yardstick, not a converter: it knows no error policy and
// converts whole buffers only.

#ifndef ICV_BENCH_NAIVE_CONVERTER_H
#define ICV_BENCH_NAIVE_CONVERTER_H

#include <memory>

#include "converter.h"
#include "generic_iconv.h"

namespace icv_bench {

// table: the module's CP949 table (CP949_TABLE_SIZE pairs).
std::unique_ptr<Converter> make_naive_converter(const cp949_pair *table);

}  // namespace icv_bench

#endif
