#!/bin/sh
# dovurur-cli.exe in a real console under Wine (a pseudo-terminal made by
# script): what it writes as UTF-16 must reach the terminal as Chinese.
# usage: console_test.sh EMULATOR PROGRAM PACKAGE
set -eu
# The terminal's character set follows the locale; the names are read as 936.
export LC_ALL=C.UTF-8
out=$(script -qec "'$1' '$2' --list --codepage 936 '$3'" /dev/null)
for name in 微笑 眨眼 心跳 下雨 转圈 说明.txt; do
  case $out in
    *"$name"*) ;;
    *) echo "the console does not show $name:"; echo "$out"; exit 1 ;;
  esac
done
