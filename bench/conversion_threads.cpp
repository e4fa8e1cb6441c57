/*
 * Measures the same work on one thread and on kThreads threads. Both timing functions hand rate()
 * a factory whose steps do one pass and return the input bytes covered, or zero when the pass goes
 * wrong. Handles and buffers are set up in the factory, outside the step.
 */
#include "conversion_threads.h"

#include <cstring>
#include <memory>

#include "parallel.h"

namespace icv_bench {

namespace {

struct Worker {
    std::unique_ptr<Converter> conv;
    Bytes in, out;
    bool checked = false;
};

}  // namespace

ThreadScaling time_conversion_threads(const Module &m, const Corpus &corpus, const Bytes &ref,
                                      int rounds) {
    auto make_step = [&](int) {
        auto w = std::make_shared<Worker>();
        w->conv = open_module_converter(m);
        w->in = corpus.data;
        // An input byte gives at most one two-byte unit: 10 ASCII bytes need 20 bytes of output.
        w->out.assign(2 * w->in.size() + 64, 0);
        return [w, &ref] {
            if (!w->conv) return size_t{0};
            const size_t n =
                w->conv->whole(w->in.data(), w->in.size(), w->out.data(), w->out.size());
            if (n != ref.size()) return size_t{0};  // a failed call among them too
            // The length test above keeps this compare within both buffers. Once it has passed,
            // later passes skip its cost.
            if (!w->checked) {
                if (std::memcmp(w->out.data(), ref.data(), n) != 0) return size_t{0};
                w->checked = true;
            }
            return w->in.size();
        };
    };
    return {rate(1, rounds, make_step), rate(kThreads, rounds, make_step)};
}

ThreadScaling time_limit_threads(std::shared_ptr<const LookupMap> map, const Corpus &corpus,
                                 int rounds) {
    auto make_step = [&](int) {
        return [pass = LimitPass(map, corpus.data), &corpus]() mutable {
            pass();
            return pass.found_all() ? corpus.data.size() : size_t{0};
        };
    };
    return {rate(1, rounds, make_step), rate(kThreads, rounds, make_step)};
}

}  // namespace icv_bench
