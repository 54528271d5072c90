#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test: the
# linters, natively, with sanitizers, and the Windows build under Wine.
#   bash scripts/test.sh            every stage
#   bash scripts/test.sh KEY...     the stages named, e.g. native lint
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage: its key; its line in the summary; what builds it (a preset, or
# a function below; for a check, the function that checks); its tests'
# directory; the ctest options that choose its tests; each test's time limit
# in seconds; how its tests run (in parallel, one at a time, under Wine, or a
# check counted as one test); and the machines it runs on (any, or how this
# one runs 32-bit programs: native, emulated or none).
stages='
format   | format (clang-format)                 | check_format    | -                   | -           | -   | check  | any
lint     | lint (clang-tidy, shellcheck, eslint) | build_lint      | build/lint          | -L lint     | 600 | plain  | any
native   | native                                | preset native   | build/native        | -           | 600 | plain  | any
sanitize | sanitize                              | preset sanitize | build/sanitize      | -           | 600 | plain  | any
fuzz     | fuzz smoke                            | preset fuzz     | build/fuzz          | -           | 600 | plain  | any
web      | web (node, Chromium)                  | build_web       | build/web           | -           | 600 | serial | any
win64    | win64 (Wine)                          | preset win64    | build/win64         | -           | 180 | wine   | any
win32    | win32 (Wine)                          | preset win32    | build/win32         | -LE subset  | 180 | wine   | native
win32    | qemu keeps x87 state across signals   | check_emulator  | -                   | -           | -   | check  | emulated
win32    | win32 (Wine, emulated i386)           | preset win32    | build/win32         | -L emulated | 900 | wine   | emulated
win32    | win32 (static)                        | preset win32    | build/win32         | -L static   | 600 | plain  | none
release  | release                               | build_release   | build/release-tests | -           | 600 | serial | any
'
# The web tree's tests and the release's run one at a time, as they always have.

bash scripts/setup.sh test

jobs=$(nproc)
# How this machine runs 32-bit Windows programs: native, emulated (qemu) or
# none. They run where the kernel runs 32-bit code or qemu does it for the
# kernel, and Wine has its 32-bit loader; elsewhere the 32-bit tree is built
# and checked statically.
win32=$(bash scripts/ia32.sh how)
[ -x /usr/lib/wine/wine ] || win32=none

export WINEPREFIX="$PWD/build/wineprefix"
# Whatever happens, the run leaves no Wine server nor its services behind.
trap 'bash scripts/wine-prefix.sh end' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failed=0
summary=()
total_passed=0
total_failed=0
total_retried=0
total_restarts=0

configure_and_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The linters read the native and the mingw-w64 trees' compile commands.
build_lint() {
  cmake --preset native >/dev/null
  cmake --preset win64 >/dev/null
  cmake -S tests/lint -B build/lint >/dev/null
}

# The page (web/dist) and the core's tests as WebAssembly; its browser test
# compares with the native dovurur-cli.
build_web() {
  configure_and_build native
  configure_and_build web
}

# The release files, made as a user makes them, and checked: the zip's
# entries and a second build of it, the .deb installed into a scratch root.
build_release() {
  bash scripts/release.sh >/dev/null || echo "release: scripts/release.sh failed"
  cmake -S tests/release -B build/release-tests >/dev/null
}

# Every C and C++ source as the project's .clang-format lays it out.
check_format() {
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

# The emulator itself: one that loses a thread's x87 state across signals
# makes 32-bit Wine crash at random (scripts/qemu-i386.sh).
check_emulator() {
  gcc -m32 -O2 -static -pthread tests/emulator/x87_across_signals.c -o build/x87_across_signals &&
    build/x87_across_signals
}

# One check that is not a ctest run, counted in the totals.
run_check() {
  local name=$1
  shift
  if "$@"; then
    total_passed=$((total_passed + 1))
    summary+=("$name: passed")
  else
    total_failed=$((total_failed + 1))
    failed=1
    summary+=("$name: FAILED")
  fi
}

wine_ready=""
# Runs a stage's tests with ctest, which writes JUnit; its summary line and
# counts come from that (scripts/junit_summary.py).
run_ctest() {
  local key=$1 name=$2 dir=$3 timeout=$4 how=$5
  shift 5
  # Passed tests' whole output goes into the JUnit file: Wine's lost starts
  # are counted from it.
  local options=(--test-dir "$dir" --timeout "$timeout" "$@" --output-on-failure
    --test-output-size-passed 16777216)
  [ "$how" = serial ] || options+=(-j "$jobs")
  local wrapper=()
  if [ "$how" = wine ]; then
    if [ -z "$wine_ready" ]; then
      bash scripts/wine-prefix.sh
      wine_ready=1
    fi
    # The dialog tests need a display; Chinese text needs code page 936.
    export LC_ALL=zh_CN.UTF-8
    wrapper=(bash scripts/wine-prefix.sh xvfb)
  fi
  mkdir -p build/junit
  local run="$PWD/build/junit/$key.xml" retry="$PWD/build/junit/$key-retry.xml"
  rm -f "$run" "$retry"
  local results=("$run")
  if ! "${wrapper[@]}" ctest "${options[@]}" --output-junit "$run" && [ "$how" = wine ]; then
    # Wine now and then fails to end a process whose tests have all passed;
    # such a test is stopped at its time limit and run once more. The summary
    # names every test that passed only so: each is a fault to find.
    "${wrapper[@]}" ctest "${options[@]}" --rerun-failed --output-junit "$retry" || true
    results+=("$retry")
  fi
  local counts="0 1 0 0" line="$name: FAILED" passed failures retried restarts
  { read -r counts && read -r line; } < <(python3 scripts/junit_summary.py "$name" "${results[@]}") || true
  read -r passed failures retried restarts <<<"$counts"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failures))
  total_retried=$((total_retried + retried))
  total_restarts=$((total_restarts + restarts))
  [ "$failures" -eq 0 ] || failed=1
  summary+=("$line")
}

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

chosen=" $* "
keys=$(sed -n 's/^\([a-z0-9]*\) *|.*/\1/p' <<<"$stages" | sort -u | tr '\n' ' ')
for key in "$@"; do
  [[ " $keys" == *" $key "* ]] || { echo "test.sh: no stage $key (stages: $keys)" >&2; exit 2; }
done
built=" "
# The table comes on descriptor 3: a stage's programs (Wine among them) may
# read standard input, and must not eat the stages after theirs.
while IFS='|' read -r -u 3 key name build dir options timeout how machines; do
  key=$(trim "$key")
  [ -n "$key" ] || continue
  [ $# -eq 0 ] || [[ $chosen == *" $key "* ]] || continue
  machines=$(trim "$machines")
  [ "$machines" = any ] || [ "$machines" = "$win32" ] || continue
  name=$(trim "$name") build=$(trim "$build") dir=$(trim "$dir")
  options=$(trim "$options") timeout=$(trim "$timeout") how=$(trim "$how")
  [ "$machines" != none ] ||
    echo "note: this machine cannot run 32-bit programs; the 32-bit tree gets its static checks only"
  if [ "$how" = check ]; then
    run_check "$name" "$build"
    continue
  fi
  if [ "$build" != - ] && [[ $built != *" $build "* ]]; then
    case $build in
      preset\ *) configure_and_build "${build#preset }" ;;
      *) "$build" ;;
    esac
    built+="$build "
  fi
  option_words=()
  [ "$options" = - ] || read -ra option_words <<<"$options"
  run_ctest "$key" "$name" "$dir" "$timeout" "$how" "${option_words[@]}"
done 3<<<"$stages"

echo
printf '%s\n' "${summary[@]}"
echo "tests: $total_retried of them passed only on a retry"
echo "tests: $total_restarts program start(s) lost by Wine and made again"
echo "tests: $total_passed passed, $total_failed failed"
exit $failed
