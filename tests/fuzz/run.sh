#!/bin/sh
# run.sh TARGET SECONDS CORPUS SEEDS [SLOW_SEEDS]: runs each seed once, then
# fuzzes for SECONDS, growing CORPUS from SEEDS.
set -eu
target=$1 seconds=$2 corpus=$3 seeds=$4 slow=${5:-}
mkdir -p "$corpus"
# Each seed whole, in 5 seconds: libFuzzer looks every 3 seconds, so a seed
# that once took quadratic time fails here from about 8 seconds on. Those
# slow seeds are kept out of fuzzing, which would spend its time on them.
set -- "$seeds"
if [ -n "$slow" ] && [ -d "$slow" ]; then set -- "$seeds" "$slow"; fi
"$target" -runs=0 -max_len=8388608 -timeout=5 -rss_limit_mb=4096 "$@"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" "$seeds"
