// A progress line on a terminal's standard error, redrawn a few times a
// second; quiet for conversions that end within half a second.

#ifndef ICVCONV_PROGRESS_LINE_H
#define ICVCONV_PROGRESS_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace icvconv {

class progress_line {
  public:
    // Shows a percentage when every input is a regular file, so that their
    // sizes add up to the total.
    void start(const std::vector<std::string> &inputs);

    // done: bytes of input consumed so far. final: the run is over.
    void update(uint64_t done, bool final = false);

  private:
    bool on_ = false, known_ = false, shown_ = false;
    uint64_t total_ = 0;
    double start_ = 0, last_ = 0;
};

}  // namespace icvconv

#endif
