#!/usr/bin/env bash
# Lets a kernel that runs no 32-bit x86 code run it through qemu's user-mode
# emulator: installs qemu and registers it for i386 ELF programs.
#   bash scripts/qemu-i386.sh
#
# qemu 7.2 (Debian 12's) loses a 32-bit thread's x87 floating-point state when
# a signal handler that uses the x87 unit interrupts it, and 32-bit Wine takes
# such signals all the time: its programs then crash now and then ("uncaught
# target signal 11", "stack smashing detected"). tests/emulator/x87_across_signals.c
# shows it without Wine. Where the qemu at hand fails that check, the one in
# the distribution's backports suite is taken (qemu 10 passes it).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
binfmt=/proc/sys/fs/binfmt_misc

# The version of a qemu binary, as "major.minor.patch"; empty if it runs not.
version_of() { "$1" --version 2>/dev/null | sed -n '1s/.*version \([0-9][0-9.]*\).*/\1/p'; }

# The newest qemu-i386 on the machine.
best_binary() {
  local b v best="" best_v=""
  for b in /usr/bin/qemu-i386-static /usr/bin/qemu-i386; do
    [ -x "$b" ] || continue
    v=$(version_of "$b")
    [ -n "$v" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best_v"; then
      best=$b
      best_v=$v
    fi
  done
  echo "$best"
}

apt_quiet() { bash "$(dirname "$0")/apt-get.sh" "$@"; }

# The distribution's own archive, as apt knows it: "URI|components|signed-by"
# of the first deb entry whose suite is the release's code name.
archive_entry() {
  local codename=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas are separated by blank lines.
    awk -v want="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && uris != "" && !found) {
          split(uris, u, " "); print u[1] "|" comps "|" signed; found = 1
        }
        types = suites = uris = comps = signed = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
      END { flush() }' "$f" | head -n 1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI suite components...
    awk -v want="$codename" '
      $1 == "deb" {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { s = $i; sub(/^\[?signed-by=/, "", s); sub(/\]$/, "", s); signed = s }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == want) {
          comps = ""
          for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
          print $i "|" comps "|" signed; exit
        }
      }' "$f"
  done
}

# Adds the release's backports suite from the same archive; prints its name.
add_backports() {
  local codename entry uri comps signed list=/etc/apt/sources.list.d/dovurur-backports.sources
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  entry=$(archive_entry "$codename" | head -n 1)
  [ -n "$entry" ] || return 1
  IFS='|' read -r uri comps signed <<<"$entry"
  if [ ! -f "$list" ]; then
    echo "setup: adding $codename-backports from the archive apt already uses, for a newer qemu" >&2
    {
      echo "Types: deb"
      echo "URIs: $uri"
      echo "Suites: $codename-backports"
      echo "Components: ${comps:-main}"
      [ -z "$signed" ] || echo "Signed-By: $signed"
    } | $SUDO tee "$list" >/dev/null
  fi
  apt_quiet update -qq >&2 || return 1
  echo "$codename-backports"
}

# The check is built as a plain static 32-bit Linux program.
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if ! have_pkg gcc-multilib; then
  echo "setup: installing gcc-multilib (for the emulator's check)"
  apt_quiet update -qq
  apt_quiet install -y -qq --no-install-recommends gcc-multilib >/dev/null
fi
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
gcc -m32 -O2 -static -pthread "$(dirname "$0")/../tests/emulator/x87_across_signals.c" -o "$check/x87"
keeps_x87() { "$1" "$check/x87" >/dev/null; }

binary=$(best_binary)
if [ -z "$binary" ]; then
  echo "setup: installing qemu-user-static"
  apt_quiet update -qq
  apt_quiet install -y -qq --no-install-recommends qemu-user-static >/dev/null
  binary=$(best_binary)
fi
if [ -n "$binary" ] && ! keeps_x87 "$binary"; then
  echo "setup: $binary ($(version_of "$binary")) loses x87 state across signals; looking for a newer qemu"
  suite=$(add_backports || true)
  candidate=""
  if [ -n "$suite" ]; then
    candidate=$(apt-cache -t "$suite" policy qemu-user 2>/dev/null | awk '/Candidate:/ { print $2 }')
  fi
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
    dpkg --compare-versions "$candidate" gt "1:$(version_of "$binary")"; then
    echo "setup: installing qemu-user $candidate from $suite"
    apt_quiet install -y -qq --no-install-recommends -t "$suite" qemu-user >/dev/null
    binary=$(best_binary)
  fi
  keeps_x87 "$binary" || echo "setup: warning: $binary still loses x87 state across signals; 32-bit Wine may crash"
fi
[ -n "$binary" ] || { echo "setup: no qemu-i386 could be installed" >&2; exit 1; }

[ -f "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
# The check run as the kernel runs it, through the handler registered now.
# A handler registered with flag F holds the file it opened then: after an
# upgrade of qemu it still runs the old one until it is registered again.
if "$check/x87" >/dev/null 2>&1; then exit 0; fi
# Any other handler for i386 programs (an older qemu, Debian's qemu-user-binfmt)
# gives way to this one.
for f in "$binfmt"/*; do
  [ -f "$f" ] || continue
  case ${f##*/} in register | status) continue ;; esac
  if grep -q '^magic 7f454c4601010100000000000000000002000300' "$f"; then
    echo -1 | $SUDO tee "$f" >/dev/null
  fi
done
echo "setup: registering $binary ($(version_of "$binary")) for 32-bit x86 programs"
# The magic and mask of an i386 ELF executable or shared object. Flag F: the
# interpreter is opened now, and works inside any root or namespace later.
printf '%s' ":dovurur-i386:M::\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$binary:F" |
  $SUDO tee "$binfmt/register" >/dev/null
"$check/x87" >/dev/null || echo "setup: warning: 32-bit programs still lose x87 state across signals here"
