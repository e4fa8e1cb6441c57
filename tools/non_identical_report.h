// Characters that the output encoding lacks and that the module wrote as
// "?" because no --non-identical policy was chosen: counted over the run,
// the first one found, and reported at the end like an error (exit 1), as
// iconv(1) does not let them pass in silence either. With a policy chosen
// the user expects the change and nothing is reported, unless it was
// transliteration and no library could be loaded to do it.

#ifndef ICVCONV_NON_IDENTICAL_REPORT_H
#define ICVCONV_NON_IDENTICAL_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "icv_host.h"

namespace icvconv {

// The bytes of input that the last call on cd, which returned result, found
// without an equivalent; for this project's modules also when the call
// stopped early.
uint64_t non_identical_bytes(icv_t cd, size_t result);

class non_identical_report {
  public:
    // flags: those of the conversion handle, used again to find the first
    // such character; unit: bytes per code unit of the input (1 or 2).
    non_identical_report(const std::string &to, const std::string &from, int flags, int unit)
        : to_(to), from_(from), flags_(flags), unit_(unit) {}
    non_identical_report(const non_identical_report &) = delete;
    non_identical_report &operator=(const non_identical_report &) = delete;
    ~non_identical_report();

    // A call converted the n bytes at p, and counted `bytes` of them as
    // characters without an equivalent. With locate, returns the offset
    // within p of the first of them when it is the run's first; else n.
    size_t note(const unsigned char *p, size_t n, uint64_t bytes, bool locate);

    // Where the first one is, as the caller describes it: its file and
    // "at byte ...".
    void set_first_position(std::string file, std::string where) {
        file_ = std::move(file);
        where_ = std::move(where);
    }

    bool any() const { return bytes_ > 0; }
    // "N characters ... the first <where>" on standard error.
    void print() const;
    // The warning for a run that asked for transliteration in vain.
    void print_untransliterated() const;

  private:
    size_t first_in(const unsigned char *p, size_t n);
    int64_t count_in(const unsigned char *p, size_t n, size_t &consumed, bool &cut);

    std::string to_, from_;
    int flags_;
    int unit_;
    uint64_t characters() const { return bytes_ / static_cast<uint64_t>(unit_); }

    uint64_t bytes_ = 0;
    std::string file_, where_;
    icv_t probe_ = ICV_FAILED;
};

}  // namespace icvconv

#endif
