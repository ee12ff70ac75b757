#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Marquee
# need, skipping those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config python3 xz-utils
  zlib1g-dev libsdl2-dev libx11-dev libxext-dev libxrender-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps imagemagick
  clang-format git clang libclang-rt-14-dev
  libtomlplusplus-dev libcli11-dev libspng-dev libgif-dev libmagick++-dev libcpp-httplib-dev ffmpeg
  help2man g++-multilib liblz4-dev
  emscripten nodejs chromium
  libunicorn-dev dosbox
)

missing=()
# A Node.js from elsewhere (such as NodeSource's) brings its own npm and
# conflicts with Debian's npm package; ask for Debian's only when none is there.
command -v npm >/dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  # Some node builds carry their own npm and conflict with Debian's package.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
