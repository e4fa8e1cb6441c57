// The reverse module (UCS-2LE to MS-CP949) against its reference model.
//
// The input picks the handle's flags, a list of operations (conversion calls
// on the next chunk with some output room, control requests, resets with and
// without an output buffer) and, after them, the text, fed the way an iconv
// caller feeds it: each call gets the bytes from the first one not yet
// consumed. The model follows the output room exactly, so every call must
// match it in result, errno, bytes consumed, bytes written and characters
// held; at the end the whole output, and, while the calls were one
// conversion under one set of flags, one model call on the whole text. Then
// the text goes through _icv_iconvstr once, against the one-shot model.
//
// The module loads the test transliteration library, which the model calls
// too, so transliteration is checked for the engine's rules around it.
//
// Layout of an input:
//   [0..1]  flag selector, little-endian (decode_flags); bit 9 also opens
//           with _icv_open and sets the flags by request
//   [2]     number of operations (mod 48)
//   3 bytes per operation: kind, a, b (see run_ops in module_session.h)
//   rest    the text
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "generic_iconv.h"
#include "module_session.h"
#include "ucs2_cp949_model.h"

namespace {

using namespace icvfuzz;
using icvmodel::ReverseResult;
using icvmodel::ReverseStream;
using icvmodel::Stop;

// The library the module was built to load; the model asks it the same.
icvmodel::TranslitFn translit() {
    static const icvmodel::TranslitFn fn = [] {
        void *lib = dlopen(ICV_FUZZ_TRANSLIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) icvmodel::model_broken("the test transliteration library is missing");
        return reinterpret_cast<icvmodel::TranslitFn>(dlsym(lib, "transliterate"));
    }();
    return fn;
}

Stop stop_of(const Outcome &c) {
    if (c.r != kFailed) return Stop::none;
    switch (c.e) {
        case E2BIG:
            return Stop::e2big;
        case EINVAL:
            return Stop::einval;
    }
    return Stop::eilseq;
}

// The held codes as the UCS-2LE bytes they were read from.
Bytes held_of(const generic_iconv_state *st) {
    Bytes h;
    for (uint64_t i = 0; i < st->pending_count && i < GENERIC_ESCAPE_LEN; ++i) {
        h += static_cast<char>(st->pending[i] & 0xFF);
        h += static_cast<char>(st->pending[i] >> 8);
    }
    return h;
}

struct Session : ModelSession<ReverseStream> {
    void check_held() { ModelSession::check_held(held_of(st)); }

    void call(size_t len, size_t room) {
        // the most a code unit can give is a transliteration of 8 pairs
        begin_call(*this, len, room, 8);
        const Bytes chunk = text.substr(pos, len);
        const Bytes held_before = model.held();
        const Outcome c = checked_call(_icv_iconv, cd, chunk, room);
        if (c.r == kFailed && c.e == E2BIG && c.consumed == 0 && !held_before.empty() &&
            st->pending_count > 0)
            check_released_held(c, chunk, room);
        else
            check_against_model(c, chunk, room);
        engine_out += c.out;
        pos += c.consumed;
        check_held();
    }

    void check_against_model(const Outcome &c, const Bytes &chunk, size_t room) {
        const ReverseResult m = model.convert(chunk, room);
        FUZZ_CHECK(stop_of(c) == m.stop, std::string("model stop ") + icvmodel::stop_name(m.stop) +
                                             ", engine " + icvmodel::stop_name(stop_of(c)));
        FUZZ_CHECK(c.consumed == m.consumed, "model consumed " + std::to_string(m.consumed) +
                                                 ", engine " + std::to_string(c.consumed));
        FUZZ_CHECK(c.out == m.out,
                   "model wrote " + hex(m.out) + "\n    engine wrote " + hex(c.out));
        if (c.r != kFailed)
            FUZZ_CHECK(c.r == m.count, "result " + std::to_string(c.r) + ", model counts " +
                                           std::to_string(m.count));
        model_out += m.out;
    }

    // The room ran out before any new input was taken, with held characters
    // still held. How many of them a module writes before it
    // stops is its own choice (one at a time, or the run that no escape can
    // start from at once); what it writes must be the first of them, in
    // order, as the model writes them with room to spare, what it still
    // holds the rest, and the room left too small for the next of them.
    void check_released_held(const Outcome &c, const Bytes &chunk, size_t room) {
        const Bytes before = model.held(), after = held_of(st);
        FUZZ_CHECK(after.size() <= before.size() &&
                       before.compare(before.size() - after.size(), Bytes::npos, after) == 0,
                   "held " + hex(before) + " before, " + hex(after) + " after");
        Bytes released;
        for (size_t i = 0; i < before.size() - after.size(); i += 2) released += before[i];
        FUZZ_CHECK(c.out == released,
                   "released " + hex(released) + "\n    engine wrote " + hex(c.out));
        ReverseStream ample = model;
        const Bytes full = ample.convert(chunk).out;
        FUZZ_CHECK(
            full.compare(0, released.size(), released) == 0,
            "with room the model writes " + hex(full) + "\n    engine released " + hex(c.out));
        const size_t left = room - c.out.size();
        FUZZ_CHECK(
            left < std::max<size_t>(1, after.size() / 2),
            "stopped with " + std::to_string(left) + " bytes of room, holding " + hex(after));
        model.hold(after);
        model_out += released;
    }

    void reset(unsigned mode, size_t room) {
        room = begin_reset(*this, mode, room);
        const bool held = st->pending_count > 0;
        const ResetOutcome o = checked_reset(_icv_iconv, cd, mode, room);
        if (o.with_buffer) {
            Bytes want;
            const bool fits = model.flush(room, &want);
            FUZZ_CHECK(fits == (o.r != kFailed), std::string("the model's reset ") +
                                                     (fits ? "fits" : "does not fit") + ", errno " +
                                                     errno_name(o.e));
            FUZZ_CHECK(o.out == want, "reset wrote " + hex(o.out) + ", model " + hex(want));
            engine_out += o.out;
            model_out += want;
            if (held && fits) one_text = false;
        }
        check_held();
    }

    // The text once more, as one string through _icv_iconvstr.
    void one_shot(int str_flags, size_t room) {
        char what[96];
        std::snprintf(what, sizeof what, "_icv_iconvstr flags 0x%08X room %zu",
                      static_cast<unsigned>(str_flags), room);
        context() = what + std::string("\n    text: ") + hex(text, 256);
        const ReverseResult m = icvmodel::reverse_one_shot(text, str_flags, room);
        Buffers buf(reinterpret_cast<const unsigned char *>(text.data()), text.size(), room);
        size_t in_len = text.size(), out_len = room;
        errno = kErrnoSentinel;
        const size_t r = _icv_iconvstr(buf.in_ptr(), &in_len, buf.out_ptr(), &out_len, str_flags);
        const int e = errno;
        FUZZ_CHECK(in_len <= text.size() && out_len <= room, "counts grew");
        FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
        const Bytes got(reinterpret_cast<const char *>(buf.out.data()), room - out_len);
        FUZZ_CHECK(text.size() - in_len == m.consumed, "consumed " +
                                                           std::to_string(text.size() - in_len) +
                                                           ", model " + std::to_string(m.consumed));
        FUZZ_CHECK(got == m.out, "wrote " + hex(got) + "\n    model " + hex(m.out));
        const Outcome as_call{r, e, text.size() - in_len, got};
        const Stop have = m.stop == Stop::nul && r != kFailed ? Stop::nul : stop_of(as_call);
        FUZZ_CHECK(have == m.stop, std::string("model stops with ") + icvmodel::stop_name(m.stop) +
                                       "; result " + std::to_string(r) + " errno " + errno_name(e));
        if (r != kFailed)
            FUZZ_CHECK(r == m.count && e == 0, "result " + std::to_string(r) + " errno " +
                                                   errno_name(e) + ", model counts " +
                                                   std::to_string(m.count));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Session s;
    std::vector<Op> ops;
    const unsigned sel = start_session(s, data, size, ops);
    s.model = ReverseStream(s.flags, translit());
    run_ops(s, ops);
    check_whole_output(s,
                       [&] { return icvmodel::reverse_convert_all(s.text, s.flags, translit()); });
    _icv_close(s.cd);

    // The one-shot flags and room come from the selector's spare bits.
    const size_t room = sel & 0x100 ? 8 * s.text.size() + 8 : (sel >> 4) % (s.text.size() + 3);
    s.one_shot(static_cast<int>(sel & 3) | static_cast<int>(s.flags & ~3u), room);
    return 0;
}
