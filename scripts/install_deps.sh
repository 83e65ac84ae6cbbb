#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  nlohmann-json3-dev
  # SHA-256 of the rule files in the JSON report (OpenSSL's libcrypto).
  libssl-dev
  libgtest-dev googletest libbenchmark-dev
  yara
  # DejaVu Sans Mono, the console's font where Consolas is missing; the symbols on the
  # Stop, Save and Open buttons.
  fonts-dejavu-core fonts-noto-color-emoji
  # The fleet hunt's playbook (deploy/ansible) and its test.
  ansible-core
  # ImageMagick makes the program's icons from the logo at build time (cmake/QvrIcons.cmake),
  # in the native build and the Windows cross build alike.
  imagemagick
)
# Node.js and npm run the yr stand-in over the YARA-X engine in the tests (tools/yr_yarax);
# a node already on PATH serves as well as Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
# The Windows leg of ./test: a cross compiler with std::thread (the -posix flavour) and Wine.
if [[ "${1:-}" == --windows || "${1:-}" == --windows-gui ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
  # The executables' icon is made by ImageMagick; icoutils reads their resources back.
  packages+=(imagemagick icoutils)
fi
# The window under Wine: dpkg-dev and Ninja fetch and build Debian's Qt source for Windows;
# Xvfb, xdotool and ImageMagick give the window a display, drive it and photograph it;
# icoutils reads the executable's icon and version back; zip packs the program for users;
# Symbola draws the buttons' symbols in Wine (the colour-emoji font crashes Qt 6.4 there);
# xclip reads the console's text as a user copies it.
if [[ "${1:-}" == --windows-gui ]]; then
  packages+=(dpkg-dev ninja-build xvfb xdotool imagemagick icoutils zip unzip fonts-symbola xclip)
fi

# The Debian package test: lintian checks the package; Xvfb, xdotool and ImageMagick start the
# installed program on a display of its own and photograph it.
if [[ "${1:-}" == --package ]]; then
  packages+=(dpkg-dev lintian xvfb xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
