#!/bin/sh
# check_fuzz_seeds.sh PYTHON MAKE_SEEDS SCRATCH CORPUS
# The seeds fuzz/make_seeds.py writes into SCRATCH must be the seed-* files
# of CORPUS, no more and no fewer; the regression inputs are not generated.
set -eu
python=$1 make_seeds=$2 scratch=$3 corpus=$4
rm -rf "$scratch"
"$python" "$make_seeds" "$scratch"
wrong=$(for seed in $(cd "$scratch" && ls -d */seed-*; cd "$corpus" && ls -d */seed-*); do
    cmp -s "$scratch/$seed" "$corpus/$seed" || echo "$seed"
done | sort -u)
[ -z "$wrong" ] && exit 0
echo "not what fuzz/make_seeds.py writes (run it again): $wrong"
exit 1
