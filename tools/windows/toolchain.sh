#!/usr/bin/env bash
# Builds, once per machine, what the Windows build of the programs links
# against, from Debian's archive and source packages only:
#   - Qt 6 for Windows x86-64 (qtbase, qtshadertools, qtmultimedia), of the
#     same version as the machine's own Qt, whose tools (moc, rcc, uic, qsb)
#     the cross build uses (QT_HOST_PATH);
#   - MariaDB Connector/C (the libmariadb folder of Debian's mariadb source)
#     with Windows' own TLS (Schannel);
#   - libsodium;
#   - OpenSSL (libssl and libcrypto, shared, no tests and no manuals): the
#     TLS of the FTP connections, the same code as on Linux.
# Compiler: Debian's MinGW-w64 with POSIX threads (std::thread, Qt).
# No ICU: the Korean code page comes from Windows itself (code page 949,
# the system's own conversion), which is what the academies' Windows PCs
# use for the same text anyway and spares a 30 MB data library.
# No Qt WebEngine (it does not build with MinGW) and no Qt Svg (not used).
#
# The result is kept outside the clone, in a folder keyed by this recipe
# (this script and mingw.cmake), the compiler's version and the source
# packages' versions: $MW_WINDOWS_CACHE, else /var/cache/merrowindstu/windows
# when that can be written, else ~/.cache/merrowindstu/windows. A second run
# with the same key does nothing. The last line printed is the toolchain's
# folder (its READY file lists what it was built from).
#
# Usage: toolchain.sh [--print]   (--print: only print the folder it would use)
# Needs: bash tools/setup.sh --windows has installed the build packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
jobs=${MW_JOBS:-$(nproc)}
[ "$jobs" -le 12 ] || jobs=12

if [ -n "${MW_WINDOWS_CACHE:-}" ]; then
  cache=$MW_WINDOWS_CACHE
elif mkdir -p /var/cache/merrowindstu/windows 2>/dev/null && [ -w /var/cache/merrowindstu/windows ]; then
  cache=/var/cache/merrowindstu/windows
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/merrowindstu/windows
fi
mkdir -p "$cache"

# Debian's source packages, read through an apt configuration of our own
# (the machine's sources need no deb-src lines).
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o APT::Sandbox::User=root)
packages=(qt6-base qt6-shadertools qt6-multimedia libsodium mariadb openssl)

recipe=$(cat "$here/toolchain.sh" "$here/mingw.cmake" | sha256sum | cut -c1-12)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo none)
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo none)

# The versions to build: the archive's, read now; offline, the newest
# toolchain already built by this recipe.
versions=
if apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1; then
  for p in "${packages[@]}"; do
    v=$(apt-get "${apt_options[@]}" source --print-uris "$p" 2>/dev/null |
      awk -v p="$p" '$2 ~ /\.dsc$/ { sub("^" p "_", "", $2); sub("\\.dsc$", "", $2); print $2 }' | tail -1)
    [ -n "$v" ] || { echo "toolchain: no source package $p in Debian's archive" >&2; exit 1; }
    versions+="$p=$v "
  done
fi
if [ -z "$versions" ]; then
  found=$(ls -dt "$cache/$recipe"-*/ 2>/dev/null | head -1 || true)
  if [ -n "$found" ] && [ -f "$found/READY" ]; then
    echo "toolchain: Debian's archive cannot be read; using the toolchain built before" >&2
    echo "${found%/}"
    exit 0
  fi
  echo "toolchain: Debian's archive cannot be read (see $apt_dir/update.log)" >&2
  exit 1
fi
key=$(echo "$versions compiler=$compiler host-qt=$host_qt" | sha256sum | cut -c1-12)
prefix="$cache/$recipe-$key"
if [ "${1:-}" = --print ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/READY" ]; then
  echo "$prefix"
  exit 0
fi

case "$host_qt" in
6.4.*) ;;
*) echo "toolchain: the machine's Qt (qt6-base-dev $host_qt) is needed for its tools" >&2; exit 1 ;;
esac
qt_source=$(echo "$versions" | tr ' ' '\n' | sed -n 's/^qt6-base=//p')
if [ "${qt_source%%+*}" != "${host_qt%%+*}" ]; then
  echo "toolchain: Debian's qtbase source ($qt_source) and the machine's Qt ($host_qt) differ; run apt-get upgrade" >&2
  exit 1
fi

started=$(date +%s)
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work/src" "$prefix"
log="$work/log"
mkdir -p "$log"
echo "toolchain: building into $prefix (logs in $log)" >&2

# step NAME COMMAND...: runs COMMAND with its output in $log/NAME.log, and
# on failure shows its end.
step() {
  local name=$1
  shift
  echo "toolchain: $name" >&2
  if ! "$@" >"$log/$name.log" 2>&1; then
    tail -30 "$log/$name.log" >&2
    echo "toolchain: $name failed (see $log/$name.log)" >&2
    exit 1
  fi
}

fetch_sources() {
  cd "$work/src"
  apt-get "${apt_options[@]}" source --download-only "${packages[@]}"
}
step download fetch_sources

# unpack PACKAGE FOLDER: the Debian source with its patches applied.
unpack() {
  local dsc
  dsc=$(ls "$work/src/$1"_*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/$2"
}
# Connector/C is a folder of the server's source: only it is unpacked, as
# it stands in the upstream release.
unpack_connector() {
  local tarball
  tarball=$(ls "$work/src"/mariadb_*.orig.tar.gz)
  mkdir -p "$work/mariadb"
  tar -xzf "$tarball" -C "$work/mariadb" --strip-components=1 --wildcards '*/libmariadb'
}
step unpack-qtbase unpack qt6-base qtbase
step unpack-qtshadertools unpack qt6-shadertools qtshadertools
step unpack-qtmultimedia unpack qt6-multimedia qtmultimedia
step unpack-libsodium unpack libsodium libsodium
step unpack-connector unpack_connector
step unpack-openssl unpack openssl openssl

export MW_WINDOWS_PREFIX="$prefix"
toolchain_file="$here/mingw.cmake"
# Windows' Media Foundation libraries are lower case in MinGW-w64, and the
# file system here tells case apart.
mingw_lib=/usr/x86_64-w64-mingw32/lib
wmf=()
for name in Mf Mfuuid Mfplat Mfcore Propsys; do
  lower=$(echo "$name" | tr '[:upper:]' '[:lower:]')
  wmf+=("-DWMF_$(echo "$name" | tr '[:lower:]' '[:upper:]')_LIBRARY=$mingw_lib/lib$lower.a")
done

build_qtbase() {
  cmake -G Ninja -S "$work/qtbase" -B "$work/qtbase-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF
  ninja -C "$work/qtbase-build" -j "$jobs"
  ninja -C "$work/qtbase-build" install
}
# build_module NAME [CMAKE OPTIONS...]: a Qt module on the Qt just built.
build_module() {
  local name=$1
  shift
  "$prefix/bin/qt-cmake" -G Ninja -S "$work/$name" -B "$work/$name-build" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@"
  ninja -C "$work/$name-build" -j "$jobs"
  ninja -C "$work/$name-build" install
}
build_libsodium() {
  cd "$work/libsodium"
  ./autogen.sh -s
  ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-static --enable-shared \
    CC=x86_64-w64-mingw32-gcc-posix
  make -j "$jobs"
  make install
}
build_connector() {
  cmake -G Ninja -S "$work/mariadb/libmariadb" -B "$work/connector-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF \
    -DCLIENT_PLUGIN_REMOTE_IO=OFF
  ninja -C "$work/connector-build" -j "$jobs"
  ninja -C "$work/connector-build" install
  # Connector/C writes no pkg-config file on Windows; the programs' build
  # finds libraries through pkg-config on every system.
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/libmariadb.pc" <<EOF
prefix=$prefix
Name: libmariadb
Description: MariaDB Connector/C for Windows (Schannel TLS)
Version: $(echo "$versions" | tr ' ' '\n' | sed -n 's/^mariadb=//p')
Cflags: -I\${prefix}/include/mariadb
Libs: -L\${prefix}/lib/mariadb -llibmariadb
EOF
}

build_openssl() {
  cd "$work/openssl"
  ./Configure mingw64 shared no-tests --prefix="$prefix" --libdir=lib \
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
    RC=x86_64-w64-mingw32-windres
  make -j "$jobs" build_sw
  make install_sw
}

# Qt Multimedia's Windows sources name some system headers (and one of Qt's)
# with capitals that MinGW-w64's lower-case files lack; links of the mixed
# names, in a folder searched first, stand for them.
case_links() {
  local links="$work/case-links" header lower folder
  mkdir -p "$links"
  grep -rhoE '#\s*include\s*[<"][^>"/]+\.h[>"]' "$work/qtmultimedia/src" |
    sed -E 's/.*[<"]([^>"]+)[>"]/\1/' | sort -u |
    while read -r header; do
      lower=$(echo "$header" | tr '[:upper:]' '[:lower:]')
      [ "$header" != "$lower" ] && [ ! -e "/usr/x86_64-w64-mingw32/include/$header" ] || continue
      for folder in /usr/x86_64-w64-mingw32/include "$prefix"/include/Qt*; do
        if [ -e "$folder/$lower" ]; then
          ln -sf "$folder/$lower" "$links/$header"
          break
        fi
      done
    done
}

step qtbase build_qtbase
step qtshadertools build_module qtshadertools
step case-links case_links
step qtmultimedia build_module qtmultimedia -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF \
  -DCMAKE_CXX_FLAGS="-I$work/case-links" "${wmf[@]}"
step libsodium build_libsodium
step connector build_connector
step openssl build_openssl

# The MinGW run-time libraries the programs need beside them.
runtime="$prefix/runtime"
mkdir -p "$runtime"
cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)" \
  "$(x86_64-w64-mingw32-g++-posix -print-file-name=libgcc_s_seh-1.dll)" \
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$runtime/"

elapsed=$(($(date +%s) - started))
rm -rf "$work"
{
  echo "built: $(date -u +%FT%TZ) in $elapsed s with $jobs jobs"
  echo "sources: $versions"
  echo "compiler: x86_64-w64-mingw32-g++-posix $compiler"
  echo "host qt: $host_qt"
} >"$prefix/READY"
echo "toolchain: ready in $elapsed s" >&2
echo "$prefix"
