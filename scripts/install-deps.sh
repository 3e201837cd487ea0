#!/usr/bin/env bash
# Installs the Debian packages Pellucast needs. Quiet and quick when everything is
# already there.
#
#   install-deps.sh          what building and running the application need
#   install-deps.sh --test   that, plus what the test suite and benchmarks use: the
#                            private desktops (X11 and Wayland), the receivers the text is
#                            pasted into, recordings, sanitizer runtimes and so on
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

want_tests=false
case "${1:-}" in
  "") ;;
  --test) want_tests=true ;;
  *) echo "usage: install-deps.sh [--test]" >&2; exit 2 ;;
esac

# Building and running.
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libicu-dev nlohmann-json3-dev
  qt6-base-dev libqt6svg6 libx11-dev libxi-dev libxtst-dev libxfixes-dev
  fonts-dejavu-core fonts-wqy-zenhei
  libpulse-dev libsamplerate0-dev libsndfile1-dev libwebrtc-audio-processing-dev
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev
  libarchive-dev
  libwayland-dev wayland-protocols qt6-wayland
  plasma-wayland-protocols
  libxkbcommon-dev
)
# The Moonshine models and the sherpa-onnx runtime come as npm tarballs.
command -v npm >/dev/null || packages+=(npm)

# The test suite and benchmarks. Keep one line per area so that additions stay apart.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev time
  xvfb x11-utils x11-xkb-utils imagemagick xdotool xclip openbox trayer lxterminal xterm
  pulseaudio pulseaudio-utils pocketsphinx-testdata espeak-ng sox
  openssl
  python3
  sway swaybg wtype foot grim wl-clipboard dbus
  copyq clipit
  mutter kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 qt6-wayland dbus libglib2.0-bin
  libgl1-mesa-dri
  debhelper lintian desktop-file-utils appstream librsvg2-bin mmdebstrap zsh fish
)
$want_tests && packages+=("${test_packages[@]}")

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
# The official MCP client drives the end-to-end tests of `pellucast mcp`.
if $want_tests; then "$here/fetch-mcp-client.sh"; fi
