/*
 * icv_bench: MS-CP949 -> UCS-2LE speed of the module, driven only through
 * its exported entry points, beside glibc's iconv(3), ICU's converter and a
 * plain 64K-entry lookup loop, on the same corpora in memory.
 *
 *   icv_bench --corpora DIR [--module FILE] [--rounds N] [--only IMPL:MODE:CORPUS]
 *
 * DIR holds the files of generate_corpora.py. Before anything is timed, the
 * module's output for every corpus and mode is compared byte for byte with
 * glibc's (streamed output also with the module's own one-call output), and
 * every timed round's output is compared again afterwards. Exits 1 when any
 * output of the module differs or a conversion of it fails.
 *
 * --only runs just the matching cells (each part may be "*" or empty), for
 * profiling one of them: IMPL is ours, glibc, icu or naive; MODE whole,
 * stream, oneshot or reused; CORPUS prose, markup, ascii, uhc or short.
 */
#include <dlfcn.h>
#include <errno.h>
#include <gnu/libc-version.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generic_iconv.h"

#ifdef ICV_BENCH_ICU
#include <unicode/ucnv.h>
#include <unicode/uversion.h>
#endif

#ifndef ICV_BENCH_MODULE
#define ICV_BENCH_MODULE ""
#endif

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kWindow = 4096;      // streaming output buffer
constexpr size_t kShortLen = 24;      // bytes per short string
constexpr size_t kShortSlot = 64;     // output room per short string
constexpr int kShortPasses = 16;      // passes over the short set per round
constexpr size_t kFail = static_cast<size_t>(-1);

const char *const kCorpora[] = {"prose", "markup", "ascii", "uhc"};

/* ---- the module, through its entry points ---- */

struct Module {
    void *lib = nullptr;
    void *(*open)(const char *) = nullptr;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    const cp949_pair *table = nullptr;  // uhang_uni_tbl
};

template <class T>
bool bind(void *lib, const char *name, T *slot) {
    *slot = reinterpret_cast<T>(dlsym(lib, name));
    if (*slot == nullptr) std::fprintf(stderr, "icv_bench: %s lacks %s\n", ICV_BENCH_MODULE, name);
    return *slot != nullptr;
}

bool load_module(const std::string &path, Module *m) {
    m->lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->lib == nullptr) {
        std::fprintf(stderr, "icv_bench: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    bool ok = bind(m->lib, "_icv_open", &m->open) && bind(m->lib, "_icv_iconv", &m->iconv) &&
              bind(m->lib, "_icv_close", &m->close) && bind(m->lib, "_icv_iconvstr", &m->iconvstr);
    m->table = static_cast<const cp949_pair *>(dlsym(m->lib, "uhang_uni_tbl"));
    return ok;
}

/* ---- converters: one interface, four implementations ---- */

/* Each call converts all of in (or fails: kFail) into out and returns the
 * bytes written. Streaming gives each call at most kWindow bytes of room,
 * moving through out; the short-string calls convert one string. */
class Impl {
public:
    virtual ~Impl() = default;
    virtual const char *name() const = 0;
    virtual size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) = 0;
    virtual size_t stream(const unsigned char *, size_t, unsigned char *, size_t) { return kFail; }
    virtual size_t one_shot(const unsigned char *, size_t, unsigned char *, size_t) { return kFail; }
    virtual size_t reused(const unsigned char *, size_t, unsigned char *, size_t) { return kFail; }
    virtual bool has(const std::string &mode) const { return mode == "whole"; }
    std::string last_error;  // why the last failing call failed
};

std::string fail_text(const char *what, int err, size_t at) {
    return std::string(what) + " " + std::strerror(err) + " at input offset " + std::to_string(at);
}

/* Drives an iconv-like function: the same loop serves the module and glibc. */
template <class Conv>
size_t drive(Conv conv, const unsigned char *in, size_t n, unsigned char *out, size_t cap,
             size_t window, std::string *why) {
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    size_t il = n;
    size_t written = 0;
    while (true) {
        char *op = reinterpret_cast<char *>(out + written);
        const size_t room = std::min(window, cap - written);
        size_t ol = room;
        errno = 0;
        const size_t r = il == 0 ? conv(nullptr, nullptr, &op, &ol) : conv(&ip, &il, &op, &ol);
        const int err = errno;
        written += room - ol;
        if (r == kFail && !(err == E2BIG && room != ol)) {
            *why = fail_text(il == 0 ? "reset:" : "convert:", err, n - il);
            return kFail;
        }
        if (r != kFail && il == 0 && ip == nullptr) return written;  // reset done
        if (r != kFail && il == 0) ip = nullptr;                     // now the reset
    }
}

class Ours final : public Impl {
public:
    explicit Ours(const Module &m) : m_(m), cd_(m.open(nullptr)) {}
    ~Ours() override {
        if (ok()) m_.close(cd_);
    }
    bool ok() const { return cd_ != nullptr && cd_ != reinterpret_cast<void *>(-1); }
    const char *name() const override { return "ours"; }
    bool has(const std::string &) const override { return true; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(in, n, out, cap, cap);
    }
    size_t stream(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(in, n, out, cap, kWindow);
    }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        size_t il = n;
        size_t ol = cap;
        const size_t r = m_.iconvstr(reinterpret_cast<char *>(const_cast<unsigned char *>(in)), &il,
                                     reinterpret_cast<char *>(out), &ol, 0);
        if (r == kFail || il != 0) {
            last_error = fail_text("_icv_iconvstr:", errno, n - il);
            return kFail;
        }
        return cap - ol;
    }
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
        char *op = reinterpret_cast<char *>(out);
        size_t il = n;
        size_t ol = cap;
        if (m_.iconv(cd_, &ip, &il, &op, &ol) == kFail || il != 0) {
            last_error = fail_text("_icv_iconv:", errno, n - il);
            return kFail;
        }
        return cap - ol;
    }

private:
    size_t run(const unsigned char *in, size_t n, unsigned char *out, size_t cap, size_t window) {
        void *cd = cd_;
        auto conv = [this, cd](char **ip, size_t *il, char **op, size_t *ol) {
            return m_.iconv(cd, ip, il, op, ol);
        };
        return drive(conv, in, n, out, cap, window, &last_error);
    }
    const Module &m_;
    void *cd_;
};

class Glibc final : public Impl {
public:
    Glibc() : cd_(iconv_open("UCS-2LE", "CP949")) {}
    ~Glibc() override {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    const char *name() const override { return "glibc"; }
    bool has(const std::string &) const override { return true; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(cd_, in, n, out, cap, cap);
    }
    size_t stream(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(cd_, in, n, out, cap, kWindow);
    }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        iconv_t cd = iconv_open("UCS-2LE", "CP949");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            last_error = "iconv_open failed";
            return kFail;
        }
        const size_t r = run(cd, in, n, out, cap, cap);
        iconv_close(cd);
        return r;
    }
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
        char *op = reinterpret_cast<char *>(out);
        size_t il = n;
        size_t ol = cap;
        if (iconv(cd_, &ip, &il, &op, &ol) == kFail || il != 0) {
            last_error = fail_text("iconv:", errno, n - il);
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return kFail;
        }
        return cap - ol;
    }
private:
    size_t run(iconv_t cd, const unsigned char *in, size_t n, unsigned char *out, size_t cap,
               size_t window) {
        auto conv = [cd](char **ip, size_t *il, char **op, size_t *ol) {
            return iconv(cd, ip, il, op, ol);
        };
        const size_t r = drive(conv, in, n, out, cap, window, &last_error);
        if (r == kFail) iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return r;
    }
    iconv_t cd_;
};

#ifdef ICV_BENCH_ICU
constexpr const char *kIcuName = "windows-949";

UConverter *icu_open() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter *c = ucnv_open(kIcuName, &status);
    if (U_FAILURE(status)) return nullptr;
    // Stop at the first unmappable input instead of substituting, so that a
    // difference shows as a failure and not as a silent U+FFFD.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return c;
}

class Icu final : public Impl {
public:
    Icu() : c_(icu_open()) {}
    ~Icu() override { ucnv_close(c_); }
    bool ok() const { return c_ != nullptr; }
    const char *name() const override { return "ICU"; }
    std::string converter_name() const {
        UErrorCode status = U_ZERO_ERROR;
        return ucnv_getName(c_, &status);
    }
    bool has(const std::string &) const override { return true; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(c_, in, n, out, cap, cap);
    }
    size_t stream(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(c_, in, n, out, cap, kWindow);
    }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        UConverter *c = icu_open();
        if (c == nullptr) {
            last_error = "ucnv_open failed";
            return kFail;
        }
        const size_t r = run(c, in, n, out, cap, cap);
        ucnv_close(c);
        return r;
    }
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return run(c_, in, n, out, cap, cap);
    }

private:
    /* UChar output is UTF-16 in host order: UTF-16LE here, and the same
     * bytes as UCS-2LE for the characters of CP949. */
    size_t run(UConverter *c, const unsigned char *in, size_t n, unsigned char *out, size_t cap,
               size_t window) {
        ucnv_resetToUnicode(c);
        const char *s = reinterpret_cast<const char *>(in);
        const char *const end = s + n;
        UChar *const base = reinterpret_cast<UChar *>(out);
        UChar *t = base;
        UChar *const limit = base + cap / sizeof(UChar);
        while (true) {
            UErrorCode status = U_ZERO_ERROR;
            UChar *const stop = t + std::min<size_t>(limit - t, window / sizeof(UChar));
            ucnv_toUnicode(c, &t, stop, &s, end, nullptr, true, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR && t < limit) continue;
            if (U_FAILURE(status)) {
                last_error = std::string("ucnv_toUnicode: ") + u_errorName(status) +
                             " at input offset " + std::to_string(s - reinterpret_cast<const char *>(in));
                return kFail;
            }
            return static_cast<size_t>(t - base) * sizeof(UChar);
        }
    }
    UConverter *c_;
};
#endif

/* The plain loop a programmer writes first: one 64K-entry table, one byte or
 * pair at a time. A yardstick, not a converter: it knows no error policy. */
class Naive final : public Impl {
public:
    explicit Naive(const cp949_pair *pairs) : map_(65536, 0) {
        for (int i = 0; i < CP949_TABLE_SIZE; ++i)
            map_[pairs[i].from & 0xFFFF] = static_cast<uint16_t>(pairs[i].to);
        // The two user-defined rows are mapped by rule, not by the table.
        for (unsigned t = 0xA1; t <= 0xFE; ++t) {
            map_[0xC900 | t] = static_cast<uint16_t>(0xF700 + t - 0xA1);
            map_[0xFE00 | t] = static_cast<uint16_t>(0xF75E + t - 0xA1);
        }
    }
    const char *name() const override { return "naive"; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        const unsigned char *p = in;
        const unsigned char *const end = in + n;
        unsigned char *o = out;
        if (cap < 2 * n) return kFail;
        while (p < end) {
            uint32_t u = *p;
            if (u < 0x80) {
                ++p;
            } else {
                if (end - p < 2 || (u = map_[u << 8 | p[1]]) == 0) {
                    last_error = "unmapped at input offset " + std::to_string(p - in);
                    return kFail;
                }
                p += 2;
            }
            o[0] = static_cast<unsigned char>(u);
            o[1] = static_cast<unsigned char>(u >> 8);
            o += 2;
        }
        return static_cast<size_t>(o - out);
    }

private:
    std::vector<uint16_t> map_;
};

/* ---- corpora ---- */

struct Corpus {
    std::string name;
    Bytes data;
    size_t ascii = 0;       // bytes of single-byte characters
    size_t ext = 0;         // two-byte characters outside the KS X 1001 grid
    size_t two_byte = 0;
};

bool read_file(const std::string &path, Bytes *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void count(Corpus *c) {
    const Bytes &d = c->data;
    for (size_t i = 0; i < d.size();) {
        if (d[i] < 0x80) {
            ++c->ascii;
            ++i;
        } else {
            ++c->two_byte;
            if (i + 1 < d.size() && (d[i] < 0xA1 || d[i + 1] < 0xA1)) ++c->ext;
            i += 2;
        }
    }
}

/* ---- timing ---- */

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Median seconds of `rounds` timed runs after one untimed warm-up; NaN when
 * a run fails or its output differs from the reference afterwards. */
template <class Run, class Check>
double median_seconds(int rounds, Run run, Check check) {
    if (!run() || !check()) return NAN;
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const double a = now();
        const bool ok = run();
        const double b = now();
        if (!ok || !check()) return NAN;
        t.push_back(b - a);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

/* ---- verification ---- */

std::string hex(const unsigned char *p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

/* Where two outputs part, described with the input around it. */
std::string first_difference(const Bytes &in, const unsigned char *a, size_t alen,
                             const unsigned char *b, size_t blen) {
    size_t i = 0;
    const size_t m = std::min(alen, blen);
    while (i < m && a[i] == b[i]) ++i;
    if (i == m && alen == blen) return "";
    i &= ~static_cast<size_t>(1);
    // Every character gives two output bytes: walk the input to the same point.
    size_t at = 0;
    for (size_t out = 0; out < i && at < in.size(); out += 2) at += in[at] < 0x80 ? 1 : 2;
    std::string s = "lengths " + std::to_string(alen) + " vs " + std::to_string(blen) +
                    "; first difference at output byte " + std::to_string(i);
    s += " (input offset " + std::to_string(at) + ", bytes " +
         hex(in.data() + at, std::min<size_t>(2, in.size() - at)) + "): ";
    s += hex(a + i, std::min<size_t>(4, alen - std::min(alen, i))) + " vs " +
         hex(b + i, std::min<size_t>(4, blen - std::min(blen, i)));
    return s;
}

/* The result of one two-byte (or one-byte) sequence: its single UCS-2 value,
 * or -1 when it is not converted to exactly one character. */
template <class Conv>
long one_char(Conv conv, const unsigned char *seq, size_t n) {
    unsigned char out[16];
    const size_t got = conv(seq, n, out, sizeof out);
    if (got != 2) return -1;
    return out[0] | out[1] << 8;
}

struct TableDiff {
    unsigned code;
    long a, b;
};

void print_table_diffs(const char *a, const char *b, const std::vector<TableDiff> &d) {
    if (d.empty()) {
        std::printf("  %s and %s agree on every code.\n", a, b);
        return;
    }
    std::printf("  %s and %s differ on %zu codes:", a, b, d.size());
    // Runs of codes in one lead row that differ the same way print as a range.
    auto kind = [](long v) { return v < 0 ? 0 : 1; };
    int shown = 0;
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j + 1 < d.size() && d[j + 1].code == d[j].code + 1 &&
               (d[j + 1].code >> 8) == (d[i].code >> 8) && kind(d[j + 1].a) == kind(d[i].a) &&
               kind(d[j + 1].b) == kind(d[i].b))
            ++j;
        auto val = [](long v) {
            char buf[24];
            if (v < 0) return std::string("none");
            std::snprintf(buf, sizeof buf, "U+%04lX", v);
            return std::string(buf);
        };
        if (shown++ < 24) {
            if (j == i)
                std::printf("\n    %04X: %s %s, %s %s", d[i].code, a, val(d[i].a).c_str(), b,
                            val(d[i].b).c_str());
            else
                std::printf("\n    %04X-%04X (%zu codes): %s %s..%s, %s %s..%s", d[i].code,
                            d[j].code, j - i + 1, a, val(d[i].a).c_str(), val(d[j].a).c_str(), b,
                            val(d[i].b).c_str(), val(d[j].b).c_str());
        }
        i = j + 1;
    }
    if (shown > 24) std::printf("\n    ... %d more runs", shown - 24);
    std::printf("\n");
}

/* Converts every single byte below 0x80 and every pair with a lead from
 * 0x80 on, one at a time, and lists where the peers part from the module. */
void check_code_table(std::vector<Impl *> impls) {
    std::printf("Code table (each of the 128 single bytes and 32768 two-byte sequences alone):\n");
    std::vector<std::vector<long>> vals(impls.size());
    std::vector<unsigned> codes;
    for (unsigned c = 0; c < 0x80; ++c) codes.push_back(c);
    for (unsigned c = 0x8000; c <= 0xFFFF; ++c) codes.push_back(c);
    for (size_t k = 0; k < impls.size(); ++k) {
        for (unsigned c : codes) {
            unsigned char seq[2] = {static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
            const unsigned char *p = c < 0x80 ? seq + 1 : seq;
            const size_t n = c < 0x80 ? 1 : 2;
            auto conv = [&](const unsigned char *in, size_t len, unsigned char *out, size_t cap) {
                return impls[k]->whole(in, len, out, cap);
            };
            vals[k].push_back(one_char(conv, p, n));
        }
    }
    size_t mapped = 0;
    for (long v : vals[0]) mapped += v >= 0;
    std::printf("  %s maps %zu of them.\n", impls[0]->name(), mapped);
    for (size_t k = 1; k < impls.size(); ++k) {
        std::vector<TableDiff> d;
        for (size_t i = 0; i < codes.size(); ++i)
            if (vals[0][i] != vals[k][i]) d.push_back({codes[i], vals[0][i], vals[k][i]});
        print_table_diffs(impls[0]->name(), impls[k]->name(), d);
    }
}

/* ---- the run ---- */

struct Filter {
    std::string impl, mode, corpus;
    bool wants(const std::string &i, const std::string &m, const std::string &c) const {
        auto match = [](const std::string &f, const std::string &v) {
            return f.empty() || f == "*" || f == v;
        };
        return match(impl, i) && match(mode, m) && match(corpus, c);
    }
};

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

double mbps(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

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
                          std::isnan(ratio) ? "?" : ratio >= g.ratio ? "met" : "not met");
            return buf;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char **argv) {
    std::string corpora_dir;
    std::string module_path = ICV_BENCH_MODULE;
    int rounds = 7;
    Filter only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpora" && i + 1 < argc) {
            corpora_dir = argv[++i];
        } else if (a == "--module" && i + 1 < argc) {
            module_path = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            const std::string f = argv[++i];
            const size_t p1 = f.find(':');
            const size_t p2 = p1 == std::string::npos ? p1 : f.find(':', p1 + 1);
            only.impl = f.substr(0, p1);
            if (p1 != std::string::npos) only.mode = f.substr(p1 + 1, p2 - p1 - 1);
            if (p2 != std::string::npos) only.corpus = f.substr(p2 + 1);
        } else {
            std::fprintf(stderr,
                         "usage: %s --corpora DIR [--module FILE] [--rounds N] "
                         "[--only IMPL:MODE:CORPUS]\n",
                         argv[0]);
            return 2;
        }
    }
    if (corpora_dir.empty() || module_path.empty()) {
        std::fprintf(stderr, "icv_bench: --corpora DIR (and --module FILE) are needed\n");
        return 2;
    }

    Module m;
    if (!load_module(module_path, &m)) return 2;
    Ours ours(m);
    Glibc glibc;
    if (!ours.ok() || !glibc.ok()) {
        std::fprintf(stderr, "icv_bench: cannot open %s\n", ours.ok() ? "glibc's CP949 converter" : "the module");
        return 2;
    }
    std::vector<Impl *> impls = {&ours, &glibc};
    std::string icu_note = "ICU: not built in (ICU was not found at configure time)";
#ifdef ICV_BENCH_ICU
    Icu icu;
    if (icu.ok()) {
        impls.push_back(&icu);
        icu_note = std::string("ICU ") + U_ICU_VERSION + " ucnv \"" + kIcuName + "\" (" +
                   icu.converter_name() + ") to UTF-16LE";
    } else {
        icu_note = std::string("ICU: cannot open ") + kIcuName;
    }
#endif
    std::unique_ptr<Naive> naive;
    if (m.table != nullptr) {
        naive = std::make_unique<Naive>(m.table);
        impls.push_back(naive.get());
    }

    std::vector<Corpus> corpora;
    for (const char *name : kCorpora) {
        Corpus c;
        c.name = name;
        if (!read_file(corpora_dir + "/" + name + ".cp949", &c.data) || c.data.empty()) {
            std::fprintf(stderr, "icv_bench: cannot read %s/%s.cp949 (run generate_corpora.py)\n",
                         corpora_dir.c_str(), name);
            return 2;
        }
        count(&c);
        corpora.push_back(std::move(c));
    }
    Bytes shorts;
    if (!read_file(corpora_dir + "/short.cp949", &shorts) || shorts.size() < kShortLen) {
        std::fprintf(stderr, "icv_bench: cannot read %s/short.cp949\n", corpora_dir.c_str());
        return 2;
    }
    const size_t nshort = shorts.size() / kShortLen;

    std::printf("Machine: %ld cores, %s; glibc %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                cpu_model().c_str(), gnu_get_libc_version());
    std::printf("Module:  %s\n%s\n", module_path.c_str(), icu_note.c_str());
    std::printf("Corpora: %s\n", corpora_dir.c_str());
    for (const Corpus &c : corpora)
        std::printf("  %-7s %9zu bytes, %5.1f%% ASCII bytes, %5.1f%% of two-byte characters "
                    "outside KS X 1001\n",
                    c.name.c_str(), c.data.size(), 100.0 * c.ascii / c.data.size(),
                    c.two_byte ? 100.0 * c.ext / c.two_byte : 0.0);
    std::printf("  %-7s %zu strings of %zu bytes\n\n", "short", nshort, kShortLen);

    const bool full_run = only.impl.empty() && only.mode.empty() && only.corpus.empty();
    if (full_run) {
        std::vector<Impl *> peers;
        for (Impl *im : impls)
            if (im != naive.get()) peers.push_back(im);
        check_code_table(peers);
        std::printf("\n");
    }

    // References: glibc's one-call output of every corpus and short string.
    bool ours_ok = true;
    size_t biggest = 0;
    for (const Corpus &c : corpora) biggest = std::max(biggest, c.data.size());
    const size_t cap = 2 * biggest + 64;
    Bytes out(cap, 0);
    std::map<std::string, Bytes> ref;
    for (const Corpus &c : corpora) {
        const size_t n = glibc.whole(c.data.data(), c.data.size(), out.data(), cap);
        if (n == kFail) {
            std::fprintf(stderr, "icv_bench: glibc fails on %s: %s\n", c.name.c_str(),
                         glibc.last_error.c_str());
            return 2;
        }
        ref[c.name].assign(out.begin(), out.begin() + static_cast<long>(n));
    }
    std::vector<Bytes> short_ref(nshort);
    for (size_t i = 0; i < nshort; ++i) {
        unsigned char slot[kShortSlot];
        const size_t n = glibc.one_shot(&shorts[i * kShortLen], kShortLen, slot, sizeof slot);
        if (n == kFail) {
            std::fprintf(stderr, "icv_bench: glibc fails on short string %zu\n", i);
            return 2;
        }
        short_ref[i].assign(slot, slot + n);
    }

    // Every output, checked before anything is timed.
    std::printf("Verification against glibc's output (before timing):\n");
    std::map<std::string, bool> usable;  // "impl:mode:corpus"
    auto key = [](const Impl *im, const std::string &mode, const std::string &corpus) {
        return std::string(im->name()) + ":" + mode + ":" + corpus;
    };
    auto report = [&](Impl *im, const std::string &mode, const std::string &corpus,
                      const std::string &why) {
        const bool good = why.empty();
        usable[key(im, mode, corpus)] = good;
        if (!good) {
            std::printf("  %-5s %-7s %-6s DIFFERS: %s\n", im->name(), mode.c_str(), corpus.c_str(),
                        why.c_str());
            if (im == &ours) ours_ok = false;
        }
    };
    int checked = 0;
    for (Impl *im : impls) {
        for (const char *mode : {"whole", "stream"}) {
            if (!im->has(mode)) continue;
            for (const Corpus &c : corpora) {
                if (!only.wants(im->name(), mode, c.name)) continue;
                const bool whole = std::string(mode) == "whole";
                std::fill(out.begin(), out.end(), 0);
                const size_t n = whole ? im->whole(c.data.data(), c.data.size(), out.data(), cap)
                                       : im->stream(c.data.data(), c.data.size(), out.data(), cap);
                const Bytes &r = ref[c.name];
                std::string why = n == kFail ? "fails: " + im->last_error
                                             : first_difference(c.data, out.data(), n, r.data(), r.size());
                if (why.empty() && !whole && im == &ours) {
                    // Streamed output also equals the module's own one-call output.
                    Bytes again(cap);
                    const size_t w = ours.whole(c.data.data(), c.data.size(), again.data(), cap);
                    why = w == kFail ? "one-call fails" : first_difference(c.data, out.data(), n, again.data(), w);
                }
                report(im, mode, c.name, why);
                ++checked;
            }
        }
        for (const char *mode : {"oneshot", "reused"}) {
            if (!im->has(mode) || !only.wants(im->name(), mode, "short")) continue;
            std::string why;
            for (size_t i = 0; i < nshort && why.empty(); ++i) {
                unsigned char slot[kShortSlot];
                const unsigned char *s = &shorts[i * kShortLen];
                const size_t n = std::string(mode) == "oneshot" ? im->one_shot(s, kShortLen, slot, sizeof slot)
                                                                : im->reused(s, kShortLen, slot, sizeof slot);
                if (n == kFail) {
                    why = "string " + std::to_string(i) + " fails: " + im->last_error;
                } else if (n != short_ref[i].size() || std::memcmp(slot, short_ref[i].data(), n) != 0) {
                    why = "string " + std::to_string(i) + " (" + hex(s, kShortLen) + "): " +
                          hex(slot, n) + " vs " + hex(short_ref[i].data(), short_ref[i].size());
                }
            }
            report(im, mode, "short", why);
            ++checked;
        }
    }
    int bad = 0;
    for (const auto &u : usable) bad += !u.second;
    std::printf("  %d outputs checked, %d identical to glibc's%s\n\n", checked, checked - bad,
                bad ? " (the others are left out of the timings)" : "");

    // Timings.
    std::map<std::string, double> secs;
    for (Impl *im : impls) {
        for (const char *mode : {"whole", "stream"}) {
            if (!im->has(mode)) continue;
            for (const Corpus &c : corpora) {
                const std::string k = key(im, mode, c.name);
                if (!usable[k] || !only.wants(im->name(), mode, c.name)) continue;
                const bool whole = std::string(mode) == "whole";
                const Bytes &r = ref[c.name];
                size_t n = 0;
                auto run = [&] {
                    n = whole ? im->whole(c.data.data(), c.data.size(), out.data(), cap)
                              : im->stream(c.data.data(), c.data.size(), out.data(), cap);
                    return n != kFail;
                };
                auto check = [&] { return n == r.size() && std::memcmp(out.data(), r.data(), n) == 0; };
                secs[k] = median_seconds(rounds, run, check);
                if (std::isnan(secs[k])) {
                    std::printf("  %s: a timed round failed or differed\n", k.c_str());
                    if (im == &ours) ours_ok = false;
                }
            }
        }
        for (const char *mode : {"oneshot", "reused"}) {
            const std::string k = key(im, mode, "short");
            if (!im->has(mode) || !usable[k] || !only.wants(im->name(), mode, "short")) continue;
            const bool one = std::string(mode) == "oneshot";
            std::vector<size_t> lens(nshort);
            auto run = [&] {
                for (int pass = 0; pass < kShortPasses; ++pass) {
                    for (size_t i = 0; i < nshort; ++i) {
                        const unsigned char *s = &shorts[i * kShortLen];
                        unsigned char *o = &out[i * kShortSlot];
                        lens[i] = one ? im->one_shot(s, kShortLen, o, kShortSlot)
                                      : im->reused(s, kShortLen, o, kShortSlot);
                        if (lens[i] == kFail) return false;
                    }
                }
                return true;
            };
            auto check = [&] {
                for (size_t i = 0; i < nshort; ++i)
                    if (lens[i] != short_ref[i].size() ||
                        std::memcmp(&out[i * kShortSlot], short_ref[i].data(), lens[i]) != 0)
                        return false;
                return true;
            };
            secs[k] = median_seconds(rounds, run, check) / (kShortPasses * nshort);
            if (std::isnan(secs[k])) {
                std::printf("  %s: a timed round failed or differed\n", k.c_str());
                if (im == &ours) ours_ok = false;
            }
        }
    }
    auto get = [&](const Impl *im, const std::string &mode, const std::string &corpus) {
        if (im == nullptr) return static_cast<double>(NAN);
        auto it = secs.find(key(im, mode, corpus));
        return it == secs.end() ? static_cast<double>(NAN) : it->second;
    };
    const Impl *icu_impl = nullptr;
    for (const Impl *im : impls)
        if (std::string(im->name()) == "ICU") icu_impl = im;

    std::printf("Throughput, MB/s of input (1 MB = 10^6 bytes), median of %d rounds; "
                "streaming gives every call a %zu-byte output buffer\n",
                rounds, kWindow);
    std::printf("%-9s %-7s %8s %8s %8s %8s %11s %9s  %s\n", "mode", "corpus", "ours", "glibc", "ICU",
                "naive", "ours/glibc", "ICU/glibc", "goal");
    for (const char *mode : {"whole", "stream"}) {
        for (const Corpus &c : corpora) {
            const size_t n = c.data.size();
            const double o = get(&ours, mode, c.name), g = get(&glibc, mode, c.name);
            const double i = get(icu_impl, mode, c.name), v = get(naive.get(), mode, c.name);
            if (std::isnan(o) && std::isnan(g) && std::isnan(i) && std::isnan(v)) continue;
            const double ratio = g / o;
            std::string goal = goal_text(mode, c.name, ratio);
            if (std::string(mode) == "stream") {
                // Streaming aims at 80% of the module's own one-call speed.
                const double own = get(&ours, "whole", c.name) / o;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.2f of own whole (>=0.80 %s)", own,
                              std::isnan(own) ? "?" : own >= 0.8 ? "met" : "not met");
                goal = buf;
            }
            std::printf("%-9s %-7s %s %s %s %s %s %s  %s\n",
                        std::string(mode) == "stream" ? "stream 4K" : mode, c.name.c_str(),
                        cell(mbps(n, o), 8).c_str(), cell(mbps(n, g), 8).c_str(),
                        cell(mbps(n, i), 8).c_str(), cell(mbps(n, v), 8).c_str(),
                        cell(ratio, 10, "%.2fx").c_str(), cell(g / i, 9, "%.2fx").c_str(), goal.c_str());
        }
    }
    const double sp = get(&ours, "stream", "prose"), gp = get(&glibc, "whole", "prose");
    if (!std::isnan(sp) && !std::isnan(gp))
        std::printf("ours streaming prose vs glibc whole prose: %.2fx (goal >=2x %s)\n", gp / sp,
                    gp / sp >= 2 ? "met" : "not met");

    std::printf("\nShort strings: %zu strings of %zu bytes, %d passes per round; ns per call "
                "(and MB/s of input)\n",
                nshort, kShortLen, kShortPasses);
    std::printf("%-38s %13s %13s %13s %11s  %s\n", "mode", "ours", "glibc", "ICU", "ours/glibc",
                "goal");
    for (const char *mode : {"oneshot", "reused"}) {
        const double o = get(&ours, mode, "short"), g = get(&glibc, mode, "short");
        const double i = get(icu_impl, mode, "short");
        if (std::isnan(o) && std::isnan(g) && std::isnan(i)) continue;
        auto both = [](double s) {
            if (std::isnan(s)) return std::string("            -");
            char buf[40];
            std::snprintf(buf, sizeof buf, "%5.0f (%5.0f)", s * 1e9, mbps(kShortLen, s));
            return std::string(buf);
        };
        std::printf("%-38s %13s %13s %13s %s  %s\n",
                    std::string(mode) == "oneshot" ? "one-shot (iconvstr / open+conv+close)"
                                                   : "reused handle",
                    both(o).c_str(), both(g).c_str(), both(i).c_str(),
                    cell(g / o, 10, "%.2fx").c_str(), goal_text(mode, "short", g / o).c_str());
    }
    if (!ours_ok) std::printf("\nThe module's output or a conversion of it FAILED: see above.\n");
    return ours_ok ? 0 : 1;
}
