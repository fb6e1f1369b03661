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
  zip unzip libarchive-tools p7zip-full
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

# For one test only, the plug-in in Debian's own Squeak VM (started on the image
# the scratch package ships, driven through gdb): installed when they can be, the
# test says it is skipped otherwise.
optional=(squeak-vm scratch gdb)

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  # Optional: a user who cannot become root (no sudo without a password) goes on
  # without them.
  echo "install-deps: installing ${missing_optional[*]} (optional)"
  if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
    echo "install-deps: not root and no sudo: ${missing_optional[*]} not installed; the test in Debian's Squeak VM will be skipped"
  elif ! { [ ${#missing[@]} -gt 0 ] || $SUDO apt-get update -qq; } ||
      ! $SUDO apt-get install -y -qq --no-install-recommends "${missing_optional[@]}"; then
    echo "install-deps: could not install ${missing_optional[*]}; the test in Debian's Squeak VM will be skipped"
  fi
fi
