/*
 * Builds a flat map from the pair table once, then converts by indexing it with one byte or pair
 * at a time. lookup_map does the building and NaiveConverter keeps its own copy of the result, so
 * the table is not read during a conversion.
 */
#include "naive_converter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icv_bench {

std::vector<uint16_t> lookup_map(const cp949_pair *table) {
    std::vector<uint16_t> map(65536, 0);
    for (int i = 0; i < CP949_TABLE_SIZE; ++i)
        map[table[i].from & 0xFFFF] = static_cast<uint16_t>(table[i].to);
    // The two user-defined rows are mapped by rule, not by the table.
    for (unsigned t = 0xA1; t <= 0xFE; ++t) {
        // The rows follow one another without a gap: 0xC9A1 gives 0xF700, 0xC9FE gives 0xF75D and
        // 0xFEA1 gives 0xF75E.
        map[0xC900 | t] = static_cast<uint16_t>(0xF700 + t - 0xA1);
        map[0xFE00 | t] = static_cast<uint16_t>(0xF75E + t - 0xA1);
    }
    return map;
}

namespace {

class NaiveConverter final : public Converter {
  public:
    explicit NaiveConverter(const cp949_pair *pairs) : map_(lookup_map(pairs)) {}
    const char *name() const override { return "naive"; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        const unsigned char *p = in;
        const unsigned char *const end = in + n;
        unsigned char *o = out;
        // An ASCII byte grows to two bytes and a pair stays at two, so 2 * n always suffices and
        // the loop needs no room check.
        if (cap < 2 * n) return kFail;
        while (p < end) {
            uint32_t u = *p;
            if (u < 0x80) {
                ++p;
            } else {
                // The length test comes first, so p[1] is not read past the end. The bytes B0 A1
                // look up index 0xB0A1.
                if (end - p < 2 || (u = map_[u << 8 | p[1]]) == 0) {
                    last_error = "unmapped at input offset " + std::to_string(p - in);
                    return kFail;
                }
                p += 2;
            }
            // Writes the low byte first, whatever the host's byte order.
            o[0] = static_cast<unsigned char>(u);
            o[1] = static_cast<unsigned char>(u >> 8);
            o += 2;
        }
        return static_cast<size_t>(o - out);
    }

  private:
    std::vector<uint16_t> map_;
};

}  // namespace

std::unique_ptr<Converter> make_naive_converter(const cp949_pair *table) {
    return std::make_unique<NaiveConverter>(table);
}

}  // namespace icv_bench
