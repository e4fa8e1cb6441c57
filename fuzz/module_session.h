// Driving a module linked into the target through a list of operations:
// what the module targets share. A session type provides call(len, room),
// ctl(request, value byte, null arg), reset(mode, room), set_context(what,
// len, room) and the members cd, st, flags, text, pos, op_index
// (ModelSession has them all but call and reset).
#ifndef ICV_MODULE_SESSION_H
#define ICV_MODULE_SESSION_H

#include <vector>

#include "fuzz_support.h"
#include "generic_iconv.h"

namespace icvfuzz {

// A handle and the reference model that follows it through one text.
template <class Model>
struct ModelSession {
    void *cd = nullptr;
    generic_iconv_state *st = nullptr;
    uint32_t flags = 0;  // what the handle's word must be
    Model model;
    Bytes text;
    size_t pos = 0;  // first text byte not consumed
    Bytes engine_out, model_out;
    int op_index = -1;
    // Still one conversion of the text under one set of flags: no flag
    // change and no reset that wrote held characters. The calls together
    // must then give what one call on the whole text gives.
    bool one_text = true;

    void set_context(const char *what, size_t len, size_t room) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "op %d %s: flags 0x%08X, text pos %zu/%zu, chunk %zu, room %zu, held %s",
                      op_index, what, flags, pos, text.size(), len, room,
                      hex(model.held()).c_str());
        context() = buf;
        context() += "\n    text: " + hex(text, 256);
    }

    // engine_held: the handle's held codes as the source bytes they were.
    void check_held(const Bytes &engine_held) {
        FUZZ_CHECK(st->pending_count <= 5, "pending_count " + std::to_string(st->pending_count));
        FUZZ_CHECK(engine_held == model.held(),
                   "engine holds " + hex(engine_held) + ", model holds " + hex(model.held()));
    }

    // A request changes no output; the model takes the flags the handle has
    // after it.
    void ctl(int request, uint8_t value_byte, bool null_arg) {
        set_context("ctl", 0, 0);
        checked_ctl(_icv_iconvctl, cd, st, &flags, request, value_byte, null_arg);
        if (flags != model.flags()) one_text = false;
        model.set_flags(flags);
    }
};

// The start of a call on the next len bytes: len cut to what is left, a room
// of kAmple made per_byte bytes for each of them and some, the context set.
template <class Session>
void begin_call(Session &s, size_t &len, size_t &room, size_t per_byte) {
    if (len > s.text.size() - s.pos) len = s.text.size() - s.pos;
    if (room == kAmple) room = per_byte * len + 64;
    s.set_context("call", len, room);
}

// The start of a reset: a room of kAmple made enough for any held
// characters, the context set. Returns the room.
template <class Session>
size_t begin_reset(Session &s, unsigned mode, size_t room) {
    if (room == kAmple) room = 64;
    s.set_context("reset", 0, room);
    context() += " mode " + std::to_string(mode);
    return room;
}

// After the operations: all calls together wrote what the model wrote, and
// while they were one conversion under one set of flags, what one_call()
// (the model's one call on the whole text) writes and consumes.
template <class Session, class OneCall>
void check_whole_output(const Session &s, OneCall one_call) {
    context() = "whole output";
    FUZZ_CHECK(s.engine_out == s.model_out,
               "engine " + hex(s.engine_out, 400) + "\n    model  " + hex(s.model_out, 400));
    if (!s.one_text) return;
    context() = "whole output against one call on the whole text";
    const auto all = one_call();
    FUZZ_CHECK(s.engine_out == all.out,
               "engine " + hex(s.engine_out, 400) + "\n    one call " + hex(all.out, 400));
    FUZZ_CHECK(s.pos == all.consumed, "engine consumed " + std::to_string(s.pos) + ", one call " +
                                          std::to_string(all.consumed));
}

// What a careless caller passes: the null handle, and the invalid one an
// unchecked failed open leaves. Nothing moves, errno is EBADF.
inline void bad_handle_checks() {
    context() = "bad handles";
    char text[] = "A";
    char out[8];
    int v = 0;
    for (void *bad : {static_cast<void *>(nullptr), ICV_INVALID_HANDLE}) {
        char *in = text, *o = out;
        size_t in_left = 1, out_left = sizeof out;
        errno = 0;
        FUZZ_CHECK(_icv_iconv(bad, &in, &in_left, &o, &out_left) == kFailed && errno == EBADF,
                   "conversion on a bad handle");
        FUZZ_CHECK(in == text && in_left == 1 && o == out && out_left == sizeof out,
                   "a bad handle moved the buffers");
        errno = 0;
        FUZZ_CHECK(_icv_iconvctl(bad, CTL_GET_FLAGS, &v) == -1 && errno == EBADF,
                   "request on a bad handle");
        errno = 0;
        _icv_close(bad);
        FUZZ_CHECK(errno == EBADF, "close of a bad handle");
    }
}

// Opens the session's handle with its flags: by _icv_open_attr or, when
// by_request, by _icv_open and a SET_FLAGS request.
template <class Session>
void open_session(Session &s, bool by_request) {
    context() = "open";
    if (by_request) {
        s.cd = _icv_open(nullptr);
        FUZZ_CHECK(s.cd != ICV_INVALID_HANDLE, "open failed");
        int f = static_cast<int>(s.flags);
        FUZZ_CHECK(_icv_iconvctl(s.cd, CTL_SET_FLAGS, &f) == 0, "SET_FLAGS");
    } else {
        s.cd = _icv_open_attr(static_cast<int>(s.flags), nullptr);
        FUZZ_CHECK(s.cd != ICV_INVALID_HANDLE, "open_attr failed");
    }
    s.st = static_cast<generic_iconv_state *>(s.cd);
    FUZZ_CHECK(s.st->flags == s.flags, "flags after open");
}

// Reads what a module target's input begins with (flag selector,
// operations, text; see fuzz_stream.cpp), tries the bad handles and opens
// the session's handle with the flags the selector picks. Returns the
// selector.
template <class Session>
unsigned start_session(Session &s, const uint8_t *data, size_t size, std::vector<Op> &ops) {
    Reader rd{data, size};
    const unsigned sel = rd.byte() | static_cast<unsigned>(rd.byte()) << 8;
    ops = read_ops(rd, 48);
    s.text = rd.rest();
    s.flags = decode_flags(sel);
    bad_handle_checks();
    open_session(s, (sel & 0x200) != 0);
    return sel;
}

// Runs the operations, then finishes as a caller does: the rest in one call
// with room to spare, then a reset with an output buffer.
//   kind % 8 in 0..4: a call on the next a bytes (a & 7 unless kind has bit
//   7), room from b; 5: request a with value b (null arg when kind bits 3..5
//   are all set); 6: reset of mode a % 12 with room from b; 7: a call on all
//   the rest.
template <class Session>
void run_ops(Session &s, const std::vector<Op> &ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
        s.op_index = static_cast<int>(i);
        const Op &op = ops[i];
        switch (op.kind % 8) {
            case 5:
                s.ctl(request_of(op.a), op.b, ((op.kind >> 3) & 7) == 7);
                break;
            case 6:
                s.reset(op.a % 12, room_of(op.b));
                break;
            case 7:
                s.call(s.text.size(), room_of(op.b));
                break;
            default:
                s.call((op.kind & 0x80) ? op.a : op.a & 7, room_of(op.b));
        }
    }
    s.op_index = -1;
    s.call(s.text.size(), kAmple);
    s.reset(8, kAmple);
}

}  // namespace icvfuzz

#endif
