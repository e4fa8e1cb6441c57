// Line counting for icvconv's error positions: newlines found with memchr in
// byte-oriented input, by 16-bit unit in wide input.

#include "position_tracker.h"

#include <cstring>

namespace icvconv {

void position_tracker::advance(const unsigned char *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        enter_files(pos_ + i);
        // Never scan past the start of the next file.
        size_t stop = n;
        if (file_ + 1 < starts_.size() && starts_[file_ + 1] - pos_ < stop)
            stop = static_cast<size_t>(starts_[file_ + 1] - pos_);
        scan(p, i, stop);
        i = stop;
    }
    pos_ += n;
}

void position_tracker::locate(size_t &file, uint64_t &line, uint64_t &column) {
    enter_files(pos_);
    file = file_;
    line = line_;
    column = (pos_ - line_start_) / unit_ + 1;
}

void position_tracker::enter_files(uint64_t at) {
    while (file_ + 1 < starts_.size() && starts_[file_ + 1] <= at) {
        ++file_;
        line_ = 1;
        line_start_ = starts_[file_];
    }
}

void position_tracker::scan(const unsigned char *p, size_t from, size_t to) {
    if (unit_ == 1) {
        const unsigned char *q = p + from, *end = p + to;
        while ((q = static_cast<const unsigned char *>(std::memchr(q, '\n', end - q)))) {
            ++line_;
            ++q;
            line_start_ = pos_ + (q - p);
        }
        return;
    }
    for (size_t i = from + from % 2; i + 1 < to; i += 2) {
        bool nl = le_ ? (p[i] == 0x0A && p[i + 1] == 0) : (p[i] == 0 && p[i + 1] == 0x0A);
        if (nl) {
            ++line_;
            line_start_ = pos_ + i + 2;
        }
    }
}

}  // namespace icvconv
