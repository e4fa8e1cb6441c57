// Cells are looked up by converter name, so that a converter left out (ICU
// or encoding_rs not built in, the naive loop without the module's table)
// just shows "-".

#include "report.h"

#include <gnu/libc-version.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "parallel.h"

namespace icv_bench {

namespace {

// Takes the first line of /proc/cpuinfo that starts with "model name" and returns the text after
// the colon and the space behind it. A machine whose cpuinfo has no such field, or where the file
// can't be opened, gives "unknown CPU".
std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    // rfind with position 0 can match at the start of the line and nowhere else, so it serves as a
    // prefix test.
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

// The first figure of /proc/loadavg: how busy the machine was when the run
// began, since other work on a shared machine moves every figure.
std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string one;
    // Extraction stops at the first space, so "0.52 0.58 0.59 1/389 4242" gives "0.52". A file
    // that can't be read leaves the stream failed and gives "unknown".
    return f >> one ? one : "unknown";
}

// NaN seconds give a NaN rate, which cell() then prints as "-". Callers need no check of their own
// for a missing cell.
double mbps(size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

// Formats one right-aligned table figure, with "-" for NaN. fmt must take exactly one double,
// because it goes to snprintf as it stands.
std::string cell(double v, int width, const char *fmt = "%.0f") {
    char buf[32];
    if (std::isnan(v)) {
        std::snprintf(buf, sizeof buf, "%*s", width, "-");
    } else {
        // The number is formatted first and padded second, so that a suffix in fmt counts towards
        // the width: 6.95 with "%.2fx" and width 10 becomes "6.95x" behind five spaces. Width 0
        // adds no padding, which suits figures inside a sentence.
        char num[24];
        std::snprintf(num, sizeof num, fmt, v);
        std::snprintf(buf, sizeof buf, "%*s", width, num);
    }
    return buf;
}

// A goal, its measured figure and its verdict: "ours/glibc >=6.00: 6.95 met".
struct Goal {
    const char *what;
    double bound;
    bool at_most;  // the measured figure must stay at or below the bound
};

// Puts a goal and its measured ratio into one phrase; meeting the bound exactly counts as met.
std::string verdict(const Goal &g, double measured) {
    char buf[96];
    // Comparisons with NaN are false, so without this branch a ratio that was not measured would
    // be reported as "NOT met" instead of "?".
    if (std::isnan(measured)) {
        std::snprintf(buf, sizeof buf, "%s %s%.2f: - ?", g.what, g.at_most ? "<=" : ">=", g.bound);
        return buf;
    }
    const bool met = g.at_most ? measured <= g.bound : measured >= g.bound;
    // A third decimal where two would print the bound itself ("0.25 NOT met").
    const int digits = std::fabs(measured - g.bound) < 0.005 ? 3 : 2;
    std::snprintf(buf, sizeof buf, "%s %s%.2f: %.*f %s", g.what, g.at_most ? "<=" : ">=", g.bound,
                  digits, measured, met ? "met" : "NOT met");
    return buf;
}

// Whole-buffer ratios to glibc and to the lookup-bound limit (issue 12).
struct CorpusGoals {
    const char *corpus;
    double vs_glibc, vs_limit;  // 0: no goal
};
// The first figure is the least speed-up over glibc, the second the least share of the limit's
// speed. Prose must run at 6 times glibc's speed and at 0.6 of the limit's, while markup has a
// goal against glibc alone.
const CorpusGoals kCorpusGoals[] = {
    {"prose", 6, 0.6}, {"markup", 5, 0}, {"ascii", 10, 0}, {"uhc", 10, 0.6}};
// Bounds marked as time compare our time with the other's and must not be exceeded; the rest
// compare speeds or rates and must be reached.
constexpr double kStreamOfWhole = 0.9;
constexpr double kOneShotVsGlibc = 6;         // speed
constexpr double kOneShotVsEncodingRs = 0.8;  // time, at most
constexpr double kReusedVsGlibc = 4;
constexpr double kOpenCloseVsGlibc = 0.25;   // time, at most
constexpr double kHostOpenCloseVsGlibc = 1;  // time, at most (issue 11)
constexpr double kOpenCloseScaling = 4;
constexpr double kConversionScaling = 6;

// The pointer leads into the static table, so it stays valid. nullptr means the corpus has no
// whole-buffer goals.
const CorpusGoals *goals_of(const std::string &corpus) {
    for (const CorpusGoals &g : kCorpusGoals)
        if (corpus == g.corpus) return &g;
    return nullptr;
}

// NaN stands both for a cell that was not timed and for one whose round failed. It passes through
// every division made from it, so a ratio with either side missing comes out as "-" or "?" without
// further tests.
double seconds_of(const Seconds &secs, const char *impl, Mode mode, const std::string &corpus) {
    // find() is needed because the map is const, and it keeps an absent cell apart from a time of
    // zero.
    auto it = secs.find(cell_key(impl, mode, corpus));
    return it == secs.end() ? static_cast<double>(NAN) : it->second;
}

std::string whole_goals(const Seconds &secs, const std::string &corpus) {
    const CorpusGoals *g = goals_of(corpus);
    if (g == nullptr) return "";
    const double o = seconds_of(secs, "ours", Mode::whole, corpus);
    // Both times are for the same bytes, so the other's time over ours is our speed relative to
    // it: 6.95 s for glibc against 1 s for ours is 6.95 times as fast.
    std::string s = verdict({"ours/glibc", g->vs_glibc, false},
                            seconds_of(secs, "glibc", Mode::whole, corpus) / o);
    if (g->vs_limit != 0)
        s += "; " + verdict({"ours/limit", g->vs_limit, false},
                            seconds_of(secs, "limit", Mode::whole, corpus) / o);
    return s;
}

// The whole-buffer time over the streaming time is the share of speed that streaming keeps: 0.95 s
// whole and 1 s streamed give 0.95, which meets the 0.9 goal.
std::string stream_goal(const Seconds &secs, const std::string &corpus) {
    const double own = seconds_of(secs, "ours", Mode::whole, corpus) /
                       seconds_of(secs, "ours", Mode::stream, corpus);
    return verdict({"of own whole", kStreamOfWhole, false}, own);
}

}  // namespace

void print_setup(const std::string &module_path, const std::string &peers_note,
                 const std::string &corpora_dir, const Workload &w) {
    std::printf("Machine: %ld cores online, %s; glibc %s; load average %s\n",
                sysconf(_SC_NPROCESSORS_ONLN), cpu_model().c_str(), gnu_get_libc_version(),
                load_average().c_str());
    std::printf("Module:  %s\n%s\n", module_path.c_str(), peers_note.c_str());
    std::printf("Corpora: %s\n", corpora_dir.c_str());
    // The 100.0 makes both percentages floating-point divisions. The second one is taken over
    // two-byte characters, and a corpus that has none prints 0.0 instead of dividing by zero.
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
        "Throughput, MB/s of input (1 MB = 10^6 bytes), the median of %d rounds; "
        "streaming gives every call a %zu-byte output buffer; limit: lookups and ASCII "
        "widening alone\n",
        rounds, kWindow);
    std::printf("%-9s %-7s %7s %7s %7s %7s %7s %7s %10s %10s  %s\n", "mode", "corpus", "ours",
                "glibc", "ICU", "enc_rs", "naive", "limit", "ours/glibc", "ours/limit", "goals");
    // These strings are parts of the cell keys and must match the names the cells were timed
    // under, or a column shows "-". Their order must follow the header above, which shortens
    // encoding_rs to enc_rs.
    const char *const impls[] = {"ours", "glibc", "ICU", "encoding_rs", "naive", "limit"};
    for (Mode mode : kCorpusModes) {
        for (const Corpus &c : corpora) {
            const size_t n = c.data.size();
            std::string cols;
            bool any = false;
            for (const char *impl : impls) {
                const double s = seconds_of(secs, impl, mode, c.name);
                // Set as soon as one converter has a figure; a corpus and mode without any, for
                // example when the filter left them out, get no row.
                any |= !std::isnan(s);
                cols += " " + cell(mbps(n, s), 7);
            }
            if (!any) continue;
            const double o = seconds_of(secs, "ours", mode, c.name);
            const double g = seconds_of(secs, "glibc", mode, c.name);
            // The limit is a whole-buffer figure only.
            const double l =
                mode == Mode::whole ? seconds_of(secs, "limit", Mode::whole, c.name) : NAN;
            // cols follows the corpus name without a space in the format, since each of its cells
            // brings its own leading space. Rows other than streaming take the whole-buffer goals.
            std::printf(
                "%-9s %-7s%s %s %s  %s\n", mode == Mode::stream ? "stream 4K" : mode_name(mode),
                c.name.c_str(), cols.c_str(), cell(g / o, 10, "%.2fx").c_str(),
                cell(l / o, 10, "%.2f").c_str(),
                (mode == Mode::stream ? stream_goal(secs, c.name) : whole_goals(secs, c.name))
                    .c_str());
        }
    }
}

void print_short_strings(const Seconds &secs, size_t count) {
    std::printf(
        "\nShort strings: %zu strings of %zu bytes, %d passes per round; ns per call "
        "(and MB/s of input). One-shot: ours _icv_iconvstr; glibc and ICU open, convert, "
        "close; encoding_rs a new decoder per call\n",
        count, kShortLen, kShortPasses);
    std::printf("%-13s %13s %13s %13s %13s %10s %13s  %s\n", "mode", "ours", "glibc", "ICU",
                "encoding_rs", "ours/glibc", "time/enc_rs", "goals");
    for (Mode mode : kShortModes) {
        const double o = seconds_of(secs, "ours", mode, kShortCorpus);
        const double g = seconds_of(secs, "glibc", mode, kShortCorpus);
        const double i = seconds_of(secs, "ICU", mode, kShortCorpus);
        const double e = seconds_of(secs, "encoding_rs", mode, kShortCorpus);
        if (std::isnan(o) && std::isnan(g) && std::isnan(i)) continue;
        // Prints nanoseconds and MB/s from the seconds of one call. The text is 13 characters wide
        // (5 for each figure, a space and two brackets), and the "-" is padded to the same width
        // to stay under its heading.
        auto both = [](double s) {
            if (std::isnan(s)) return std::string("            -");
            char buf[40];
            std::snprintf(buf, sizeof buf, "%5.0f (%5.0f)", s * 1e9, mbps(kShortLen, s));
            return std::string(buf);
        };
        // g / o is a speed ratio with a lower bound, o / e a time ratio with an upper one. At 0.8,
        // ours may take at most 80 ns where encoding_rs takes 100.
        const std::string goals =
            mode == Mode::one_shot ? verdict({"ours/glibc", kOneShotVsGlibc, false}, g / o) + "; " +
                                         verdict({"time/enc_rs", kOneShotVsEncodingRs, true}, o / e)
                                   : verdict({"ours/glibc", kReusedVsGlibc, false}, g / o);
        std::printf(
            "%-13s %s %s %s %s %s %s  %s\n", mode == Mode::one_shot ? "one-shot" : "reused handle",
            both(o).c_str(), both(g).c_str(), both(i).c_str(), both(e).c_str(),
            cell(g / o, 10, "%.2fx").c_str(), cell(o / e, 13, "%.2f").c_str(), goals.c_str());
    }
}

void print_open_close(const std::vector<OpenCloseRate> &rates) {
    std::printf(
        "\nOpen + close: ours _icv_open + _icv_close; glibc iconv_open + iconv_close; host "
        "icv_open + icv_close; ns per pair on one thread, and pairs per second of the process "
        "with 1 and %d threads at once\n",
        kThreads);
    std::printf("%-6s %10s %12s %12s %9s %11s  %s\n", "who", "ns/pair", "1 thread/s", "threads/s",
                "scaling", "time/glibc", "goals");
    // Found in a pass of its own, so that glibc's row may stand anywhere in rates. If there is
    // none, it stays NaN and the time ratios print as "-" and "?".
    double glibc_one = NAN;
    for (const OpenCloseRate &r : rates)
        if (r.who == "glibc") glibc_one = r.one;
    for (const OpenCloseRate &r : rates) {
        // The rates are pairs per second, so the time ratio is the inverse of the rate ratio: 1
        // million pairs for glibc against 5 million for ours give 0.20, within the 0.25 goal.
        const double vs_glibc = glibc_one / r.one;  // time ratio
        const double scaling = r.many / r.one;
        std::string goals;
        // glibc is the yardstick, so its row shows figures but no goals.
        if (r.who != "glibc") {
            const double bound = r.who == "host" ? kHostOpenCloseVsGlibc : kOpenCloseVsGlibc;
            goals = verdict({"time/glibc", bound, true}, vs_glibc) + "; " +
                    verdict({"scaling", kOpenCloseScaling, false}, scaling);
        }
        // Pairs per second become nanoseconds per pair: 5 million a second are 200 ns.
        std::printf("%-6s %s %s %s %s %s  %s\n", r.who.c_str(), cell(1e9 / r.one, 10).c_str(),
                    cell(r.one, 12, "%.3g").c_str(), cell(r.many, 12, "%.3g").c_str(),
                    cell(scaling, 8, "%.2fx").c_str(), cell(vs_glibc, 11, "%.2f").c_str(),
                    goals.c_str());
    }
}

void print_thread_scaling(const ThreadScaling &s, const ThreadScaling &limit,
                          const std::string &corpus) {
    // The rates are in bytes per second, hence the division by 1e6. The core count is printed
    // along because too few cores hold the scaling down whatever the converter does.
    std::printf(
        "\nConversion by %d threads at once (own handle, own copy of the %s corpus), %ld cores "
        "online: 1 thread %s MB/s, %d threads %s MB/s, scaling %s  %s\n",
        kThreads, corpus.c_str(), sysconf(_SC_NPROCESSORS_ONLN), cell(s.one / 1e6, 0).c_str(),
        kThreads, cell(s.many / 1e6, 0).c_str(), cell(s.many / s.one, 0, "%.2fx").c_str(),
        verdict({"scaling", kConversionScaling, false}, s.many / s.one).c_str());
    // Both rates are needed for the scaling, so one NaN is enough to drop the whole sentence about
    // the limit.
    if (std::isnan(limit.one) || std::isnan(limit.many)) return;
    std::printf(
        "The limit the same way (lookups and widening alone, own copies): 1 thread %s MB/s, %d "
        "threads %s MB/s, scaling %s; ours at %d threads: %s of the limit's rate\n",
        cell(limit.one / 1e6, 0).c_str(), kThreads, cell(limit.many / 1e6, 0).c_str(),
        cell(limit.many / limit.one, 0, "%.2fx").c_str(), kThreads,
        cell(s.many / limit.many, 0, "%.2f").c_str());
}

}  // namespace icv_bench
