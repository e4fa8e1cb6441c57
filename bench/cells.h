// A cell of the bench is one converter in one mode on one corpus, named
// "impl:mode:corpus". This is what every cell works on, and the walk over
// the cells that verification and timing share, so that both see the same
// cells in the same order.

#ifndef ICV_BENCH_CELLS_H
#define ICV_BENCH_CELLS_H

#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "converter.h"
#include "corpora.h"

namespace icv_bench {

constexpr size_t kShortSlot = 64;  // output room per short string
constexpr const char *kShortCorpus = "short";
constexpr Mode kCorpusModes[] = {Mode::whole, Mode::stream};
constexpr Mode kShortModes[] = {Mode::one_shot, Mode::reused};

// --only: each part empty or "*" matches anything.
struct CellFilter {
    std::string impl, mode, corpus;
    bool wants(const std::string &i, const std::string &m, const std::string &c) const {
        // Case is ignored: "icu" selects the converter reported as "ICU".
        auto match = [](const std::string &f, const std::string &v) {
            return f.empty() || f == "*" || strcasecmp(f.c_str(), v.c_str()) == 0;
        };
        return match(impl, i) && match(mode, m) && match(corpus, c);
    }
    // The measurements beyond the cells ("open", "threads") run when no mode
    // is chosen or theirs is.
    bool wants_extra(const char *what) const {
        return mode.empty() || mode == "*" || strcasecmp(mode.c_str(), what) == 0;
    }
};

inline std::string cell_key(const std::string &impl, Mode mode, const std::string &corpus) {
    return impl + ":" + mode_name(mode) + ":" + corpus;
}

struct Workload {
    std::vector<Corpus> corpora;
    ShortStrings shorts;
    // glibc's one-call output of every corpus and short string: what every
    // other output must equal.
    std::map<std::string, Bytes> corpus_ref;
    std::vector<Bytes> short_ref;
    // Room for the output of the largest corpus; the short strings share it,
    // kShortSlot bytes each.
    Bytes out;
};

// Calls on_corpus(converter, mode, corpus) and on_shorts(converter, mode)
// for every cell the converter has and the filter wants, converter by
// converter, corpora before short strings.
template <class OnCorpus, class OnShorts>
void for_each_cell(const std::vector<Converter *> &converters, const std::vector<Corpus> &corpora,
                   const CellFilter &only, OnCorpus on_corpus, OnShorts on_shorts) {
    for (Converter *c : converters) {
        for (Mode mode : kCorpusModes) {
            if (!c->has(mode)) continue;
            for (const Corpus &corpus : corpora)
                if (only.wants(c->name(), mode_name(mode), corpus.name))
                    on_corpus(*c, mode, corpus);
        }
        for (Mode mode : kShortModes)
            if (c->has(mode) && only.wants(c->name(), mode_name(mode), kShortCorpus))
                on_shorts(*c, mode);
    }
}

}  // namespace icv_bench

#endif
