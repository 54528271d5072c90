#!/usr/bin/env bash
# Installs what the native build of dovurur-cli needs, builds dovurur-cli
# alone, converts a package with it (the bundled sample by default) and lists
# the folder it made.
#   bash scripts/run.sh [PACKAGE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
package=${1:-$root/examples/sample.ffl}
# A relative PACKAGE is taken from where the command was typed.
case $package in /*) ;; *) package=$PWD/$package ;; esac
if [ ! -f "$package" ]; then
  echo "run.sh: no package at $package" >&2
  exit 2
fi

cd "$root"
bash scripts/setup.sh run
cmake --preset cli >/dev/null
cmake --build --preset cli -j "$(nproc)"

# The folder dovurur-cli makes: the path without the extension of the file
# name, or with "_files" appended when the name has none.
name=${package##*/}
stem=${name%.*}
if [ "$stem" != "$name" ] && [ -n "$stem" ]; then folder=${package%.*}; else folder=${package}_files; fi

# The bundled sample starts from an empty folder each time, so that a second
# run does not meet the display names of the first.
if [ "$package" = "$root/examples/sample.ffl" ]; then rm -rf "$folder"; fi

echo
echo "== dovurur-cli $package"
status=0
build/cli/cli/dovurur-cli "$package" || status=$?
echo
echo "== $folder"
ls -l "$folder" 2>/dev/null || echo "(no folder)"
echo
echo "dovurur-cli is at $root/build/cli/cli/dovurur-cli"
exit $status
