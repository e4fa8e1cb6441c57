// Differences print as runs, one line a run, so that a row mapped another
// way takes one line and not 94.

#include "code_table.h"

#include <cstdio>
#include <string>

namespace icv_bench {

namespace {

// The result of one two-byte (or one-byte) sequence: its single UCS-2 value,
// or -1 when it is not converted to exactly one character.
long one_char(Converter &c, const unsigned char *seq, size_t n) {
    unsigned char out[16];
    const size_t got = c.whole(seq, n, out, sizeof out);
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

}  // namespace

void check_code_table(const std::vector<Converter *> &converters) {
    std::printf("Code table (each of the 128 single bytes and 32768 two-byte sequences alone):\n");
    std::vector<std::vector<long>> vals(converters.size());
    std::vector<unsigned> codes;
    for (unsigned c = 0; c < 0x80; ++c) codes.push_back(c);
    for (unsigned c = 0x8000; c <= 0xFFFF; ++c) codes.push_back(c);
    for (size_t k = 0; k < converters.size(); ++k) {
        for (unsigned c : codes) {
            unsigned char seq[2] = {static_cast<unsigned char>(c >> 8),
                                    static_cast<unsigned char>(c)};
            const unsigned char *p = c < 0x80 ? seq + 1 : seq;
            const size_t n = c < 0x80 ? 1 : 2;
            vals[k].push_back(one_char(*converters[k], p, n));
        }
    }
    size_t mapped = 0;
    for (long v : vals[0]) mapped += v >= 0;
    std::printf("  %s maps %zu of them.\n", converters[0]->name(), mapped);
    for (size_t k = 1; k < converters.size(); ++k) {
        std::vector<TableDiff> d;
        for (size_t i = 0; i < codes.size(); ++i)
            if (vals[0][i] != vals[k][i]) d.push_back({codes[i], vals[0][i], vals[k][i]});
        print_table_diffs(converters[0]->name(), converters[k]->name(), d);
    }
}

}  // namespace icv_bench
