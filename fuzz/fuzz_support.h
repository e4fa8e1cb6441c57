// Shared pieces of the fuzz targets: a failing check prints what was being
// done and aborts, so that libFuzzer keeps the input as a crash; buffers
// carry guard bytes after the caller's room.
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

namespace icvfuzz {

using icvmodel::Bytes;

// errno is set to this before every call, so a call that must leave errno
// alone can be seen doing so.
constexpr int kErrnoSentinel = 7777;
constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;
constexpr size_t kFail = static_cast<size_t>(-1);

inline std::string hex(const Bytes &b, size_t max = 96) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size() && i < max; ++i) {
        if (i) s += ' ';
        s += d[static_cast<unsigned char>(b[i]) >> 4];
        s += d[static_cast<unsigned char>(b[i]) & 15];
    }
    if (b.size() > max) s += " ...";
    return s.empty() ? "(empty)" : s;
}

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

}  // namespace icvfuzz

#endif
