// The module file MS-CP949%UCS-2LE.so as the engine tests drive it: through
// the host layer, and for the null-handle cases straight through its
// entry points.
#ifndef ENGINE_MODULE_UNDER_TEST_H
#define ENGINE_MODULE_UNDER_TEST_H

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "generic_iconv.h"
#include "icv_host.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

#ifndef ICV_BUILD_MODULE_DIR
#error "ICV_BUILD_MODULE_DIR must name the directory of the built module files"
#endif

namespace engine_test {

using icvtest::Bytes;
using icvtest::bytes;
using icvtest::hex;
using icvtest::ucs2;

constexpr size_t kFailed = static_cast<size_t>(-1);

// A call's result and errno: 0 and the errno a successful call leaves, or
// -1 and the expected error.
inline void expect_outcome(size_t result, int err, int want_err, int success_errno = 0) {
    if (want_err == 0) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(err, success_errno);
    } else {
        EXPECT_EQ(result, kFailed);
        EXPECT_EQ(err, want_err);
    }
}

// A CP949 -> UCS-2LE converter opened through the host.
class Converter {
  public:
    explicit Converter(int flags = 0) : cd_(open(true, flags)) {}
    static Converter plain_open() { return Converter(open(false, 0)); }
    ~Converter() {
        if (cd_ != ICV_FAILED) icv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    Converter(Converter &&o) noexcept : cd_(o.cd_) { o.cd_ = ICV_FAILED; }

    icv_t cd() const { return cd_; }
    icvtest::IconvFn fn() const {
        icv_t cd = cd_;
        return [cd](char **in, size_t *inleft, char **out, size_t *outleft) {
            return icv_iconv(cd, in, inleft, out, outleft);
        };
    }
    // The module's own record, to look at what a handle holds.
    generic_iconv_state *state() const {
        return static_cast<generic_iconv_state *>(icv_module_handle(cd_));
    }
    int flags() const {
        int v = 0;
        EXPECT_EQ(icv_ctl(cd_, CTL_GET_FLAGS, &v), 0);
        return v;
    }
    void set_flags(int v) const { EXPECT_EQ(icv_ctl(cd_, CTL_SET_FLAGS, &v), 0); }

    icvtest::Call call(const Bytes &in, size_t room = 256) const {
        icvtest::Call c = icvtest::call(fn(), in, room);
        EXPECT_EQ(c.problem, "") << "input " << hex(in) << ", room " << room;
        return c;
    }
    icvtest::Call reset(size_t room = 256,
                        icvtest::ResetOut how = icvtest::ResetOut::buffer) const {
        icvtest::Call c = icvtest::reset(fn(), room, how);
        EXPECT_EQ(c.problem, "") << "reset, room " << room;
        return c;
    }

  private:
    explicit Converter(icv_t cd) : cd_(cd) {}
    static icv_t open(bool with_flags, int flags) {
        icv_set_module_dir(ICV_BUILD_MODULE_DIR);
        icv_t cd = with_flags ? icv_open_flags("UCS-2LE", "MS-CP949", flags)
                              : icv_open("UCS-2LE", "MS-CP949");
        EXPECT_NE(cd, ICV_FAILED) << icv_last_error();
        return cd;
    }
    icv_t cd_;
};

// The module file loaded directly, for what the host would refuse before
// the module sees it (a null handle).
inline const icvtest::ModuleFile &module_file() {
    static const icvtest::ModuleFile m(ICV_BUILD_MODULE_DIR "/MS-CP949%UCS-2LE.so");
    return m;
}

// A sequence of operations on one handle, each with what it must give: the
// shape of most edge cases of streaming, escapes and reset.
enum class Op { convert, reset, reset_null_outbuf, reset_null_ptr, set_flags };

struct Step {
    Op op;
    Bytes in;           // convert: the input
    size_t room = 256;  // convert and reset: output room
    int want_err = 0;   // 0: success (result 0); else the errno of a -1 result
    Bytes want_out;
    size_t want_consumed = 0;
    int want_held = -1;  // codes held afterwards (pending_count); -1: not checked
    int flags = 0;       // set_flags: the new word
};

inline Step convert(Bytes in, Bytes out, int err = 0, size_t consumed = std::string::npos,
                    size_t room = 256, int held = -1) {
    Step s{Op::convert, in, room, err, out, consumed == std::string::npos ? in.size() : consumed,
           held,        0};
    return s;
}
inline Step reset_with(size_t room, Bytes out, int err = 0, int held = -1) {
    return Step{Op::reset, {}, room, err, out, 0, held, 0};
}
inline Step set_flags(int flags) {
    return Step{Op::set_flags, {}, 0, 0, {}, 0, -1, flags};
}

struct Script {
    const char *name;
    int flags;
    std::vector<Step> steps;
};

inline void run_script(const Script &s) {
    SCOPED_TRACE(s.name);
    Converter c(s.flags);
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step &st = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (st.op == Op::set_flags) {
            c.set_flags(st.flags);
            continue;
        }
        icvtest::Call r;
        if (st.op == Op::convert) {
            r = c.call(st.in, st.room);
            EXPECT_EQ(r.consumed, st.want_consumed);
        } else {
            r = c.reset(st.room, st.op == Op::reset               ? icvtest::ResetOut::buffer
                                 : st.op == Op::reset_null_outbuf ? icvtest::ResetOut::null_outbuf
                                                                  : icvtest::ResetOut::null_ptr);
        }
        EXPECT_EQ(hex(r.out), hex(st.want_out));
        // A conversion clears errno; a reset leaves it alone.
        expect_outcome(r.result, r.err, st.want_err,
                       st.op == Op::convert ? 0 : icvtest::kUntouchedErrno);
        if (st.want_held >= 0) {
            EXPECT_EQ(c.state()->pending_count, static_cast<uint64_t>(st.want_held));
        }
    }
}

}  // namespace engine_test

#endif
