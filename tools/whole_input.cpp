// mmap for a regular file and for the output; read(2) for pipes and
// terminals, whose size is known only at their end.

#include "whole_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "icvconv_common.h"

namespace icvconv {

whole_input::~whole_input() {
    if (map_) munmap(map_, map_size_);
}

bool whole_input::load(const input_file &f) {
    // From where the file stands, which for standard input may be past what
    // the caller read of it; left at the end, as reading it would leave it.
    const off_t at = S_ISREG(f.sb.st_mode) ? lseek(f.fd, 0, SEEK_CUR) : -1;
    if (at >= 0 && at < f.sb.st_size) {
        const off_t page = sysconf(_SC_PAGESIZE);
        const off_t start = at / page * page;
        size_t size = static_cast<size_t>(f.sb.st_size - start);
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, f.fd, start);
        if (p != MAP_FAILED) {
            madvise(p, size, MADV_SEQUENTIAL);
            map_ = p;
            map_size_ = size;
            skip_ = static_cast<size_t>(at - start);
            lseek(f.fd, f.sb.st_size, SEEK_SET);
            return true;
        }
    }
    // Also a regular file that reports no size, such as those of /proc.
    return read_all(f);
}

bool whole_input::read_all(const input_file &f) {
    char chunk[65536];
    while (true) {
        ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            message("%s: read error: %s", display_name(f.name).c_str(), std::strerror(errno));
            return false;
        }
        read_.append(chunk, static_cast<size_t>(n));
    }
}

output_area::~output_area() {
    if (p_) munmap(p_, size_);
}

bool output_area::reserve(size_t size) {
    if (p_) munmap(p_, size_);
    p_ = nullptr;
    size_ = 0;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    p_ = p;
    size_ = size;
    return true;
}

}  // namespace icvconv
