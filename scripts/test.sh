#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test:
# natively, with sanitizers, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# How this machine runs 32-bit programs: native, emulated (qemu) or none.
ia32=$(bash scripts/ia32.sh how)
# An emulated 32-bit process gets the 2 GiB a 32-bit Windows program has:
# with qemu's whole 4 GiB, Wine's start spends a minute probing addresses.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x7fff0000}
jobs=$(nproc)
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

# Runs ctest and keeps its verdict for the summary at the end.
run_ctest() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  # The tests' own output, read after the run: none may come from an earlier one.
  local tests_log=""
  local arg
  local prev=""
  for arg in "$@"; do
    [ "$prev" = --test-dir ] && tests_log=$arg/Testing/Temporary/LastTest.log
    prev=$arg
  done
  [ -z "$tests_log" ] || rm -f "$tests_log"
  # No test may hang the run: each gets at most ten minutes.
  if ${CTEST_WRAPPER:-} ctest --timeout "${CTEST_TIMEOUT:-600}" "$@" --output-on-failure 2>&1 | tee "$log"; then :; fi
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total_failed=$((total_failed + BASH_REMATCH[1]))
    total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    total_failed=$((total_failed + 1))
  fi
  # A test that failed and then passed when run once more: ctest prints its
  # name with a failure first and with "Passed" after.
  local retried
  retried=$(awk '
    / Test +#[0-9]+: / {
      name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
      if ($0 ~ /\*\*\*|Failed|Timeout|Exception/) failed[name] = 1
      else if ($0 ~ / Passed /) passed[name] = 1
    }
    END { for (n in passed) if (n in failed) printf "%s ", n }' "$log")
  local retry_note=""
  if [ -n "$retried" ]; then
    local count
    count=$(wc -w <<<"$retried")
    total_retried=$((total_retried + count))
    retry_note=" ($count passed only on a retry: ${retried% })"
  else
    retry_note=" (none passed only on a retry)"
  fi
  # Starts that Wine lost and a test made again (tests/start_process_win32.h)
  # are not retries that ctest sees: they are counted from the tests' output.
  local restart_note=""
  if [ -n "$tests_log" ] && [ -f "$tests_log" ]; then
    local starts restarted
    read -r starts restarted < <(awk '
      /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
      /note: Wine lost the program while starting it/ { count[name]++; total++ }
      END { printf "%d", total; for (n in count) printf " %s(%d)", n, count[n]; print "" }' "$tests_log")
    if [ "$starts" -gt 0 ]; then
      total_restarts=$((total_restarts + starts))
      restart_note=" ($starts start(s) lost by Wine and made again: $restarted)"
    fi
  fi
  if grep -q '100% tests passed' "$log"; then
    summary+=("$name: $(grep -E 'tests passed' "$log" | tail -n 1)$retry_note$restart_note")
  else
    failed=1
    summary+=("$name: FAILED $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)$retry_note$restart_note")
  fi
  rm -f "$log"
}

# 32-bit programs run where the kernel runs 32-bit code or qemu does it for
# the kernel, and Wine has its 32-bit loader; elsewhere the 32-bit tree is
# built and checked statically.
can_run_win32() {
  [ -x /usr/lib/wine/wine ] && [ "$ia32" != none ]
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

# Every C and C++ source as the project's .clang-format lays it out.
check_format() {
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}
run_check "format (clang-format)" check_format

configure_and_build native
configure_and_build win64
configure_and_build win32
configure_and_build sanitize
configure_and_build fuzz
# The page (web/dist) and the core's tests as WebAssembly; its browser test
# compares with the native dovurur-cli built above.
configure_and_build web

# A Wine prefix of the tests' own, made once, with one server for all the
# Windows tests that then run in parallel. Windows are not left to a window
# manager: Xvfb has none, and Wine would wait two seconds at every close.
export WINEPREFIX="$PWD/build/wineprefix"
# Whatever happens, the run leaves no Wine server nor its services behind.
end_wine() { wineserver -k 2>/dev/null || true; }
trap end_wine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=wine
# Where 32-bit programs run, the 64-bit loader makes a WoW64 prefix that
# serves both trees; one made before they ran lacks its 32-bit half.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  WINELOADER=$wine64 $wine64 wineboot -i >/dev/null 2>&1 || true
elif can_run_win32 && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  WINELOADER=$wine64 $wine64 wineboot -u >/dev/null 2>&1 || true
fi
WINELOADER=$wine64 $wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
# Programs still running from before would keep the old setting: end them first.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p 2>/dev/null || true

run_ctest native --test-dir build/native -j "$jobs"
run_ctest sanitize --test-dir build/sanitize -j "$jobs"
run_ctest "fuzz smoke" --test-dir build/fuzz -j "$jobs"
# Core tests under node, the page in headless Chromium.
run_ctest "web (node, Chromium)" --test-dir build/web
# The dialog tests need a display; Chinese text needs code page 936.
export LC_ALL=zh_CN.UTF-8
# Wine's services start once on the test display, before tests start
# programs two at a time.
run_ctest_in_xvfb() {
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'WINELOADER=$0 $0 wineboot >/dev/null 2>&1; exec "$@"' "$wine64" "$@"
}
# Wine now and then fails to end a process whose tests have all passed; such
# a test is stopped after three minutes and run once more. The summary names
# every test that passed only so: each is a fault to find.
wine_retry=(--repeat until-pass:2)
CTEST_TIMEOUT=180 CTEST_WRAPPER=run_ctest_in_xvfb run_ctest "win64 (Wine)" --test-dir build/win64 -j "$jobs" "${wine_retry[@]}"
if can_run_win32 && [ "$ia32" = native ]; then
  CTEST_TIMEOUT=180 CTEST_WRAPPER=run_ctest_in_xvfb run_ctest "win32 (Wine)" --test-dir build/win32 -j "$jobs" -LE subset "${wine_retry[@]}"
elif can_run_win32; then
  # The emulator itself first: one that loses a thread's x87 state across
  # signals makes 32-bit Wine crash at random (scripts/qemu-i386.sh).
  emulator_keeps_x87() {
    gcc -m32 -O2 -static -pthread tests/emulator/x87_across_signals.c -o build/x87_across_signals &&
      build/x87_across_signals
  }
  run_check "qemu keeps x87 state across signals" emulator_keeps_x87
  # Emulated, each process starts slowly: the tests labelled "emulated" run
  # the whole core and dialog suites, the application's start and close, and
  # the CLI's sample conversion, exit statuses and console.
  CTEST_TIMEOUT=900 CTEST_WRAPPER=run_ctest_in_xvfb run_ctest "win32 (Wine, emulated i386)" --test-dir build/win32 -j "$jobs" -L emulated "${wine_retry[@]}"
else
  echo "note: this machine cannot run 32-bit programs; the 32-bit tree gets its static checks only"
  if ctest --test-dir build/win32 -N -L static 2>/dev/null | grep -q 'Total Tests: [1-9]'; then
    run_ctest "win32 (static)" --test-dir build/win32 -L static
  fi
fi

# The release files, made as a user makes them, and checked: the zip's
# entries and a second build of it, the .deb installed into a scratch root.
bash scripts/release.sh >/dev/null || echo "release: scripts/release.sh failed"
cmake -S tests/release -B build/release-tests >/dev/null
run_ctest release --test-dir build/release-tests

echo
printf '%s\n' "${summary[@]}"
echo "tests: $total_retried of them passed only on a retry"
echo "tests: $total_restarts program start(s) lost by Wine and made again"
echo "tests: $total_passed passed, $total_failed failed"
exit $failed
