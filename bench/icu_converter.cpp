// ICU has no one-call entry point either: one-shot opens, converts and
// closes. Every conversion resets the converter first.

#include "icu_converter.h"

#include <unicode/ucnv.h>
#include <unicode/uversion.h>

#include <algorithm>

namespace icv_bench {

namespace {

constexpr const char *kIcuName = "windows-949";

UConverter *open_cp949() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter *c = ucnv_open(kIcuName, &status);
    if (U_FAILURE(status)) return nullptr;
    // Stop at the first unmappable input instead of substituting, so that a
    // difference shows as a failure and not as a silent U+FFFD.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return c;
}

class IcuConverter final : public FullConverter {
  public:
    IcuConverter() : c_(open_cp949()) {
        if (!ok()) last_error = "ucnv_open failed";
    }
    ~IcuConverter() override { ucnv_close(c_); }
    bool ok() const { return c_ != nullptr; }
    const char *name() const override { return "ICU"; }
    std::string converter_name() const {
        UErrorCode status = U_ZERO_ERROR;
        return ucnv_getName(c_, &status);
    }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return convert_on_new_handle<IcuConverter>(in, n, out, cap, &last_error);
    }
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        return convert_windowed(in, n, out, cap, cap);
    }

  private:
    // UChar output is UTF-16 in host order: UTF-16LE here, and the same
    // bytes as UCS-2LE for the characters of CP949.
    size_t convert_windowed(const unsigned char *in, size_t n, unsigned char *out, size_t cap,
                            size_t window) override {
        ucnv_resetToUnicode(c_);
        const char *s = reinterpret_cast<const char *>(in);
        const char *const end = s + n;
        UChar *const base = reinterpret_cast<UChar *>(out);
        UChar *t = base;
        UChar *const limit = base + cap / sizeof(UChar);
        while (true) {
            UErrorCode status = U_ZERO_ERROR;
            UChar *const stop = t + std::min<size_t>(limit - t, window / sizeof(UChar));
            ucnv_toUnicode(c_, &t, stop, &s, end, nullptr, true, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR && t < limit) continue;
            if (U_FAILURE(status)) {
                const auto at = s - reinterpret_cast<const char *>(in);
                last_error = std::string("ucnv_toUnicode: ") + u_errorName(status) +
                             " at input offset " + std::to_string(at);
                return kFail;
            }
            return static_cast<size_t>(t - base) * sizeof(UChar);
        }
    }
    UConverter *c_;
};

}  // namespace

std::unique_ptr<Converter> open_icu_converter(std::string *note) {
    auto c = std::make_unique<IcuConverter>();
    if (!c->ok()) {
        *note = std::string("ICU: cannot open ") + kIcuName;
        return nullptr;
    }
    *note = std::string("ICU ") + U_ICU_VERSION + " ucnv \"" + kIcuName + "\" (" +
            c->converter_name() + ") to UTF-16LE";
    return c;
}

}  // namespace icv_bench
