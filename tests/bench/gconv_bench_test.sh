#!/usr/bin/env bash
# The adapter's benchmark on small corpora: it times every corpus toward
# both targets with the module, fails a module whose timed rounds write
# nothing on a corpus that has no goal, and refuses an option without its
# value.
# usage: gconv_bench_test.sh ICV_GCONV_BENCH PYTHON GENERATOR MODULE FORGETFUL_MODULE GCONV_DIR
set -euo pipefail
bench=$1
python=$2
generator=$3
module=$4
forgetful=$5
gconv_dir=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$generator" "$work/corpora" --size 65536 >/dev/null
run() { "$bench" --corpora "$work/corpora" --gconv-dir "$gconv_dir" --rounds 1 "$@"; }

if ! run --module "$module" >"$work/good.txt" 2>&1; then
    cat "$work/good.txt"
    echo "FAIL the adapter's benchmark fails with the module"
    exit 1
fi
rows=$(grep -cE '^\| (prose|markup|ascii|uhc) \| (UCS-2LE|UTF-8) \| [0-9]+ \| [0-9]+ \|' "$work/good.txt" || true)
if [ "$rows" != 8 ]; then
    cat "$work/good.txt"
    echo "FAIL $rows timed rows, not 8"
    exit 1
fi

# The module's calls on whole corpora: per corpus, one for the check before
# timing and one per round (with the warm-up); from the 11th on it writes
# nothing, which are the timed rounds of uhc, a corpus without a goal.
status=0
FORGET_LONG_AFTER=10 run --module "$forgetful" >"$work/bad.txt" 2>&1 || status=$?
if [ "$status" != 1 ] || ! grep -q '^| uhc | UCS-2LE | [0-9]* | [0-9]* | nan |' "$work/bad.txt" ||
    grep -q "not timed" "$work/bad.txt"; then
    cat "$work/bad.txt"
    echo "FAIL a module whose timed rounds on uhc write nothing passes (exit $status)"
    exit 1
fi

status=0
run --module "$module" --rounds >"$work/usage.txt" 2>&1 || status=$?
if [ "$status" != 2 ] || ! grep -q "^usage: icv_gconv_bench" "$work/usage.txt"; then
    cat "$work/usage.txt"
    echo "FAIL an option without its value is not refused (exit $status)"
    exit 1
fi
echo "ok"
