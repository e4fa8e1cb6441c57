/* Reports what the host allows this process: tries to set the module
 * directory named by argv[1], then opens the real pair from wherever the
 * host now looks. One "key=value" line each, for the test that runs it with
 * and without privilege. */
#include <errno.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "icv_host.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    printf("secure=%lu\n", getauxval(AT_SECURE));
    printf("euid=%d\n", (int)geteuid());
    errno = 0;
    int set = icv_set_module_dir(argv[1]);
    int err = errno;
    printf("set=%d\nerrno=%d\nerror=%s\n", set, err, set == 0 ? "" : icv_last_error());
    printf("dir=%s\n", icv_module_dir());
    printf("reset=%d\n", icv_set_module_dir(NULL));
    printf("dir_after_reset=%s\n", icv_module_dir());
    icv_t cd = icv_open("UCS-2LE", "CP949");
    printf("open=%s\n", cd == ICV_FAILED ? icv_last_error() : "ok");
    if (cd != ICV_FAILED) icv_close(cd);
    return 0;
}
