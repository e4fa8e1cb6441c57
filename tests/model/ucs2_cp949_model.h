// A plain reference converter for the UCS-2LE -> MS-CP949 module, written
// from the behaviour the module promises: the oracle of its fuzz target.
// Unlike the forward model it follows the caller's output room exactly, one
// character (or escape, or restored byte) at a time, all or nothing, so that
// every call can be compared with the module's byte for byte.
//
// It never looks at a handle: state is only what a caller could know, the
// held start of an escape and the flags in force.
#ifndef ICV_UCS2_CP949_MODEL_H
#define ICV_UCS2_CP949_MODEL_H

#include <cstddef>
#include <cstdint>

#include "cp949_model.h"

namespace icvmodel {

// CP949 bytes of a Unicode value taken as one number (0x41, 0xB0A1), or -1
// when CP949 has no code for it. U+0000 has none: NUL never goes through
// the mapping.
long cp949_code(uint32_t value);

// The transliteration library's function, as the module calls it.
using TranslitFn = int (*)(uint32_t *result, uint64_t *result_len, const uint32_t *ucs4,
                           uint64_t ucs4_len);

struct ReverseResult {
    Bytes out;            // bytes written
    size_t consumed = 0;  // input bytes consumed (held ones count as consumed)
    Stop stop = Stop::none;
    uint64_t count = 0;  // non-identical characters, in source bytes: a success's result
};

class ReverseStream {
  public:
    // translit: what the module has loaded, or null for no library.
    explicit ReverseStream(uint32_t flags = 0, TranslitFn translit = nullptr)
        : flags_(flags), translit_(translit) {}
    void set_flags(uint32_t flags) { flags_ = flags; }
    uint32_t flags() const { return flags_; }

    // One call on in with room bytes of output.
    ReverseResult convert(const Bytes &in, size_t room = SIZE_MAX);
    // A reset given room bytes: the held characters, all of them, or false
    // (E2BIG) and nothing changes.
    bool flush(size_t room, Bytes *out);
    // The held source bytes (UCS-2LE, two per character).
    const Bytes &held() const { return held_; }
    // Takes over what a module holds after it stopped for room among its
    // held characters, where how many it wrote was its own choice.
    void hold(const Bytes &held) { held_ = held; }

  private:
    uint32_t flags_;
    TranslitFn translit_;
    Bytes held_;
};

// Whole stream conversion: one call on all of the input, then a reset.
ReverseResult reverse_convert_all(const Bytes &in, uint32_t flags, TranslitFn translit = nullptr);

// _icv_iconvstr of the reverse module: only the two lowest flag bits count.
ReverseResult reverse_one_shot(const Bytes &in, int flags, size_t room = SIZE_MAX);

}  // namespace icvmodel

#endif
