#!/bin/sh
# Runs a Windows program under Wine, quietly, from ctest or by hand.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Where qemu runs 32-bit programs: 2 GiB of addresses, as 32-bit Windows gives,
# spare Wine a minute of probing qemu's 4 GiB at each start.
export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0x7fff0000}"
# A 64-bit program needs the 64-bit loader; /usr/bin/wine prefers wine32.
if [ -x /usr/lib/wine/wine64 ] && od -An -tx1 -j"$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')" -N6 "$1" 2>/dev/null | grep -q '50 45 00 00 64 86'; then
  export WINELOADER=/usr/lib/wine/wine64
  exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
