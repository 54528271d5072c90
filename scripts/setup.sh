#!/usr/bin/env bash
# Installs what the builds and tests need on Debian or Ubuntu; quick when all is there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

for p in cmake make g++ git python3 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
         binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
         binutils-mingw-w64-x86-64 wine64 xvfb xauth fonts-wqy-microhei locales clang \
         libclang-rt-14-dev libbenchmark-dev time clang-format \
         googletest dpkg-dev man-db groff-base bash-completion; do
  have_pkg "$p" || need+=("$p")
done

# The web build and its browser tests. Node and npm may come from elsewhere
# (NodeSource's nodejs carries npm, and conflicts with Debian's npm package).
for p in emscripten node-acorn chromium; do
  have_pkg "$p" || need+=("$p")
done
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need+=(wine wine32:i386)
else
  have_pkg wine || need+=(wine)
  have_pkg wine32:i386 || need+=(wine32:i386)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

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
# runs no 32-bit code, qemu's user-mode emulator runs it instead: Debian
# registers no i386 handler on amd64, so it is registered here (flag F: the
# interpreter is opened now, and works inside any root or namespace later).
if ! bash "$(dirname "$0")/ia32.sh"; then
  if ! have_pkg qemu-user-static; then
    echo "setup: installing qemu-user-static"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  [ -f "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ -f "$binfmt/qemu-i386" ]; then
    echo 1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  else
    echo "setup: registering qemu-i386-static for 32-bit x86 programs"
    # The magic and mask of an i386 ELF executable or shared object.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      $SUDO tee "$binfmt/register" >/dev/null
  fi
  bash "$(dirname "$0")/ia32.sh" || echo "setup: 32-bit programs still do not run here; the 32-bit tree gets its static checks only"
fi
