#!/usr/bin/env bash
# Publishes a build of the main program on the local academy's update
# service: strips it, signs it and the version it was built with (MW_VERSION
# of BUILD_DIR) with the academy's secret key and announces VERSION.
#   tools/release/publish.sh BUILD_DIR STATE_DIR VERSION
# STATE_DIR is the one given to tools/academy/start.sh. VERSION is at most 10
# bytes without a line break (the programs read no more than that).
# BUILD_DIR is a Linux build, or a Windows one (tools/windows/build.sh): then
# its merrowindstu.exe is published, stripped by MinGW's strip, and signed by
# the mw-sign of the Linux build MW_SIGN_BUILD_DIR (default: build/).
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR STATE_DIR VERSION" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
state=$(cd "$2" && pwd)
version=$3
if [ ${#version} -gt 10 ] || [ -z "$version" ] || [[ "$version" == *$'\n'* ]]; then
  echo "publish: VERSION must be 1 to 10 bytes on one line" >&2
  exit 2
fi
# shellcheck disable=SC1091
. "$state/env"

program=$(find "$build" -path "$build/stage" -prune -o -type f -name merrowindstu.exe -print | head -n1)
if [ -n "$program" ]; then
  sign_build=${MW_SIGN_BUILD_DIR:-$(dirname "$0")/../../build}
  sign="$sign_build/tools/release/mw-sign"
  [ -x "$sign" ] || sign=
  strip=x86_64-w64-mingw32-strip
  what="mw-sign in the Linux build $sign_build and merrowindstu.exe in $build"
else
  # The build's own programs where they are built; a copy elsewhere in it
  # (the package's build folder, say) may be of an older version.
  sign="$build/tools/release/mw-sign"
  [ -x "$sign" ] || sign=$(find "$build" -type f -name mw-sign -perm -u+x | head -n1)
  program="$build/src/app/merrowindstu"
  [ -x "$program" ] || program=$(find "$build" -type f -name merrowindstu -perm -u+x | head -n1)
  strip=strip
  what="mw-sign and merrowindstu in $build"
fi
if [ -z "$sign" ] || [ -z "$program" ]; then
  echo "publish: build $what first" >&2
  exit 1
fi

# The signature covers the version the program was built with (the build's
# MW_VERSION, which the program reports in its self-test); the updater
# installs it only over a program of that version or an older one.
built=$(sed -n 's/^MW_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null | head -n1)
if [ -z "$built" ]; then
  echo "publish: $build/CMakeCache.txt names no MW_VERSION" >&2
  exit 1
fi

folder="$ACADEMY_UPDATE_ROOT/merrowindstu"
mkdir -p "$folder"
# What students download is the program without its debugging information
# and symbol table (a RelWithDebInfo build carries some 20 MB of them), as
# the package installs it; the build's own file stays as it is.
stripped="$folder/.merrowindstu.stripped"
"$strip" --strip-unneeded -o "$stripped" "$program"
# Both files change in one step each, so a download under way is not disturbed.
"$sign" sign "$ACADEMY_UPDATE_SECRET_KEY_FILE" "$stripped" "$folder/.merrowindstu.exe.new" "$built"
rm -f "$stripped"
mv -f "$folder/.merrowindstu.exe.new" "$folder/merrowindstu.exe"
printf '%s' "$version" >"$folder/.merrowindstu.ver.new"
mv -f "$folder/.merrowindstu.ver.new" "$folder/merrowindstu.ver"
echo "published $program (stripped: $(stat -c %s "$folder/merrowindstu.exe") bytes; built as $built) as version $version"
