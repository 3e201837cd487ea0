#!/usr/bin/env bash
# Installs the Debian packages Pellucast needs to build, run and test.
# Quiet and quick when everything is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libx11-dev libxi-dev libxtst-dev libxfixes-dev fonts-dejavu-core
  xvfb x11-utils imagemagick xdotool xclip
  pulseaudio pulseaudio-utils libpulse-dev libsamplerate0-dev libsndfile1-dev
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev pocketsphinx-testdata
  espeak-ng sox clang libclang-rt-14-dev time
  openbox trayer lxterminal xterm x11-xkb-utils
  libqt6svg6 fonts-wqy-zenhei openssl
)
# The Moonshine models and the sherpa-onnx runtime come as npm tarballs.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root (or install them with sudo apt-get install)." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

"$here/fetch-speech-assets.sh"
