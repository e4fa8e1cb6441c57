// Memory for --one-shot, which converts each input in one call: the input
// itself (a regular file mapped in one piece, anything else read into a
// buffer) and an output area whose pages cost memory only once written.

#ifndef ICVCONV_WHOLE_INPUT_H
#define ICVCONV_WHOLE_INPUT_H

#include <cstddef>
#include <string>

#include "input_files.h"

namespace icvconv {

// An input's whole content. A mapped file must not shrink while it is
// converted (reading the lost part ends the run with SIGBUS, as for any
// program that maps its input).
class whole_input {
  public:
    whole_input() = default;
    whole_input(const whole_input &) = delete;
    whole_input &operator=(const whole_input &) = delete;
    ~whole_input();

    // False after a message.
    bool load(const input_file &f);

    // Writable: the module's string conversion takes a non-const input,
    // and a private mapping copies a page only if it is written.
    char *data() { return map_ ? static_cast<char *>(map_) + skip_ : read_.data(); }
    size_t size() const { return map_ ? map_size_ - skip_ : read_.size(); }

  private:
    bool read_all(const input_file &f);

    void *map_ = nullptr;
    size_t map_size_ = 0;
    size_t skip_ = 0;  // bytes of the first mapped page before the input
    std::string read_;
};

// Zero-filled memory from the system in whole pages, resident only where
// written, replaced (not copied) when it has to grow.
class output_area {
  public:
    output_area() = default;
    output_area(const output_area &) = delete;
    output_area &operator=(const output_area &) = delete;
    ~output_area();

    // False (errno set) when the memory cannot be had.
    bool reserve(size_t size);
    char *data() { return static_cast<char *>(p_); }
    size_t size() const { return size_; }

  private:
    void *p_ = nullptr;
    size_t size_ = 0;
};

}  // namespace icvconv

#endif
