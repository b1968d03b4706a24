#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need.
# Idempotent: only missing packages are installed. Runs as root, or through sudo.
# Packages named as arguments are installed too (the benchmarks ask for their peers this way).
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0 xvfb xauth
  libbox2d-dev libvorbisidec-dev libogg-dev libjson-c-dev
  libzip-dev zipcmp zipmerge ziptool
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgif-dev libjpeg-dev libpng-dev libbz2-dev zlib1g-dev
  libcurl4-openssl-dev libssl-dev openssl
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  vorbis-tools sox pngcheck jq lua5.4
  xclip xdotool x11-utils imagemagick xfonts-base
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
