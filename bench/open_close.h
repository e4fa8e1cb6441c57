// Opening and closing a converter, again and again: the module's own entry
// points, glibc's iconv_open and iconv_close, and the host library's
// icv_open and icv_close, each by one thread and by kThreads at once.

#ifndef ICV_BENCH_OPEN_CLOSE_H
#define ICV_BENCH_OPEN_CLOSE_H

#include <string>
#include <vector>

#include "module_converter.h"

namespace icv_bench {

struct OpenCloseRate {
    std::string who;  // "ours", "glibc", "host"
    double one = 0;   // open+close pairs per second, one thread
    double many = 0;  // the same, kThreads threads at once (whole process)
};

std::vector<OpenCloseRate> time_open_close(const Module &m, int rounds);

}  // namespace icv_bench

#endif
