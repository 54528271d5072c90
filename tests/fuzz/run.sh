#!/bin/sh
# run.sh TARGET SECONDS CORPUS SEEDS: fuzzes for SECONDS, growing CORPUS from SEEDS.
set -eu
target=$1 seconds=$2 corpus=$3 seeds=$4
mkdir -p "$corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" "$seeds"
