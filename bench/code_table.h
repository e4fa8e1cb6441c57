// The code-table comparison: every single byte and every two-byte sequence,
// converted alone by each converter, and where the peers part from the
// module.

#ifndef ICV_BENCH_CODE_TABLE_H
#define ICV_BENCH_CODE_TABLE_H

#include <vector>

#include "converter.h"

namespace icv_bench {

// converters[0] is the one the others are compared with.
void check_code_table(const std::vector<Converter *> &converters);

}  // namespace icv_bench

#endif
