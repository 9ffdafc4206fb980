#!/usr/bin/env bash
# Installs the Debian packages Vantory builds, runs and tests with. Only missing packages are
# fetched, so a second run costs a few seconds.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins qt6-multimedia-dev gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libyuv-dev libturbojpeg0-dev
  libopencv-dev opencv-data
  libpulse-dev pulseaudio pulseaudio-utils
  libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev libxcb-xfixes0-dev libxcb-damage0-dev
  libxcb-randr0-dev
  libicu-dev locales
  libpocketsphinx-dev pocketsphinx-en-us libspeexdsp-dev libwebrtc-audio-processing-dev
  espeak-ng sox
  xvfb xauth xdotool x11-utils fonts-dejavu-core fonts-wqy-microhei
  desktop-file-utils dpkg-dev file
  gstreamer1.0-tools gstreamer1.0-plugins-base-apps
  python3-skimage
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Tests print numbers under a locale whose decimal mark is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
