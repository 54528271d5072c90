#!/usr/bin/env bash
# Makes the release files in dist/:
#   Dovurur-VERSION-win32.zip      Dovurur.exe, dovurur-cli.exe, README.txt, LICENSE.txt
#   dovurur-cli_VERSION_amd64.deb  dovurur-cli with its man page and bash completion
# A zip made again from the same commit is the same byte for byte.
#   bash scripts/release.sh
# Settings: PARTS (default "zip deb"), WIN32_BUILD (default build/win32),
# NATIVE_BUILD (build/native), DIST (dist), SOURCE_DATE_EPOCH (default: the
# time of the last commit), JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

parts=${PARTS:-zip deb}
win32_build=${WIN32_BUILD:-build/win32}
native_build=${NATIVE_BUILD:-build/native}
dist=${DIST:-dist}
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^project(Dovurur VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH
mkdir -p "$dist"

if [[ " $parts " == *" zip "* ]]; then
  cmake --preset win32 -B "$win32_build" >/dev/null
  cmake --build "$win32_build" -j "$jobs" --target Dovurur dovurur-cli
  zip="$dist/Dovurur-$version-win32.zip"
  rm -f "$zip"  # a failed build leaves no old zip to be taken for a new one
  python3 scripts/make_zip.py "$zip" "$version" README.md LICENSE \
    "Dovurur.exe=$win32_build/ui/Dovurur.exe" "dovurur-cli.exe=$win32_build/cli/dovurur-cli.exe"
  echo "release: $zip"
fi

if [[ " $parts " == *" deb "* ]]; then
  cmake --preset native -B "$native_build" >/dev/null
  cmake --build "$native_build" -j "$jobs"
  # CPack works in a folder of its own; only the package goes to dist/.
  rm -rf "$native_build/package"
  (cd "$native_build" && cpack -B "$PWD/package" >/dev/null)
  deb_name="dovurur-cli_${version}_$(dpkg --print-architecture).deb"
  rm -f "$dist/$deb_name"
  cp "$native_build/package/$deb_name" "$dist/$deb_name"
  echo "release: $dist/$deb_name"
fi
