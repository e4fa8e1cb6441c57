// The one interface every converter under test has: the module, glibc's
// iconv(3), ICU and the naive lookup loop, each from MS-CP949 to UCS-2LE.

#ifndef ICV_BENCH_CONVERTER_H
#define ICV_BENCH_CONVERTER_H

#include <cstddef>
#include <string>
#include <vector>

namespace icv_bench {

using Bytes = std::vector<unsigned char>;

constexpr size_t kWindow = 4096;  // streaming output buffer
constexpr size_t kFail = static_cast<size_t>(-1);

// The ways a converter is driven: all of a corpus in one call or through a
// small output buffer, and one short string alone or on a handle kept open.
enum class Mode { whole, stream, one_shot, reused };

inline const char *mode_name(Mode m) {
    switch (m) {
        case Mode::whole:
            return "whole";
        case Mode::stream:
            return "stream";
        case Mode::one_shot:
            return "oneshot";
        case Mode::reused:
            return "reused";
    }
    return "?";
}

// Each call converts all of in (or fails: kFail) into out and returns the
// bytes written. Streaming gives each call at most kWindow bytes of room,
// moving through out; the short-string calls convert one string.
class Converter {
  public:
    virtual ~Converter() = default;
    virtual const char *name() const = 0;
    virtual size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) = 0;
    virtual size_t stream(const unsigned char *, size_t, unsigned char *, size_t) { return kFail; }
    virtual size_t one_shot(const unsigned char *, size_t, unsigned char *, size_t) {
        return kFail;
    }
    virtual size_t reused(const unsigned char *, size_t, unsigned char *, size_t) { return kFail; }
    virtual bool has(Mode m) const { return m == Mode::whole; }

    // Inline, because the short-string timings make this call millions of times.
    size_t convert(Mode m, const unsigned char *in, size_t n, unsigned char *out, size_t cap) {
        switch (m) {
            case Mode::whole:
                return whole(in, n, out, cap);
            case Mode::stream:
                return stream(in, n, out, cap);
            case Mode::one_shot:
                return one_shot(in, n, out, cap);
            case Mode::reused:
                return reused(in, n, out, cap);
        }
        return kFail;
    }

    std::string last_error;  // why the last failing call failed
};

// A real converter does every mode; whole and stream differ only in the
// room each of its calls gets.
class FullConverter : public Converter {
  public:
    bool has(Mode) const override { return true; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) final {
        return convert_windowed(in, n, out, cap, cap);
    }
    size_t stream(const unsigned char *in, size_t n, unsigned char *out, size_t cap) final {
        return convert_windowed(in, n, out, cap, kWindow);
    }

  protected:
    virtual size_t convert_windowed(const unsigned char *in, size_t n, unsigned char *out,
                                    size_t cap, size_t window) = 0;
};

// One-shot for a peer without a one-call entry point: a converter of its own,
// opened and closed around the one conversion. A Peer that fails to open
// says why in its last_error.
template <class Peer>
size_t convert_on_new_handle(const unsigned char *in, size_t n, unsigned char *out, size_t cap,
                             std::string *why) {
    Peer fresh;
    const size_t r = fresh.ok() ? fresh.whole(in, n, out, cap) : kFail;
    if (r == kFail) *why = fresh.last_error;
    return r;
}

}  // namespace icv_bench

#endif
