#!/usr/bin/env bash
# Installs every Debian package Vantry needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev
  unicode-data
  libx11-dev libxi-dev libxtst-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxcb1-dev libxcb-xkb-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  # Wayland: the client library, wayland-scanner, Qt's Wayland platform plugin
  libwayland-dev libwayland-bin qt6-wayland
  qtkeychain-qt6-dev libsecret-1-0
  # test runtime
  xvfb xauth x11-utils x11-xkb-utils xclip xdotool openbox
  pulseaudio pulseaudio-utils espeak-ng sox ffmpeg trayer imagemagick
  # test runtime: real applications and clipboard managers the paste is tried against
  # (diodon for the clipboard-manager measurement in the README)
  xterm xfce4-terminal lxterminal firefox-esr copyq diodon
  # keyring tests: a Secret Service on a private session bus
  dbus-daemon dbus-bin gnome-keyring
  # Wayland tests: a headless wlroots compositor, a virtual keyboard, the clipboard tools
  sway wtype wl-clipboard
  # GlobalShortcuts portal tests: Debian's portal frontend, with a test backend of ours
  xdg-desktop-portal
  # package: build the .deb and check it
  dpkg-dev binutils file lintian desktop-file-utils appstream
  # benchmarks only: the scripted pipeline compared against Vantry
  curl
)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_if_needed apt-get update -q
sudo_if_needed apt-get install -y -q --no-install-recommends "${missing[@]}"
