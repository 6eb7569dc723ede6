#!/bin/sh
# Installs what the build and the tests need, when it is missing (Debian 12).
set -eu

PACKAGES="cmake g++ make pkg-config ccache git
  juce-modules-source libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev
  libxrender-dev libxtst-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libpulse-dev
  fonts-inter jackd2 usbip xvfb xauth xdotool sox flac pulseaudio openssl libssl-dev
  clang clang-format-14 libclang-rt-14-dev python3-mido libxml2-utils alsa-utils"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Eksik paketler var ama root ya da sudo yok:$missing" >&2
  exit 1
fi

echo "Kuruluyor:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
