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

// After its first call, whose output is compared whole, each call is checked
// at spots spread over its output, set before it to differ from the
// reference: a whole comparison, or clearing it, would cost as much as the
// call. A call that writes nothing, or only part, still shows.
constexpr size_t kSpots = 64;

size_t spot(size_t i, size_t n) {
    return i * (n / kSpots) + (n / kSpots) / 2;
}

void set_spots(Bytes &out, const Bytes &ref) {
    for (size_t i = 0; i < kSpots && !ref.empty(); ++i) {
        const size_t at = spot(i, ref.size());
        out[at] = static_cast<unsigned char>(~ref[at]);
    }
}

bool spots_match(const Bytes &out, const Bytes &ref) {
    for (size_t i = 0; i < kSpots && !ref.empty(); ++i)
        if (out[spot(i, ref.size())] != ref[spot(i, ref.size())]) return false;
    return true;
}

}  // namespace

ThreadScaling time_conversion_threads(const Module &m, const Corpus &corpus, const Bytes &ref,
                                      int rounds) {
    auto make_step = [&](int) {
        auto w = std::make_shared<Worker>();
        w->conv = open_module_converter(m);
        w->in = corpus.data;
        w->out.assign(2 * w->in.size() + 64, 0);
        return [w, &ref] {
            if (!w->conv) return size_t{0};
            if (w->checked) set_spots(w->out, ref);
            const size_t n =
                w->conv->whole(w->in.data(), w->in.size(), w->out.data(), w->out.size());
            if (n != ref.size()) return size_t{0};  // a failed call among them too
            if (w->checked) return spots_match(w->out, ref) ? w->in.size() : size_t{0};
            if (std::memcmp(w->out.data(), ref.data(), n) != 0) return size_t{0};
            w->checked = true;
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
