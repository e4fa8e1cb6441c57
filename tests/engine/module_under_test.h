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
using icvtest::kFailed;
using icvtest::ucs2;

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

// Plain ASCII put before the input of a case: every case table runs behind
// 0 to 127 bytes of it, two of the fast run's 64-byte windows, so that each
// case also starts at every position of a window and crosses its end. No
// escape opener (I, N) in it, so nothing of it is held.
inline const Bytes &ascii_lead() {
    static const Bytes lead = [] {
        Bytes s;
        while (s.size() < 127) s += "the quick brown fox jumps over ";
        return s.substr(0, 127);
    }();
    return lead;
}

// Runs check with every lead from none to all of ascii_lead().
template <typename Check>
void behind_every_ascii_lead(Check &&check) {
    for (size_t n = 0; n <= ascii_lead().size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + " ASCII bytes before the input");
        check(ascii_lead().substr(0, n));
    }
}

// One call on a fresh handle and everything it must give.
struct CallCase {
    const char *what;
    int flags = 0;
    Bytes in;
    size_t room;
    int err = 0;  // 0: result 0 and errno cleared; else -1 with this errno, also in err
    size_t consumed;
    Bytes out;
};

// The case with lead before its input: the lead is converted first, in
// room of its own.
inline CallCase behind(const Bytes &lead, CallCase k) {
    k.in = lead + k.in;
    k.room += 2 * lead.size();
    k.consumed += lead.size();
    k.out = ucs2(lead) + k.out;
    return k;
}

inline void run_call_case(const CallCase &k) {
    SCOPED_TRACE(k.what);
    behind_every_ascii_lead([&](const Bytes &lead) {
        const CallCase c = behind(lead, k);
        Converter conv(c.flags);
        const icvtest::Call r = conv.call(c.in, c.room);
        EXPECT_EQ(hex(r.out), hex(c.out));
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.out_left, c.room - c.out.size());
        expect_outcome(r.result, r.err, c.err);
        EXPECT_EQ(conv.state()->err, c.err) << "the record's err";
    });
}

// A sequence of operations on one handle, each with what it must give: the
// shape of most edge cases of streaming, escapes and reset.
enum class Op { convert, reset, reset_null_outbuf, reset_null_ptr, set_flags };

// consumed of a step that takes all of its input.
constexpr size_t kWholeInput = std::string::npos;

struct Step {
    Op op = Op::convert;
    Bytes in = {};                  // convert: the input
    Bytes out = {};                 // what the step writes
    int err = 0;                    // 0: success (result 0); else the errno of a -1 result
    size_t consumed = kWholeInput;  // convert: input bytes consumed
    size_t room = 256;              // convert and reset: output room
    int held = -1;                  // codes held afterwards (pending_count); -1: not checked
    int flags = 0;                  // set_flags: the new word
};

// The common steps; any other is written out with its fields named.
inline Step convert(Bytes in, Bytes out) {
    return {.in = std::move(in), .out = std::move(out)};
}
inline Step reset_with(size_t room, Bytes out) {
    return {.op = Op::reset, .out = std::move(out), .room = room};
}
inline Step set_flags(int flags) {
    return {.op = Op::set_flags, .flags = flags};
}

struct Script {
    const char *name;
    int flags;
    std::vector<Step> steps;
};

// The script with lead before the input of its first conversion step.
inline Script behind(const Bytes &lead, Script s) {
    for (Step &st : s.steps) {
        if (st.op != Op::convert) continue;
        st.in = lead + st.in;
        if (st.consumed != kWholeInput) st.consumed += lead.size();
        st.room += 2 * lead.size();
        st.out = ucs2(lead) + st.out;
        break;
    }
    return s;
}

inline void run_steps(const Script &s) {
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
            EXPECT_EQ(r.consumed, st.consumed == kWholeInput ? st.in.size() : st.consumed);
        } else {
            r = c.reset(st.room, st.op == Op::reset               ? icvtest::ResetOut::buffer
                                 : st.op == Op::reset_null_outbuf ? icvtest::ResetOut::null_outbuf
                                                                  : icvtest::ResetOut::null_ptr);
        }
        EXPECT_EQ(hex(r.out), hex(st.out));
        // A conversion clears errno; a reset leaves it alone.
        expect_outcome(r.result, r.err, st.err,
                       st.op == Op::convert ? 0 : icvtest::kUntouchedErrno);
        if (st.held >= 0) {
            EXPECT_EQ(c.state()->pending_count, static_cast<uint64_t>(st.held));
        }
    }
}

inline void run_script(const Script &s) {
    SCOPED_TRACE(s.name);
    behind_every_ascii_lead([&](const Bytes &lead) { run_steps(behind(lead, s)); });
}

}  // namespace engine_test

#endif
