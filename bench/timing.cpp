// The timed loop of a corpus cell and of a short-string cell. The rounds go
// over all cells in turn (round 1 of every cell, then round 2, ...), so that
// a busy spell of a shared machine falls on all converters alike, and each
// cell keeps the median of its rounds.

#include "timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace icv_bench {

namespace {

// One round of a cell: its seconds, timed by the round itself, so that
// the clearing and checking between its parts stay out of them; negative
// when a call failed or an output differed from the reference. Each part
// writes into an output area cleared first, so that one that writes
// nothing cannot pass on what was there before.
using Round = std::function<double()>;

struct TimedCell {
    const Converter *converter;
    std::string key;
    Round round;
    double per = 1;                 // calls per round, for the time per call
    std::vector<double> seconds{};  // per call, one figure per timed round
    bool failed = false;
};

TimedCell corpus_cell(Converter &c, Mode mode, const Corpus &corpus, Workload *w) {
    auto round = [&c, mode, &corpus, w] {
        const Bytes &r = w->corpus_ref[corpus.name];
        std::memset(w->out.data(), 0, r.size());
        const double a = now();
        const size_t n =
            c.convert(mode, corpus.data.data(), corpus.data.size(), w->out.data(), w->out.size());
        const double b = now();
        return n == r.size() && std::memcmp(w->out.data(), r.data(), n) == 0 ? b - a : -1.0;
    };
    return {&c, cell_key(c.name(), mode, corpus.name), round};
}

// Each round converts every short string kShortPasses times, side by side
// in the output buffer, and checks every pass; the result is per call.
TimedCell shorts_cell(Converter &c, Mode mode, Workload *w) {
    const size_t count = w->shorts.count;
    auto round = [&c, mode, w, count] {
        std::vector<size_t> lens(count);
        double seconds = 0;
        for (int pass = 0; pass < kShortPasses; ++pass) {
            std::memset(w->out.data(), 0, count * kShortSlot);
            const double a = now();
            for (size_t i = 0; i < count; ++i) {
                lens[i] = c.convert(mode, w->shorts.at(i), kShortLen, &w->out[i * kShortSlot],
                                    kShortSlot);
                if (lens[i] == kFail) return -1.0;
            }
            seconds += now() - a;
            for (size_t i = 0; i < count; ++i)
                if (lens[i] != w->short_ref[i].size() ||
                    std::memcmp(&w->out[i * kShortSlot], w->short_ref[i].data(), lens[i]) != 0)
                    return -1.0;
        }
        return seconds;
    };
    TimedCell cell{&c, cell_key(c.name(), mode, kShortCorpus), round};
    cell.per = static_cast<double>(kShortPasses) * static_cast<double>(count);
    return cell;
}

// One untimed warm-up round, then one timed round of the cell.
void time_round(TimedCell *cell, bool warm_up) {
    if (cell->failed) return;
    const double s = cell->round();
    if (s < 0) {
        cell->failed = true;
        return;
    }
    if (!warm_up) cell->seconds.push_back(s / cell->per);
}

}  // namespace

Seconds time_cells(const std::vector<Converter *> &converters, const Converter &ours,
                   const std::set<std::string> &usable, const CellFilter &only, int rounds,
                   std::vector<ExtraCell> extra, Workload *w, bool *ours_ok) {
    std::vector<TimedCell> cells;
    for_each_cell(
        converters, w->corpora, only,
        [&](Converter &c, Mode mode, const Corpus &corpus) {
            if (usable.count(cell_key(c.name(), mode, corpus.name)))
                cells.push_back(corpus_cell(c, mode, corpus, w));
        },
        [&](Converter &c, Mode mode) {
            if (usable.count(cell_key(c.name(), mode, kShortCorpus)))
                cells.push_back(shorts_cell(c, mode, w));
        });
    for (ExtraCell &e : extra) {
        auto round = [run = std::move(e.run), check = std::move(e.check)] {
            const double a = now();
            const bool ok = run();
            const double b = now();
            return ok && check() ? b - a : -1.0;
        };
        cells.push_back({nullptr, std::move(e.key), round});
    }
    // The cells that a ratio compares next to one another in every round:
    // those of one corpus together, by mode (whole against glibc and the
    // limit, streaming against our own whole).
    auto corpus_and_mode = [](const TimedCell &c) {
        const size_t m = c.key.find(':'), k = c.key.rfind(':');
        return c.key.substr(k + 1) + c.key.substr(m, k - m);
    };
    std::stable_sort(cells.begin(), cells.end(), [&](const TimedCell &x, const TimedCell &y) {
        return corpus_and_mode(x) < corpus_and_mode(y);
    });
    for (int round = 0; round <= rounds; ++round)
        for (TimedCell &cell : cells) time_round(&cell, round == 0);
    Seconds secs;
    for (const TimedCell &cell : cells) {
        secs[cell.key] = cell.failed ? static_cast<double>(NAN) : median(cell.seconds);
        if (cell.failed) {
            std::printf("  %s: a timed round failed or differed\n", cell.key.c_str());
            if (cell.converter == &ours) *ours_ok = false;
        }
    }
    return secs;
}

}  // namespace icv_bench
