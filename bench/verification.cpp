// A difference is described where it starts, with the input bytes there,
// so that a failing run says what to look at.

#include "verification.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace icv_bench {

namespace {

// Bytes as two-digit hex with a space between them, such as "B0 A1"; n of 0 gives an empty string.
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

// Where two outputs part, described with the input around it.
std::string first_difference(const Bytes &in, const unsigned char *a, size_t alen,
                             const unsigned char *b, size_t blen) {
    // Compares over the common length first. If one output is merely the start of the other, i
    // ends at the shorter length and the difference is reported there.
    size_t i = 0;
    const size_t m = std::min(alen, blen);
    while (i < m && a[i] == b[i]) ++i;
    if (i == m && alen == blen) return "";
    // Back to the start of the output character: a difference at byte 5 lies in the character that
    // begins at byte 4.
    i &= ~static_cast<size_t>(1);
    // Every character gives two output bytes: walk the input to the same point.
    size_t at = 0;
    // ASCII takes one input byte, anything else two. For the input 41 B0 A1 B0 A2 and output byte
    // 4, the walk passes 41 and B0 A1 and stops at offset 3, the third character.
    for (size_t out = 0; out < i && at < in.size(); out += 2) at += in[at] < 0x80 ? 1 : 2;
    std::string s = "lengths " + std::to_string(alen) + " vs " + std::to_string(blen) +
                    "; first difference at output byte " + std::to_string(i);
    s += " (input offset " + std::to_string(at) + ", bytes " +
         hex(in.data() + at, std::min<size_t>(2, in.size() - at)) + "): ";
    // Shows up to four bytes, two characters, from each side. The inner min keeps the subtraction
    // from wrapping below zero, and a side that has ended shows nothing.
    s += hex(a + i, std::min<size_t>(4, alen - std::min(alen, i))) + " vs " +
         hex(b + i, std::min<size_t>(4, blen - std::min(blen, i)));
    return s;
}

// "" when the corpus output equals the reference (and, for the module's
// streamed output, its own one-call output).
std::string corpus_verdict(Converter &c, Mode mode, const Corpus &corpus, Converter &ours,
                           Workload *w) {
    Bytes &out = w->out;
    const size_t cap = out.size();
    // The buffer is shared by all corpus cells and still holds the previous output, which could
    // otherwise pass for the result of a converter that wrote nothing.
    std::fill(out.begin(), out.end(), 0);
    const size_t n = c.convert(mode, corpus.data.data(), corpus.data.size(), out.data(), cap);
    // take_references must have run before this, since the reference comes from there.
    const Bytes &r = w->corpus_ref[corpus.name];
    std::string why = n == kFail ? "fails: " + c.last_error
                                 : first_difference(corpus.data, out.data(), n, r.data(), r.size());
    // The module is recognised by its address, not by its name. The one-call output goes into a
    // second buffer because out still holds the streamed one it is compared with.
    if (why.empty() && mode == Mode::stream && &c == &ours) {
        Bytes again(cap);
        const size_t a = ours.whole(corpus.data.data(), corpus.data.size(), again.data(), cap);
        why = a == kFail ? "one-call fails"
                         : first_difference(corpus.data, out.data(), n, again.data(), a);
    }
    return why;
}

// "" when every short string's output equals its reference.
std::string shorts_verdict(Converter &c, Mode mode, const Workload &w) {
    // Stops at the first string that fails or differs, so the message names one string by its
    // index and bytes.
    for (size_t i = 0; i < w.shorts.count; ++i) {
        alignas(16) unsigned char slot[kShortSlot];
        const unsigned char *s = w.shorts.at(i);
        const size_t n = c.convert(mode, s, kShortLen, slot, sizeof slot);
        const Bytes &r = w.short_ref[i];
        if (n == kFail) return "string " + std::to_string(i) + " fails: " + c.last_error;
        // The lengths are compared first, so memcmp never reads past the end of the reference.
        if (n != r.size() || std::memcmp(slot, r.data(), n) != 0)
            return "string " + std::to_string(i) + " (" + hex(s, kShortLen) + "): " + hex(slot, n) +
                   " vs " + hex(r.data(), r.size());
    }
    return "";
}

}  // namespace

// Must succeed before verify_cells or the timed rounds run, as both compare against what is stored
// here.
bool take_references(Converter &glibc, Workload *w) {
    Bytes &out = w->out;
    for (const Corpus &c : w->corpora) {
        const size_t n = glibc.whole(c.data.data(), c.data.size(), out.data(), out.size());
        if (n == kFail) {
            std::fprintf(stderr, "icv_bench: glibc fails on %s: %s\n", c.name.c_str(),
                         glibc.last_error.c_str());
            return false;
        }
        // Copied out of the shared buffer, because the next corpus overwrites it.
        w->corpus_ref[c.name].assign(out.begin(), out.begin() + static_cast<long>(n));
    }
    w->short_ref.assign(w->shorts.count, Bytes());
    for (size_t i = 0; i < w->shorts.count; ++i) {
        alignas(16) unsigned char slot[kShortSlot];
        // The short references come from one-shot calls, and every short-string mode is held to
        // them.
        const size_t n = glibc.one_shot(w->shorts.at(i), kShortLen, slot, sizeof slot);
        if (n == kFail) {
            std::fprintf(stderr, "icv_bench: glibc fails on short string %zu\n", i);
            return false;
        }
        w->short_ref[i].assign(slot, slot + n);
    }
    return true;
}

std::set<std::string> verify_cells(const std::vector<Converter *> &converters, Converter &ours,
                                   Workload *w, const CellFilter &only, bool *ours_ok) {
    std::printf("Verification against glibc's output (before timing):\n");
    std::set<std::string> usable;
    int checked = 0;
    // Books one result for either kind of cell. An empty why makes the cell usable under the same
    // key that time_cells looks up later.
    auto report = [&](const Converter &c, Mode mode, const std::string &corpus,
                      const std::string &why) {
        ++checked;
        if (why.empty()) {
            usable.insert(cell_key(c.name(), mode, corpus));
            return;
        }
        std::printf("  %-5s %-7s %-6s DIFFERS: %s\n", c.name(), mode_name(mode), corpus.c_str(),
                    why.c_str());
        // The flag is cleared here and never set to true, so the caller must start it as true. A
        // difference in another converter costs that converter its cell but leaves the flag alone.
        if (&c == &ours) *ours_ok = false;
    };
    for_each_cell(
        converters, w->corpora, only,
        [&](Converter &c, Mode mode, const Corpus &corpus) {
            report(c, mode, corpus.name, corpus_verdict(c, mode, corpus, ours, w));
        },
        [&](Converter &c, Mode mode) {
            report(c, mode, kShortCorpus, shorts_verdict(c, mode, *w));
        });
    // Every cell that passed put its own key into usable, so the rest differ: 20 checked and 18
    // usable leave 2 bad.
    const int bad = checked - static_cast<int>(usable.size());
    std::printf("  %d outputs checked, %d identical to glibc's%s\n\n", checked, checked - bad,
                bad ? " (the others are left out of the timings)" : "");
    return usable;
}

}  // namespace icv_bench
