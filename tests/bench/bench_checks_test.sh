#!/usr/bin/env bash
# The benchmark on small corpora: it passes with the module, and its goals
# follow from its figures; a module that stops writing once its output has
# been verified fails it, as does one that writes nothing on threads
# running at once, or cannot open. The comparison of two builds passes two
# copies of the module and fails a build that writes nothing.
# usage: bench_checks_test.sh ICV_BENCH PYTHON GENERATOR MODULE FORGETFUL_MODULE ICV_MODULE_AB
set -euo pipefail
bench=$1
python=$2
generator=$3
module=$4
forgetful=$5
module_ab=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$generator" "$work/corpora" --size 65536 >/dev/null

if ! "$bench" --corpora "$work/corpora" --module "$module" --rounds 1 >"$work/good.txt"; then
    cat "$work/good.txt"
    echo "FAIL the benchmark fails with the module"
    exit 1
fi
grep -q "^whole     prose" "$work/good.txt" || { echo "FAIL no figures for the corpora"; exit 1; }

# Every goal's verdict follows from its figure and bound, and each figure is
# the ratio of the figures in its table.
"$python" - "$work/good.txt" <<'CHECK'
import re, sys
text = open(sys.argv[1]).read()
bad = []
def from_ratio(goal, num, den):
    # num and den are printed rounded to whole numbers: on a slow spell a
    # figure of a few MB/s moves the ratio by far more than its last digit.
    lo = (num - 0.5) / (den + 0.5)
    hi = (num + 0.5) / max(den - 0.5, 1e-9)
    slack = 0.01 + 0.005 * abs(goal)
    return lo - slack <= goal <= hi + slack
goals = re.findall(r"(<=|>=)([\d.]+): ([\d.]+) (met|NOT met)", text)
if len(goals) < 15:
    bad.append(f"only {len(goals)} goals printed")
for op, bound, figure, verdict in goals:
    holds = float(figure) <= float(bound) if op == "<=" else float(figure) >= float(bound)
    if holds != (verdict == "met"):
        bad.append(f"{op}{bound}: {figure} {verdict}")
whole = {}
for corpus, ours, glibc, column, goal in re.findall(
        r"^whole +(\w+) +(\d+) +(\d+) .*? ([\d.]+)x .*?ours/glibc >=[\d.]+: ([\d.]+)", text, re.M):
    whole[corpus] = float(ours)
    if not (abs(float(goal) - float(column)) <= 0.01 and
            from_ratio(float(column), int(ours), int(glibc))):
        bad.append(f"whole {corpus}: ours/glibc {goal}, column {column}, {ours}/{glibc}")
for corpus, ours, goal in re.findall(r"^stream 4K (\w+) +(\d+) .*of own whole >=[\d.]+: ([\d.]+)",
                                     text, re.M):
    if corpus not in whole or not from_ratio(float(goal), int(ours), whole[corpus]):
        bad.append(f"stream {corpus}: {goal} of own whole, {ours} MB/s")
ns = dict(re.findall(r"^(ours|glibc|host) +(\d+) ", text, re.M))
for who, goal in re.findall(r"^(ours|host) .* time/glibc <=[\d.]+: ([\d.]+)", text, re.M):
    if not from_ratio(float(goal), int(ns[who]), int(ns["glibc"])):
        bad.append(f"{who}: time/glibc {goal}, {ns[who]} ns against {ns['glibc']}")
if bad:
    print("FAIL goals do not follow from their figures: " + "; ".join(bad))
    sys.exit(1)
CHECK

# From the warm-up on, and late in the timed round (its eighth pass or so
# over the 4,096 strings, after 4,096 calls of verification and 16 passes
# of warm-up).
for after in 5000 100000; do
    status=0
    FORGET_AFTER=$after "$bench" --corpora "$work/corpora" --module "$forgetful" --rounds 1 \
        --only '*:*:short' >"$work/bad.txt" || status=$?
    if [ "$status" != 1 ] ||
        ! grep -q "ours:reused:short: a timed round failed or differed" "$work/bad.txt"; then
        cat "$work/bad.txt"
        echo "FAIL a module that stops writing after $after calls passes the benchmark (exit $status)"
        exit 1
    fi
done
# name | environment | cells | a line the run must print
faults=(
    "writes nothing beside other threads|FORGET_WHEN_CONCURRENT=1|ours:threads|FAILED"
    "opens fail once verified|FAIL_OPENS_AFTER=2|ours:open|FAILED"
)
for fault in "${faults[@]}"; do
    IFS='|' read -r name setting cells said <<<"$fault"
    status=0
    env "$setting" "$bench" --corpora "$work/corpora" --module "$forgetful" --rounds 1 \
        --only "$cells" >"$work/bad.txt" 2>&1 || status=$?
    if [ "$status" != 1 ] || ! grep -q "$said" "$work/bad.txt"; then
        cat "$work/bad.txt"
        echo "FAIL a module that $name passes the benchmark (exit $status)"
        exit 1
    fi
done

# The loader maps one file once, so each build is a copy of its own.
cp "$module" "$work/a.so"
cp "$module" "$work/b.so"
cp "$forgetful" "$work/forgetful.so"
if ! "$module_ab" --corpora "$work/corpora" --rounds 1 "$work/a.so" "$work/b.so" >"$work/ab.txt" 2>&1; then
    cat "$work/ab.txt"
    echo "FAIL icv_module_ab fails two copies of the module"
    exit 1
fi
# A build whose calls on a handle write nothing from the first on: an
# output area not cleared would still hold the other build's output.
for order in "a forgetful" "forgetful a"; do
    read -r first second <<<"$order"
    status=0
    FORGET_AFTER=0 "$module_ab" --corpora "$work/corpora" --rounds 1 "$work/$first.so" \
        "$work/$second.so" >"$work/ab.txt" 2>&1 || status=$?
    if [ "$status" != 1 ] || ! grep -q "differs from .* on reused short" "$work/ab.txt"; then
        cat "$work/ab.txt"
        echo "FAIL icv_module_ab passes a build that writes nothing ($order first, exit $status)"
        exit 1
    fi
done
echo "ok"
