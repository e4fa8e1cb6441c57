// Driving a module linked into the target through a list of operations:
// what the stream and the reverse target share. A session type provides
// call(len, room), ctl(request, value byte, null arg), reset(mode, room),
// and the members cd, st, flags, text, op_index (ModelSession has them).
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
};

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
