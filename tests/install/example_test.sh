#!/bin/sh
# The README's example program as a user runs it: whole files both ways, a
# character cut by its read block, and each error with its exit status and
# the bytes converted before it.
#
# Usage: example_test.sh EXAMPLE SAMPLE_DIR
set -eu
example=$1
samples=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/icv-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "example test: $*" >&2; exit 1; }

# Inputs: a cut character at the 4096-byte read block's end, and bad bytes.
bytes() { python3 -c "import sys; sys.stdout.buffer.write($1)"; }
bytes "b'A' * 4095 + b'\\xb0\\xa1'" > cut_by_block.in
bytes "b'A\\0' * 4095 + b'\\0\\xac'" > cut_by_block.out
printf 'ab\260 cd' > illegal.in
printf 'ab\260' > truncated.in
printf 'a\000b\000' > ab.out
printf 'A\000\254\040B\000' > euro.in
printf 'A?B' > euro.out

# name | arguments | input | expected output | exit status | stderr fragment (none: empty)
while IFS='|' read -r name args input expected status said; do
    set +e
    # shellcheck disable=SC2086 # the arguments are words
    "$example" $args < "$input" > "$name.got" 2> "$name.err"
    got=$?
    set -e
    [ "$got" = "$status" ] || fail "$name: exit status $got, expected $status"
    [ -z "$expected" ] || cmp -s "$name.got" "$expected" || fail "$name: wrong output"
    if [ -z "$said" ]; then
        [ ! -s "$name.err" ] || fail "$name: unexpected stderr: $(cat "$name.err")"
    else
        grep -qF "$said" "$name.err" || fail "$name: stderr lacks '$said': $(cat "$name.err")"
    fi
done <<CASES
sample||$samples/sample.cp949.txt|$samples/sample.ucs2le|0|
reverse|UCS-2LE MS-CP949|$samples/sample.ucs2le|$samples/sample.cp949.txt|0|
cut_by_block||cut_by_block.in|cut_by_block.out|0|
illegal||illegal.in|ab.out|1|illegal input at byte 2
truncated||truncated.in|ab.out|1|incomplete character at byte 2
no_module|CP949 UTF-8|illegal.in||2|no module for CP949 to UTF-8
usage|CP949|illegal.in||2|usage:
lacking|UCS-2LE MS-CP949|euro.in|euro.out|1|2 bytes of input without an equivalent in MS-CP949 were replaced
CASES
# An output that cannot be written is named by its cause.
set +e
"$example" < "$samples/sample.cp949.txt" > /dev/full 2> full.err
got=$?
set -e
[ "$got" = 2 ] || fail "full device: exit status $got, expected 2"
grep -qF "No space left on device" full.err || fail "full device: $(cat full.err)"
echo "example test: all good"
