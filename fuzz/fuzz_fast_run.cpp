// Every variant of the fast run from CP949 to UCS-2LE that this machine
// executes (the vector ones it can, the baseline and plain C++ ones), each
// against the plain engine on a handle of its own: the same result, errno,
// bytes and pointer movements and the same handle state after every call.
// The module chooses one variant when it is loaded; the others run here so
// that a machine with AVX-512 still fuzzes the AVX2, SSE2 and plain C++
// ways that other machines take.
//
// Layout of an input:
//   [0]   flags: bits 0..5 UNHEX_ILLEGAL, UNHEX_NON_ID, DISCARD_ILLEGAL,
//         HEX_ILLEGAL, STR_REPLACE_ILLEGAL, STR_SKIP_NUL; bit 7 a one-shot
//         handle (NUL is careful there)
//   [1]   output room per call in bytes, times 4 (0: twice the text and 8)
//   [2]   input bytes per call, times 4 (0: all of the text at once)
//   rest  the text, fed as a caller feeds it: each call from the first byte
//         not yet consumed, for at most kCalls calls
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cp949_ucs2le_run.h"
#include "engine_internal.h"
#include "fuzz_support.h"
#include "generic_iconv.h"

namespace {

using namespace icvfuzz;

// One call on chunk with room bytes of output through run, or (null) the
// plain engine alone. Only the accounting is checked here: what the call
// must do is what the plain engine does (a one-shot handle, for one, ends
// at a NUL with input left and no error).
Outcome call(generic_iconv_state *st, fast_run_fn run, const Bytes &chunk, size_t room) {
    Buffers buf(reinterpret_cast<const unsigned char *>(chunk.data()), chunk.size(), room);
    char *in = buf.in_ptr(), *out = buf.out_ptr();
    size_t in_left = chunk.size(), out_left = room;
    errno = kErrnoSentinel;
    const size_t r = generic_iconv_with(st, &in, &in_left, &out, &out_left, run);
    const int e = errno;
    const size_t consumed = static_cast<size_t>(in - buf.in_ptr());
    const size_t written = static_cast<size_t>(out - buf.out_ptr());
    FUZZ_CHECK(consumed <= chunk.size() && in_left == chunk.size() - consumed,
               "input pointer and count disagree");
    FUZZ_CHECK(written <= room && out_left == room - written, "output pointer and room disagree");
    FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
    return {r, e, consumed, Bytes(reinterpret_cast<const char *>(buf.out.data()), written)};
}

struct Handle {
    generic_iconv_state *st;
    Handle(uint32_t flags, bool one_shot)
        : st(static_cast<generic_iconv_state *>(_icv_open_attr(static_cast<int>(flags), nullptr))) {
        FUZZ_CHECK(st != ICV_INVALID_HANDLE, "open failed");
        st->via_iconvstr = one_shot ? 1 : 0;
    }
    ~Handle() { _icv_close(st); }
};

uint32_t flags_of(uint8_t b) {
    static const uint32_t bits[6] = {UNHEX_ILLEGAL, UNHEX_NON_ID,        DISCARD_ILLEGAL,
                                     HEX_ILLEGAL,   STR_REPLACE_ILLEGAL, STR_SKIP_NUL};
    uint32_t f = 0;
    for (int i = 0; i < 6; ++i)
        if (b & (1u << i)) f |= bits[i];
    return f;
}

// The handle state that a call leaves.
struct State {
    int32_t err;
    uint64_t non_id_count;
    std::vector<uint32_t> pending;
    uint32_t udata;
    bool operator==(const State &) const = default;
};

State state_of(const generic_iconv_state *st) {
    return {st->err, st->non_id_count,
            std::vector<uint32_t>(st->pending, st->pending + st->pending_count),
            *static_cast<const uint32_t *>(st->to_enc_udata)};
}

struct Step {
    Bytes input;
    Outcome outcome;
    State state;
};

// Calls per text: the windows that matter are inside each call, and a small
// room would otherwise make hundreds of calls of one input.
constexpr size_t kCalls = 16;

// The plain engine's calls on the text, made once: every variant then makes
// the same calls and must end each of them the same way.
std::vector<Step> plain_steps(const Bytes &text, uint32_t flags, bool one_shot, size_t room,
                              size_t chunk) {
    Handle plain(flags, one_shot);
    std::vector<Step> steps;
    size_t pos = 0;
    Bytes carried;
    while (steps.size() < kCalls && (pos < text.size() || !carried.empty())) {
        const size_t take = chunk == 0 ? text.size() - pos : std::min(chunk, text.size() - pos);
        Bytes input = carried + text.substr(pos, take);
        pos += take;
        const Outcome o = call(plain.st, nullptr, input, room);
        carried = input.substr(o.consumed);
        const bool nul_end = o.r != kFailed && !carried.empty();  // a one-shot handle's NUL
        steps.push_back({std::move(input), o, state_of(plain.st)});
        if ((o.r == kFailed && o.e == EILSEQ) || nul_end) break;  // the caller stops there
        if (o.consumed == 0 && pos == text.size()) break;         // nothing more to give
    }
    return steps;
}

void check_variant(fast_run_fn run, size_t index, const std::vector<Step> &steps, uint32_t flags,
                   bool one_shot, size_t room) {
    Handle fast(flags, one_shot);
    for (size_t n = 0; n < steps.size(); ++n) {
        const Step &want = steps[n];
        const Outcome got = call(fast.st, run, want.input, room);
        const Outcome &w = want.outcome;
        const auto at = [&] {
            return "variant " + std::to_string(index) + ", call " + std::to_string(n) + " on " +
                   hex(want.input, 128) + ": ";
        };
        FUZZ_CHECK(got.r == w.r && got.e == w.e,
                   at() + "result " + std::to_string(got.r) + " errno " + errno_name(got.e) +
                       ", plain engine " + std::to_string(w.r) + " errno " + errno_name(w.e));
        FUZZ_CHECK(got.consumed == w.consumed, at() + "consumed " + std::to_string(got.consumed) +
                                                   ", plain engine " + std::to_string(w.consumed));
        FUZZ_CHECK(got.out == w.out, at() + "wrote " + hex(got.out) + "\n    plain " + hex(w.out));
        FUZZ_CHECK(state_of(fast.st) == want.state, at() + "the handle's state differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader rd{data, size};
    const uint8_t f = rd.byte();
    const uint8_t room_byte = rd.byte();
    const size_t chunk = 4 * size_t{rd.byte()};
    const Bytes text = rd.rest();
    const size_t room = room_byte == 0 ? 2 * text.size() + 8 : 4 * size_t{room_byte};
    const uint32_t flags = flags_of(f);
    const bool one_shot = (f & 0x80) != 0;

    char what[96];
    std::snprintf(what, sizeof what, "flags 0x%X%s room %zu chunk %zu, text ",
                  static_cast<unsigned>(flags), one_shot ? " one-shot" : "", room, chunk);
    context() = what + hex(text, 256);
    const std::vector<Step> steps = plain_steps(text, flags, one_shot, room, chunk);
    fast_run_fn runs[8];
    const size_t n = cp949_to_ucs2le_run_variants(runs, 8);
    for (size_t i = 0; i < n; ++i) check_variant(runs[i], i, steps, flags, one_shot, room);
    return 0;
}
