#!/bin/sh
# Installs the build into a fresh prefix and uses it as a user would: the
# command finds its library and modules relative to itself, the man page and
# headers are in place, and C programs build and convert against the
# installed host library: by hand, through pkg-config (with an rpath, and
# with LD_LIBRARY_PATH instead), and through a CMake project that calls
# find_package(icv).
#
# Usage: install_check.sh BUILD_DIR SAMPLE_DIR C_COMPILER LIBDIR CMAKE GENERATOR
#   LIBDIR: the library directory below the prefix (CMAKE_INSTALL_LIBDIR).
set -eu
build=$1
samples=$2
cc=$3
libdir=$4
cmake=$5
generator=$6
prefix=$(mktemp -d "${TMPDIR:-/tmp}/icv-install.XXXXXX")
moved="$prefix.moved"
parts="$prefix.parts"
trap 'rm -rf "$prefix" "$moved" "$parts"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install check: $*" >&2; exit 1; }

for f in bin/icvconv include/icv_host.h include/generic_iconv.h share/man/man1/icvconv.1 \
         "$libdir/icv/MS-CP949%UCS-2LE.so" "$libdir/icv/UCS-2LE%MS-CP949.so" \
         "$libdir/icv/translit.so" \
         "$libdir/pkgconfig/icvhost.pc" "$libdir/cmake/icv/icvConfig.cmake" \
         "$libdir/cmake/icv/icvConfigVersion.cmake" share/doc/icv/examples/convert.c; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# Installed by root for everyone: other users read every file (the loader
# and pkg-config need no more) and run the command.
unreadable=$(find "$prefix" -type f ! -perm -0444 | head -n 1)
[ -z "$unreadable" ] || fail "${unreadable#"$prefix/"} is not readable by everyone"
[ -n "$(find "$prefix/bin/icvconv" -perm -0555)" ] || fail "bin/icvconv cannot be run by everyone"

# Without their debug information, the installed programs and libraries
# name no place of the machine they were built on.
source_dir=$(cd "$samples/.." && pwd)
for f in "$prefix/bin/icvconv" $(find "$prefix/$libdir" -type f -name '*.so*'); do
    objcopy --strip-debug "$f" "$prefix/stripped"
    ! grep -qaF "$source_dir/" "$prefix/stripped" || fail "${f#"$prefix/"} names $source_dir"
done
rm -f "$prefix/stripped"

# A package split by the install components: the runtime one alone converts,
# and with the devel one it is the whole installation.
"$cmake" --install "$build" --prefix "$parts" --component runtime >/dev/null
env -u ICV_MODULE_DIR "$parts/bin/icvconv" "$samples/sample.cp949.txt" 2>&1 |
    cmp -s - "$samples/sample.ucs2le" || fail "the runtime component alone cannot convert the sample"
"$cmake" --install "$build" --prefix "$parts" --component devel >/dev/null
[ "$(cd "$prefix" && find . | sort)" = "$(cd "$parts" && find . | sort)" ] ||
    fail "the runtime and devel components are not the whole installation"
rm -rf "$parts"

# Run from a directory unrelated to the build, with no override.
cd "$prefix"
env -u ICV_MODULE_DIR "$prefix/bin/icvconv" -o out.ucs2le "$samples/sample.cp949.txt" ||
    fail "the installed icvconv cannot convert the sample"
cmp -s out.ucs2le "$samples/sample.ucs2le" || fail "the installed icvconv converts the sample wrongly"
env -u ICV_MODULE_DIR "$prefix/bin/icvconv" -l --verbose | grep -q "$prefix/$libdir/icv" ||
    fail "the installed icvconv does not use the installed module directory"
# A copy of it elsewhere whose ../LIBDIR/icv is a file, not a directory: the
# modules beside the host library are used instead.
mkdir -p copy/bin "copy/$libdir"
cp "$prefix/bin/icvconv" copy/bin/
: > "copy/$libdir/icv"
env -u ICV_MODULE_DIR LD_LIBRARY_PATH="$prefix/$libdir" copy/bin/icvconv -l --verbose |
    grep -q "$prefix/$libdir/icv" || fail "a copy of icvconv takes a file beside it for its modules"
rm -rf copy
# With no modules beside the program nor beside the library, the host falls
# back on the directory the build was configured to install them into.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
configured=$(printf '%s/%s/icv' "$configured" "$libdir" | sed 's|//*|/|g')
mkdir -p alone/bin alone/lib
cp "$prefix/bin/icvconv" alone/bin/
cp -L "$prefix/$libdir"/libicvhost.so* alone/lib/
listing=$(env -u ICV_MODULE_DIR LD_LIBRARY_PATH="$prefix/alone/lib" alone/bin/icvconv -l --verbose 2>&1) || :
case $listing in
*"Modules in $configured:"* | *"module directory $configured:"*) ;;
*) fail "with no modules beside it, the host does not look in $configured: $listing" ;;
esac
rm -rf alone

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
"$cc" -o use_host use_host.c -I"$prefix/include" -L"$prefix/$libdir" -licvhost \
    -Wl,-rpath,"$prefix/$libdir" || fail "a C program does not build against the installed host"
env -u ICV_MODULE_DIR ./use_host || fail "a C program cannot convert through the installed host"
# It records the library's major version, so it goes on running with a
# later compatible library and refuses an incompatible one.
readelf -d use_host | grep -q 'NEEDED.*\[libicvhost\.so\.[0-9][0-9]*\]' ||
    fail "a C program built against the host needs no versioned libicvhost"

# The installed example converts the sample, however it was built.
converts_sample() {  # PROGRAM [ENV...]: runs it on the sample, compares the output
    program=$1
    shift
    env -u ICV_MODULE_DIR "$@" "$program" < "$samples/sample.cp949.txt" > example.ucs2le ||
        fail "$program cannot convert the sample"
    cmp -s example.ucs2le "$samples/sample.ucs2le" || fail "$program converts the sample wrongly"
}
example="$prefix/share/doc/icv/examples/convert.c"

# pkg-config, with the rpath line the README shows, and without it.
command -v pkg-config >/dev/null || fail "pkg-config is not installed"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_libdir=$(pkg-config --variable=libdir icvhost)
# Both packaging files give the same version, so a version check through
# either (PKG_CHECK_MODULES, find_package) asks for the same thing.
cmake_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$prefix/$libdir/cmake/icv/icvConfigVersion.cmake")
[ -n "$cmake_version" ] || fail "icvConfigVersion.cmake gives no version"
[ "$(pkg-config --modversion icvhost)" = "$cmake_version" ] ||
    fail "icvhost.pc gives version $(pkg-config --modversion icvhost), the CMake package $cmake_version"
[ -e "$(pkg-config --variable=moduledir icvhost)/MS-CP949%UCS-2LE.so" ] ||
    fail "icvhost.pc's moduledir holds no module"
# shellcheck disable=SC2046 # the flags are words
"$cc" -o convert_pc "$example" $(pkg-config --cflags --libs icvhost) -Wl,-rpath,"$pc_libdir" ||
    fail "the example does not build through pkg-config"
converts_sample ./convert_pc
# shellcheck disable=SC2046
"$cc" -o convert_pc_plain "$example" $(pkg-config --cflags --libs icvhost) ||
    fail "the example does not build through pkg-config without an rpath"
converts_sample ./convert_pc_plain LD_LIBRARY_PATH="$pc_libdir"

# A CMake project of a user's.
mkdir cmake_user
cp "$example" cmake_user/
cat > cmake_user/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(icv_user C)
find_package(icv 0.1 REQUIRED)
add_executable(convert convert.c)
target_link_libraries(convert PRIVATE icv::host)
CMAKE
"$cmake" -S cmake_user -B cmake_user/build -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" >cmake_user.log 2>&1 ||
    { cat cmake_user.log >&2; fail "find_package(icv) fails in a CMake project"; }
"$cmake" --build cmake_user/build >>cmake_user.log 2>&1 ||
    { cat cmake_user.log >&2; fail "the example does not build with icv::host"; }
converts_sample cmake_user/build/convert

# The whole prefix moved elsewhere: pkg-config and find_package follow it.
cd /
mv "$prefix" "$moved"
cd "$moved"
export PKG_CONFIG_PATH="$moved/$libdir/pkgconfig"
example="$moved/share/doc/icv/examples/convert.c"
# shellcheck disable=SC2046
"$cc" -o convert_moved "$example" $(pkg-config --cflags --libs icvhost) \
    -Wl,-rpath,"$(pkg-config --variable=libdir icvhost)" ||
    fail "the example does not build through pkg-config in a moved prefix"
converts_sample ./convert_moved
# The build lines a user copies, as written: the one in the installed
# example's comment (run beside it) and the README's (run from a source
# tree), with the compiler of this build for "cc".
as_written() {  # DIRECTORY LINE: builds ./convert in DIRECTORY and converts the sample
    [ -n "$2" ] || fail "no build line found"
    (cd "$1" && eval "\"\$cc\" ${2#cc }") || fail "the build line '$2' fails"
    converts_sample "$1/convert"
}
mkdir -p written/examples
cp "$example" written/examples/
as_written written/examples "$(sed -n '/^ \*  *cc -o convert /,/[^\\]$/p' "$example" |
    sed 's/^ \*  *//; s/ *\\$//' | tr '\n' ' ')"
as_written written "$(grep '^cc -o convert examples/convert\.c ' "$source_dir/README.md")"
rm -rf written
rm -rf cmake_user/build
"$cmake" -S cmake_user -B cmake_user/build -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$moved" >cmake_user.log 2>&1 &&
    "$cmake" --build cmake_user/build >>cmake_user.log 2>&1 ||
    { cat cmake_user.log >&2; fail "find_package(icv) fails in a moved prefix"; }
converts_sample cmake_user/build/convert
# The modules find the transliteration library beside them: "Caf\u00e9 \u20ac" in UCS-2LE.
translit=$(printf 'C\000a\000f\000\351\000 \000\254\040' |
    env -u ICV_MODULE_DIR "$moved/bin/icvconv" -f UCS-2LE -t MS-CP949 --non-identical=translit)
[ "$translit" = "Cafe EUR" ] || fail "transliteration in a moved prefix gives '$translit'"
prefix=$moved

echo "install check: all good in $prefix"
