// The host library (libicvhost) driving both module files, instrumented.
//
// The input picks the pair, the names it is opened by, the flags, a list of
// operations (conversion calls on the next chunk with output rooms from 0
// up, control requests that change the flags between calls, resets with and
// without an output buffer) and the text, cut into chunks anywhere: inside
// characters and inside escapes. The stream's oracle knows no model:
//   - every call keeps the contract of iconv(3) (checked_call, checked_reset,
//     checked_ctl);
//   - a reset with an output buffer ends a segment; while the flags stayed
//     the same in a segment, what the calls and the reset wrote equals what
//     a fresh handle writes for the bytes the segment consumed in one call
//     with room to spare and one reset, and the last segment stops where
//     and how that one call stops on the rest of the text;
//   - icv_string on the text gives what the one-shot model of the pair says.
//
// Layout of an input:
//   [0]     bit 0: the reverse pair; bit 1: icv_open and a SET_FLAGS request
//           instead of icv_open_flags; bits 2..4: which names of the pair;
//           bit 6: icv_string with room to spare (else a room from the
//           selector); bit 7: the bad-handle checks first
//   [1..2]  flag selector, little-endian (decode_flags)
//   [3]     number of operations (mod 48)
//   3 bytes per operation: kind, a, b (see run_ops in module_session.h)
//   rest    the text
#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "generic_iconv.h"
#include "icv_host.h"
#include "module_session.h"
#include "ucs2_cp949_model.h"

namespace {

using namespace icvfuzz;

size_t host_iconv(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    return icv_iconv(static_cast<icv_t>(cd), in, inleft, out, outleft);
}

int host_ctl(void *cd, int request, void *arg) {
    return icv_ctl(static_cast<icv_t>(cd), request, arg);
}

// Names the host must know for each side of a pair.
const char *const kCp949Names[] = {"MS-CP949", "cp949", "UHC", "ms949", "Windows-949"};
const char *const kUcs2Names[] = {"UCS-2LE", "ucs2le"};

struct Pair {
    bool reverse;
    const char *from, *to;
    size_t unit;  // output bytes of one held character
};

Pair pick_pair(uint8_t b) {
    const char *cp949 = kCp949Names[(b >> 2) % 5];
    const char *ucs2 = kUcs2Names[(b >> 4) & 1];
    if (b & 1) return {true, ucs2, cp949, 1};
    return {false, cp949, ucs2, 2};
}

// Once per process: the module directory, and both module files kept
// loaded so that a handle's close does not unload them between inputs.
void set_up() {
    static const bool done = [] {
        if (icv_set_module_dir(ICV_FUZZ_MODULE_DIR) != 0) std::abort();
        for (const char *file : {"MS-CP949%UCS-2LE.so", "UCS-2LE%MS-CP949.so"}) {
            const std::string path = std::string(ICV_FUZZ_MODULE_DIR) + "/" + file;
            if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) std::abort();
        }
        return true;
    }();
    (void)done;
}

icv_t open_pair(const Pair &p, uint32_t flags, bool by_request) {
    icv_t cd;
    if (by_request) {
        cd = icv_open(p.to, p.from);
        FUZZ_CHECK(cd != ICV_FAILED, std::string("icv_open: ") + icv_last_error());
        int f = static_cast<int>(flags);
        FUZZ_CHECK(icv_ctl(cd, CTL_SET_FLAGS, &f) == 0, "SET_FLAGS");
    } else {
        cd = icv_open_flags(p.to, p.from, static_cast<int>(flags));
        FUZZ_CHECK(cd != ICV_FAILED, std::string("icv_open_flags: ") + icv_last_error());
    }
    return cd;
}

// The bytes a fresh handle writes for text in one call with room to spare
// and one reset, and how that call ended.
struct OneCall {
    Outcome call;
    Bytes out;
};

OneCall one_call(const Pair &p, uint32_t flags, const Bytes &text) {
    icv_t ref = open_pair(p, flags, false);
    OneCall r{checked_call(host_iconv, ref, text, 16 * text.size() + 64), Bytes()};
    const ResetOutcome z = checked_reset(host_iconv, ref, 8, 64);
    FUZZ_CHECK(z.r == 0, "the reference handle's reset failed");
    r.out = r.call.out + z.out;
    icv_close(ref);
    return r;
}

struct Session {
    Pair pair{};
    void *cd = nullptr;
    generic_iconv_state *st = nullptr;
    uint32_t flags = 0;  // what the handle's word must be
    Bytes text;
    size_t pos = 0;  // first text byte not consumed
    int op_index = -1;
    // The segment since the last reset with an output buffer.
    size_t seg_start = 0;
    uint32_t seg_flags = 0;
    bool seg_fixed = true;  // no flag change in it
    Bytes seg_out;
    Outcome last{};  // the last call with input

    void set_context(const char *what, size_t len, size_t room) {
        char buf[240];
        std::snprintf(buf, sizeof buf,
                      "op %d %s: %s to %s, flags 0x%08X, text pos %zu/%zu, chunk %zu, room %zu, "
                      "segment from %zu",
                      op_index, what, pair.from, pair.to, flags, pos, text.size(), len, room,
                      seg_start);
        context() = buf;
        context() += "\n    text: " + hex(text, 256);
    }

    void call(size_t len, size_t room) {
        begin_call(*this, len, room, 16);
        const Outcome c = checked_call(host_iconv, cd, text.substr(pos, len), room);
        FUZZ_CHECK(st->pending_count <= 5, "pending_count " + std::to_string(st->pending_count));
        if (len == 0) FUZZ_CHECK(c.r == 0 && c.out.empty(), "a call without bytes did something");
        if (room == 0 && len > 0)
            FUZZ_CHECK(c.e == E2BIG && c.consumed == 0, "room 0 began something");
        seg_out += c.out;
        pos += c.consumed;
        if (len > 0) last = c;
    }

    void ctl(int request, uint8_t value_byte, bool null_arg) {
        set_context("ctl", 0, 0);
        checked_ctl(host_ctl, cd, st, &flags, request, value_byte, null_arg);
        if (flags != seg_flags) seg_fixed = false;
    }

    void reset(unsigned mode, size_t room) {
        room = begin_reset(*this, mode, room);
        const uint64_t held = st->pending_count;
        const ResetOutcome o = checked_reset(host_iconv, cd, mode, room);
        if (!o.with_buffer) {
            FUZZ_CHECK(st->pending_count == held, "a reset without output dropped held characters");
            return;
        }
        if (o.r == kFailed) {
            FUZZ_CHECK(held > 0 && room < pair.unit * held && st->pending_count == held,
                       "reset failed with " + std::to_string(held) + " held and room " +
                           std::to_string(room));
            return;
        }
        FUZZ_CHECK(st->pending_count == 0 && o.out.size() == pair.unit * held,
                   "reset wrote " + hex(o.out) + " for " + std::to_string(held) + " held");
        seg_out += o.out;
        end_segment(op_index == -1);  // run_ops's own last reset ends the text
    }

    // The segment against one call of a fresh handle on the bytes it
    // consumed; the last one also against one call on all the rest.
    void end_segment(bool last_segment) {
        if (seg_fixed) {
            context() += "\n    segment " + std::to_string(seg_start) + ".." + std::to_string(pos) +
                         " wrote " + hex(seg_out, 200);
            const OneCall whole =
                one_call(pair, seg_flags, text.substr(seg_start, pos - seg_start));
            FUZZ_CHECK(
                whole.call.r != kFailed,
                std::string("one call on the consumed bytes failed: ") + errno_name(whole.call.e));
            FUZZ_CHECK(whole.out == seg_out, "one call wrote " + hex(whole.out, 200));
            // The count comes from the model: the reference is this host too.
            if (whole.call.r != kFailed) {
                const uint64_t count = pair.reverse
                                           ? icvmodel::reverse_convert_all(
                                                 text.substr(seg_start, pos - seg_start), seg_flags)
                                                 .count
                                           : 0;  // the forward pair has no non-identical characters
                FUZZ_CHECK(whole.call.r == count, "one call returned " +
                                                      std::to_string(whole.call.r) +
                                                      ", model counts " + std::to_string(count));
            }
            if (last_segment) {
                const OneCall rest = one_call(pair, seg_flags, text.substr(seg_start));
                FUZZ_CHECK(rest.call.consumed == pos - seg_start,
                           "one call on the rest consumed " + std::to_string(rest.call.consumed));
                FUZZ_CHECK((rest.call.r == kFailed) == (last.r == kFailed) && rest.call.e == last.e,
                           std::string("one call on the rest ended with ") +
                               errno_name(rest.call.e) + ", the last call with " +
                               errno_name(last.e));
            }
        }
        seg_start = pos;
        seg_flags = flags;
        seg_fixed = true;
        seg_out.clear();
    }
};

// icv_string on the text: the one-shot model of the pair says what it gives.
void check_string(const Pair &p, const Bytes &text, int flags, size_t room) {
    char what[120];
    std::snprintf(what, sizeof what, "icv_string %s to %s, flags 0x%08X, room %zu", p.from, p.to,
                  static_cast<unsigned>(flags), room);
    context() = what + std::string("\n    text: ") + hex(text, 256);
    Buffers buf(reinterpret_cast<const unsigned char *>(text.data()), text.size(), room);
    size_t in_len = text.size(), out_len = room;
    errno = kErrnoSentinel;
    const size_t r =
        icv_string(p.to, p.from, buf.in_ptr(), &in_len, buf.out_ptr(), &out_len, flags);
    const int e = errno;
    FUZZ_CHECK(in_len <= text.size() && out_len <= room, "counts grew");
    FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
    const Bytes got(reinterpret_cast<const char *>(buf.out.data()), room - out_len);
    icvmodel::Bytes want;
    size_t consumed;
    icvmodel::Stop stop;
    uint64_t count = 0;  // the forward pair has no non-identical characters
    if (p.reverse) {
        const icvmodel::ReverseResult m = icvmodel::reverse_one_shot(text, flags, room);
        want = m.out, consumed = m.consumed, stop = m.stop, count = m.count;
    } else {
        const icvmodel::Result m = icvmodel::one_shot(text, flags, room);
        want = m.out, consumed = m.consumed, stop = m.stop;
    }
    FUZZ_CHECK(got == want, "wrote " + hex(got) + "\n    model " + hex(want));
    FUZZ_CHECK(
        text.size() - in_len == consumed,
        "consumed " + std::to_string(text.size() - in_len) + ", model " + std::to_string(consumed));
    const int want_errno = stop == icvmodel::Stop::eilseq   ? EILSEQ
                           : stop == icvmodel::Stop::einval ? EINVAL
                           : stop == icvmodel::Stop::e2big  ? E2BIG
                                                            : 0;
    FUZZ_CHECK((r == kFailed) == (want_errno != 0) && e == want_errno,
               std::string("model stops with ") + icvmodel::stop_name(stop) + "; result " +
                   std::to_string(r) + ", errno " + errno_name(e));
    if (r != kFailed)
        FUZZ_CHECK(r == count,
                   "result " + std::to_string(r) + ", model counts " + std::to_string(count));
}

// What a careless caller passes: a failed or null handle.
void bad_host_handle_checks() {
    context() = "bad handles";
    char text[] = "A";
    char *in = text;
    size_t in_left = 1;
    char out[8];
    char *o = out;
    size_t out_left = sizeof out;
    int v = 0;
    for (icv_t bad : {ICV_FAILED, static_cast<icv_t>(nullptr)}) {
        errno = 0;
        FUZZ_CHECK(icv_iconv(bad, &in, &in_left, &o, &out_left) == kFailed && errno == EBADF,
                   "icv_iconv on a bad handle");
        FUZZ_CHECK(in == text && in_left == 1 && o == out && out_left == sizeof out,
                   "a bad handle moved the buffers");
        errno = 0;
        FUZZ_CHECK(icv_ctl(bad, CTL_GET_FLAGS, &v) == -1 && errno == EBADF,
                   "icv_ctl on a bad handle");
        errno = 0;
        FUZZ_CHECK(icv_close(bad) == -1 && errno == EBADF, "icv_close on a bad handle");
        FUZZ_CHECK(icv_module_handle(bad) == nullptr, "icv_module_handle of a bad handle");
    }
    errno = 0;
    FUZZ_CHECK(icv_open("UTF-8", "CP949") == ICV_FAILED && errno == EINVAL,
               "a pair without module");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    set_up();
    Reader rd{data, size};
    const uint8_t how = rd.byte();
    const unsigned sel = rd.byte() | static_cast<unsigned>(rd.byte()) << 8;
    const std::vector<Op> ops = read_ops(rd, 48);

    Session s;
    s.pair = pick_pair(how);
    s.text = rd.rest();
    s.flags = s.seg_flags = decode_flags(sel);
    if (how & 0x80) bad_host_handle_checks();

    context() = std::string("open ") + s.pair.from + " to " + s.pair.to;
    s.cd = open_pair(s.pair, s.flags, (how & 2) != 0);
    s.st = static_cast<generic_iconv_state *>(icv_module_handle(static_cast<icv_t>(s.cd)));
    FUZZ_CHECK(s.st && s.st->flags == s.flags, "flags after open");
    run_ops(s, ops);
    errno = 0;
    FUZZ_CHECK(icv_close(static_cast<icv_t>(s.cd)) == 0, "icv_close");

    const size_t room = (how & 0x40) ? 2 * s.text.size() + 8 : (sel >> 4) % (2 * s.text.size() + 3);
    check_string(s.pair, s.text, static_cast<int>(s.flags), room);
    return 0;
}
