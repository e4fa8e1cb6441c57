#!/usr/bin/env bash
# Runs every fuzz target (fuzz/fuzz_*.cpp) for a number of executions,
# starting from its committed seeds and regression inputs, and fails on any
# crash, sanitizer report, model mismatch or short run.
#
#   fuzz/run_fuzzers.sh                 # CI: 1,000,000 executions per target, 2 jobs
#   fuzz/run_fuzzers.sh -j 6 20000      # a quick check on 6 cores
#
# Each target's executions are spread over JOBS libFuzzer jobs running at
# once (-jobs/-workers), one per free core. A job also stops after
# MAX_SECONDS (default 420, about twice what the slowest target needs on 2
# cores here), so a slow machine ends with fewer executions,
# which the run reports as a failure.
#
# The committed corpus is only read: libFuzzer writes new inputs into the
# first corpus directory it is given, so that one is a scratch copy. A failing
# input is kept under build/fuzz/artifacts/ and printed in hex; keep it as
# fuzz/corpus/<target>/regression-<short-name> once the fault is understood.
# fuzz/make_seeds.py writes the seeds (seed-*).
set -euo pipefail
shopt -s nullglob

jobs=2
while getopts "j:" opt; do
    case $opt in
        j) jobs=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
executions=${1:-1000000}
max_seconds=${MAX_SECONDS:-420}
if [ $# -gt 1 ] || ! [[ $executions =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [-j JOBS] [EXECUTIONS]" >&2
    exit 2
fi
runs_per_job=$(((executions + jobs - 1) / jobs))

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/icv-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

targets=()
for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz >/dev/null
fi
if ! cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}" >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi

# Longest input per target: the stream targets spend up to 4 + 48 * 3 bytes
# on flags and operations before their text, the one-shot target 2, the
# fast-run target 3 (its text wants room for several windows of 64 bytes).
declare -A max_len=([fuzz_stream]=600 [fuzz_reverse]=600 [fuzz_host]=600 [fuzz_oneshot]=300
    [fuzz_glibc]=600 [fuzz_fast_run]=600)
artifacts="$root/$build/artifacts"

# The escape pieces and the bytes around the CP949 ranges, so that mutation
# finds them sooner than by chance; the same in UCS-2LE.
cat >"$work/icv.dict" <<'EOF'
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
"I\x00L\x00-\x00-\x00"
"N\x00I\x00-\x00-\x00"
"\x00\xAC"
"\xAC\x20"
"\x00\xD8"
"\xFF\xFE"
"\x00\xF7"
EOF

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
summary=()
for target in "${targets[@]}"; do
    seeds="$root/fuzz/corpus/$target"
    binary="$root/$build/bin/$target"
    if [ ! -d "$seeds" ] || [ ! -x "$binary" ]; then
        echo "$target: missing seeds ($seeds) or binary ($binary)" >&2
        failed+=("$target")
        continue
    fi
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/artifacts"

    echo "== $target: $executions executions in $jobs jobs, max_len ${max_len[$target]:-512}"
    start=$(date +%s)
    set +e
    # the jobs write their logs as fuzz-N.log into the current directory
    (cd "$dir" && "$binary" corpus "$seeds" -jobs="$jobs" -workers="$jobs" \
        -runs="$runs_per_job" -max_total_time="$max_seconds" \
        -max_len="${max_len[$target]:-512}" -timeout=10 -dict="$work/icv.dict" \
        -artifact_prefix="$dir/artifacts/" -print_final_stats=1 >"$dir/parent.log" 2>&1)
    rc=$?
    set -e
    elapsed=$(($(date +%s) - start))

    # one log per job; the parent's holds the job's own lines when there is one job
    logs=("$dir"/fuzz-*.log)
    [ "$jobs" -gt 1 ] && [ ${#logs[@]} -gt 0 ] || logs=("$dir/parent.log")
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" |
        awk '{s += $1} END {print s + 0}')
    corpus=$(($(find "$dir/corpus" -type f | wc -l) + $(find "$seeds" -type f | wc -l)))
    line="$target: $done_runs executions, corpus $corpus inputs, ${elapsed}s"

    if [ $rc -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|\*\*\* check failed' \
            "${logs[@]}"; then
        echo "$line: FAILED (exit $rc)"
        grep -hE -A12 '\*\*\* check failed|ERROR: |runtime error:' "${logs[@]}" | head -40 || true
        tail -5 "$dir/parent.log"
        mkdir -p "$artifacts"
        for a in "$dir"/artifacts/*; do
            [ -e "$a" ] || continue
            kept="$artifacts/$target-$(basename "$a")"
            cp "$a" "$kept"
            echo "input kept as $kept:"
            od -An -tx1 -v "$a" | head -20
        done
        cat "${logs[@]}" >"$artifacts/$target.log"
        failed+=("$target")
    elif [ "$done_runs" -lt "$executions" ]; then
        echo "$line: FAILED (fewer than $executions executions in ${max_seconds}s a job)"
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
