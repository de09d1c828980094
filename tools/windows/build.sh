#!/usr/bin/env bash
# Builds the Windows programs and their installer on a Debian 12 machine:
#   bash tools/windows/build.sh [BUILD_DIR]      (default: build-windows)
# installs what is missing (tools/setup.sh), builds the toolchain once per
# machine (tools/windows/toolchain.sh, cached outside the clone), then
#   BUILD_DIR/            the cross build (merrowindstu.exe, update.exe,
#                         the run-time modules; with MW_WINDOWS_TESTS=1 the
#                         tests that run under Wine too)
#   BUILD_DIR/stage/      the install folder's files (cmake/windows.cmake)
#   BUILD_DIR/merrowindstu-setup-VERSION.exe   the per-user installer
# MW_VERSION=1.2 builds that version (as for the Linux build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
build=${1:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd -P)
jobs=${MW_JOBS:-$(nproc)}
[ "$jobs" -le 12 ] || jobs=12

bash "$root/tools/setup.sh"
prefix=$(bash "$root/tools/windows/toolchain.sh" | tail -n1)
[ -f "$prefix/READY" ] || { echo "windows: the toolchain is not ready ($prefix)" >&2; exit 1; }

started=$(date +%s)
# A build folder made on another toolchain (rebuilt for newer sources) starts anew.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qxF "Qt6_DIR:PATH=$prefix/lib/cmake/Qt6" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_SYSROOT_DIR=
export MW_WINDOWS_PREFIX="$prefix"
version_option=()
[ -z "${MW_VERSION:-}" ] || version_option=(-DMW_VERSION="$MW_VERSION")
cmake -G Ninja -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw.cmake" \
  -DMW_WINDOWS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DMW_BUILD_TREE_MODULES=OFF \
  -DMW_BUILD_TESTS="$([ -n "${MW_WINDOWS_TESTS:-}" ] && echo ON || echo OFF)" \
  "${version_option[@]}" >"$build/configure.log" 2>&1 ||
  { tail -30 "$build/configure.log" >&2; echo "windows: configure failed (see $build/configure.log)" >&2; exit 1; }
cmake --build "$build" -j "$jobs"

stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >"$build/install.log"
# What students download and install carries no debugging information.
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do
  x86_64-w64-mingw32-strip --strip-unneeded "$f"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n1)
installer="$build/merrowindstu-setup-$version.exe"
bash "$root/tools/windows/installer.sh" "$stage" "$version" "$installer"
echo "windows: built in $(($(date +%s) - started)) s: $installer ($(stat -c %s "$installer") bytes)"
