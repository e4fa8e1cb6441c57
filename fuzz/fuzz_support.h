// Shared pieces of the fuzz targets: a failing check prints what was being
// done and aborts, so that libFuzzer keeps the input as a crash; buffers
// carry guard bytes after the caller's room; the checks every conversion
// call, reset and control request must pass, whatever module is behind.
#ifndef ICV_FUZZ_SUPPORT_H
#define ICV_FUZZ_SUPPORT_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cp949_model.h"
#include "generic_iconv.h"
#include "icv_test_support.h"

namespace icvfuzz {

using icvmodel::Bytes;  // the same type as icvtest::Bytes
using icvtest::hex;
using icvtest::kFailed;

// errno is set to this before every call, so a call that must leave errno
// alone can be seen doing so.
constexpr int kErrnoSentinel = 7777;
constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

inline const char *errno_name(int e) {
    switch (e) {
        case 0:
            return "0";
        case E2BIG:
            return "E2BIG";
        case EINVAL:
            return "EINVAL";
        case EILSEQ:
            return "EILSEQ";
        case EBADF:
            return "EBADF";
        case ENOTSUP:
            return "ENOTSUP";
        case ENOMEM:
            return "ENOMEM";
        case kErrnoSentinel:
            return "(untouched)";
    }
    return "other";
}

// What the current input is doing, printed with every failed check.
inline std::string &context() {
    static std::string c;
    return c;
}

[[noreturn]] inline void fail(const char *file, int line, const char *cond,
                              const std::string &detail) {
    std::fprintf(stderr, "\n*** check failed at %s:%d: %s\n%s\n--- while: %s\n", file, line, cond,
                 detail.c_str(), context().c_str());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                           \
    do {                                                                   \
        if (!(cond)) ::icvfuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
    } while (0)

// An exact-size copy of the input (so that reading past it is caught) and an
// output area of room bytes followed by guard bytes.
struct Buffers {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    Buffers(const unsigned char *data, size_t len, size_t room)
        : in(data, data + len), out(room + kGuard, kGuardByte) {
        if (in.empty()) in.reserve(1);  // a real pointer even for no bytes
    }
    char *in_ptr() { return reinterpret_cast<char *>(in.data()); }
    char *out_ptr() { return reinterpret_cast<char *>(out.data()); }
    bool guard_intact(size_t room) const {
        for (size_t i = room; i < out.size(); ++i)
            if (out[i] != kGuardByte) return false;
        return true;
    }
};

// Reads the fuzz input from the front, yielding 0 once it is used up.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    Bytes rest() {
        Bytes b(reinterpret_cast<const char *>(p), n);
        p += n;
        n = 0;
        return b;
    }
};

// A conversion call of some handle: _icv_iconv, or the host's icv_iconv.
using IconvFn = size_t (*)(void *cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft);
using CtlFn = int (*)(void *cd, int request, void *arg);

// What one call did, once its accounting has been checked.
struct Outcome {
    size_t r;
    int e;  // errno after the call
    size_t consumed;
    Bytes out;  // bytes written
};

// One conversion call on chunk with room bytes of output. Checks what every
// call promises: pointers and counts move together and stay inside the
// buffers, nothing is written past the room, a failure names a conversion
// errno, a success clears errno and has used up its input, and a failure
// has not.
inline Outcome checked_call(IconvFn fn, void *cd, const Bytes &chunk, size_t room) {
    const size_t len = chunk.size();
    Buffers buf(reinterpret_cast<const unsigned char *>(chunk.data()), len, room);
    char *in = buf.in_ptr(), *out = buf.out_ptr();
    size_t in_left = len, out_left = room;

    errno = kErrnoSentinel;
    const size_t r = fn(cd, &in, &in_left, &out, &out_left);
    const int e = errno;

    const size_t consumed = static_cast<size_t>(in - buf.in_ptr());
    const size_t written = static_cast<size_t>(out - buf.out_ptr());
    FUZZ_CHECK(in >= buf.in_ptr() && consumed <= len, "input pointer moved outside the chunk");
    FUZZ_CHECK(in_left == len - consumed, "input count " + std::to_string(in_left) +
                                              " but pointer moved " + std::to_string(consumed));
    FUZZ_CHECK(out >= buf.out_ptr() && written <= room, "output pointer moved outside the room");
    FUZZ_CHECK(out_left == room - written, "output room " + std::to_string(out_left) +
                                               " but pointer moved " + std::to_string(written));
    FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
    if (r == kFailed) {
        FUZZ_CHECK(e == E2BIG || e == EINVAL || e == EILSEQ,
                   std::string("failed with errno ") + errno_name(e));
        FUZZ_CHECK(consumed < len, "failed with all input consumed");
    } else {
        FUZZ_CHECK(e == 0, "result " + std::to_string(r) + ", errno " + errno_name(e));
        FUZZ_CHECK(consumed == len, "succeeded with input left");
    }
    return {r, e, consumed, Bytes(reinterpret_cast<const char *>(buf.out.data()), written)};
}

// A reset call. mode bit 0: null inbuf or an inbuf holding a null pointer;
// bit 1: a null input count; (mode / 4) % 3: null outbuf, null output
// pointer, or an output area of room bytes.
struct ResetOutcome {
    size_t r;
    int e;
    bool with_buffer;
    Bytes out;
};

inline ResetOutcome checked_reset(IconvFn fn, void *cd, unsigned mode, size_t room) {
    const unsigned out_mode = (mode / 4) % 3;
    if (out_mode != 2) room = 0;
    Buffers buf(nullptr, 0, room);
    char *null_in = nullptr;
    char **inbuf = (mode & 1) ? nullptr : &null_in;
    size_t in_left = 12345;
    size_t *in_left_p = (mode & 2) ? nullptr : &in_left;
    char *out = out_mode == 2 ? buf.out_ptr() : nullptr;
    size_t out_left = room;
    char **outbuf = out_mode == 0 ? nullptr : &out;

    errno = kErrnoSentinel;
    const size_t r = fn(cd, inbuf, in_left_p, outbuf, &out_left);
    const int e = errno;

    FUZZ_CHECK(in_left == 12345, "a reset touched the input count");
    FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
    if (out_mode != 2) {
        FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
                   std::string("reset without output: errno ") + errno_name(e));
        FUZZ_CHECK(out_left == room, "a reset without output moved the room");
        return {r, e, false, Bytes()};
    }
    const size_t written = static_cast<size_t>(out - buf.out_ptr());
    FUZZ_CHECK(written <= room && out_left == room - written, "reset accounting");
    if (r == kFailed)
        FUZZ_CHECK(e == E2BIG && written == 0, std::string("failed reset: errno ") + errno_name(e) +
                                                   ", wrote " + std::to_string(written));
    else
        FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
                   std::string("reset: result ") + std::to_string(r) + ", errno " + errno_name(e));
    return {r, e, true, Bytes(reinterpret_cast<const char *>(buf.out.data()), written)};
}

// Flag words of the operations. A selector of two input bytes: bits 0..8
// are the nine behaviour bits in table order, bits 10..15 undefined high
// bits, which the module must store and ignore.
inline uint32_t decode_flags(unsigned sel) {
    static const uint32_t bits[9] = {STR_SKIP_NUL, STR_REPLACE_ILLEGAL, DISCARD_ILLEGAL,
                                     HEX_ILLEGAL,  UNHEX_ILLEGAL,       DISCARD_NON_ID,
                                     HEX_NON_ID,   UNHEX_NON_ID,        TRANSLIT_NON_ID};
    uint32_t f = 0;
    for (int i = 0; i < 9; ++i)
        if (sel & (1u << i)) f |= bits[i];
    f |= static_cast<uint32_t>((sel >> 10) & 0x3F) << 26;
    return f;
}

// The value of a SET_FLAGS request, from one byte.
inline uint32_t flags_from_byte(uint8_t b) {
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

// A control request (-1..8, or 1000) with a value from one byte, or a null
// arg. Checks its answer against *flags, the word the handle must hold,
// updates *flags for a writing request, and checks the handle's word (read
// through st) afterwards.
inline void checked_ctl(CtlFn fn, void *cd, const generic_iconv_state *st, uint32_t *flags,
                        int request, uint8_t value_byte, bool null_arg) {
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
    const int r = fn(cd, request, null_arg ? nullptr : &value);
    const int e = errno;
    context() += "\n    request " + std::to_string(request) + (null_arg ? " with null arg" : "");
    if (null_arg) {
        FUZZ_CHECK(r == -1 && e == EINVAL, std::string("null arg: errno ") + errno_name(e));
        FUZZ_CHECK(st->flags == *flags, "null arg changed the flags");
        return;
    }
    if (request < 1 || request > 7) {
        FUZZ_CHECK(r == -1 && e == ENOTSUP, std::string("unknown request: errno ") + errno_name(e));
        FUZZ_CHECK(value == before && st->flags == *flags, "unknown request changed something");
        return;
    }
    FUZZ_CHECK(r == 0 && e == kErrnoSentinel,
               std::string("request failed or touched errno: ") + errno_name(e));
    uint32_t &f = *flags;
    switch (request) {
        case CTL_GET_FLAGS:
            FUZZ_CHECK(value == static_cast<int>(f), "GET_FLAGS");
            break;
        case CTL_GET_DISCARD:
            FUZZ_CHECK(value == ((f & (DISCARD_ILLEGAL | DISCARD_NON_ID)) ? 1 : 0), "GET_DISCARD");
            break;
        case CTL_GET_TRANSLIT:
            FUZZ_CHECK(value == ((f & TRANSLIT_NON_ID) ? 1 : 0), "GET_TRANSLIT");
            break;
        case CTL_IS_TRIVIAL:
            FUZZ_CHECK(value == 0, "IS_TRIVIAL");
            break;
        case CTL_SET_FLAGS:
            f = static_cast<uint32_t>(before);
            break;
        case CTL_SET_DISCARD:
            f = before ? f | DISCARD_ILLEGAL | DISCARD_NON_ID
                       : f & ~(DISCARD_ILLEGAL | DISCARD_NON_ID);
            break;
        case CTL_SET_TRANSLIT:
            f = before ? f | TRANSLIT_NON_ID : f & ~TRANSLIT_NON_ID;
            break;
    }
    if (request >= CTL_SET_FLAGS && request <= CTL_SET_TRANSLIT)
        FUZZ_CHECK(value == before, "a writing request stored at arg");
    FUZZ_CHECK(st->flags == f,
               "flags word " + std::to_string(st->flags) + ", expected " + std::to_string(f));
}

// The operations of a stream input: three bytes each (kind, a, b).
struct Op {
    uint8_t kind, a, b;
};

inline std::vector<Op> read_ops(Reader &rd, unsigned max) {
    std::vector<Op> ops(rd.byte() % max);
    for (Op &op : ops) op = {rd.byte(), rd.byte(), rd.byte()};
    return ops;
}

// A control request code from one byte: mostly 0..8, sometimes far off.
inline int request_of(uint8_t a) {
    return a >= 240 ? 1000 : static_cast<int>(a % 10) - 1;
}

// Output rooms of the operations: small ones around the sizes of one
// character and one escape, and a marker for room to spare.
constexpr size_t kAmple = static_cast<size_t>(-2);
inline size_t room_of(uint8_t b) {
    static const size_t rooms[16] = {0,  1,  2,  3,  4,  5,  6,      11,
                                     12, 13, 23, 24, 25, 48, kAmple, kAmple};
    return rooms[b & 15];
}

}  // namespace icvfuzz

#endif
