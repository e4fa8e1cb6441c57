/*
 * icv_bench: MS-CP949 -> UCS-2LE speed of the module, driven only through
 * its exported entry points, beside glibc's iconv(3), ICU's converter and a
 * plain 64K-entry lookup loop, encoding_rs where it was built in, and the
 * lookup-bound limit, on the same corpora in memory; then opens and closes
 * of the module, glibc and the host library, by one thread and by several,
 * and conversion by several threads at once.
 *
 *   icv_bench --corpora DIR [--module FILE] [--encoding-rs SHIM [--encoding-rs-version TEXT]]
 *             [--rounds N] [--only IMPL:MODE:CORPUS]
 *
 * DIR holds the files of generate_corpora.py; SHIM is the encoding_rs shim
 * library that bench-report builds where cargo is present. Before anything is timed, the
 * module's output for every corpus and mode is compared byte for byte with
 * glibc's (streamed output also with the module's own one-call output), and
 * every timed round's output (each pass of the short strings') is compared
 * again afterwards, written into an output area cleared first. Exits 1 when any
 * output of the module differs or a conversion of it fails.
 *
 * --only runs just the matching cells (each part may be "*" or empty), for
 * profiling one of them: IMPL is ours, glibc, icu, encoding_rs, naive or
 * limit; MODE whole, stream, oneshot or reused, or open (the opens and
 * closes) or threads (conversion by several threads); CORPUS prose, markup,
 * ascii, uhc or short.
 *
 * This file reads the options and runs the steps in order.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cells.h"
#include "code_table.h"
#include "conversion_threads.h"
#include "converter.h"
#include "corpora.h"
#include "encoding_rs_converter.h"
#include "glibc_converter.h"
#include "limit.h"
#include "module_converter.h"
#include "naive_converter.h"
#include "open_close.h"
#include "report.h"
#include "timing.h"
#include "verification.h"

#ifdef ICV_BENCH_ICU
#include "icu_converter.h"
#endif

#ifndef ICV_BENCH_MODULE
#define ICV_BENCH_MODULE ""
#endif

using namespace icv_bench;

namespace {

constexpr int kExtraRounds = 3;  // rounds of the open/close and thread rates

struct Options {
    std::string corpora_dir;
    std::string module_path = ICV_BENCH_MODULE;
    std::string encoding_rs_path, encoding_rs_version = "version unknown";
    int rounds = 7;
    CellFilter only;
};

bool parse_options(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpora" && i + 1 < argc) {
            o->corpora_dir = argv[++i];
        } else if (a == "--module" && i + 1 < argc) {
            o->module_path = argv[++i];
        } else if (a == "--encoding-rs" && i + 1 < argc) {
            o->encoding_rs_path = argv[++i];
        } else if (a == "--encoding-rs-version" && i + 1 < argc) {
            o->encoding_rs_version = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            o->rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            const std::string f = argv[++i];
            const size_t p1 = f.find(':');
            const size_t p2 = p1 == std::string::npos ? p1 : f.find(':', p1 + 1);
            o->only.impl = f.substr(0, p1);
            if (p1 != std::string::npos) o->only.mode = f.substr(p1 + 1, p2 - p1 - 1);
            if (p2 != std::string::npos) o->only.corpus = f.substr(p2 + 1);
        } else {
            std::fprintf(stderr,
                         "usage: %s --corpora DIR [--module FILE] [--encoding-rs SHIM "
                         "[--encoding-rs-version TEXT]] [--rounds N] [--only IMPL:MODE:CORPUS]\n",
                         argv[0]);
            return false;
        }
    }
    if (o->corpora_dir.empty() || o->module_path.empty()) {
        std::fprintf(stderr, "icv_bench: --corpora DIR (and --module FILE) are needed\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parse_options(argc, argv, &opt)) return 2;

    Module m;
    if (!load_module(opt.module_path, &m)) return 2;
    const std::unique_ptr<Converter> ours = open_module_converter(m);
    const std::unique_ptr<Converter> glibc = open_glibc_converter();
    if (!ours || !glibc) {
        std::fprintf(stderr, "icv_bench: cannot open %s\n",
                     ours ? "glibc's CP949 converter" : "the module");
        return 2;
    }
    std::vector<Converter *> converters = {ours.get(), glibc.get()};
    std::string peers_note = "ICU: not built in (ICU was not found at configure time)";
#ifdef ICV_BENCH_ICU
    const std::unique_ptr<Converter> icu = open_icu_converter(&peers_note);
    if (icu) converters.push_back(icu.get());
#endif
    std::unique_ptr<Converter> encoding_rs;
    if (opt.encoding_rs_path.empty()) {
        peers_note += "\nencoding_rs: not built (no cargo or no librust-encoding-rs-dev)";
    } else {
        std::string why;
        encoding_rs = load_encoding_rs_converter(opt.encoding_rs_path, &why);
        if (!encoding_rs) {
            std::fprintf(stderr, "icv_bench: cannot load %s: %s\n", opt.encoding_rs_path.c_str(),
                         why.c_str());
            return 2;
        }
        converters.push_back(encoding_rs.get());
        peers_note += "\nencoding_rs: " + opt.encoding_rs_version + ", its EUC-KR decoder";
    }
    // The code table compares the converters, not the yardstick.
    const std::vector<Converter *> peers = converters;
    std::unique_ptr<Converter> naive;
    if (m.table != nullptr) {
        naive = make_naive_converter(m.table);
        converters.push_back(naive.get());
    }

    Workload w;
    if (!load_corpora(opt.corpora_dir, &w.corpora) ||
        !load_short_strings(opt.corpora_dir, &w.shorts))
        return 2;
    print_setup(opt.module_path, peers_note, opt.corpora_dir, w);

    const CellFilter &only = opt.only;
    if (only.impl.empty() && only.mode.empty() && only.corpus.empty()) {
        check_code_table(peers);
        std::printf("\n");
    }

    size_t biggest = 0;
    for (const Corpus &c : w.corpora) biggest = std::max(biggest, c.data.size());
    // The short strings go side by side, which small corpora do not cover.
    w.out.assign(std::max(2 * biggest + 64, w.shorts.count * kShortSlot), 0);
    if (!take_references(*glibc, &w)) return 2;

    bool ours_ok = true;
    const auto usable = verify_cells(converters, *ours, &w, only, &ours_ok);
    std::vector<ExtraCell> limits;
    if (m.table != nullptr) limits = limit_cells(m.table, w.corpora, only);
    const Seconds secs =
        time_cells(converters, *ours, usable, only, opt.rounds, std::move(limits), &w, &ours_ok);
    print_throughput(secs, w.corpora, opt.rounds);
    print_short_strings(secs, w.shorts.count);
    if (only.wants_extra("open")) {
        const std::vector<OpenCloseRate> rates = time_open_close(m, kExtraRounds);
        for (const OpenCloseRate &r : rates)
            if (r.who != "glibc" && (std::isnan(r.one) || std::isnan(r.many))) ours_ok = false;
        print_open_close(rates);
    }
    if (only.wants_extra("threads")) {
        const Corpus &prose = w.corpora.front();
        const ThreadScaling s =
            time_conversion_threads(m, prose, w.corpus_ref[prose.name], kExtraRounds);
        if (std::isnan(s.one) || std::isnan(s.many)) ours_ok = false;
        const ThreadScaling limit =
            m.table != nullptr ? time_limit_threads(limit_map(m.table), prose, kExtraRounds)
                               : ThreadScaling{NAN, NAN};
        print_thread_scaling(s, limit, prose.name);
    }
    if (!ours_ok) std::printf("\nThe module's output or a conversion of it FAILED: see above.\n");
    return ours_ok ? 0 : 1;
}
