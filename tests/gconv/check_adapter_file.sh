#!/bin/sh
# The built adapter defines exactly glibc's three entry points, as code, and
# needs the C library alone (a sanitized build also its runtime).
# Usage: check_adapter_file.sh ADAPTER NM READELF plain|sanitized
set -eu
adapter=$1
nm=$2
readelf=$3
kind=$4
status=0
got=$("$nm" -D --defined-only "$adapter" | awk 'NF >= 3 { print $2, $3 }' |
    grep -v ' _*\(asan\|odr_asan\|ubsan\|tsan\)' | sort)
want=$(printf 'T %s\n' gconv gconv_end gconv_init)
if [ "$got" != "$want" ]; then
    echo "exported names differ from gconv, gconv_end, gconv_init:"
    printf '%s\n' "$got" | sed 's/^/  /'
    status=1
fi
needed=$("$readelf" -d "$adapter" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
    case "$lib" in
        libc.so.*) ;;
        libasan.so.* | libubsan.so.* | libtsan.so.* | libm.so.* | libgcc_s.so.* | libstdc++.so.*)
            [ "$kind" = sanitized ] || { echo "needs $lib"; status=1; } ;;
        *) echo "needs $lib"; status=1 ;;
    esac
done
exit $status
