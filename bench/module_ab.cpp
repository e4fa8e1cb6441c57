// Two or more builds of the module, timed in one process on the same
// buffers, call after call in turn: for choosing between designs. On a
// machine whose speed moves from one process to the next, only this keeps
// the comparison still; icv_bench makes the claims against the peers.
//
//   icv_module_ab --corpora DIR [--rounds N] BEFORE.so AFTER.so...
//
// Each build must be a file of its own, not a link to another (the loader
// maps one file once).
// Every build's output, in every round (each pass over the short strings),
// must equal the first's; the figures are the median of N rounds (MB/s of
// input for the corpora, ns per call for the short strings), and each
// build's speed as a multiple of the first's.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converter.h"
#include "corpora.h"
#include "module_converter.h"
#include "timing.h"

namespace icv_bench {

namespace {

struct Build {
    std::string path;
    Module module;
    std::unique_ptr<Converter> converter;
};

// One cell: how each build converts one input.
struct Task {
    std::string label;
    Mode mode;
    const Bytes *data;  // a corpus; null for the short strings
};

// Bytes written by each call of one conversion of a task: one for a corpus,
// one per short string.
using Lengths = std::vector<size_t>;

// What a conversion of the task wrote, call after call.
Bytes written(const Task &t, const Bytes &out, const Lengths &lens) {
    if (t.data != nullptr) return Bytes(out.begin(), out.begin() + lens[0]);
    Bytes all;
    for (size_t i = 0; i < lens.size(); ++i)
        all.insert(all.end(), out.begin() + i * kShortSlot, out.begin() + i * kShortSlot + lens[i]);
    return all;
}

enum class Outcome { ok, failed, differs };

// Converts a task into out: a whole corpus once, or every short string
// kShortPasses times, each into its own slot of kShortSlot bytes. Before
// each part the area is cleared and after it what it wrote goes to right,
// untimed. Gives the seconds (for the short strings, per call).
template <class Right>
double time_task(Converter &c, const Task &t, const ShortStrings &shorts, Bytes &out, Right right,
                 Outcome *outcome) {
    const size_t parts = t.data != nullptr ? 1 : kShortPasses;
    const size_t area = t.data != nullptr ? out.size() : shorts.count * kShortSlot;
    Lengths lens(t.data != nullptr ? 1 : shorts.count);
    double seconds = 0;
    *outcome = Outcome::ok;
    for (size_t part = 0; part < parts; ++part) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(area), 0);
        const double a = now();
        if (t.data != nullptr) {
            lens[0] = c.convert(t.mode, t.data->data(), t.data->size(), out.data(), out.size());
        } else {
            for (size_t i = 0; i < shorts.count; ++i) {
                lens[i] =
                    c.convert(t.mode, shorts.at(i), kShortLen, &out[i * kShortSlot], kShortSlot);
                if (lens[i] == kFail) break;
            }
        }
        seconds += now() - a;
        if (std::find(lens.begin(), lens.end(), kFail) != lens.end()) {
            *outcome = Outcome::failed;
            break;
        }
        if (!right(written(t, out, lens))) {
            *outcome = Outcome::differs;
            break;
        }
    }
    return t.data != nullptr ? seconds
                             : seconds / (kShortPasses * static_cast<double>(shorts.count));
}

int run(const std::string &dir, int rounds, std::vector<Build> &builds) {
    std::vector<Corpus> corpora;
    ShortStrings shorts;
    if (!load_corpora(dir, &corpora) || !load_short_strings(dir, &shorts)) return 1;
    std::vector<Task> tasks;
    size_t largest = shorts.count * kShortSlot;
    for (const Corpus &c : corpora) {
        tasks.push_back({"whole " + c.name, Mode::whole, &c.data});
        tasks.push_back({"stream " + c.name, Mode::stream, &c.data});
        largest = std::max(largest, 2 * c.data.size() + 64);
    }
    tasks.push_back({"one-shot short", Mode::one_shot, nullptr});
    tasks.push_back({"reused short", Mode::reused, nullptr});
    Bytes out(largest);

    std::printf("%-16s", "");
    for (const Build &b : builds) std::printf("  %s", b.path.c_str());
    std::printf("\n");
    for (const Task &t : tasks) {
        std::vector<std::vector<double>> seconds(builds.size());
        // The first build's output in its first pass of round 0, which warms up.
        Bytes first;
        bool have_first = false;
        for (int r = 0; r <= rounds; ++r) {
            for (size_t k = 0; k < builds.size(); ++k) {
                auto right = [&](const Bytes &got) {
                    if (!have_first) {
                        first = got;
                        have_first = true;
                    }
                    return got == first;
                };
                Outcome outcome;
                const double s = time_task(*builds[k].converter, t, shorts, out, right, &outcome);
                if (outcome == Outcome::failed) {
                    std::fprintf(stderr, "icv_module_ab: %s failed on %s: %s\n",
                                 builds[k].path.c_str(), t.label.c_str(),
                                 builds[k].converter->last_error.c_str());
                    return 1;
                }
                if (outcome == Outcome::differs) {
                    std::fprintf(
                        stderr, "icv_module_ab: %s differs from %s on %s\n", builds[k].path.c_str(),
                        k == 0 ? "its own first output" : builds[0].path.c_str(), t.label.c_str());
                    return 1;
                }
                if (r != 0) seconds[k].push_back(s);
            }
        }
        std::vector<double> mid;
        for (const std::vector<double> &s : seconds) mid.push_back(median(s));
        std::printf("%-16s", t.label.c_str());
        for (size_t k = 0; k < builds.size(); ++k) {
            if (t.data != nullptr)
                std::printf("  %6.0f MB/s %5.2fx", t.data->size() / mid[k] / 1e6, mid[0] / mid[k]);
            else
                std::printf("  %6.1f ns   %5.2fx", mid[k] * 1e9, mid[0] / mid[k]);
        }
        std::printf("\n");
    }
    return 0;
}

int usage(const char *self) {
    std::fprintf(stderr, "usage: %s --corpora DIR [--rounds N] BEFORE.so AFTER.so...\n", self);
    return 2;
}

}  // namespace

}  // namespace icv_bench

int main(int argc, char **argv) {
    using namespace icv_bench;
    std::string dir;
    int rounds = 50;
    std::vector<Build> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpora" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a.rfind("--", 0) == 0) {
            return usage(argv[0]);
        } else {
            builds.push_back({a, {}, nullptr});
        }
    }
    if (dir.empty() || builds.size() < 2 || rounds < 1) return usage(argv[0]);
    for (Build &b : builds) {
        if (!load_module(b.path, &b.module)) return 1;
        b.converter = open_module_converter(b.module);
        if (b.converter == nullptr) {
            std::fprintf(stderr, "icv_module_ab: %s opens no handle\n", b.path.c_str());
            return 1;
        }
    }
    return run(dir, rounds, builds);
}
