// The progress line: the input's total size from the file system, the rate
// from a monotonic clock.

#include "progress_line.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "icvconv_common.h"

namespace icvconv {

namespace {

// Only differences between two results mean anything; the clock's zero point is arbitrary.
double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

// One input that is not a regular file, such as a pipe, or that cannot be examined makes the total
// unknown, and update then leaves out the percentage.
void progress_line::start(const std::vector<std::string> &inputs) {
    uint64_t total = 0;
    bool known = true;
    for (const std::string &name : inputs) {
        struct stat sb;
        int r = is_stdio(name) ? fstat(STDIN_FILENO, &sb) : stat(name.c_str(), &sb);
        if (r == 0 && S_ISREG(sb.st_mode))
            total += static_cast<uint64_t>(sb.st_size);
        else
            known = false;
    }
    on_ = isatty(STDERR_FILENO);
    total_ = total;
    known_ = known;
    start_ = last_ = now_seconds();
}

void progress_line::update(uint64_t done, bool final) {
    if (!on_) return;
    double t = now_seconds();
    // The first line waits half a second and later ones 0.2 s: after one drawn at 0.6 s, a call at
    // 0.7 s is skipped.
    if (!final && (t - start_ < 0.5 || t - last_ < 0.2)) return;
    // A run too short to have drawn anything ends without a stray line.
    if (final && !shown_) return;
    last_ = t;
    double mib = done / 1048576.0, rate = mib / (t - start_ > 1e-9 ? t - start_ : 1e-9);
    // An empty total would otherwise divide by zero.
    if (known_ && total_ > 0)
        std::fprintf(stderr, "\r%s: %.1f MiB of %.1f MiB (%d%%), %.1f MiB/s   ", prog, mib,
                     total_ / 1048576.0, static_cast<int>(done * 100 / total_), rate);
    else
        std::fprintf(stderr, "\r%s: %.1f MiB, %.1f MiB/s   ", prog, mib, rate);
    shown_ = true;
    if (final) std::fputc('\n', stderr);
}

}  // namespace icvconv
