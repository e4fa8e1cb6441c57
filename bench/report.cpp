// Cells are looked up by converter name, so that a converter left out (ICU
// not built in, the naive loop without the module's table) just shows "-".

#include "report.h"

#include <gnu/libc-version.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace icv_bench {

namespace {

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

double mbps(size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

std::string cell(double v, int width, const char *fmt = "%.0f") {
    char buf[32];
    if (std::isnan(v)) {
        std::snprintf(buf, sizeof buf, "%*s", width, "-");
    } else {
        char num[24];
        std::snprintf(num, sizeof num, fmt, v);
        std::snprintf(buf, sizeof buf, "%*s", width, num);
    }
    return buf;
}

struct Goal {
    const char *mode, *corpus;
    double ratio;
};
// Ratios to glibc the module aims at (issue 5).
const Goal kGoals[] = {{"whole", "prose", 2.5}, {"whole", "markup", 3},  {"whole", "ascii", 7},
                       {"whole", "uhc", 4},     {"oneshot", "short", 1}, {"reused", "short", 2}};

std::string goal_text(const std::string &mode, const std::string &corpus, double ratio) {
    for (const Goal &g : kGoals) {
        if (mode == g.mode && corpus == g.corpus) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ">=%.1fx %s", g.ratio,
                          std::isnan(ratio)  ? "?"
                          : ratio >= g.ratio ? "met"
                                             : "not met");
            return buf;
        }
    }
    return "";
}

double seconds_of(const Seconds &secs, const char *impl, Mode mode, const std::string &corpus) {
    auto it = secs.find(cell_key(impl, mode, corpus));
    return it == secs.end() ? static_cast<double>(NAN) : it->second;
}

}  // namespace

void print_setup(const std::string &module_path, const std::string &icu_note,
                 const std::string &corpora_dir, const Workload &w) {
    std::printf("Machine: %ld cores, %s; glibc %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                cpu_model().c_str(), gnu_get_libc_version());
    std::printf("Module:  %s\n%s\n", module_path.c_str(), icu_note.c_str());
    std::printf("Corpora: %s\n", corpora_dir.c_str());
    for (const Corpus &c : w.corpora)
        std::printf(
            "  %-7s %9zu bytes, %5.1f%% ASCII bytes, %5.1f%% of two-byte characters "
            "outside KS X 1001\n",
            c.name.c_str(), c.data.size(), 100.0 * c.ascii / c.data.size(),
            c.two_byte ? 100.0 * c.ext / c.two_byte : 0.0);
    std::printf("  %-7s %zu strings of %zu bytes\n\n", kShortCorpus, w.shorts.count, kShortLen);
}

void print_throughput(const Seconds &secs, const std::vector<Corpus> &corpora, int rounds) {
    std::printf(
        "Throughput, MB/s of input (1 MB = 10^6 bytes), median of %d rounds; "
        "streaming gives every call a %zu-byte output buffer\n",
        rounds, kWindow);
    std::printf("%-9s %-7s %8s %8s %8s %8s %11s %9s  %s\n", "mode", "corpus", "ours", "glibc",
                "ICU", "naive", "ours/glibc", "ICU/glibc", "goal");
    for (Mode mode : kCorpusModes) {
        for (const Corpus &c : corpora) {
            const size_t n = c.data.size();
            const double o = seconds_of(secs, "ours", mode, c.name);
            const double g = seconds_of(secs, "glibc", mode, c.name);
            const double i = seconds_of(secs, "ICU", mode, c.name);
            const double v = seconds_of(secs, "naive", mode, c.name);
            if (std::isnan(o) && std::isnan(g) && std::isnan(i) && std::isnan(v)) continue;
            const double ratio = g / o;
            std::string goal = goal_text(mode_name(mode), c.name, ratio);
            if (mode == Mode::stream) {
                // Streaming aims at 80% of the module's own one-call speed.
                const double own = seconds_of(secs, "ours", Mode::whole, c.name) / o;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.2f of own whole (>=0.80 %s)", own,
                              std::isnan(own) ? "?"
                              : own >= 0.8    ? "met"
                                              : "not met");
                goal = buf;
            }
            std::printf("%-9s %-7s %s %s %s %s %s %s  %s\n",
                        mode == Mode::stream ? "stream 4K" : mode_name(mode), c.name.c_str(),
                        cell(mbps(n, o), 8).c_str(), cell(mbps(n, g), 8).c_str(),
                        cell(mbps(n, i), 8).c_str(), cell(mbps(n, v), 8).c_str(),
                        cell(ratio, 10, "%.2fx").c_str(), cell(g / i, 9, "%.2fx").c_str(),
                        goal.c_str());
        }
    }
    const double sp = seconds_of(secs, "ours", Mode::stream, "prose");
    const double gp = seconds_of(secs, "glibc", Mode::whole, "prose");
    if (!std::isnan(sp) && !std::isnan(gp))
        std::printf("ours streaming prose vs glibc whole prose: %.2fx (goal >=2x %s)\n", gp / sp,
                    gp / sp >= 2 ? "met" : "not met");
}

void print_short_strings(const Seconds &secs, size_t count) {
    std::printf(
        "\nShort strings: %zu strings of %zu bytes, %d passes per round; ns per call "
        "(and MB/s of input)\n",
        count, kShortLen, kShortPasses);
    std::printf("%-38s %13s %13s %13s %11s  %s\n", "mode", "ours", "glibc", "ICU", "ours/glibc",
                "goal");
    for (Mode mode : kShortModes) {
        const double o = seconds_of(secs, "ours", mode, kShortCorpus);
        const double g = seconds_of(secs, "glibc", mode, kShortCorpus);
        const double i = seconds_of(secs, "ICU", mode, kShortCorpus);
        if (std::isnan(o) && std::isnan(g) && std::isnan(i)) continue;
        auto both = [](double s) {
            if (std::isnan(s)) return std::string("            -");
            char buf[40];
            std::snprintf(buf, sizeof buf, "%5.0f (%5.0f)", s * 1e9, mbps(kShortLen, s));
            return std::string(buf);
        };
        std::printf(
            "%-38s %13s %13s %13s %s  %s\n",
            mode == Mode::one_shot ? "one-shot (iconvstr / open+conv+close)" : "reused handle",
            both(o).c_str(), both(g).c_str(), both(i).c_str(), cell(g / o, 10, "%.2fx").c_str(),
            goal_text(mode_name(mode), kShortCorpus, g / o).c_str());
    }
}

}  // namespace icv_bench
