// Streaming conversion against the reference model.
//
// The input picks the handle's flags, a list of operations (conversion calls
// on the next chunk with some output room, control requests, resets with and
// without an output buffer) and, after them, the text. The text is fed the
// way an iconv caller feeds it: each call gets the bytes from the first one
// not yet consumed, so a cut-short character is passed again with the next
// chunk. Every call is checked on its own (pointers and counts move
// together, nothing written past the room, result and errno agree, the bytes
// written and consumed are the model's, a call stopped for room only where
// the model's next output does not fit), and at the end the whole output is
// compared with the model's and, while the calls were one conversion under
// one set of flags, with one model call on the whole text.
//
// Layout of an input:
//   [0..1]  flag selector, little-endian (see decode_flags)
//   [2]     number of operations (mod 48)
//   3 bytes per operation: kind, a, b (see run_ops in module_session.h)
//   rest    the text
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "generic_iconv.h"
#include "module_session.h"

namespace {

using namespace icvfuzz;
using icvmodel::Result;
using icvmodel::Stop;
using icvmodel::Stream;

std::string held_of(const generic_iconv_state *st) {
    std::string h;
    const uint64_t n = st->pending_count;
    for (uint64_t i = 0; i < n && i < GENERIC_ESCAPE_LEN; ++i)
        h += static_cast<char>(st->pending[i]);
    return h;
}

struct Session : ModelSession<Stream> {
    void check_held() { ModelSession::check_held(held_of(st)); }

    // One conversion call on the next len bytes with room bytes of output:
    // the accounting every call owes, then what this call must have done.
    void call(size_t len, size_t room) {
        begin_call(*this, len, room, 24);
        const Bytes chunk = text.substr(pos, len);
        const uint64_t held_before = st->pending_count;
        const Outcome c = checked_call(_icv_iconv, cd, chunk, room);
        Result m;
        if (len == 0)
            check_call_without_bytes(c);
        else if (room == 0)
            check_call_without_room(c);
        else if (c.r == kFailed && c.e == E2BIG)
            m = check_out_of_room(c, chunk, room, held_before);
        else
            m = check_against_model(c, chunk);
        engine_out += c.out;
        model_out += m.out;
        pos += c.consumed;
        check_held();
    }

    void check_call_without_bytes(const Outcome &c) {
        FUZZ_CHECK(c.r == 0 && c.out.empty(), "a call without bytes did something");
    }

    // Nothing is begun without room, held characters included.
    void check_call_without_room(const Outcome &c) {
        FUZZ_CHECK(c.r == kFailed && c.e == E2BIG && c.consumed == 0 && c.out.empty(),
                   std::string("room 0: ") + errno_name(c.e));
    }

    // The room ran out: what was written must be what the model writes up to
    // where the module stopped. Returns the model's part.
    Result check_out_of_room(const Outcome &c, const Bytes &chunk, size_t room,
                             uint64_t held_before) {
        const size_t left = room - c.out.size();
        FUZZ_CHECK(left < 24, "E2BIG with " + std::to_string(left) + " bytes of room left");
        if (held_before > 0 && st->pending_count == held_before) {
            // the held characters did not fit: nothing may have happened
            FUZZ_CHECK(c.consumed == 0 && c.out.empty(),
                       "held characters kept, yet the call moved");
            return Result();
        }
        if (c.consumed == 0 && st->pending_count > 0 && st->pending_count < held_before)
            return check_released_held(c, chunk);
        Result m = model.convert(chunk, c.consumed);
        FUZZ_CHECK(m.consumed == c.consumed, "model stops at " + std::to_string(m.consumed) +
                                                 ", engine consumed " + std::to_string(c.consumed));
        FUZZ_CHECK(m.out == c.out,
                   "model wrote " + hex(m.out) + "\n    engine wrote " + hex(c.out));
        const Bytes next = next_output(chunk.substr(c.consumed));
        FUZZ_CHECK(
            next.empty() || next.size() > left,
            "E2BIG with " + std::to_string(left) + " bytes of room left, before " + hex(next));
        return m;
    }

    // What the model writes first from here on: the output of the fewest
    // bytes of rest that give any, looked for in the first 32 (an escape
    // is shorter); empty where none does.
    Bytes next_output(const Bytes &rest) const {
        for (size_t k = 1; k <= rest.size() && k <= 32; ++k) {
            Stream probe = model;
            const Result r = probe.convert(rest, k);
            if (!r.out.empty()) return r.out;
            if (r.stop != Stop::none) break;
        }
        return Bytes();
    }

    // The room ran out between held characters: the first ones went out as
    // text and the rest still wait. The model's limit counts input bytes and
    // cannot stop there, so this checks the released ones against the start
    // of its output with room to spare and gives it the rest to hold.
    Result check_released_held(const Outcome &c, const Bytes &chunk) {
        Result m;
        const Bytes before = model.held(), after = held_of(st);
        const Bytes released = before.substr(0, before.size() - after.size());
        FUZZ_CHECK(before.size() > after.size() &&
                       before.compare(released.size(), Bytes::npos, after) == 0,
                   "held \"" + before + "\" before, \"" + after + "\" after");
        for (char ch : released) m.out += Bytes{ch, '\0'};
        FUZZ_CHECK(m.out == c.out, "released " + hex(m.out) + "\n    engine wrote " + hex(c.out));
        Stream ample = model;
        const Bytes full = ample.convert(chunk).out;
        FUZZ_CHECK(
            full.compare(0, m.out.size(), m.out) == 0,
            "with room the model writes " + hex(full) + "\n    engine released " + hex(c.out));
        Stream rest(model.flags());
        FUZZ_CHECK(rest.convert(after).out.empty() && rest.held() == after,
                   "the model would not hold \"" + after + "\"");
        model = rest;
        return m;
    }

    // Room to spare, or a stop for another reason: the model's one call.
    Result check_against_model(const Outcome &c, const Bytes &chunk) {
        if (c.r != kFailed) FUZZ_CHECK(c.r == 0, "result " + std::to_string(c.r));
        Result m = model.convert(chunk);
        const Stop want = m.stop;
        const Stop have = c.r != kFailed ? Stop::none : c.e == EILSEQ ? Stop::eilseq : Stop::einval;
        FUZZ_CHECK(want == have, std::string("model stop ") + icvmodel::stop_name(want) +
                                     ", engine " + icvmodel::stop_name(have));
        FUZZ_CHECK(m.consumed == c.consumed, "model consumed " + std::to_string(m.consumed) +
                                                 ", engine " + std::to_string(c.consumed));
        FUZZ_CHECK(m.out == c.out,
                   "model wrote " + hex(m.out) + "\n    engine wrote " + hex(c.out));
        return m;
    }

    void reset(unsigned mode, size_t room) {
        room = begin_reset(*this, mode, room);
        const uint64_t held = st->pending_count;
        const ResetOutcome o = checked_reset(_icv_iconv, cd, mode, room);
        if (!o.with_buffer) {
            FUZZ_CHECK(st->pending_count == held, "a reset without output dropped held characters");
        } else if (held > 0 && room < 2 * held) {
            FUZZ_CHECK(o.r == kFailed && o.e == E2BIG && st->pending_count == held,
                       std::string("held characters do not fit: result ") + std::to_string(o.r) +
                           ", errno " + errno_name(o.e));
        } else {
            FUZZ_CHECK(o.r == 0, std::string("reset failed: errno ") + errno_name(o.e));
            const Bytes want = model.flush();
            FUZZ_CHECK(o.out == want, "reset wrote " + hex(o.out) + ", model " + hex(want));
            engine_out += o.out;
            model_out += want;
            if (held > 0) one_text = false;
        }
        check_held();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Session s;
    std::vector<Op> ops;
    start_session(s, data, size, ops);
    s.model.set_flags(s.flags);
    run_ops(s, ops);
    check_whole_output(s, [&] { return icvmodel::convert_all(s.text, s.flags); });
    _icv_close(s.cd);
    return 0;
}
