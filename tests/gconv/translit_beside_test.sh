#!/usr/bin/env bash
# Where the adapter takes its transliteration library from: the module
# directory beside its own first; the configured path only where nothing is
# there, never in place of a file there that is no library.
# usage: translit_beside_test.sh ADAPTER_DIR
# ADAPTER_DIR holds an adapter whose configured library is a working one.
set -euo pipefail
adapter_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/gconv"
cp "$adapter_dir/icv-ms-cp949.so" "$adapter_dir/gconv-modules" "$work/gconv/"
failures=0
convert() {
    printf 'a\xe2\x82\xac' | GCONV_PATH="$work/gconv" iconv -f UTF-8 -t MS-CP949//TRANSLIT 2>/dev/null |
        od -An -c | tr -d ' \n' || true
}
expect() {
    local got
    got=$(convert)
    if [ "$got" = "$2" ]; then echo "ok   $1"; else echo "FAIL $1: got '$got', want '$2'"; failures=$((failures + 1)); fi
}
expect "nothing beside the modules: the configured library" "aEUR"
printf 'not a library\n' > "$work/translit.so"
expect "a broken file beside the modules: no library at all" "a?"
[ "$failures" -eq 0 ]
