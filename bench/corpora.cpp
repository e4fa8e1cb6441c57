// Reading the files, and counting what the report says of each corpus.

#include "corpora.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace icv_bench {

namespace {

bool read_file(const std::string &path, Bytes *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Walks the bytes as CP949: one below 0x80 stands alone, any other takes the next with it. The
// bytes 41 B0 A1 81 41 give ascii 1, two_byte 2 and ext 1, since only the pair 81 41 has a byte
// below A1.
void count(Corpus *c) {
    const Bytes &d = c->data;
    for (size_t i = 0; i < d.size();) {
        if (d[i] < 0x80) {
            ++c->ascii;
            ++i;
        } else {
            ++c->two_byte;
            // A lead byte that ends the data still counts in two_byte but not in ext, and the step
            // of two then ends the loop.
            if (i + 1 < d.size() && (d[i] < 0xA1 || d[i + 1] < 0xA1)) ++c->ext;
            i += 2;
        }
    }
}

}  // namespace

bool load_corpora(const std::string &dir, std::vector<Corpus> *corpora) {
    for (const char *name : kCorpora) {
        Corpus c;
        c.name = name;
        if (!read_file(dir + "/" + name + ".cp949", &c.data) || c.data.empty()) {
            std::fprintf(stderr, "icv_bench: cannot read %s/%s.cp949 (run generate_corpora.py)\n",
                         dir.c_str(), name);
            return false;
        }
        count(&c);
        corpora->push_back(std::move(c));
    }
    return true;
}

bool load_short_strings(const std::string &dir, ShortStrings *shorts) {
    if (!read_file(dir + "/short.cp949", &shorts->data) || shorts->data.size() < kShortLen) {
        std::fprintf(stderr, "icv_bench: cannot read %s/short.cp949\n", dir.c_str());
        return false;
    }
    // The size test above makes this at least 1. A partial string at the end is left out: 50 bytes
    // give 2 strings.
    shorts->count = shorts->data.size() / kShortLen;
    return true;
}

}  // namespace icv_bench
