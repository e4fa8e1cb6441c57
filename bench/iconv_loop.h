// The call loop of an iconv-like function, shared by the module and glibc:
// convert, give more room when it runs out, then reset to flush.

#ifndef ICV_BENCH_ICONV_LOOP_H
#define ICV_BENCH_ICONV_LOOP_H

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "converter.h"

namespace icv_bench {

inline std::string iconv_failure(const char *what, int err, size_t at) {
    return std::string(what) + " " + std::strerror(err) + " at input offset " + std::to_string(at);
}

// Calls conv with at most window bytes of output room each time until all of
// in is converted and the reset call is done; kFail (and *why) on an error.
template <class Conv>
size_t drive_iconv(Conv conv, const unsigned char *in, size_t n, unsigned char *out, size_t cap,
                   size_t window, std::string *why) {
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    size_t il = n;
    size_t written = 0;
    while (true) {
        char *op = reinterpret_cast<char *>(out + written);
        const size_t room = std::min(window, cap - written);
        size_t ol = room;
        errno = 0;
        const size_t r = il == 0 ? conv(nullptr, nullptr, &op, &ol) : conv(&ip, &il, &op, &ol);
        const int err = errno;
        written += room - ol;
        if (r == kFail && !(err == E2BIG && room != ol)) {
            *why = iconv_failure(il == 0 ? "reset:" : "convert:", err, n - il);
            return kFail;
        }
        if (r != kFail && il == 0 && ip == nullptr) return written;  // reset done
        if (r != kFail && il == 0) ip = nullptr;                     // now the reset
    }
}

// drive_iconv on a glibc descriptor; a failed run resets it for the next.
inline size_t drive_glibc_iconv(iconv_t cd, const unsigned char *in, size_t n, unsigned char *out,
                                size_t cap, size_t window, std::string *why) {
    auto conv = [cd](char **ip, size_t *il, char **op, size_t *ol) {
        return iconv(cd, ip, il, op, ol);
    };
    const size_t r = drive_iconv(conv, in, n, out, cap, window, why);
    if (r == kFail) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return r;
}

}  // namespace icv_bench

#endif
