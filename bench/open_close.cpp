// A step is a batch of pairs, so that reading the clock costs little beside
// them.

#include "open_close.h"

#include <iconv.h>

#include "icv_host.h"
#include "parallel.h"

namespace icv_bench {

namespace {

// rate reads the clock between steps, so a thread may overrun the round by up to one batch.
constexpr size_t kBatch = 64;

// Each thread's step opens and closes its own handles, so the threads share only the callable. The
// braces of the result make the one-thread rate run before the kThreads one.
template <class OpenClose>
OpenCloseRate measure(const char *who, int rounds, OpenClose open_close) {
    auto make_step = [&](int) {
        return [&] {
            for (size_t i = 0; i < kBatch; ++i)
                if (!open_close()) return size_t{0};
            return kBatch;
        };
    };
    return {who, rate(1, rounds, make_step), rate(kThreads, rounds, make_step)};
}

}  // namespace

std::vector<OpenCloseRate> time_open_close(const Module &m, int rounds) {
    const auto ours = [&m] {
        void *cd = m.open(nullptr);
        if (cd == nullptr || cd == reinterpret_cast<void *>(-1)) return false;
        m.close(cd);
        return true;
    };
    const auto glibc = [] {
        // The target encoding comes first, then the source.
        const iconv_t cd = iconv_open("UCS-2LE", "CP949");
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        return iconv_close(cd) == 0;
    };
    const auto host = [] {
        const icv_t cd = icv_open("UCS-2LE", "MS-CP949");
        if (cd == ICV_FAILED) return false;
        return icv_close(cd) == 0;
    };
    return {measure("ours", rounds, ours), measure("glibc", rounds, glibc),
            measure("host", rounds, host)};
}

}  // namespace icv_bench
