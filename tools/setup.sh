#!/usr/bin/env bash
# Installs, only when missing, every Debian package that the build, the tests
# and the local academy need. Works as root, and through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev
  qt6-svg-dev qt6-l10n-tools libqt6svg6 qt6-qpa-plugins
  libmariadb-dev libsodium-dev
  mariadb-server mariadb-client
  python3-pyftpdlib python3-pyatspi python3-nacl
  pulseaudio pulseaudio-utils
  xvfb xauth dbus-x11 at-spi2-core
  fonts-nanum
  curl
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
  as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
