// The output file or standard output, and the terminal check before either.

#include "output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "icv_host.h"
#include "icvconv_common.h"

namespace icvconv {

bool output_sink::open(const std::string &name) {
    name_ = is_stdio(name) ? "(standard output)" : name;
    if (is_stdio(name)) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        message("%s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool output_sink::write(const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            message("%s: write error: %s", name_.c_str(), std::strerror(errno));
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool output_sink::close() {
    if (fd_ == STDOUT_FILENO) return true;
    if (::close(fd_) != 0) {
        message("%s: write error: %s", name_.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool refuse_terminal_output(const std::string &output, const std::string &to, bool force) {
    if (!is_stdio(output) || force || !isatty(STDOUT_FILENO)) return false;
    const char *canonical = icv_canonical_name(to.c_str());
    if (!binary_encoding(canonical)) return false;
    message("refusing to write %s output to a terminal; use -o FILE or a pipe, or --force",
            canonical);
    return true;
}

}  // namespace icvconv
