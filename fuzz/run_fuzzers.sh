#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each, starting from its committed
# seeds, and fails on any crash, sanitizer report or model mismatch.
#
#   fuzz/run_fuzzers.sh 60
#
# The committed corpus is only read: libFuzzer writes new inputs into the
# first corpus directory it is given, so that one is a scratch copy. A failing
# input is kept under build/fuzz/artifacts/ and printed in hex; keep it as
# fuzz/corpus/<target>/regression-<short-name> once the fault is understood.
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/icv-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz >/dev/null
fi
if ! cmake --build --preset fuzz -j2 >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi

# Longest input per target: the stream target spends up to 3 + 48 * 3 bytes
# on flags and operations before its text, the one-shot target 2.
declare -A max_len=([fuzz_stream]=600 [fuzz_oneshot]=300 [fuzz_reverse]=600 [fuzz_host]=600)
artifacts="$root/$build/artifacts"

# The escape pieces and the bytes around the CP949 ranges, so that mutation
# finds them sooner than by chance.
cat >"$work/cp949.dict" <<'EOF'
"IL--"
"NI--"
"IL-"
"NI-"
"IL"
"NI"
"\xB0\xA1"
"\xC9\xA1"
"\xFE\xFE"
"\xC6\x52"
"\xC6\x53"
"\xA2\xE6"
"\x00"
EOF

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
summary=()
for source in fuzz/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    seeds="fuzz/corpus/$target"
    binary="$build/bin/$target"
    if [ ! -d "$seeds" ] || [ ! -x "$binary" ]; then
        echo "$target: missing seeds ($seeds) or binary ($binary)" >&2
        failed+=("$target")
        continue
    fi
    corpus="$work/$target/corpus"
    crashes="$work/$target/artifacts"
    mkdir -p "$corpus" "$crashes"
    log="$work/$target/log"

    echo "== $target: ${seconds}s, max_len ${max_len[$target]:-512}"
    start=$(date +%s)
    set +e
    "$binary" "$corpus" "$seeds" \
        -max_total_time="$seconds" -max_len="${max_len[$target]:-512}" -timeout=10 \
        -dict="$work/cp949.dict" -artifact_prefix="$crashes/" -print_final_stats=1 \
        >"$log" 2>&1
    rc=$?
    set -e
    elapsed=$(($(date +%s) - start))

    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    # the last status line, e.g. "#123 DONE cov: 556 ft: 1642 corp: 26/736b ..."
    corp=$(grep -o 'corp: [0-9]*/[0-9]*[bkKMG]*' "$log" | tail -1 | sed 's/corp: //')
    line="$target: ${execs:-?} executions, corpus ${corp:-?} (inputs/bytes), ${elapsed}s"

    if [ $rc -ne 0 ] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|\*\*\* check failed' "$log"; then
        echo "$line: FAILED (exit $rc)"
        grep -E -A12 '\*\*\* check failed|ERROR: |runtime error:' "$log" | head -40 || true
        mkdir -p "$artifacts"
        for a in "$crashes"/*; do
            [ -e "$a" ] || continue
            kept="$artifacts/$target-$(basename "$a")"
            cp "$a" "$kept"
            echo "input kept as $kept:"
            od -An -tx1 -v "$a" | head -20
        done
        cp "$log" "$artifacts/$target.log" 2>/dev/null || true
        failed+=("$target")
    else
        echo "$line"
    fi
    summary+=("$line")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
