// The inputs, as generate_corpora.py writes them: four large corpora, each
// converted whole, and one file of short strings, each converted alone.

#ifndef ICV_BENCH_CORPORA_H
#define ICV_BENCH_CORPORA_H

#include <string>
#include <vector>

#include "converter.h"

namespace icv_bench {

const char *const kCorpora[] = {"prose", "markup", "ascii", "uhc"};

constexpr size_t kShortLen = 24;  // bytes per short string

struct Corpus {
    std::string name;
    Bytes data;
    size_t ascii = 0;  // bytes of single-byte characters
    size_t ext = 0;    // two-byte characters outside the KS X 1001 grid
    size_t two_byte = 0;
};

struct ShortStrings {
    Bytes data;
    size_t count = 0;
    const unsigned char *at(size_t i) const { return &data[i * kShortLen]; }
};

// Each prints why on stderr and returns false when a file is missing or too
// short.
bool load_corpora(const std::string &dir, std::vector<Corpus> *corpora);
bool load_short_strings(const std::string &dir, ShortStrings *shorts);

}  // namespace icv_bench

#endif
