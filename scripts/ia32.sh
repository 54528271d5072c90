#!/usr/bin/env bash
# Whether this machine runs 32-bit x86 Linux programs, and how.
#   bash scripts/ia32.sh        exit status 0 when a 32-bit probe runs
#   bash scripts/ia32.sh how    prints native, emulated or none
set -euo pipefail

binfmt=/proc/sys/fs/binfmt_misc

# A 93-byte static i386 program that only exits with status 0.
probe_runs() {
  local probe
  probe=$(mktemp "${TMPDIR:-/tmp}/ia32-probe.XXXXXX")
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  local ok=0
  "$probe" 2>/dev/null || ok=1
  rm -f "$probe"
  return $ok
}

# An enabled binfmt_misc handler for i386 ELF files takes them before the
# kernel's own loader does.
emulated() {
  local f
  for f in "$binfmt"/*; do
    [ -f "$f" ] || continue
    case ${f##*/} in register | status) continue ;; esac
    if head -n 1 "$f" | grep -qx enabled &&
      grep -q '^magic 7f454c4601010100000000000000000002000300' "$f"; then
      return 0
    fi
  done
  return 1
}

case ${1:-} in
  how)
    if ! probe_runs; then
      echo none
    elif emulated; then
      echo emulated
    else
      echo native
    fi
    ;;
  *) probe_runs ;;
esac
