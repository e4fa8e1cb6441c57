/*
 * glibc's iconv(3) running our converter through the gconv adapter, side by
 * side in one run with glibc's own CP949 and with our module driven through
 * its entry points: whole-buffer conversions of the generated corpora, MB/s
 * of input (the median of rounds taken in turn over the converters, as the
 * main benchmark reports), and the ratios that the adapter's goals name.
 * Every output is checked before it is timed: the adapter's UCS-2LE against
 * the module's, its UTF-8 against glibc's own; and after every timed round.
 * Exits 1 when an output differs or a conversion fails, 2 on a usage error.
 *
 * usage: icv_gconv_bench --corpora DIR --module FILE --gconv-dir DIR [--rounds N]
 */
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "corpora.h"
#include "iconv_loop.h"
#include "module_converter.h"
#include "timing.h"

namespace icv_bench {
namespace {

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

/* One iconv(3) descriptor, all of a corpus in one call plus the reset. */
class IconvConverter final : public Converter {
  public:
    IconvConverter(const char *label, const char *to, const char *from)
        : label_(label), cd_(iconv_open(to, from)) {}
    ~IconvConverter() override {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != kNoHandle; }
    const char *name() const override { return label_; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return drive_glibc_iconv(cd_, in, n, out, cap, cap, &last_error);
    }

  private:
    const char *label_;
    iconv_t cd_;
};

struct Options {
    std::string corpora, module, gconv_dir;
    int rounds = 7;
};

bool parse(int argc, char **argv, Options *o) {
    // An option without its value is refused, not dropped.
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--corpora")
            o->corpora = argv[i + 1];
        else if (k == "--module")
            o->module = argv[i + 1];
        else if (k == "--gconv-dir")
            o->gconv_dir = argv[i + 1];
        else if (k == "--rounds")
            o->rounds = atoi(argv[i + 1]);
        else
            return false;
    }
    return !o->corpora.empty() && !o->module.empty() && !o->gconv_dir.empty() && o->rounds > 0;
}

Bytes run_once(Converter &c, const Corpus &corpus, size_t cap) {
    Bytes out(cap);
    const size_t n = c.whole(corpus.data.data(), corpus.data.size(), out.data(), cap);
    if (n == kFail) return {};
    out.resize(n);
    return out;
}

/* A converter to time on a corpus, with the output it must give. */
struct Contender {
    Converter *converter;
    const Bytes *want;
};

/* MB/s of input for each contender on one corpus: one untimed round each,
 * then rounds taken in turn over all of them, so that a busy spell of a
 * shared machine falls on all alike; the median of each one's rounds.
 * Every output is checked after its round; NaN where one differs or fails. */
std::vector<double> speeds(const std::vector<Contender> &cs, const Corpus &corpus, int rounds) {
    std::vector<std::vector<double>> seconds(cs.size());
    std::vector<bool> failed(cs.size(), false);
    Bytes out;
    for (int r = 0; r <= rounds; ++r) {
        for (size_t k = 0; k < cs.size(); ++k) {
            if (failed[k]) continue;
            // Cleared: a round that writes nothing must not pass on the
            // output of the one before it.
            out.assign(cs[k].want->size() + 64, 0);
            const double a = now();
            const size_t got = cs[k].converter->whole(corpus.data.data(), corpus.data.size(),
                                                      out.data(), out.size());
            const double b = now();
            failed[k] =
                got != cs[k].want->size() || memcmp(out.data(), cs[k].want->data(), got) != 0;
            if (r != 0) seconds[k].push_back(b - a);
        }
    }
    std::vector<double> mbps;
    for (size_t k = 0; k < cs.size(); ++k)
        mbps.push_back(failed[k] ? static_cast<double>(NAN)
                                 : corpus.data.size() / median(seconds[k]) / 1e6);
    return mbps;
}

struct Goal {
    const char *what;
    double ratio;
    double at_least;
};

}  // namespace
}  // namespace icv_bench

int main(int argc, char **argv) {
    using namespace icv_bench;
    Options opt;
    if (!parse(argc, argv, &opt)) {
        fprintf(
            stderr,
            "usage: icv_gconv_bench --corpora DIR --module FILE --gconv-dir DIR [--rounds N]\n");
        return 2;
    }
    // glibc reads GCONV_PATH once, at the first iconv_open.
    setenv("GCONV_PATH", opt.gconv_dir.c_str(), 1);
    std::vector<Corpus> corpora;
    Module m;
    if (!load_corpora(opt.corpora, &corpora) || !load_module(opt.module, &m)) return 2;
    const std::unique_ptr<Converter> module = open_module_converter(m);
    IconvConverter adapter("adapter", "UCS-2LE", "MS-CP949");
    IconvConverter glibc("glibc CP949", "UCS-2LE", "CP949");
    IconvConverter adapter8("adapter", "UTF-8", "MS-CP949");
    IconvConverter glibc8("glibc CP949", "UTF-8", "CP949");
    if (!module || !adapter.ok() || !glibc.ok() || !adapter8.ok() || !glibc8.ok()) {
        fprintf(stderr, "icv_gconv_bench: a converter did not open (GCONV_PATH=%s)\n",
                opt.gconv_dir.c_str());
        return 2;
    }

    printf("glibc iconv(3) through the gconv adapter, MB/s of input, median of %d rounds\n\n",
           opt.rounds);
    printf(
        "| corpus | to | adapter | glibc CP949 | module direct | adapter / glibc | adapter / "
        "module |\n|---|---|---:|---:|---:|---:|---:|\n");
    std::vector<Goal> goals;
    bool verified = true;
    for (const Corpus &c : corpora) {
        const size_t cap = c.data.size() * 3 + 64;
        const Bytes ucs2 = run_once(*module, c, cap);
        const Bytes utf8 = run_once(glibc8, c, cap);
        if (ucs2.empty() || utf8.empty() || run_once(adapter, c, cap) != ucs2 ||
            run_once(adapter8, c, cap) != utf8) {
            printf("| %s | – | output differs: not timed | | | | |\n", c.name.c_str());
            verified = false;
            continue;
        }
        const std::vector<double> v = speeds({{&adapter, &ucs2},
                                              {&glibc, &ucs2},
                                              {module.get(), &ucs2},
                                              {&adapter8, &utf8},
                                              {&glibc8, &utf8}},
                                             c, opt.rounds);
        const double a = v[0], g = v[1], d = v[2], a8 = v[3], g8 = v[4];
        // A timed round that failed or differed fails the run, goal or not.
        for (double mbps : v) verified = verified && !std::isnan(mbps);
        printf("| %s | UCS-2LE | %.0f | %.0f | %.0f | %.2f× | %.2f |\n", c.name.c_str(), a, g, d,
               a / g, a / d);
        printf("| %s | UTF-8 | %.0f | %.0f | – | %.2f× | – |\n", c.name.c_str(), a8, g8, a8 / g8);
        if (c.name == "prose") {
            goals.push_back({"prose to UCS-2LE, adapter / glibc's CP949", a / g, 3.0});
            goals.push_back({"prose to UCS-2LE, adapter / module direct", a / d, 0.85});
            goals.push_back({"prose to UTF-8, adapter / glibc's CP949", a8 / g8, 1.5});
        }
    }
    printf("\n| goal | ratio | at least | met |\n|---|---:|---:|---|\n");
    for (const Goal &g : goals) {
        const bool ok = !std::isnan(g.ratio) && g.ratio >= g.at_least;
        printf("| %s | %.2f | %.2f | %s |\n", g.what, g.ratio, g.at_least, ok ? "yes" : "NO");
    }
    // As icv_bench: a goal missed is a figure, a wrong output a failure.
    if (!verified) printf("\nAn output differed or a conversion FAILED: see above.\n");
    return verified ? 0 : 1;
}
