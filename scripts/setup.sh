#!/usr/bin/env bash
# Installs what one purpose needs on Debian or Ubuntu; quick when all is there.
#   bash scripts/setup.sh run     the native build of dovurur-cli alone (scripts/run.sh)
#   bash scripts/setup.sh [test]  every tree, test and release file (scripts/test.sh)
set -euo pipefail

purpose=${1:-test}
case $purpose in
  run | test) ;;
  *)
    echo "usage: bash scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

apt_get() { bash "$(dirname "$0")/apt-get.sh" "$@"; }

updated=""
apt_update() {
  [ -n "$updated" ] && return 0
  apt_get update -qq
  updated=1
}

install_pkgs() {
  echo "setup: installing $*"
  apt_update
  apt_get install -y -qq --no-install-recommends "$@" >/dev/null
}

need=()
want() {
  local p
  for p in "$@"; do have_pkg "$p" || need+=("$p"); done
}

# The native build of dovurur-cli.
want cmake make g++

if [ "$purpose" = test ]; then
  want git python3 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
    binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 wine64 xvfb xauth fonts-wqy-microhei locales clang \
    libclang-rt-14-dev libbenchmark-dev time clang-format clang-tidy shellcheck \
    googletest dpkg-dev man-db groff-base bash-completion lintian libc-l10n \
    unzip libarchive-tools p7zip-full
  # The web build, its linter (eslint, which npm installs) and its browser
  # tests. Node and npm may come from elsewhere
  # (NodeSource's nodejs carries npm, and conflicts with Debian's npm package).
  want emscripten node-acorn chromium
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)

  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    updated=""
    need+=(wine wine32:i386)
  else
    want wine wine32:i386
  fi
fi

if [ ${#need[@]} -gt 0 ]; then install_pkgs "${need[@]}"; fi
[ "$purpose" = test ] || exit 0

# Code page 936 tests run under this locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating zh_CN.UTF-8"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
fi

# The shipping 32-bit build runs its tests under 32-bit Wine. Where the kernel
# runs no 32-bit code, qemu's user-mode emulator runs it instead.
here=$(dirname "$0")
if ! bash "$here/ia32.sh" || [ "$(bash "$here/ia32.sh" how)" = emulated ]; then
  bash "$here/qemu-i386.sh"
fi
bash "$here/ia32.sh" || echo "setup: 32-bit programs still do not run here; the 32-bit tree gets its static checks only"
