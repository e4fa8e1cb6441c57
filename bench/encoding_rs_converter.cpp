// Every call makes a new decoder, so "whole" and "one-shot" are the same
// call on different inputs. The units come out in native order, which is
// UCS-2LE on the little-endian machines this runs on.

#include "encoding_rs_converter.h"

#include <dlfcn.h>

#include <cstdint>

namespace icv_bench {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "native units must be UCS-2LE");

// Units written, or SIZE_MAX on malformed input or a full output.
using DecodeFn = size_t (*)(const unsigned char *in, size_t n, uint16_t *out, size_t cap);

class EncodingRsConverter final : public Converter {
  public:
    explicit EncodingRsConverter(DecodeFn decode) : decode_(decode) {}
    const char *name() const override { return "encoding_rs"; }
    bool has(Mode m) const override { return m == Mode::whole || m == Mode::one_shot; }
    size_t whole(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        if (reinterpret_cast<uintptr_t>(out) % alignof(uint16_t) != 0) {
            last_error = "output buffer not aligned for 16-bit units";
            return kFail;
        }
        const size_t units = decode_(in, n, reinterpret_cast<uint16_t *>(out), cap / 2);
        if (units == kFail) {
            last_error = "malformed input or output full";
            return kFail;
        }
        return 2 * units;
    }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return whole(in, n, out, cap);
    }

  private:
    DecodeFn decode_;
};

}  // namespace

std::unique_ptr<Converter> load_encoding_rs_converter(const std::string &path, std::string *why) {
    // Kept loaded until exit, like the module.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        *why = dlerror();
        return nullptr;
    }
    const auto decode = reinterpret_cast<DecodeFn>(dlsym(lib, "icv_bench_encoding_rs_decode"));
    if (decode == nullptr) {
        *why = path + " lacks icv_bench_encoding_rs_decode";
        return nullptr;
    }
    return std::make_unique<EncodingRsConverter>(decode);
}

}  // namespace icv_bench
