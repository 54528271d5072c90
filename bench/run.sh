#!/usr/bin/env bash
# Builds what the benchmarks need, runs them all and prints one table:
# decoding throughput per kernel, then whole-process conversions by
# dovurur-cli against the copy floor and the Python peer, with peak memory.
#
# Then the window against the command line: the real Dovurur.exe of a 64-bit
# Windows build, driven end to end under Wine in a virtual X display (Open,
# the file dialog, Convert), next to dovurur-cli.exe on the same packages in
# the same Wine prefix.
#
# Environment: RUNS (counted runs of each figure, default 5), BUILD_DIR
# (default build/bench), WIN_BUILD_DIR (the Windows tree, default
# build/bench-win64), WINDOW_RUNS (default 3: a run takes up to minutes
# under Wine), WINEPREFIX (default a prefix of its own in the Windows tree),
# WORK_DIR (default a fresh temporary folder, removed at the end), WORKLOADS
# (names to run, default all; the window's are "window-2000x4KiB" and
# "window-20000x4KiB", the page's "page"), WEB_BUILD_DIR (default
# build/bench-web), PAGE_RUNS (default RUNS).
#
# Last, the page in headless Chromium.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-5}
build=${BUILD_DIR:-$root/build/bench}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/setup.sh"
echo "bench: building in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target dovurur-cli decode_benchmark make_package copy_floor >/dev/null

cli=$build/cli/dovurur-cli
floor=$build/bench/copy_floor
peer=("$(command -v python3)" "$root/bench/peer.py")

if [ -n "${WORK_DIR:-}" ]; then
  work=$WORK_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/dovurur-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
results=$work/conversions.tsv
: >"$results"

echo "bench: decoding kernels ($runs repetitions)" >&2
"$build/bench/decode_benchmark" --benchmark_min_time=0.2 --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/decode.json" \
  --benchmark_out_format=json >/dev/null 2>"$work/decode.log"

# One conversion, timed with the shell's clock; peak memory from GNU time.
# Prints seconds and peak KiB.
timed() {
  local out=$1
  shift
  rm -rf "$out"
  local t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>>"$work/stderr" || echo "bench: exit $? from $*" >&2
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$work/peak")"
  rm -rf "$out"
}

# name, records, record text size, line width (0: one line)
workload() {
  local name=$1 records=$2 size=$3 wrap=$4
  if [ -n "${WORKLOADS:-}" ] && [[ " $WORKLOADS " != *" $name "* ]]; then return; fi
  local package=$work/$name.ffl
  echo "bench: $name: $records records of $size bytes$([ "$wrap" -gt 0 ] && echo ", lines of $wrap")" >&2
  "$build/bench/make_package" "$package" --records "$records" --size "$size" --wrap "$wrap" --seed 1
  local bytes
  bytes=$(stat -c %s "$package")

  # Warm-up: fills the page cache, and checks that the converter and the
  # peer write the same files.
  rm -rf "$work/out-cli" "$work/out-peer"
  "$cli" -q -o "$work/out-cli" "$package" >/dev/null
  "${peer[@]}" "$package" "$work/out-peer"
  if ! diff -rq "$work/out-cli" "$work/out-peer" >/dev/null; then
    echo "bench: $name: dovurur-cli and the peer wrote different files" >&2
  fi
  rm -rf "$work/out-cli" "$work/out-peer"

  local run tool
  for ((run = 1; run <= runs; run++)); do
    # Turns in a rotating order, so that drift of the machine's speed
    # spreads over all three.
    local order=(cli floor peer)
    order=("${order[@]:run%3}" "${order[@]:0:run%3}")
    for tool in "${order[@]}"; do
      local figures
      case $tool in
        cli) figures=$(timed "$work/out" "$cli" -q -o "$work/out" "$package") ;;
        floor) figures=$(timed "$work/out" "$floor" "$package" "$work/out") ;;
        peer) figures=$(timed "$work/out" "${peer[@]}" "$package" "$work/out") ;;
      esac
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$run" "$records" "$bytes" "${figures// /$'\t'}" >>"$results"
    done
  done
  rm -f "$package"
}

workload one-256MiB 1 $((256 << 20)) 0
workload one-64MiB 1 $((64 << 20)) 0
workload 20000x4KiB 20000 4096 0
workload 5000x4KiB 5000 4096 0
workload 2000x64KiB-wrapped 2000 65536 76

# The window against the command line: each run starts Dovurur.exe, opens the
# package with the Open button and the file dialog, and times the Convert
# click to the end of the run; dovurur-cli.exe converts the same package,
# process start included. The driver checks that the log pane holds what the
# command line printed.
window_results=$work/window.tsv
: >"$window_results"
window_packages=()
for entry in window-2000x4KiB:2000 window-20000x4KiB:20000; do
  name=${entry%%:*} records=${entry#*:}
  if [ -n "${WORKLOADS:-}" ] && [[ " $WORKLOADS " != *" $name "* ]]; then continue; fi
  "$build/bench/make_package" "$work/$name.ffl" --records "$records" --size 4096 --list "$records" --seed 1
  window_packages+=("$name=$work/$name.ffl")
done
if [ "${#window_packages[@]}" -gt 0 ]; then
  win_build=${WIN_BUILD_DIR:-$root/build/bench-win64}
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ] &&
    command -v xvfb-run >/dev/null; then
    echo "bench: the window against the command line, ${WINDOW_RUNS:-3} runs (building in $win_build)" >&2
    cmake -S "$root" -B "$win_build" -DCMAKE_BUILD_TYPE=Release -DDOVURUR_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
    cmake --build "$win_build" -j"$jobs" --target window_bench Dovurur dovurur-cli >/dev/null
    export WINEPREFIX=${WINEPREFIX:-$win_build/wineprefix}
    # Chinese labels need code page 936, as in the dialog tests; windows are
    # not left to a window manager, or Wine waits two seconds at every close.
    export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=/usr/lib/wine/wine64
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    fi
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '/usr/lib/wine/wine64 wineboot >/dev/null 2>&1; exec "$@"' _ \
      "$root/cmake/wine-run.sh" "$win_build/bench/window/window_bench.exe" \
      "$win_build/ui/Dovurur.exe" "$win_build/cli/dovurur-cli.exe" "${WINDOW_RUNS:-3}" "${window_packages[@]}" \
      2>"$work/window.err" | tr -d '\r' >"$window_results" ||
      echo "bench: the window benchmark failed: $(head -n 3 "$work/window.err")" >&2
    wineserver -w 2>/dev/null || true
  else
    echo "bench: the window skipped: it needs the 64-bit mingw-w64 compilers, wine64 and xvfb-run" >&2
  fi
  rm -f "$work"/window-*.ffl
fi

# The page: the same core as WebAssembly in headless Chromium, against
# dovurur-cli, on a 64 MiB one-record package, 2,000 records of 4 KiB, and
# 2,000 real GIFs of 4 KiB most of which a name list renames (the bench
# makes that one itself).
page_table=$work/page.txt
: >"$page_table"
if [ -z "${WORKLOADS:-}" ] || [[ " $WORKLOADS " == *" page "* ]]; then
  web_build=${WEB_BUILD_DIR:-$root/build/bench-web}
  web_dist=$web_build/dist
  if command -v emcc >/dev/null && command -v chromium >/dev/null; then
    echo "bench: the page, ${PAGE_RUNS:-$runs} runs (building in $web_build)" >&2
    cmake -S "$root" -B "$web_build" -DCMAKE_BUILD_TYPE=Release -DDOVURUR_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/emscripten.cmake" -DDOVURUR_WEB_DIST="$web_dist" >/dev/null
    cmake --build "$web_build" -j"$jobs" >/dev/null
    "$build/bench/make_package" "$work/page-one-64MiB.ffl" --records 1 --size $((64 << 20)) --wrap 0 --seed 1
    "$build/bench/make_package" "$work/page-2000x4KiB.ffl" --records 2000 --size 4096 --wrap 0 --seed 1
    "$build/bench/make_package" "$work/page-20000x4KiB.ffl" --records 20000 --size 4096 --wrap 0 --seed 1
    node "$root/bench/page_bench.js" --dist "$web_dist" --cli "$cli" --chromium "$(command -v chromium)" \
      --runs "${PAGE_RUNS:-$runs}" one-64MiB="$work/page-one-64MiB.ffl" 2000x4KiB="$work/page-2000x4KiB.ffl" \
      20000x4KiB="$work/page-20000x4KiB.ffl" 2000x4KiB-gifs-listed=gifs:2000x4096 \
      >"$page_table" 2>"$work/page.err" || echo "bench: the page benchmark failed: $(tail -n 3 "$work/page.err")" >&2
    rm -f "$work/page-one-64MiB.ffl" "$work/page-2000x4KiB.ffl" "$work/page-20000x4KiB.ffl"
  else
    echo "bench: the page skipped: it needs emscripten and chromium (scripts/setup.sh installs them)" >&2
  fi
fi

if [ -s "$work/stderr" ]; then
  echo "bench: the programs wrote to standard error (first lines):" >&2
  head -n 5 "$work/stderr" >&2
fi
python3 "$root/bench/report.py" "$work/decode.json" "$results" "$window_results"
cat "$page_table"
