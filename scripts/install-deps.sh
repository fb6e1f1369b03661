#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libpugixml-dev libplist-dev
  zlib1g-dev libminizip-dev
  zip unzip
  libboost-dev libboost-thread-dev
  libyuv-dev libjpeg-dev
  libx11-dev libxcb1-dev libxcb-xfixes0-dev
  dbus-daemon
  xvfb xauth
  trayer xdotool x11-utils imagemagick
  librsvg2-bin
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl gtk-update-icon-cache
  python3
  curl
  clang libclang-rt-14-dev
  faketime
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
