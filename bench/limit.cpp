/*
 * Splits each corpus once, then repeats only the table lookups and the widening of the ASCII
 * bytes. limit_cells builds a map and, for each corpus the filter wants, a LimitPass whose
 * constructor does the splitting and sizes the outputs. A call of the pass overwrites those
 * outputs and the miss count in its State; found_all reads them back, so it means something only
 * after a call.
 */
#include "limit.h"

#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "naive_converter.h"

namespace icv_bench {

namespace {

struct SplitCorpus {
    std::vector<uint16_t> pairs;  // lead << 8 | trail of every two-byte character
    Bytes ascii;                  // every single-byte character, in order, then padding
    size_t ascii_count = 0;       // the characters of ascii, without the padding
};

SplitCorpus split(const Bytes &d) {
    SplitCorpus s;
    for (size_t i = 0; i < d.size();) {
        if (d[i] < 0x80) {
            s.ascii.push_back(d[i++]);
        } else {
            // A lead byte at the very end gets trail 0, so a lone 0xB0 becomes index 0xB000.
            s.pairs.push_back(static_cast<uint16_t>(d[i] << 8 | (i + 1 < d.size() ? d[i + 1] : 0)));
            i += 2;
        }
    }
    // Room for the vector loop's last whole block.
    s.ascii_count = s.ascii.size();
    s.ascii.resize(s.ascii_count + 16, 0);
    return s;
}

// Returns the number of pairs that found no character.
size_t look_up(const uint16_t *map, const std::vector<uint16_t> &pairs, uint16_t *out) {
    // A miss is counted and does not end the loop, so a pass does the same number of lookups
    // whatever the map holds.
    size_t missing = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const uint16_t u = map[pairs[k]];
        out[k] = u;
        missing += u == 0;
    }
    return missing;
}

void widen(const unsigned char *in, size_t n, unsigned char *out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Works in whole blocks of 16: for n = 20 it reads 32 bytes and writes 64. That stays in
    // bounds because split pads ascii by 16 bytes and wide is twice the padded size.
    for (size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
    }
#else
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
#endif
}

}  // namespace

struct LimitPass::State {
    std::shared_ptr<const LookupMap> map;
    SplitCorpus s;
    std::vector<uint16_t> units;
    Bytes wide;
    size_t missing = 0;
};

LimitPass::LimitPass(std::shared_ptr<const LookupMap> map, const Bytes &corpus)
    : st_(std::make_shared<State>()) {
    st_->map = std::move(map);
    st_->s = split(corpus);
    st_->units.resize(st_->s.pairs.size());
    st_->wide.resize(2 * st_->s.ascii.size());
}

void LimitPass::operator()() {
    State &st = *st_;
    st.missing = look_up(st.map->data(), st.s.pairs, st.units.data());
    widen(st.s.ascii.data(), st.s.ascii_count, st.wide.data());
}

bool LimitPass::found_all() const {
    const State &st = *st_;
    const size_t n = st.s.ascii_count;
    // Compares the low byte of the last widened unit with its source, for n = 3 wide[4] with
    // ascii[2].
    return st.missing == 0 && (n == 0 || st.wide[2 * n - 2] == st.s.ascii[n - 1]);
}

std::shared_ptr<const LookupMap> limit_map(const cp949_pair *table) {
    return std::make_shared<const LookupMap>(lookup_map(table));
}

std::vector<ExtraCell> limit_cells(const cp949_pair *table, const std::vector<Corpus> &corpora,
                                   const CellFilter &only) {
    // The cells outlive this call and share one map.
    const auto map = limit_map(table);
    std::vector<ExtraCell> cells;
    for (const Corpus &c : corpora) {
        if (!only.wants("limit", mode_name(Mode::whole), c.name)) continue;
        LimitPass pass(map, c.data);
        // run and check hold separate copies of pass that point to one State, so check sees the
        // miss count that run left.
        auto run = [pass]() mutable {
            pass();
            return true;
        };
        auto check = [pass] { return pass.found_all(); };
        cells.push_back({cell_key("limit", Mode::whole, c.name), run, check});
    }
    return cells;
}

}  // namespace icv_bench
