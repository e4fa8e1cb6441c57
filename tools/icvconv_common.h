// What every part of icvconv shares: its name in messages, the way it
// reports a problem, its exit statuses and how it names standard streams.

#ifndef ICVCONV_COMMON_H
#define ICVCONV_COMMON_H

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace icvconv {

inline constexpr char prog[] = "icvconv";

// Exit statuses, as iconv(1) users expect them.
inline constexpr int exit_ok = 0;
inline constexpr int exit_conversion = 1;
inline constexpr int exit_usage = 2;

// "<prog>: <message>" on standard error.
inline void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void message(const char *fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// "-" stands for standard input or output. An empty name is no file: a
// script's unset variable must not turn into a terminal or a pipe.
inline bool is_stdio(const std::string &name) {
    return name == "-";
}

// Wide encodings are unreadable on a terminal; byte-oriented ones are text.
inline bool binary_encoding(const char *canonical) {
    auto starts_with_nocase = [canonical](const char *prefix) {
        return strncasecmp(canonical, prefix, std::strlen(prefix)) == 0;
    };
    return starts_with_nocase("UCS-2") || starts_with_nocase("UCS-4") ||
           starts_with_nocase("UTF-16") || starts_with_nocase("UTF-32");
}

}  // namespace icvconv

#endif
