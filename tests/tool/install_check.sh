#!/bin/sh
# Installs the build into a fresh prefix and uses it as a user would: the
# command finds its library and modules relative to itself, the man page and
# headers are in place, and a C program builds and converts against the
# installed host library.
#
# Usage: install_check.sh BUILD_DIR SAMPLE_DIR C_COMPILER
set -eu
build=$1
samples=$2
cc=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/icv-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install check: $*" >&2; exit 1; }

for f in bin/icvconv include/icv_host.h include/generic_iconv.h share/man/man1/icvconv.1 \
         "lib/icv/MS-CP949%UCS-2LE.so" "lib/icv/UCS-2LE%MS-CP949.so"; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# Run from a directory unrelated to the build, with no override.
cd "$prefix"
env -u ICV_MODULE_DIR "$prefix/bin/icvconv" -o out.ucs2le "$samples/sample.cp949.txt" ||
    fail "the installed icvconv cannot convert the sample"
cmp -s out.ucs2le "$samples/sample.ucs2le" || fail "the installed icvconv converts the sample wrongly"
env -u ICV_MODULE_DIR "$prefix/bin/icvconv" -l --verbose | grep -q "$prefix/lib/icv" ||
    fail "the installed icvconv does not use the installed module directory"

cat > use_host.c <<'C'
#include <stdio.h>
#include <string.h>
#include <icv_host.h>

int main(void) {
    char text[] = "\xc7\xd1\xb1\xdb";  /* Hangul "hangeul" in CP949 */
    char out[8];
    char *in = text, *o = out;
    size_t inleft = strlen(text), outleft = sizeof out;
    icv_t cd = icv_open("UCS-2LE", "cp949");
    if (cd == ICV_FAILED) { fprintf(stderr, "%s\n", icv_last_error()); return 1; }
    if (icv_iconv(cd, &in, &inleft, &o, &outleft) != 0 || icv_close(cd) != 0) return 1;
    return memcmp(out, "\x5c\xd5\x00\xae", 4) == 0 && o - out == 4 ? 0 : 1;
}
C
"$cc" -o use_host use_host.c -I"$prefix/include" -L"$prefix/lib" -licvhost \
    -Wl,-rpath,"$prefix/lib" || fail "a C program does not build against the installed host"
env -u ICV_MODULE_DIR ./use_host || fail "a C program cannot convert through the installed host"
echo "install check: all good in $prefix"
