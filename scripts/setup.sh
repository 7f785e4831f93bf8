#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those that are missing), then configures
# and builds the project. Safe to run again: it installs nothing twice and rebuilds only what
# changed.
#   scripts/setup.sh BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: setup.sh BUILD_DIR [CMAKE_OPTION...]}
shift

packages=(
  g++ cmake make pkgconf
  qt6-base-dev libqscintilla2-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib
  libcpp-httplib-dev libfcgi-dev
  libpcre2-dev rapidjson-dev libicu-dev
  xvfb xdotool x11-xserver-utils imagemagick xclip desktop-file-utils libx11-dev libxcb1-dev
  qt6-translations-l10n xdg-utils
  fonts-wqy-microhei fonts-liberation2
)

"$root/scripts/install-packages.sh" "${packages[@]}"

cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
