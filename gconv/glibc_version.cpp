/* The refusal to run inside a C library the adapter was not tested with:
 * glibc's converter records have changed between releases without notice. */
#include <gnu/libc-version.h>
#include <string.h>
#include <unistd.h>

#include "gconv_abi.h"

#ifndef ICV_GCONV_GLIBC_VERSIONS
#error "ICV_GCONV_GLIBC_VERSIONS must list the glibc versions the adapter was tested with"
#endif

namespace {

constexpr char kTested[] = ICV_GCONV_GLIBC_VERSIONS;

void write_text(const char *text) {
    const ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

}  // namespace

bool running_glibc_tested() {
    const char *running = gnu_get_libc_version();
    const size_t len = strlen(running);
    for (const char *p = kTested; *p != '\0';) {
        const size_t word = strcspn(p, " ");
        if (word == len && strncmp(p, running, len) == 0) return true;
        p += word;
        p += strspn(p, " ");
    }
    return false;
}

void report_untested_glibc() {
    write_text("icv gconv adapter: built and tested for glibc ");
    write_text(kTested);
    write_text(", running on glibc ");
    write_text(gnu_get_libc_version());
    write_text("; refusing to convert (rebuild with -DICV_GCONV_GLIBC_VERSIONS after testing)\n");
}
