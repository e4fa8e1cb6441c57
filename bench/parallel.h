// Rates of an operation run by one thread and by several at once, for the
// opens and closes and for conversion.

#ifndef ICV_BENCH_PARALLEL_H
#define ICV_BENCH_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#include "timing.h"

namespace icv_bench {

constexpr int kThreads = 8;
constexpr double kRateSeconds = 0.3;  // wall time of one measured round

// Operations per second of the whole process: `threads` threads start
// together, each calls step() (which does some units of work and returns how
// many, or 0 on failure) until the round's time is up; the median of rounds.
// A round ends when its last thread's work does: what a thread frees as it
// ends is no part of it. NaN when a step fails.
template <class MakeStep>
double rate(int threads, int rounds, MakeStep make_step) {
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false}, failed{false};
        std::vector<size_t> done(static_cast<size_t>(threads), 0);
        std::vector<double> finished(static_cast<size_t>(threads), 0);
        std::vector<std::thread> pool;
        double start = 0;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                auto step = make_step(t);
                ready.fetch_add(1);
                while (!go.load()) std::this_thread::yield();
                const double end = now() + kRateSeconds;
                size_t n = 0;
                while (now() < end) {
                    const size_t k = step();
                    if (k == 0) {
                        failed = true;
                        break;
                    }
                    n += k;
                }
                done[static_cast<size_t>(t)] = n;
                finished[static_cast<size_t>(t)] = now();
            });
        }
        while (ready.load() != threads) std::this_thread::yield();
        start = now();
        go = true;
        for (std::thread &th : pool) th.join();
        if (failed) return NAN;
        const double stop = *std::max_element(finished.begin(), finished.end());
        size_t total = 0;
        for (size_t n : done) total += n;
        rates.push_back(total / (stop - start));
    }
    return median(rates);
}

}  // namespace icv_bench

#endif
