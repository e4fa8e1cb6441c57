// glibc has no one-call entry point: one-shot opens, converts and closes.
// A failed call resets the handle, so that the next starts clean.

#include "glibc_converter.h"

#include <iconv.h>

#include "iconv_loop.h"

namespace icv_bench {

namespace {

// iconv_open reports failure with this value, not with null.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

class GlibcConverter final : public FullConverter {
  public:
    GlibcConverter() : cd_(iconv_open("UCS-2LE", "CP949")) {
        if (!ok()) last_error = "iconv_open failed";
    }
    ~GlibcConverter() override {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != kNoHandle; }
    const char *name() const override { return "glibc"; }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return convert_on_new_handle<GlibcConverter>(in, n, out, cap, &last_error);
    }
    // One direct iconv call with no retry, so output room too small for the string is a failure
    // here, whereas convert_windowed carries on after E2BIG as long as the last call wrote
    // something.
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
        char *op = reinterpret_cast<char *>(out);
        size_t il = n;
        size_t ol = cap;
        if (iconv(cd_, &ip, &il, &op, &ol) == kFail || il != 0) {
            // The message is built before the reset, which may overwrite errno. The offset is the
            // input consumed: 24 bytes with 20 left gives 4.
            last_error = iconv_failure("iconv:", errno, n - il);
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return kFail;
        }
        // 24 ASCII bytes converted into 64 bytes of room leave ol at 16, so 48 is returned.
        return cap - ol;
    }

  private:
    size_t convert_windowed(const unsigned char *in, size_t n, unsigned char *out, size_t cap,
                            size_t window) override {
        return drive_glibc_iconv(cd_, in, n, out, cap, window, &last_error);
    }
    iconv_t cd_;
};

}  // namespace

std::unique_ptr<Converter> open_glibc_converter() {
    auto c = std::make_unique<GlibcConverter>();
    // The object is destroyed on this return, and its destructor skips iconv_close for a handle
    // that never opened.
    if (!c->ok()) return nullptr;
    return c;
}

}  // namespace icv_bench
