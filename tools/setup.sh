#!/usr/bin/env bash
# Installs, only when missing, every Debian package that the build, the tests
# and the local academy need. Works as root, and through sudo otherwise; a
# failure says in one line what to do.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev
  qt6-svg-dev qt6-l10n-tools libqt6svg6 qt6-qpa-plugins
  # Qt's own texts in Korean, which both programs load (also the Windows
  # build's, copied beside its programs).
  qt6-translations-l10n
  libmariadb-dev libsodium-dev
  # OpenSSL: the TLS of the FTP connections (core/platform/tls).
  libssl-dev
  # fontconfig, whose start the client begins early (Qt uses it too).
  libfontconfig-dev
  mariadb-server mariadb-client
  # A Galera node of a test's own (tests/db: a cluster node's answers); the
  # cluster bench installs the rest it needs itself (haproxy, rsync).
  galera-4
  python3-pyftpdlib python3-pyatspi python3-nacl
  # The academy's FTP over TLS (pyftpdlib's TLS_FTPHandler), and vsftpd for
  # the tests of the client's TLS (tests/ftp), started privately by them.
  python3-openssl vsftpd
  pulseaudio pulseaudio-utils
  xvfb xauth dbus-x11 at-spi2-core
  fonts-nanum fonts-dejavu-extra
  curl
  # The network fault tests (tests/network): private hosts in network
  # namespaces (iproute2, util-linux's unshare and nsenter), a link that
  # delays and drops (vde2's wirefilter), packets dropped (nftables).
  iproute2 util-linux vde2 nftables
  # The Debian package (tools/package/): icon sizes, its checks.
  librsvg2-bin lintian desktop-file-utils appstream file
  # ... and its fresh Debian root, where apt installs it.
  mmdebstrap
  # The guide's pictures (tools/guide/shots.sh): the client at the demo's
  # fixed moment.
  faketime
  # The school day worked on the real client from outside (tests/windows/day.py).
  xdotool
  # The checks of tools/check/: Windows sources, the format.
  g++-mingw-w64-x86-64-posix jq clang-format-14
  # The Windows toolchain (tools/windows/toolchain.sh): Debian's source
  # packages unpacked (dpkg-dev), Qt built with Ninja and the machine's own
  # Qt tools (qsb of qt6-shadertools-dev), libsodium's autotools.
  gcc-mingw-w64-x86-64-posix ninja-build dpkg-dev qt6-shadertools-dev autoconf automake libtool
  # The Windows installer (tools/windows/installer.sh): makensis, the .ico
  # made from the SVG (rsvg-convert above, icotool); the Windows programs
  # under Wine (and the project's tests built for Windows), pictures of a
  # failing step (imagemagick's import).
  nsis icoutils wine wine64 imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing packages (${missing[*]}) and no sudo to install them: run this as root, or first as root: apt-get install sudo && adduser $(id -un) sudo" >&2
    exit 1
  fi
  as_root=(sudo)
  # sudo asks for the password on the terminal. Without one (a run from a
  # script, a CI job, an editor), and with no rule that lets this user go
  # without a password, it cannot: say that, not "ask for sudo rights" to
  # someone who has them.
  if ! sudo -n true 2>/dev/null && ! { : </dev/tty; } 2>/dev/null && [ -z "${SUDO_ASKPASS:-}" ]; then
    if id -nG | tr ' ' '\n' | grep -qx -e sudo -e admin -e wheel; then
      echo "setup: missing packages (${missing[*]}); sudo needs the password of $(id -un) and this run has no terminal to ask it on: run 'bash tools/setup.sh' once in a terminal, or as root" >&2
    else
      echo "setup: missing packages (${missing[*]}); this run has no terminal for sudo's password, and $(id -un) is in no group that sudo admits (sudo): run this as root, or ask for sudo rights (adduser $(id -un) sudo)" >&2
    fi
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
# vsftpd's package would start its system service on port 21: a policy that
# denies starting services keeps it from doing so while apt-get runs.
made_policy=
if [[ " ${missing[*]} " == *" vsftpd "* ]] && [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${as_root[@]}" chmod 755 /usr/sbin/policy-rc.d
  made_policy=1
fi
installed=1
if ! "${as_root[@]}" apt-get update || \
   ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
  installed=
fi
if [ -n "$made_policy" ]; then "${as_root[@]}" rm -f /usr/sbin/policy-rc.d; fi
if [ -z "$installed" ]; then
  if [ ${#as_root[@]} -gt 0 ]; then
    echo "setup: could not install ${missing[*]} through sudo (see above); run this as root, or ask for sudo rights (adduser $(id -un) sudo)" >&2
  else
    echo "setup: apt-get could not install ${missing[*]} (see above)" >&2
  fi
  exit 1
fi
