#!/bin/sh
# Checks the built transliteration library: its dynamic symbol table defines
# "transliterate" alone, as code, and it needs the C library alone.
#
# Usage: check_library_file.sh LIBRARY NM READELF plain|sanitized
set -eu
library=$1
nm=${2:-nm}
readelf=${3:-readelf}
kind=${4:-plain}

defined=$("$nm" -D --defined-only "$library" | awk 'NF >= 3 { print $2, $3 }')
if [ "$kind" = sanitized ]; then
    defined=$(printf '%s\n' "$defined" | grep -v ' _*\(asan\|odr_asan\|ubsan\|tsan\)' || true)
fi
if [ "$defined" != "T transliterate" ]; then
    echo "exports differ from the one function transliterate:"
    printf '  %s\n' "$defined"
    exit 1
fi

needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
for lib in $needed; do
    case "$lib" in
        libc.so.*) ;;
        libasan.so.* | libubsan.so.* | libtsan.so.* | liblsan.so.*)
            [ "$kind" = sanitized ] || { echo "needs $lib in a build without sanitizers"; exit 1; } ;;
        *) echo "needs $lib besides the C library"; exit 1 ;;
    esac
done
echo "library file OK: exports transliterate; needs: $(echo $needed)"
