#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Marquee and starts the
# built-in show in a window. Without a display it renders the show headless.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
if [ -x build/default/apps/marquee ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/default/apps/marquee
fi
mkdir -p out
echo "No display here: rendering the built-in show headless (10 s, a key at 7 s) to out/"
build/default/apps/marquee-tool render --frames 800 --key-at 490 \
  --dump out/show.dump --speaker-log out/show.speaker --stdout out/show.stdout
echo "Wrote out/show.dump, out/show.speaker and out/show.stdout."
