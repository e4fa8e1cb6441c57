// glibc's iconv(3) from CP949 to UCS-2LE: the peer every output is checked
// against.

#ifndef ICV_BENCH_GLIBC_CONVERTER_H
#define ICV_BENCH_GLIBC_CONVERTER_H

#include <memory>

#include "converter.h"

namespace icv_bench {

// Null when glibc has no CP949 converter.
std::unique_ptr<Converter> open_glibc_converter();

}  // namespace icv_bench

#endif
