#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the tools and the demo need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev libxkbcommon-dev libvulkan-dev libxcb1-dev libxcb-xkb-dev libx11-dev libx11-xcb-dev
  libepoxy-dev libgl-dev libglm-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  libfreeimage-dev libfreeimageplus-dev
  libopenal-dev libopenal1 libvorbis-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri x11-utils x11-apps x11-xserver-utils xdotool imagemagick
  default-jdk-headless python3
  # For the tests: the locale sources localedef builds a decimal-comma locale from, and
  # nss_wrapper, which stands in a user database of the test's own for the program.
  locales libnss-wrapper
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
