#!/usr/bin/env bash
# The Wine prefix of the tests' own, in $WINEPREFIX (default build/wineprefix),
# with one server for all the Windows tests that then run in parallel.
#   bash scripts/wine-prefix.sh              makes it, or brings it up to date
#   bash scripts/wine-prefix.sh xvfb CMD...  runs CMD on a display of its own,
#                                            Wine's services started there first
#   bash scripts/wine-prefix.sh end          ends its server and services
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX=${WINEPREFIX:-$(dirname "$here")/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# An emulated 32-bit process gets the 2 GiB a 32-bit Windows program has:
# with qemu's whole 4 GiB, Wine's start spends a minute probing addresses.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x7fff0000}
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=wine

case ${1:-make} in
  make) ;;
  xvfb)
    shift
    # Wine's services start once on the test display, before tests start
    # programs two at a time.
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/wine-prefix.sh" on-display "$@"
    ;;
  on-display)
    shift
    WINELOADER=$wine64 $wine64 wineboot >/dev/null 2>&1 || true
    exec "$@"
    ;;
  end)
    wineserver -k 2>/dev/null || true
    exit 0
    ;;
  *)
    echo "usage: bash scripts/wine-prefix.sh [make | xvfb CMD... | end]" >&2
    exit 2
    ;;
esac

# Where 32-bit programs run (the kernel runs them, or qemu does for it, and
# Wine has its 32-bit loader), the 64-bit loader makes a WoW64 prefix that
# serves both trees; one made before they ran lacks its 32-bit half.
runs_win32() {
  [ -x /usr/lib/wine/wine ] && [ "$(bash "$here/ia32.sh" how)" != none ]
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  WINELOADER=$wine64 $wine64 wineboot -i >/dev/null 2>&1 || true
elif runs_win32 && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  WINELOADER=$wine64 $wine64 wineboot -u >/dev/null 2>&1 || true
fi
# Windows are not left to a window manager: Xvfb has none, and Wine would
# wait two seconds at every close.
WINELOADER=$wine64 $wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
# Programs still running from before would keep the old setting: end them first.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p 2>/dev/null || true
