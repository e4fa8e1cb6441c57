/* Converts standard input to standard output through libicvhost, by default
 * from CP949 to UCS-2LE:
 *
 *     convert [FROM TO] < in > out
 *
 * Build against an installed host (the rpath lets the program find
 * libicvhost.so in a prefix the loader does not search; LD_LIBRARY_PATH
 * would do as well):
 *
 *     cc -o convert convert.c $(pkg-config --cflags --libs icvhost) \
 *        -Wl,-rpath,$(pkg-config --variable=libdir icvhost)
 *
 * Input is read in blocks; a character cut by the end of a block is carried
 * into the next one. Exit status: 0 success, 1 conversion error (what was
 * converted before it is written) or input that the target encoding lacks
 * (written as its replacement, all of it converted), 2 usage, open or I/O
 * error. */
#include <errno.h>
#include <icv_host.h>
#include <stdio.h>
#include <string.h>

/* Writes what the converter put into out[0..used); 0 or the errno of the
 * failure. */
static int flush_output(const char *out, size_t used) {
    errno = 0;
    if (fwrite(out, 1, used, stdout) == used) return 0;
    return errno != 0 ? errno : EIO;
}

/* Converts in[0..*len) as far as it goes and moves the unconverted tail to
 * the front, its length in *len; adds to *replaced what the module counts of
 * input that the target lacks. Returns 0, or the errno of a stop that more
 * input cannot mend (the tail then starts at the offending bytes). */
static int convert_block(icv_t cd, char *in, size_t *len, char *out, size_t out_size,
                         unsigned long long *replaced) {
    char *ip = in;
    size_t inleft = *len;
    int stop = 0;
    while (inleft > 0 && stop == 0) {
        char *op = out;
        size_t outleft = out_size;
        size_t r = icv_iconv(cd, &ip, &inleft, &op, &outleft);
        int err = errno;
        if (r != (size_t)-1) *replaced += r;
        stop = flush_output(out, out_size - outleft);
        if (stop != 0 || r != (size_t)-1) continue;
        if (err == EINVAL) break; /* a cut character: wait for the rest */
        if (err != E2BIG) stop = err;
    }
    memmove(in, ip, inleft);
    *len = inleft;
    return stop;
}

int main(int argc, char **argv) {
    if (argc != 1 && argc != 3) {
        fprintf(stderr, "usage: %s [FROM TO] < input > output\n", argv[0]);
        return 2;
    }
    const char *from = argc == 3 ? argv[1] : "CP949";
    const char *to = argc == 3 ? argv[2] : "UCS-2LE";
    icv_t cd = icv_open(to, from);
    if (cd == ICV_FAILED) {
        fprintf(stderr, "convert: %s\n", icv_last_error());
        return 2;
    }
    char in[4096], out[4096];
    size_t held = 0, got;
    long long offset = 0;            /* of the first byte in in[] */
    unsigned long long replaced = 0; /* bytes of input, as the module counts */
    int err = 0;
    errno = 0;
    while (err == 0 && (got = fread(in + held, 1, sizeof in - held, stdin)) > 0) {
        size_t len = held + got;
        err = convert_block(cd, in, &len, out, sizeof out, &replaced);
        offset += (long long)(held + got - len);
        held = len;
        errno = 0;
    }
    if (err == 0 && ferror(stdin)) err = errno != 0 ? errno : EIO;
    if (err == 0 && held > 0) err = EINVAL; /* the input ended inside a character */
    if (err == 0) {
        /* A reset writes what the converter still holds. */
        char *op = out;
        size_t outleft = sizeof out;
        if (icv_iconv(cd, NULL, NULL, &op, &outleft) == (size_t)-1) err = errno;
        const int written = flush_output(out, sizeof out - outleft);
        if (written != 0) err = written;
    }
    icv_close(cd);
    if (fflush(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (err == EILSEQ || err == EINVAL) {
        fprintf(stderr, "convert: %s at byte %lld\n",
                err == EILSEQ ? "illegal input" : "incomplete character", offset);
        return 1;
    }
    if (err != 0) {
        fprintf(stderr, "convert: %s\n", strerror(err));
        return 2;
    }
    if (replaced > 0) {
        fprintf(stderr, "convert: %llu bytes of input without an equivalent in %s were replaced\n",
                replaced, to);
        return 1;
    }
    return 0;
}
