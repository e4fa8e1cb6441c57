// The timed loop of a corpus cell and of a short-string cell, each around
// the same best of rounds.

#include "timing.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace icv_bench {

namespace {

double time_corpus(Converter &c, Mode mode, const Corpus &corpus, int rounds, Workload *w) {
    Bytes &out = w->out;
    const Bytes &r = w->corpus_ref[corpus.name];
    size_t n = 0;
    auto run = [&] {
        n = c.convert(mode, corpus.data.data(), corpus.data.size(), out.data(), out.size());
        return n != kFail;
    };
    auto check = [&] { return n == r.size() && std::memcmp(out.data(), r.data(), n) == 0; };
    return best_seconds(rounds, run, check);
}

// Each round converts every short string kShortPasses times, side by side
// in the output buffer; the result is per call.
double time_shorts(Converter &c, Mode mode, int rounds, Workload *w) {
    const size_t count = w->shorts.count;
    std::vector<size_t> lens(count);
    auto run = [&] {
        for (int pass = 0; pass < kShortPasses; ++pass) {
            for (size_t i = 0; i < count; ++i) {
                lens[i] = c.convert(mode, w->shorts.at(i), kShortLen, &w->out[i * kShortSlot],
                                    kShortSlot);
                if (lens[i] == kFail) return false;
            }
        }
        return true;
    };
    auto check = [&] {
        for (size_t i = 0; i < count; ++i)
            if (lens[i] != w->short_ref[i].size() ||
                std::memcmp(&w->out[i * kShortSlot], w->short_ref[i].data(), lens[i]) != 0)
                return false;
        return true;
    };
    return best_seconds(rounds, run, check) / (kShortPasses * count);
}

}  // namespace

Seconds time_cells(const std::vector<Converter *> &converters, const Converter &ours,
                   const std::set<std::string> &usable, const CellFilter &only, int rounds,
                   Workload *w, bool *ours_ok) {
    Seconds secs;
    auto record = [&](const Converter &c, const std::string &key, double s) {
        secs[key] = s;
        if (std::isnan(s)) {
            std::printf("  %s: a timed round failed or differed\n", key.c_str());
            if (&c == &ours) *ours_ok = false;
        }
    };
    for_each_cell(
        converters, w->corpora, only,
        [&](Converter &c, Mode mode, const Corpus &corpus) {
            const std::string key = cell_key(c.name(), mode, corpus.name);
            if (usable.count(key)) record(c, key, time_corpus(c, mode, corpus, rounds, w));
        },
        [&](Converter &c, Mode mode) {
            const std::string key = cell_key(c.name(), mode, kShortCorpus);
            if (usable.count(key)) record(c, key, time_shorts(c, mode, rounds, w));
        });
    return secs;
}

}  // namespace icv_bench
