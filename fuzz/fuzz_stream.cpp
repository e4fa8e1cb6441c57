// Streaming conversion against the reference model.
//
// The input picks the handle's flags, a list of operations (conversion calls
// on the next chunk with some output room, control requests, resets with and
// without an output buffer) and, after them, the text. The text is fed the
// way an iconv caller feeds it: each call gets the bytes from the first one
// not yet consumed, so a cut-short character is passed again with the next
// chunk. Every call is checked on its own (pointers and counts move
// together, nothing written past the room, result and errno agree, the bytes
// written and consumed are the model's), and at the end the whole output is
// compared with the model's and, while the calls were one conversion under
// one set of flags, with one model call on the whole text.
//
// Layout of an input:
//   [0..1]  flag selector, little-endian (see decode_flags)
//   [2]     number of operations (mod 48)
//   3 bytes per operation: kind, a, b (see LLVMFuzzerTestOneInput)
//   rest    the text
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "generic_iconv.h"

namespace {

using namespace icvfuzz;
using icvmodel::Result;
using icvmodel::Stop;
using icvmodel::Stream;

constexpr size_t kAmple = static_cast<size_t>(-2);  // marker: room for anything
const size_t kRooms[16] = {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 23, 24, 25, 48, kAmple, kAmple};

uint32_t decode_flags(unsigned sel) {
    static const uint32_t bits[9] = {STR_SKIP_NUL, STR_REPLACE_ILLEGAL, DISCARD_ILLEGAL,
                                     HEX_ILLEGAL,  UNHEX_ILLEGAL,       DISCARD_NON_ID,
                                     HEX_NON_ID,   UNHEX_NON_ID,        TRANSLIT_NON_ID};
    uint32_t f = 0;
    for (int i = 0; i < 9; ++i)
        if (sel & (1u << i)) f |= bits[i];
    // bits 10..15 of the selector become undefined high bits, which the
    // module must store and ignore
    f |= static_cast<uint32_t>((sel >> 10) & 0x3F) << 26;
    return f;
}

uint32_t flags_from_byte(uint8_t b) {
    uint32_t f = 0;
    if (b & 0x01) f |= STR_SKIP_NUL;
    if (b & 0x02) f |= STR_REPLACE_ILLEGAL;
    if (b & 0x04) f |= DISCARD_ILLEGAL;
    if (b & 0x08) f |= HEX_ILLEGAL;
    if (b & 0x10) f |= UNHEX_ILLEGAL;
    if (b & 0x20) f |= UNHEX_NON_ID;
    if (b & 0x40) f |= DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID;
    if (b & 0x80) f |= 0x80000010u;
    return f;
}

std::string held_of(const generic_iconv_state *st) {
    std::string h;
    const uint64_t n = st->pending_count;
    for (uint64_t i = 0; i < n && i < GENERIC_ESCAPE_LEN; ++i)
        h += static_cast<char>(st->pending[i]);
    return h;
}

struct Session {
    void *cd = nullptr;
    generic_iconv_state *st = nullptr;
    uint32_t flags = 0;  // what the handle's word must be
    Stream model;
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
                      "op %d %s: flags 0x%08X, text pos %zu/%zu, chunk %zu, room %zu, held \"%s\"",
                      op_index, what, flags, pos, text.size(), len, room, model.held().c_str());
        context() = buf;
        context() += "\n    text: " + hex(text, 256);
    }

    void check_held() {
        FUZZ_CHECK(st->pending_count <= 5, "pending_count " + std::to_string(st->pending_count));
        FUZZ_CHECK(held_of(st) == model.held(),
                   "engine holds \"" + held_of(st) + "\", model holds \"" + model.held() + "\"");
    }

    // One conversion call on the next len bytes with room bytes of output.
    void call(size_t len, size_t room) {
        if (len > text.size() - pos) len = text.size() - pos;
        if (room == kAmple) room = 24 * len + 64;
        set_context("call", len, room);
        const Bytes chunk = text.substr(pos, len);
        Buffers buf(reinterpret_cast<const unsigned char *>(chunk.data()), len, room);
        char *in = buf.in_ptr(), *out = buf.out_ptr();
        size_t in_left = len, out_left = room;
        const uint64_t held_before = st->pending_count;

        errno = kErrnoSentinel;
        const size_t r = _icv_iconv(cd, &in, &in_left, &out, &out_left);
        const int e = errno;

        const size_t consumed = static_cast<size_t>(in - buf.in_ptr());
        const size_t written = static_cast<size_t>(out - buf.out_ptr());
        FUZZ_CHECK(in >= buf.in_ptr() && consumed <= len, "input pointer moved outside the chunk");
        FUZZ_CHECK(in_left == len - consumed, "input count " + std::to_string(in_left) +
                                                  " but pointer moved " + std::to_string(consumed));
        FUZZ_CHECK(out >= buf.out_ptr() && written <= room,
                   "output pointer moved outside the room");
        FUZZ_CHECK(out_left == room - written, "output room " + std::to_string(out_left) +
                                                   " but pointer moved " + std::to_string(written));
        FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
        if (r == kFail)
            FUZZ_CHECK(e == E2BIG || e == EINVAL || e == EILSEQ,
                       std::string("failed with errno ") + errno_name(e));
        else
            FUZZ_CHECK(r == 0 && e == 0,
                       "result " + std::to_string(r) + ", errno " + errno_name(e));
        const Bytes got(reinterpret_cast<const char *>(buf.out.data()), written);

        Result m;
        if (len == 0) {
            FUZZ_CHECK(r == 0 && written == 0, "a call without bytes did something");
        } else if (room == 0) {
            // nothing is begun without room, held characters included
            FUZZ_CHECK(r == kFail && e == E2BIG && consumed == 0 && written == 0,
                       std::string("room 0: ") + errno_name(e));
        } else if (r == kFail && e == E2BIG) {
            FUZZ_CHECK(out_left < 24,
                       "E2BIG with " + std::to_string(out_left) + " bytes of room left");
            if (held_before > 0 && st->pending_count == held_before) {
                // the held characters did not fit: nothing may have happened
                FUZZ_CHECK(consumed == 0 && written == 0,
                           "held characters kept, yet the call moved");
            } else if (consumed == 0 && st->pending_count > 0 && st->pending_count < held_before) {
                // The room ran out between held characters: the first ones
                // went out as text and the rest still wait. The model's limit
                // counts input bytes and cannot stop there, so this checks
                // the released ones against the start of its output with
                // room to spare and gives it the rest to hold.
                const Bytes before = model.held(), after = held_of(st);
                const Bytes released = before.substr(0, before.size() - after.size());
                FUZZ_CHECK(before.size() > after.size() &&
                               before.compare(released.size(), Bytes::npos, after) == 0,
                           "held \"" + before + "\" before, \"" + after + "\" after");
                for (char c : released) m.out += Bytes{c, '\0'};
                FUZZ_CHECK(m.out == got,
                           "released " + hex(m.out) + "\n    engine wrote " + hex(got));
                Stream ample = model;
                const Bytes full = ample.convert(chunk).out;
                FUZZ_CHECK(full.compare(0, m.out.size(), m.out) == 0,
                           "with room the model writes " + hex(full) + "\n    engine released " +
                               hex(got));
                Stream rest(model.flags());
                FUZZ_CHECK(rest.convert(after).out.empty() && rest.held() == after,
                           "the model would not hold \"" + after + "\"");
                model = rest;
            } else {
                m = model.convert(chunk, consumed);
                FUZZ_CHECK(m.consumed == consumed, "model stops at " + std::to_string(m.consumed) +
                                                       ", engine consumed " +
                                                       std::to_string(consumed));
                FUZZ_CHECK(m.out == got,
                           "model wrote " + hex(m.out) + "\n    engine wrote " + hex(got));
            }
        } else {
            m = model.convert(chunk);
            const Stop want = m.stop;
            const Stop have = r != kFail ? Stop::none : e == EILSEQ ? Stop::eilseq : Stop::einval;
            FUZZ_CHECK(want == have, std::string("model stop ") + icvmodel::stop_name(want) +
                                         ", engine " + icvmodel::stop_name(have));
            FUZZ_CHECK(m.consumed == consumed, "model consumed " + std::to_string(m.consumed) +
                                                   ", engine " + std::to_string(consumed));
            FUZZ_CHECK(m.out == got,
                       "model wrote " + hex(m.out) + "\n    engine wrote " + hex(got));
        }
        engine_out += got;
        model_out += m.out;
        pos += consumed;
        check_held();
    }

    void ctl(int request, uint8_t value_byte, bool null_arg) {
        set_context("ctl", 0, 0);
        int value;
        switch (request) {
            case CTL_SET_FLAGS:
                value = static_cast<int>(flags_from_byte(value_byte));
                break;
            case CTL_SET_DISCARD:
            case CTL_SET_TRANSLIT:
                value = (value_byte & 1) ? value_byte : 0;
                break;
            default:
                value = 0x5A5A5A5A;  // must stay as it is
        }
        const int before = value;
        errno = kErrnoSentinel;
        const int r = _icv_iconvctl(cd, request, null_arg ? nullptr : &value);
        const int e = errno;
        context() +=
            "\n    request " + std::to_string(request) + (null_arg ? " with null arg" : "");
        if (null_arg) {
            FUZZ_CHECK(r == -1 && e == EINVAL, std::string("null arg: errno ") + errno_name(e));
            FUZZ_CHECK(st->flags == flags, "null arg changed the flags");
            return;
        }
        if (request < 1 || request > 7) {
            FUZZ_CHECK(r == -1 && e == ENOTSUP,
                       std::string("unknown request: errno ") + errno_name(e));
            FUZZ_CHECK(value == before && st->flags == flags, "unknown request changed something");
            return;
        }
        FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
                   std::string("request failed or touched errno: ") + errno_name(e));
        switch (request) {
            case CTL_GET_FLAGS:
                FUZZ_CHECK(value == static_cast<int>(flags), "GET_FLAGS");
                break;
            case CTL_GET_DISCARD:
                FUZZ_CHECK(value == ((flags & (DISCARD_ILLEGAL | DISCARD_NON_ID)) ? 1 : 0),
                           "GET_DISCARD");
                break;
            case CTL_GET_TRANSLIT:
                FUZZ_CHECK(value == ((flags & TRANSLIT_NON_ID) ? 1 : 0), "GET_TRANSLIT");
                break;
            case CTL_IS_TRIVIAL:
                FUZZ_CHECK(value == 0, "IS_TRIVIAL");
                break;
            case CTL_SET_FLAGS:
                flags = static_cast<uint32_t>(before);
                break;
            case CTL_SET_DISCARD:
                flags = before ? flags | DISCARD_ILLEGAL | DISCARD_NON_ID
                               : flags & ~(DISCARD_ILLEGAL | DISCARD_NON_ID);
                break;
            case CTL_SET_TRANSLIT:
                flags = before ? flags | TRANSLIT_NON_ID : flags & ~TRANSLIT_NON_ID;
                break;
        }
        if (flags != model.flags()) one_text = false;
        if (request >= CTL_SET_FLAGS && request <= CTL_SET_TRANSLIT)
            FUZZ_CHECK(value == before, "a writing request stored at arg");
        FUZZ_CHECK(st->flags == flags, "flags word " + std::to_string(st->flags) + ", expected " +
                                           std::to_string(flags));
        model.set_flags(flags);
    }

    // mode bit 0: null inbuf or an inbuf holding a null pointer; bit 1: a
    // null input count; (mode / 4) % 3: null outbuf, null output pointer, or
    // an output area of room bytes.
    void reset(unsigned mode, size_t room) {
        const unsigned out_mode = (mode / 4) % 3;
        if (room == kAmple) room = 64;
        if (out_mode != 2) room = 0;
        set_context("reset", 0, room);
        context() += " mode " + std::to_string(mode);
        Buffers buf(nullptr, 0, room);
        char *null_in = nullptr;
        char **inbuf = (mode & 1) ? nullptr : &null_in;
        size_t in_left = 12345;
        size_t *in_left_p = (mode & 2) ? nullptr : &in_left;
        char *out = out_mode == 2 ? buf.out_ptr() : nullptr;
        size_t out_left = room;
        char **outbuf = out_mode == 0 ? nullptr : &out;
        const uint64_t held = st->pending_count;
        const Bytes held_text = held_of(st);

        errno = kErrnoSentinel;
        const size_t r = _icv_iconv(cd, inbuf, in_left_p, outbuf, &out_left);
        const int e = errno;

        FUZZ_CHECK(in_left == 12345, "a reset touched the input count");
        FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
        if (out_mode != 2) {
            FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
                       std::string("reset without output: errno ") + errno_name(e));
            FUZZ_CHECK(st->pending_count == held, "a reset without output dropped held characters");
            check_held();
            return;
        }
        const size_t written = static_cast<size_t>(out - buf.out_ptr());
        FUZZ_CHECK(written <= room && out_left == room - written, "reset accounting");
        if (held > 0 && room < 2 * held) {
            FUZZ_CHECK(r == kFail && e == E2BIG && written == 0 && st->pending_count == held,
                       std::string("held characters do not fit: result ") + std::to_string(r) +
                           ", errno " + errno_name(e));
        } else {
            FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
                       std::string("reset failed: errno ") + errno_name(e));
            const Bytes got(reinterpret_cast<const char *>(buf.out.data()), written);
            const Bytes want = model.flush();
            FUZZ_CHECK(got == want, "reset wrote " + hex(got) + ", model " + hex(want));
            engine_out += got;
            model_out += want;
            if (held > 0) one_text = false;
        }
        check_held();
    }
};

void null_handle_checks() {
    char text[] = "A";
    char *in = text;
    size_t in_left = 1;
    char out[8];
    char *o = out;
    size_t out_left = sizeof out;
    errno = 0;
    FUZZ_CHECK(_icv_iconv(nullptr, &in, &in_left, &o, &out_left) == kFail && errno == EBADF,
               "null handle");
    FUZZ_CHECK(in == text && in_left == 1 && o == out && out_left == sizeof out,
               "null handle moved");
    int v = 0;
    errno = 0;
    FUZZ_CHECK(_icv_iconvctl(nullptr, CTL_GET_FLAGS, &v) == -1 && errno == EBADF,
               "ctl on null handle");
    errno = 0;
    _icv_close(nullptr);
    FUZZ_CHECK(errno == EBADF, "close of null handle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader rd{data, size};
    const unsigned sel = rd.byte() | static_cast<unsigned>(rd.byte()) << 8;
    const unsigned nops = rd.byte() % 48;
    struct Op {
        uint8_t kind, a, b;
    } ops[48];
    for (unsigned i = 0; i < nops; ++i) ops[i] = {rd.byte(), rd.byte(), rd.byte()};

    Session s;
    s.text = rd.rest();
    s.flags = decode_flags(sel);
    context() = "open";
    null_handle_checks();

    errno = 0;
    if (sel & 0x200) {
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
    s.model.set_flags(s.flags);

    for (unsigned i = 0; i < nops; ++i) {
        s.op_index = static_cast<int>(i);
        const Op &op = ops[i];
        switch (op.kind % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                s.call((op.kind & 0x80) ? op.a : op.a & 7, kRooms[op.b & 15]);
                break;
            case 5: {
                const int request = op.a >= 240 ? 1000 : static_cast<int>(op.a % 10) - 1;
                s.ctl(request, op.b, ((op.kind >> 3) & 7) == 7);
                break;
            }
            case 6:
                s.reset(op.a % 12, kRooms[op.b & 15]);
                break;
            case 7:
                s.call(s.text.size(), kRooms[op.b & 15]);
                break;
        }
    }

    // Finish as a caller does: the rest in one call, then a flush.
    s.op_index = -1;
    s.call(s.text.size(), kAmple);
    s.reset(8, kAmple);
    context() = "whole output";
    FUZZ_CHECK(s.engine_out == s.model_out,
               "engine " + hex(s.engine_out, 400) + "\n    model  " + hex(s.model_out, 400));
    if (s.one_text) {
        context() = "whole output against one call on the whole text";
        const Result all = icvmodel::convert_all(s.text, s.flags);
        FUZZ_CHECK(s.engine_out == all.out,
                   "engine " + hex(s.engine_out, 400) + "\n    one call " + hex(all.out, 400));
        FUZZ_CHECK(s.pos == all.consumed, "engine consumed " + std::to_string(s.pos) +
                                              ", one call " + std::to_string(all.consumed));
    }
    _icv_close(s.cd);
    return 0;
}
