#!/usr/bin/env bash
# Builds the Debian package into FOLDER (default build/package): a build of
# its own with no tests and without the build-tree module fallback, so that
# the released program loads code only from beside its executable.
# Usage: [MW_VERSION=1.2] tools/package/build.sh [FOLDER]
# MW_VERSION: the package's (and the programs') version, else the build
# folder's, else 1.0. The last line printed is the path of the .deb.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build/package}" && cd "${1:-$root/build/package}" && pwd)
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMW_BUILD_TREE_MODULES=OFF -DMW_BUILD_TESTS=OFF ${MW_VERSION:+-DMW_VERSION="$MW_VERSION"} >"$out/configure.log" \
  || { echo "package: cmake could not configure $out (see $out/configure.log)" >&2; exit 1; }
cmake --build "$out" -j"$(nproc)" >"$out/build.log" 2>&1 \
  || { echo "package: the build failed; the last lines of $out/build.log:" >&2; tail -n 15 "$out/build.log" | sed 's/^/  | /' >&2; exit 1; }
rm -f "$out"/merrowindstu_*.deb
(cd "$out" && cpack -G DEB >"$out/cpack.log" 2>&1) \
  || { echo "package: cpack failed; the last lines of $out/cpack.log:" >&2; tail -n 15 "$out/cpack.log" | sed 's/^/  | /' >&2; exit 1; }
ls "$out"/merrowindstu_*.deb
