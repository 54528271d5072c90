#!/usr/bin/env bash
# apt-get that waits, up to ten minutes, while another apt or dpkg holds the
# package manager's locks (an unattended upgrade on a fresh machine, say),
# and says that it waits.
#   bash scripts/apt-get.sh ARGS...
# Install waits by itself with DPkg::Lock::Timeout; update does not, so a
# failure that names a lock is tried again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

err=$(mktemp)
trap 'rm -f "$err"' EXIT
deadline=$((SECONDS + ${APT_LOCK_WAIT:-600}))
said=""
while true; do
  if $SUDO apt-get -o DPkg::Lock::Timeout=$((deadline - SECONDS)) "$@" 2>"$err"; then
    grep -v -e '^debconf: delaying' "$err" >&2 || true
    exit 0
  fi
  if grep -q -e 'Could not get lock' -e 'Unable to lock' -e 'Unable to acquire' "$err" &&
    [ $SECONDS -lt $deadline ]; then
    if [ -z "$said" ]; then
      echo "setup: waiting for the package manager's lock ($(grep -m1 -o 'held by process.*' "$err" || echo busy))" >&2
      said=1
    fi
    sleep 5
    continue
  fi
  cat "$err" >&2
  exit 1
done
