#!/usr/bin/env bash
# The installed adapter, both ways the README gives: GCONV_PATH on the
# installed directory (with and without the opt-in glibc names), and the
# system-wide fragment with iconvconfig, tried in a private mount namespace
# on a copy of glibc's gconv directory, never on the machine's own.
# usage: install_test.sh BUILD_DIR LIBDIR ICVCONV SAMPLE
set -euo pipefail
build=$1
libdir=$2
icvconv=$3
sample=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
dir="$prefix/$libdir/icv/gconv"
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
ok() { echo "ok   $1"; }

"$icvconv" --force "$sample" > "$work/want.u16"
if GCONV_PATH="$dir" iconv -f MS-CP949 -t UCS-2LE "$sample" | cmp -s - "$work/want.u16"; then
    ok "GCONV_PATH on the installed directory"
else
    fail "GCONV_PATH on the installed directory"
fi
# C9A1 (U+F700) is ours alone: glibc's CP949 has no mapping for it.
user_row() { printf '\xc9\xa1' | "$@" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
[ "$(user_row env GCONV_PATH="$dir" iconv -f CP949 -t UTF-8)" = "" ] &&
    ok "CP949 stays glibc's by default" || fail "CP949 stays glibc's by default"
[ "$(user_row env GCONV_PATH="$dir/cp949-names:$dir" iconv -f CP949 -t UTF-8)" = "ef9c80" ] &&
    ok "the opt-in directory re-points CP949" || fail "the opt-in directory re-points CP949"
# The transliteration library comes from beside the installed modules, not
# from the directory the build was configured for (not this prefix).
[ "$(printf 'caf\xc3\xa9' | GCONV_PATH="$dir" iconv -f UTF-8 -t MS-CP949//TRANSLIT 2>/dev/null)" = "cafe" ] &&
    ok "//TRANSLIT through GCONV_PATH" || fail "//TRANSLIT through GCONV_PATH"

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "system-wide install not tried: needs root and a private mount namespace"
    [ "$failures" -eq 0 ] || exit 1
    exit 0
fi
# A set-user-ID program ignores GCONV_PATH: a set-user-ID copy of iconv run
# by another user does not know the names.
suid=""
if command -v runuser >/dev/null && id nobody >/dev/null 2>&1; then
    chmod 755 "$work"
    suid="$work/iconv-suid"
    cp "$(command -v iconv)" "$suid"
    chmod 4755 "$suid"
    printf 'a' > "$work/a.txt"
    chmod 644 "$work/a.txt"
    if runuser -u nobody -- env GCONV_PATH="$dir" "$suid" -f MS-CP949 -t UTF-8 "$work/a.txt" \
        >/dev/null 2>&1; then
        fail "a set-user-ID iconv ignores GCONV_PATH"
    else
        ok "a set-user-ID iconv ignores GCONV_PATH"
    fi
fi
system=""
for f in /usr/lib/*/gconv/gconv-modules /usr/lib64/gconv/gconv-modules; do
    [ -f "$f" ] && { system=$(dirname "$f"); break; }
done
if [ -z "$system" ] || [ ! -f "$system/gconv-modules.cache" ]; then
    echo "system-wide install not tried: no glibc gconv directory with a cache found"
    [ "$failures" -eq 0 ] || exit 1
    exit 0
fi
export dir system work suid
unshare -m bash -c '
    set -eu
    # Everything below happens on a copy inside this test'"'"'s own directory.
    [ -d "$work" ] && [ -f "$system/gconv-modules" ]
    copy="$work/system-gconv"
    mkdir "$copy"
    cp -a "$system/." "$copy/"
    mount --bind "$copy" "$system"
    user_row() { printf "\xc9\xa1" | env -u GCONV_PATH "$@" 2>/dev/null | od -An -tx1 | tr -d " \n"; }
    # The README steps.
    ln -s "$dir/icv-ms-cp949.so" "$system/icv-ms-cp949.so"
    cp "$dir/icv-ms-cp949.conf" "$system/gconv-modules.d/"
    [ "$(user_row iconv -f MS-CP949 -t UTF-8)" = "" ] || { echo "FAIL visible before iconvconfig"; exit 1; }
    iconvconfig
    [ "$(user_row iconv -f MS-CP949 -t UTF-8)" = "ef9c80" ] || { echo "FAIL system-wide MS-CP949"; exit 1; }
    [ "$(user_row iconv -f WINDOWS-949 -t UTF-16LE)" = "00f7" ] || { echo "FAIL system-wide WINDOWS-949"; exit 1; }
    [ "$(user_row iconv -f CP949 -t UTF-8)" = "" ] || { echo "FAIL CP949 re-pointed"; exit 1; }
    if [ -n "$suid" ]; then
        runuser -u nobody -- "$suid" -f MS-CP949 -t UTF-8 "$work/a.txt" >/dev/null ||
            { echo "FAIL a set-user-ID iconv after the system-wide install"; exit 1; }
    fi
    # The link in glibc'"'"'s directory still finds the installation'"'"'s
    # transliteration library, beside the modules the link leads to.
    [ "$(printf "caf\xc3\xa9" | env -u GCONV_PATH iconv -f UTF-8 -t MS-CP949//TRANSLIT)" = "cafe" ] ||
        { echo "FAIL system-wide //TRANSLIT"; exit 1; }
    # A loaded next step found through the cache (glibc'"'"'s UTF-16 and EUC-KR).
    [ "$(printf "\xb0\xa1" | iconv -f MS-CP949 -t EUC-KR | od -An -tx1 | tr -d " \n")" = "b0a1" ] ||
        { echo "FAIL system-wide to EUC-KR"; exit 1; }
    echo "ok   system-wide: invisible until iconvconfig, then every name (set-user-ID programs too); CP949 still glibc'"'"'s"
' || failures=$((failures + 1))
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
