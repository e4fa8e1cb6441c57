// Where a byte offset of the whole input lies: which file, which line and
// column. Fed every consumed byte in order, so it costs one pass over the
// input and no memory beyond the file list.

#ifndef ICVCONV_POSITION_TRACKER_H
#define ICVCONV_POSITION_TRACKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace icvconv {

class position_tracker {
  public:
    // unit: 1 for byte-oriented input, 2 for 16-bit units (newline 0A 00 or
    // 00 0A, by byte order, at even offsets from where an advance starts).
    position_tracker(int unit, bool little_endian) : unit_(unit), le_(little_endian) {}

    void add_file(uint64_t start) { starts_.push_back(start); }

    // Bytes [pos_, pos_ + n) of the input, at p: what module calls consumed,
    // so p is where a unit starts. That is not always an even offset of the
    // whole input: --one-shot converts each file from its own first byte,
    // after a file whose odd last byte became '?'.
    void advance(const unsigned char *p, size_t n);

    // Moves to the byte at pos_ (after every consumed byte) and reports it.
    void locate(size_t &file, uint64_t &line, uint64_t &column);

    uint64_t offset() const { return pos_; }

  private:
    void enter_files(uint64_t at);
    void scan(const unsigned char *p, size_t from, size_t to);

    int unit_;
    bool le_;
    std::vector<uint64_t> starts_;
    size_t file_ = 0;
    uint64_t pos_ = 0;
    uint64_t line_ = 1;
    uint64_t line_start_ = 0;
};

}  // namespace icvconv

#endif
