#!/bin/sh
# Checks a built module file: its dynamic symbol table defines
# exactly the thirteen names a host may look up (functions as code, tables
# and descriptors as data), and it needs the C library alone.
#
# Usage: check_module_file.sh MODULE NM READELF plain|sanitized
set -eu
module=$1
nm=${2:-nm}
readelf=${3:-readelf}
kind=${4:-plain}
status=0

functions="_generic_iconv _generic_iconv_close _generic_iconv_open _icv_close _icv_iconv
_icv_iconvctl _icv_iconvstr _icv_open _icv_open_attr"
data="cp949_desc ucs2le_desc uhang_uni_tbl uni_uhang_tbl"

symbols=$("$nm" -D --defined-only "$module" | awk 'NF >= 3 { print $2, $3 }')
if [ "$kind" = sanitized ]; then
    # The sanitizer's own bookkeeping symbols are not part of the module.
    symbols=$(printf '%s\n' "$symbols" | grep -v ' _*\(asan\|odr_asan\|ubsan\|tsan\)' || true)
fi

want=$(printf '%s\n' $functions $data | sort)
got=$(printf '%s\n' "$symbols" | awk '{ print $2 }' | sort)
if [ "$got" != "$want" ]; then
    echo "exported names differ from the thirteen entry points and tables:"
    printf '%s\n' "$want" > "${TMPDIR:-/tmp}/want.$$"
    printf '%s\n' "$got" > "${TMPDIR:-/tmp}/got.$$"
    diff "${TMPDIR:-/tmp}/want.$$" "${TMPDIR:-/tmp}/got.$$" | sed -n 's/^[<>]/  &/p' || true
    rm -f "${TMPDIR:-/tmp}/want.$$" "${TMPDIR:-/tmp}/got.$$"
    status=1
fi

for name in $functions; do
    printf '%s\n' "$symbols" | grep -qx "T $name" || {
        echo "$name is not exported as a function"
        status=1
    }
done
for name in $data; do
    printf '%s\n' "$symbols" | grep -qx "[DRB] $name" || {
        echo "$name is not exported as data"
        status=1
    }
done

needed=$("$readelf" -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries found"; status=1; }
for lib in $needed; do
    case "$lib" in
        libc.so.*) ;;
        libasan.so.* | libubsan.so.* | libtsan.so.* | liblsan.so.*)
            [ "$kind" = sanitized ] || { echo "needs $lib in a build without sanitizers"; status=1; } ;;
        *) echo "needs $lib besides the C library"; status=1 ;;
    esac
done

[ $status -eq 0 ] && echo "module file OK: 13 exports; needs: $(echo $needed)"
exit $status
