#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the tools and the demo need.
set -euo pipefail
packages=(
  # The compilers and build tools; clang and its runtimes build the fuzzers
  # (-DSSKVS3_FUZZ=ON, scripts/fuzz-pictures.sh).
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # The GLX header that the GL code includes brings Xlib's, hence libx11-dev.
  qt6-base-dev libxcb1-dev libxcb-xkb-dev libxcb-randr0-dev libx11-dev
  libepoxy-dev libgl-dev libglm-dev
  libzip-dev zlib1g-dev
  libfreeimage-dev libfreeimageplus-dev
  # libopenal1 is loaded at run time; the -dev package only brings its headers.
  libopenal-dev libopenal1 libvorbis-dev
  # The dialog asks for DejaVu Sans and DejaVu Sans Mono by name (fontconfig would
  # bring them too, as its first choice of font package).
  fonts-dejavu-core
  # scripts/fuzz-pictures.sh builds FreeImage from its source against these.
  libjpeg62-turbo-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The tests' X server and tools: xvfb-run needs xauth; xwininfo, xlogo, xset and
  # xrandr come from the x11-* packages; import (ImageMagick) takes the screenshots.
  xvfb xauth libgl1-mesa-dri x11-utils x11-apps x11-xserver-utils xdotool imagemagick
  # The archive tests write archives with Python's zipfile (those of the JDK's jar are
  # kept as files: tests/assets/archives/) and read archives back with it.
  python3
  # For the tests: the locale sources localedef builds a decimal-comma locale from, and
  # nss_wrapper, which stands in a user database of the test's own for the program.
  locales libnss-wrapper
  # A window manager for the tests of the screensaver's hold on the screen and the input
  # on a desktop that manages its windows (they skip where it is missing).
  openbox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "install-deps: missing packages: ${missing[*]}" >&2
      echo "install-deps: there is no sudo here; run this once as root: su -c 'bash scripts/install-deps.sh'" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
