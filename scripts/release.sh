#!/usr/bin/env bash
# Makes the release files in dist/:
#   Dovurur-VERSION-win32.zip      Dovurur.exe, dovurur-cli.exe, README.txt, LICENSE.txt
#   dovurur-cli_VERSION_amd64.deb  dovurur-cli with its man page and bash completion
#   dovurur-web-VERSION.zip        the page's site, for any static server
#   dovurur.html                   the page as one file, to open straight from disk
# A zip made again from the same commit is the same byte for byte.
#   bash scripts/release.sh
# Settings: PARTS (default "zip deb web"), WIN32_BUILD (default build/win32),
# NATIVE_BUILD (build/native), WEB_BUILD (build/web-release), DIST (dist), SOURCE_DATE_EPOCH (default: the
# time of the last commit), JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

parts=${PARTS:-zip deb web}
win32_build=${WIN32_BUILD:-build/win32}
native_build=${NATIVE_BUILD:-build/native}
web_build=${WEB_BUILD:-build/web-release}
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

if [[ " $parts " == *" web "* ]]; then
  # A tree of its own, writing the site into a folder of its own: nothing a
  # developer left in web/dist goes into the release.
  site="$PWD/$web_build/site"
  one_file="$PWD/$web_build/dovurur.html"
  rm -rf "$site" "$one_file"
  cmake --preset web -B "$web_build" -DDOVURUR_WEB_DIST="$site" -DDOVURUR_WEB_ONE_FILE="$one_file" >/dev/null
  cmake --build "$web_build" -j "$jobs" --target dovurur_web_files dovurur_web_one_file
  web_zip="$dist/dovurur-web-$version.zip"
  rm -f "$web_zip" "$dist/dovurur.html"
  python3 scripts/make_site_zip.py "$web_zip" "dovurur-web-$version" "$site"
  cp "$one_file" "$dist/dovurur.html"
  echo "release: $web_zip"
  echo "release: $dist/dovurur.html"
fi
