// Driving a module linked into the target through a list of operations:
// what the stream and the reverse target share. A session type provides
// call(len, room), ctl(request, value byte, null arg), reset(mode, room),
// and the members cd, st, flags, text, op_index.
#ifndef ICV_MODULE_SESSION_H
#define ICV_MODULE_SESSION_H

#include <vector>

#include "fuzz_support.h"
#include "generic_iconv.h"

namespace icvfuzz {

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
